// The employee file "EMPLOYEE.REC" in the current directory: 72-byte records
// numbered from 1, read and written through App.WorkRecord.
#pragma once

#include "application.h"

#include <cstdint>
#include <span>
#include <string>

// The most employees the file may hold. Record numbers are 32-bit; the
// limit leaves room above it for the arithmetic of whole blocks of records.
constexpr int64_t MostRecords = 2'000'000'000;

// Before the console starts: takes the directory for this copy of the
// program and checks the file. Returns "" when the program may go on, or a
// message naming the file and saying why it must not start (another copy
// running here; EMPLOYEE.REC not a plain file, not readable and writable,
// not whole records or more than MostRecords of them; EMPLOYEE.TMP not a
// plain file; a directory that cannot be written in); nothing has been
// changed then.
std::string ClaimEmployeeFile();
// Gives the directory up again (the end of the process does it too).
void ReleaseEmployeeFile();

// Opens "EMPLOYEE.REC", creating it empty (owner read and write only) when
// it does not exist; never through a symbolic link, and only a plain file.
void OpenEmployeeFile();
// Closes it; nothing is left unwritten.
void CloseEmployeeFile();

// The file length divided by 72, as the program's counters hold it.
double RecordCount();

// Record numbers are the nearest whole number to a counter, halves to even.
int32_t RecordNumber(double counter);

void ReadRecord(int32_t recordNumber);
void WriteRecord(int32_t recordNumber);
// The same for a run of records from record number first on, without going
// through App.WorkRecord: a whole block of the file in one read or write.
void ReadRecords(int32_t first, std::span<EmployeeRecord> records);
void WriteRecords(int32_t first, std::span<const EmployeeRecord> records);
// Reads the records with the given numbers, in that order, from anywhere in
// the file, without a system call for each.
void ReadScatteredRecords(std::span<const int32_t> numbers, std::span<EmployeeRecord> records);
// Writes App.WorkRecord as record RecordCount() + 1; fatal ("Bad record
// number") when the file already holds MostRecords.
void AppendRecord();
// Removes record k; the records behind it move down by one. The rewrite goes
// through "EMPLOYEE.TMP" and replaces the file in one step, so a failure or a
// crash at any point leaves either all records before or exactly those after.
void DeleteRecord(int32_t k);

// Makes everything written so far durable.
void SyncEmployeeFile();

// The steps of the file operations, for tests that make one of them fail or
// stop the process there.
enum class FileStep {
    Open,
    Read,
    Write,
    Sync,
    CreateTemporary,
    WriteTemporary,
    SyncTemporary,
    Rename,
    SyncDirectory,
    Reopen,
};

// Test seam: when set, called before each step; a non-zero result is taken
// as the system error (errno) with which that step fails.
extern int (*FileFault)(FileStep step);

// The error text of the fatal error report for a system error.
std::string FileErrorText(int error);
