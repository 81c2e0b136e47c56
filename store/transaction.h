// A change of the files that reaches them all or none: the one transaction
// every writer in place uses (a generation, an import's append, tested's
// dates and outcomes, Add Record beside EMPLOYEE.IDS, and a deletion's or an import's
// new EMPLOYEE.REC and EMPLOYEE.IDS), over the one journal (journal.h, whose invariants and states
// it keeps). It owns the whole commit order, as a database's commit does: the writer says what it
// will change, and the transaction makes the journal durable, names the new files, and at the
// commit makes all that was written durable before the journal goes. Nothing above it syncs.
//
// The calling sequence:
//
//   Transaction transaction;
//   BeginTransaction(transaction, employees, purpose);
//   what the transaction will change, before it changes anything:
//     NoteAppend(transaction)              records go behind the file's;
//     NoteIdsAppend(transaction)           and their numbers behind EMPLOYEE.IDS;
//     NoteAppend(transaction, rows)        rows go behind the draw record's;
//     NoteAppend(transaction, tests)       rows go behind the record of tests';
//     NoteNewFile(transaction, pool)       a pool copy gets its name;
//     NoteOldField(transaction, ...)       a field of a record changes;
//     NoteMarks(transaction, bits)         every Drawn field may change;
//     NoteReplacement(transaction, ...)    a new file takes a file's place;
//   SealTransaction(transaction);          the journal durable, new files named
//   the writer writes the records (the employee file), the rows and the
//   pool copy's bytes as it noted (a rewrite wrote its new files before it
//   began); then one of
//   CommitTransaction(transaction);        all of it durable, the journal gone
//   AbortTransaction(transaction);         undone now, the journal gone.
//
// A failure ends the program with the fatal error report in the place the
// purpose's writer is known by ("Disk full in AppendRecords"), the journal
// left for the next start to undo; a call made in a state it may not be
// made in is the program's own fault ("Illegal function call").
#pragma once

#include "draw_record.h"
#include "employee_file.h"
#include "employee_record.h"
#include "journal.h"
#include "pool_copy.h"
#include "test_record.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

enum class TransactionState { Idle, Begun, Sealed, Committed, Aborted };

struct Transaction {
    TransactionState state = TransactionState::Idle;
    JournalPurpose purpose = JournalPurpose::Generation;
    EmployeeFile* employees = nullptr;
    int64_t lengthBound = 0; // of the employee file when it began, in bytes
    int journal = -1;
    off_t at = 0;          // where the next bytes of the journal go
    uint64_t check = 0;    // the check value of the bytes written so far
    uint64_t sections = 0; // written or in pending
    std::string pending;   // bytes not yet written
    // The section of old fields being gathered in pending, if any: where
    // its head stands there, and its field.
    size_t fieldsAt = 0; // 0: none
    uint32_t fieldOffset = 0;
    uint32_t fieldLength = 0;
    int32_t lastNoted = 0;    // the record number of the field noted last
    uint64_t fieldsNoted = 0; // of every field
    // What the commit makes durable besides the employee file.
    std::vector<DrawRecord*> rows;
    std::vector<TestRecord*> tests;
    std::vector<PoolCopy*> newFiles;
    // The new files that take the places of files, EMPLOYEE.REC's first.
    std::vector<std::pair<JournalFile, ReplacementFile*>> replacements;
    Transaction() = default;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction(); // one ended by a fatal error leaves no file open
};

// The most bytes the journal of a generation over a file of records takes
// (its pool copy's name of nameBytes): the head, the draw record's length,
// the new file, the marks, every Drawn field's old bytes should none of
// them be 0 or 1, and the tail.
uint64_t MostGenerationJournalBytes(int64_t records, size_t nameBytes);
// Begins the transaction on the open employee file, which its journal is
// bound to as the file is now. The journal is a new file: one already
// there (made by another) stops the transaction before anything changes.
// Idle to Begun.
void BeginTransaction(Transaction& transaction, EmployeeFile& employees, JournalPurpose purpose);
// The records the transaction appends go behind the file's records as they
// are now; the commit makes them durable, an abort or an undo cuts them
// away. While Begun.
void NoteAppend(Transaction& transaction);
// The records' numbers go behind those of EMPLOYEE.IDS as it is now, or
// make it (the folder has none yet: an abort or an undo removes it again).
// While Begun.
void NoteIdsAppend(Transaction& transaction);
// The rows go behind the draw record's length when it was opened (none:
// the transaction begins it); the commit writes what is left of them and
// makes them durable. While Begun.
void NoteAppend(Transaction& transaction, DrawRecord& rows);
// The same for the rows of the record of tests.
void NoteAppend(Transaction& transaction, TestRecord& tests);
// The pool copy gets its name once the journal is sealed; the commit makes
// its bytes durable, an undo removes it. While Begun.
void NoteNewFile(Transaction& transaction, PoolCopy& pool);
// The field of length bytes from offset in the record is to change: its
// bytes as they are now, called by rising record number for each field.
// While Begun.
void NoteOldField(Transaction& transaction, int32_t recordNumber, const EmployeeRecord& record,
                  size_t offset, size_t length);
// Every Drawn field of the file may change: the records whose field is not
// 0 (a bit for each record number, record r at bit r % 64 of word r / 64);
// a field that is neither 0 nor 1 is noted with NoteOldField too. While
// Begun.
void NoteMarks(Transaction& transaction, std::span<const uint64_t> markedBits);
// The new file, whole, takes the place of the file (EMPLOYEE.REC, which is
// noted first, or EMPLOYEE.IDS) at the commit, by one rename each: the new
// EMPLOYEE.REC's is the commit point (journal.h, invariant 11). While
// Begun.
void NoteReplacement(Transaction& transaction, JournalFile file, ReplacementFile& replacement);
// Whether any old field was noted.
bool NotedFields(const Transaction& transaction);
// Writes the rest of the journal and makes it durable, then gives the new
// files their names. Begun to Sealed.
void SealTransaction(Transaction& transaction);
// Everything written is complete: the rows' rest written, the rows, the
// new files and the employee file made durable, the new files of a rewrite
// put in place (EMPLOYEE.REC's first), and only then the journal removed,
// its removal durable: the commit point. Sealed to Committed. A rewrite's
// caller opens the employee file again afterwards (ReopenEmployeeFile).
void CommitTransaction(Transaction& transaction);
// Given up before the commit: what was written is undone now from the
// journal, as a start would undo it, and the journal goes. Sealed to
// Aborted.
void AbortTransaction(Transaction& transaction);
