// The rewrites of the employee file: a deletion and a replacement write it
// anew as "EMPLOYEE.TMP" and put it in place in one step, so that a failure
// or a crash at any point leaves either all the records before or exactly
// those after. Where the folder keeps EMPLOYEE.IDS, its records are written
// anew beside them as "EMPLOYEE.IDT", and both new files take their places
// in one transaction (transaction.h): the rename of the new EMPLOYEE.REC is
// its commit point, and a start after it puts the new EMPLOYEE.IDS in
// place too. Without EMPLOYEE.IDS no journal is written, as it never was.
#pragma once

#include "employee_file.h"

#include <functional>

// Removes record k; the records behind it move down by one, and their
// numbers and statuses with them. lastCopied ends holding the last record
// copied, as a copy through one record buffer would leave it.
void DeleteRecord(EmployeeFile& employees, int32_t k, EmployeeRecord& lastCopied);

// Replaces every record of the file with the source's records, and with
// EMPLOYEE.IDS the numbers and statuses the source gives beside them (the
// folder has one, or withIds asks for one). Returns false, with the files
// unchanged and the temporary files gone, when the source abandons. Fatal
// ("Bad record number"), with the files unchanged, when the file would hold
// more than MostRecords. A rewrite that fails removes the temporary files
// it made. With no employee file open (there is none yet) the new one is
// made readable and writable by its owner only. Once the source has given
// its last block, and before the new files are made durable and put in
// place, finish may read and write their records (ReadNewRecords,
// WriteNewRecords, ReadNewIds, WriteNewIds).
[[nodiscard]] bool ReplaceRecords(EmployeeFile& employees, const RecordSource& more,
                                  bool withIds = false,
                                  const std::function<void(NewRecords& records)>& finish = {});

// Gives record number k (of those the file holds) the numbers and status
// given: EMPLOYEE.IDS is written anew as "EMPLOYEE.IDT", with NoNumberActive
// for every other employee where the folder has none yet, and put in place
// by one rename, EMPLOYEE.REC as it was.
void ChangeIdsRecord(EmployeeFile& employees, int32_t k, const IdsRecord& ids);
