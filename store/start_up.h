// What a program does with the files of its directory before it works on
// them: the directory taken for this copy, an interrupted generation or
// change in place undone, an older layout of the draw record kept apart.
#pragma once

#include "employee_file.h"

#include <string>

struct DirectoryClaim {
    std::string refusal; // why the program must not start; "" when it may
    std::string note;    // what the user should know of what was done, or ""
    DirectoryLock lock;  // held while the program works on the files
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
[[nodiscard]] DirectoryClaim ClaimDirectory(Claimant claimant = Claimant::Kelvorin);
