// What a program does with the files of its directory before it works on
// them: the directory taken for this copy, an interrupted generation or
// change in place undone, an older layout of the draw record kept apart.
#pragma once

#include "employee_file.h"

#include <cstdint>
#include <string>
#include <vector>

// What a command that only reads may read of the files a running program
// appends to: where a change under way began appending to each (-1: the
// whole file), and the pool copies it names, which no finished generation
// does yet.
struct ReadableFiles {
    bool besideWriter = false;   // a program that may write holds the directory
    bool changeUnderWay = false; // and its journal stands: EMPLOYEE.REC may hold part of a change
    int64_t drawRecordEnd = -1;
    int64_t testRecordEnd = -1;
    std::vector<std::string> newFiles;
};

struct DirectoryClaim {
    std::string refusal;    // why the program must not start; "" when it may
    std::string note;       // what the user should know of what was done, or ""
    DirectoryLock lock;     // held while the program works on the files
    ReadableFiles readable; // a Reader's
};

// Takes the current directory (ClaimEmployeeFile) and checks the draw
// record (DrawRecordRefusal), then undoes a generation or a change in place
// that a journal shows was interrupted (FindJournalAtStart, UndoInterruptedTransaction), checks
// that the employee file holds whole records within the limit (WholeRecordsRefusal) and
// EMPLOYEE.IDS a record for each of them (IdsLengthRefusal) and, for the
// program that appends generations to it, that the draw record ends in a line end
// (UnendedDrawRecordRefusal), keeps an older draw record apart and removes a left-over
// EMPLOYEE.TMP. On a refusal the directory is given up again; otherwise it is held until the claim
// goes.
// A Reader takes the lock shared; where a program that may write holds it,
// the Reader goes on without it, changes nothing (no undo: the journal is
// the running program's), and is told in readable where the rows of the
// draw record and the record of tests that a finished change made end.
[[nodiscard]] DirectoryClaim ClaimDirectory(Claimant claimant = Claimant::Kelvorin);
// readable as the files stand now beside a running program: the journal
// looked at before and after the files' lengths, until both looks agree.
void FindReadableFiles(ReadableFiles& readable);
