#include "employee_rewrite.h"

#include "fatal_report.h"
#include "transaction.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

constexpr size_t BlockRecords = 16384;

// Puts the new files in place: the one file as it always was, or both in
// one transaction.
void PutInPlace(EmployeeFile& employees, NewRecords& records, const char* place) {
    if (!records.withIds) {
        PutNewRecordsInPlace(employees, records, place);
        return;
    }
    // The journal is bound to an EMPLOYEE.REC: where there is none yet, an
    // empty one, which holds no more employees than none did.
    if (employees.file < 0) OpenEmployeeFile(employees);
    Transaction transaction;
    BeginTransaction(transaction, employees, JournalPurpose::Rewrite);
    NoteReplacement(transaction, JournalFile::Employees, records.file);
    NoteReplacement(transaction, JournalFile::Ids, records.ids);
    SealTransaction(transaction);
    CommitTransaction(transaction);
    ReopenEmployeeFile(employees, place);
}

} // namespace

void DeleteRecord(EmployeeFile& employees, int32_t k, EmployeeRecord& lastCopied) {
    const char* place = "DeleteRecord";
    const int32_t n = RecordNumber(RecordCount(employees));
    const bool withIds = HasIds(employees);
    NewRecords records;
    StartNewRecords(employees, records, withIds, place);
    std::vector<IdsRecord> ids(withIds ? BlockRecords : 0);

    // Every record but k, in order, in blocks; WorkRecord ends holding the
    // last record copied, as a copy through the one buffer would leave it.
    auto copy = [&](int32_t first, std::span<EmployeeRecord> block) {
        std::span<IdsRecord> numbers = std::span(ids).first(withIds ? block.size() : 0);
        if (withIds) ReadIdsRecords(employees, first, numbers);
        if (k >= first && k - first < static_cast<int32_t>(block.size())) {
            const size_t at = static_cast<size_t>(k - first);
            std::move(block.begin() + static_cast<long>(at) + 1, block.end(),
                      block.begin() + static_cast<long>(at));
            block = block.first(block.size() - 1);
            if (withIds) {
                std::move(numbers.begin() + static_cast<long>(at) + 1, numbers.end(),
                          numbers.begin() + static_cast<long>(at));
                numbers = numbers.first(numbers.size() - 1);
            }
        }
        AddNewRecords(records, block, numbers, place);
        if (!block.empty()) lastCopied = block.back();
        return true;
    };
    ReadEachBlock(employees, n, BlockRecords, copy, place);
    PutInPlace(employees, records, place);
}

bool ReplaceRecords(EmployeeFile& employees, const RecordSource& more, bool withIds,
                    const std::function<void(NewRecords& records)>& finish) {
    const char* place = "ReplaceRecords";
    withIds |= HasIds(employees);
    // The source is asked for its first block before anything is written,
    // so that one that abandons at once leaves not even the temporary file.
    std::vector<EmployeeRecord> block(BlockRecords);
    std::vector<IdsRecord> ids(withIds ? BlockRecords : 0, NoNumberActive());
    size_t count = more(block, ids);
    if (count == AbandonRewrite) return false;
    NewRecords records;
    StartNewRecords(employees, records, withIds, place);
    while (count > 0) {
        count = std::min(count, block.size());
        AddNewRecords(records, std::span(block).first(count),
                      std::span(ids).first(withIds ? count : 0), place);
        std::fill(ids.begin(), ids.end(), NoNumberActive());
        count = more(block, ids);
        if (count == AbandonRewrite) {
            RollBackReplacement(records.file);
            RollBackReplacement(records.ids);
            return false;
        }
    }
    if (finish) {
        records.finishing = true;
        finish(records);
        records.finishing = false;
    }
    PutInPlace(employees, records, place);
    return true;
}

void ChangeIdsRecord(EmployeeFile& employees, int32_t k, const IdsRecord& ids) {
    const char* place = "ChangeIdsRecord";
    const int32_t n = RecordNumber(RecordCount(employees));
    if (k < 1 || k > n) FatalFileFault("Bad record number", place);
    // A first EMPLOYEE.IDS takes after EMPLOYEE.REC.
    ReplacementFile replacement;
    if (!CreateReplacement(replacement, IdsTemporaryFileName,
                           HasIds(employees) ? employees.ids : employees.file))
        FatalFileError(errno, place);
    std::vector<IdsRecord> block(BlockRecords);
    for (int32_t first = 1; first <= n; first += static_cast<int32_t>(block.size())) {
        const size_t count = std::min(block.size(), static_cast<size_t>(n - first + 1));
        std::span<IdsRecord> records = std::span(block).first(count);
        ReadIdsRecords(employees, first, records);
        if (k >= first && k - first < static_cast<int32_t>(count))
            records[static_cast<size_t>(k - first)] = ids;
        if (!WriteReplacement(replacement, records.data(), records.size_bytes(),
                              static_cast<off_t>(first - 1) * static_cast<off_t>(IdsRecordLength)))
            FatalFileError(errno, place);
    }
    if (!CommitReplacement(replacement, IdsFileName, FileStep::RenameIds))
        FatalFileError(errno, place);
    ReopenIdsFile(employees, place);
}
