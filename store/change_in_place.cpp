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

namespace {

// Appends the source's blocks, the first one given, under a transaction
// of the purpose.
bool AppendUnderJournal(EmployeeFile& employees, const RecordSource& more, bool withIds,
                        std::span<EmployeeRecord> block, std::span<IdsRecord> ids, size_t count,
                        JournalPurpose purpose, const char* place) {
    const int32_t before = RecordNumber(RecordCount(employees));
    // Known before anything is written when the first block is too many.
    if (int64_t{before} + static_cast<int64_t>(count) > MostRecords)
        FatalFileFault("Bad record number", place);
    Transaction transaction;
    BeginTransaction(transaction, employees, purpose);
    NoteAppend(transaction);
    if (withIds) NoteIdsAppend(transaction);
    SealTransaction(transaction);
    if (withIds && !HasIds(employees)) {
        // The employees before have no numbers, and are active.
        CreateIdsFile(employees, place);
        std::vector<IdsRecord> none(std::min<size_t>(BlockRecords, before), NoNumberActive());
        for (int32_t done = 0; done < before;) {
            const size_t now = std::min<size_t>(none.size(), static_cast<size_t>(before - done));
            AppendIdsBlock(employees, std::span(none).first(now), place);
            done += static_cast<int32_t>(now);
        }
    }
    for (int64_t records = before; count > 0;) {
        // One more than a start takes is refused with the file as it was.
        if (records + static_cast<int64_t>(count) > MostRecords) {
            AbortTransaction(transaction);
            FatalFileFault("Bad record number", place);
        }
        AppendBlock(employees, block.first(count), place);
        if (withIds) AppendIdsBlock(employees, ids.first(count), place);
        records += static_cast<int64_t>(count);
        if (withIds) std::fill(ids.begin(), ids.end(), NoNumberActive());
        count = more(block, withIds ? ids : std::span<IdsRecord>());
        // Given up: what went in is cut away again, and then the journal goes.
        if (count == AbandonRewrite) {
            AbortTransaction(transaction);
            return false;
        }
    }
    CommitTransaction(transaction);
    return true;
}

} // namespace

bool AppendRecords(EmployeeFile& employees, const RecordSource& more, bool withIds) {
    const char* place = "AppendRecords";
    withIds |= HasIds(employees);
    // Asked for before anything is written: a source that abandons at once
    // leaves not even a journal.
    // Left unset: the source fills what it hands back, and a few rows touch
    // no more than their own page.
    auto storage = std::make_unique_for_overwrite<EmployeeRecord[]>(BlockRecords);
    const std::span<EmployeeRecord> block(storage.get(), BlockRecords);
    std::vector<IdsRecord> ids(withIds ? BlockRecords : 0, NoNumberActive());
    size_t count = more(block, ids);
    if (count == AbandonRewrite) return false;
    if (count == 0) return true;
    return AppendUnderJournal(employees, more, withIds, block, ids, count, JournalPurpose::Append,
                              place);
}

void AddEmployee(EmployeeFile& employees, const EmployeeRecord& record) {
    if (!HasIds(employees)) {
        SaveNewRecord(employees, record);
        return;
    }
    EmployeeRecord added = record;
    IdsRecord ids = NoNumberActive();
    auto nothingMore = [](std::span<EmployeeRecord>, std::span<IdsRecord>) -> size_t { return 0; };
    (void)AppendUnderJournal(employees, nothingMore, true, std::span(&added, 1), std::span(&ids, 1),
                             1, JournalPurpose::AddRecord, "AppendRecord");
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
