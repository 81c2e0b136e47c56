// The changes of "EMPLOYEE.REC" that are written in place of the file in a
// transaction (transaction.h), rather than writing the file anew: an
// import's append, Add Record's where the folder keeps EMPLOYEE.IDS, and the
// change of one field of some records that `tested` makes, beside the rows
// it appends to the record of tests. Each costs what it writes, one sync of
// the journal and one of each file, whatever the file holds.
#pragma once

#include "employee_file.h"
#include "test_record.h"

#include <cstddef>

// Appends the source's records behind those of the open employee file, and
// their numbers and statuses behind EMPLOYEE.IDS where the folder has one
// or withIds asks for one (it is made then, with NoNumberActive for each
// employee before). A failure or a crash before the end leaves the
// journal, and the next start cuts the files back to the records before
// (removing an EMPLOYEE.IDS the append made); a source that abandons has
// them cut back at once and false returned, the files as they were. Fatal
// ("Bad record number" in AppendRecords), with the files as they were (cut
// back first), when the file would hold more than MostRecords.
[[nodiscard]] bool AppendRecords(EmployeeFile& employees, const RecordSource& more,
                                 bool withIds = false);

// Add Record: the record behind the file's, durable before it returns.
// Without EMPLOYEE.IDS this is SaveNewRecord, as it always was; with it, the
// employee goes behind both files in one transaction, with an empty number
// and active.
void AddEmployee(EmployeeFile& employees, const EmployeeRecord& record);

// Passes every record of the open employee file through change(record
// number, record), which may change only the length bytes from offset on;
// the records it changes get their new field in place. A failure or a
// crash before the end leaves the journal, and the next start puts the old
// fields back. A change of any other byte is the program's fault ("Illegal
// function call").
void ChangeField(EmployeeFile& employees, size_t offset, size_t length,
                 const std::function<void(int32_t number, EmployeeRecord& record)>& change);

// The same in one transaction with rows appended to the record of tests,
// opened beforehand (OpenTestRecord): writeRows appends them
// (AppendTestRow) once the journal is sealed, and the commit makes both
// files durable before the journal goes, so that a failure or a crash
// leaves both as they were or both changed. An empty change changes no
// field, and the file is not read for one.
void ChangeFieldAndRecordTests(
    EmployeeFile& employees, size_t offset, size_t length,
    const std::function<void(int32_t number, EmployeeRecord& record)>& change, TestRecord& tests,
    const std::function<void()>& writeRows);
