// A make-up as the files see it: a generation of its own, drawn from the
// copy of the pool of the generation it makes up, whose rows alone reach
// DRAWS.CSV, in one transaction and chained to the generation before as
// every generation's are. It changes nothing in EMPLOYEE.REC: its
// employees are those of the pool copy, by the record numbers they have
// there, and the Drawn flags stay those of the generation drawn last.
#pragma once

#include "draw_record.h"
#include "employee_file.h"
#include "employee_ids.h"
#include "employee_record.h"

#include <cstdint>
#include <span>

// One employee a make-up drew, as the pool copy holds them.
struct MadeUpEmployee {
    int32_t record = 0; // in the pool copy
    EmployeeRecord employee{};
    IdsRecord ids = NoNumberActive();
};

// Appends the make-up's rows, its facts and its employees in the order
// drawn (none: the row of a generation that drew nobody), to DRAWS.CSV
// under the journal of the open employee file; once it returns they are
// durable. A failure ends the program with the fatal report, the journal
// left for the next start to undo.
void RecordMakeUp(EmployeeFile& employees, const DrawFacts& facts,
                  std::span<const MadeUpEmployee> drawn);
