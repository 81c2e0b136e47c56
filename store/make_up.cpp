// A make-up's rows behind DRAWS.CSV, all or none.
#include "make_up.h"

#include "transaction.h"

void RecordMakeUp(EmployeeFile& employees, const DrawFacts& facts,
                  std::span<const MadeUpEmployee> drawn) {
    DrawRecord rows;
    // A draw record that cannot take the rows ends it before the journal.
    (void)OpenDrawRecord(rows);
    Transaction transaction;
    BeginTransaction(transaction, employees, JournalPurpose::Generation);
    NoteAppend(transaction, rows);
    SealTransaction(transaction);
    StartDrawRows(rows, facts);
    int64_t order = 0;
    for (const MadeUpEmployee& one : drawn)
        AppendDrawRow(rows, ++order, one.record, one.employee, one.ids);
    if (order == 0) AppendNobodyRow(rows);
    CommitTransaction(transaction);
}
