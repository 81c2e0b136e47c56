#include "change_in_place.h"

#include "durable.h"
#include "fatal_report.h"
#include "transaction.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

constexpr size_t BlockRecords = 4096;

} // namespace

bool AppendRecords(EmployeeFile& employees, const RecordSource& more) {
    const char* place = "AppendRecords";
    // Asked for before anything is written: a source that abandons at once
    // leaves not even a journal.
    // Left unset: the source fills what it hands back, and a few rows touch
    // no more than their own page.
    auto storage = std::make_unique_for_overwrite<EmployeeRecord[]>(BlockRecords);
    const std::span<EmployeeRecord> block(storage.get(), BlockRecords);
    size_t count = more(block);
    if (count == AbandonRewrite) return false;
    if (count == 0) return true;
    const int32_t before = RecordNumber(RecordCount(employees));
    // Known before anything is written when the first block is too many.
    if (int64_t{before} + static_cast<int64_t>(count) > MostRecords)
        FatalFileFault("Bad record number", place);
    Transaction transaction;
    BeginTransaction(transaction, employees, JournalPurpose::Append);
    NoteAppend(transaction);
    SealTransaction(transaction);
    for (int64_t records = before; count > 0;) {
        // One more than a start takes is refused with the file as it was.
        if (records + static_cast<int64_t>(count) > MostRecords) {
            AbortTransaction(transaction);
            FatalFileFault("Bad record number", place);
        }
        AppendBlock(employees, std::span(block).first(count), place);
        records += static_cast<int64_t>(count);
        count = more(block);
        // Given up: what went in is cut away again, and then the journal goes.
        if (count == AbandonRewrite) {
            AbortTransaction(transaction);
            return false;
        }
    }
    CommitTransaction(transaction);
    return true;
}

namespace {

// ChangeField, with the rows of tests when there are any: noted before the
// seal, written after the fields.
void ChangeFieldNoting(EmployeeFile& employees, size_t offset, size_t length,
                       const std::function<void(int32_t number, EmployeeRecord& record)>& change,
                       TestRecord* tests, const std::function<void()>& writeRows) {
    const char* place = "ChangeRecords";
    if (length == 0 || offset + length > RecordLength)
        FatalFileFault("Illegal function call", place);
    const int32_t n = RecordNumber(RecordCount(employees));
    // Whether the change changes the record, into what.
    auto changes = [&](int32_t number, const EmployeeRecord& record, EmployeeRecord& into) {
        into = record;
        change(number, into);
        const auto* before = reinterpret_cast<const char*>(&record);
        const auto* after = reinterpret_cast<const char*>(&into);
        if (std::memcmp(before, after, sizeof record) == 0) return false;
        const size_t end = offset + length;
        if (std::memcmp(before, after, offset) != 0 ||
            std::memcmp(before + end, after + end, sizeof record - end) != 0)
            FatalFileFault("Illegal function call", place);
        return true;
    };
    // The old fields first, durable before one of them changes.
    Transaction transaction;
    BeginTransaction(transaction, employees, JournalPurpose::FieldChange);
    if (tests) NoteAppend(transaction, *tests);
    EmployeeRecord changed{};
    auto note = [&](int32_t first, std::span<EmployeeRecord> records) {
        for (size_t i = 0; i < records.size(); ++i) {
            const int32_t number = first + static_cast<int32_t>(i);
            if (changes(number, records[i], changed))
                NoteOldField(transaction, number, records[i], offset, length);
        }
        return true;
    };
    if (change) ReadEachBlock(employees, n, BlockRecords, note, place);
    const bool anything = NotedFields(transaction);
    SealTransaction(transaction);
    // Then the new ones: of each block, the run from its first changed
    // record to its last in one write.
    auto write = [&](int32_t first, std::span<EmployeeRecord> records) {
        size_t from = records.size(), to = 0;
        for (size_t i = 0; i < records.size(); ++i)
            if (changes(first + static_cast<int32_t>(i), records[i], changed)) {
                records[i] = changed;
                from = std::min(from, i);
                to = i + 1;
            }
        if (from < to)
            WriteRecords(employees, first + static_cast<int32_t>(from),
                         records.subspan(from, to - from));
        return true;
    };
    if (anything) ReadEachBlock(employees, n, BlockRecords, write, place);
    if (tests) {
        StartTestRows(*tests);
        writeRows();
    }
    CommitTransaction(transaction);
}

} // namespace

void ChangeField(EmployeeFile& employees, size_t offset, size_t length,
                 const std::function<void(int32_t number, EmployeeRecord& record)>& change) {
    ChangeFieldNoting(employees, offset, length, change, nullptr, {});
}

void ChangeFieldAndRecordTests(
    EmployeeFile& employees, size_t offset, size_t length,
    const std::function<void(int32_t number, EmployeeRecord& record)>& change, TestRecord& tests,
    const std::function<void()>& writeRows) {
    ChangeFieldNoting(employees, offset, length, change, &tests, writeRows);
}
