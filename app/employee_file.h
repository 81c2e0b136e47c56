// The employee file "EMPLOYEE.REC" in the current directory: 72-byte records
// numbered from 1, read and written through App.WorkRecord.
#pragma once

#include "application.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

constexpr const char* EmployeeFileName = "EMPLOYEE.REC";
// The journal of the generation under way (see BeginJournal).
constexpr const char* JournalFileName = "EMPLOYEE.JNL";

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
// Opens an existing "EMPLOYEE.REC" for reading only, for a copy that
// changes nothing and creates nothing; false when there is none.
bool OpenEmployeeFileToRead();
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
// Reads records 1 to n a block of at most blockRecords at a time, in file
// order, and hands each block to each(first, records), where first is the
// number of its first record; the records may be changed in place (nothing
// is written back). Stops after a block for which each returns false.
void ReadEachBlock(
    int32_t n, size_t blockRecords,
    const std::function<bool(int32_t first, std::span<EmployeeRecord> records)>& each,
    const char* place = "ReadRecords");
// Reads the records with the given numbers, in that order, from anywhere in
// the file: fetched in file order, nearby ones with one read, so that a
// batch costs at most one pass over the file whatever its order.
void ReadScatteredRecords(std::span<const int32_t> numbers, std::span<EmployeeRecord> records);
// The order in which the file holds the records with the given numbers: a
// (record number << 32 | place among the numbers) pair for each, sorted.
std::vector<uint64_t> InFileOrder(std::span<const int32_t> numbers);
// Writes App.WorkRecord as record RecordCount() + 1; fatal ("Bad record
// number") when the file already holds MostRecords.
void AppendRecord();
// Removes record k; the records behind it move down by one. The rewrite goes
// through "EMPLOYEE.TMP" and replaces the file in one step, so a failure or a
// crash at any point leaves either all records before or exactly those after.
void DeleteRecord(int32_t k);

// Appends the records all at once: the file is rewritten through
// "EMPLOYEE.TMP" like a deletion, so a failure or a crash leaves either the
// records before or those and all the new ones, never a part of them.
void AppendRecords(std::span<const EmployeeRecord> records);

// Makes everything written so far durable.
void SyncEmployeeFile();

// ---- A generation's marks, all or none ----
// Before a generation changes a Drawn field or appends to the draw record,
// "EMPLOYEE.JNL" is written and made durable: every Drawn field as it was
// and how long the draw record was. Once the marks and the draw record are
// durable it is removed. A journal found at start means a generation was
// interrupted: its marks and its rows are undone from it.

// Starts the journal of a generation over n records; drawRecordLength is
// the draw record's length before it, -1 when there is none.
void BeginJournal(int32_t n, int64_t drawRecordLength);
// Notes the Drawn fields of a block that are neither 0 nor 1, from record
// number first on; called for the blocks in file order.
void JournalUnusualMarks(int32_t first, std::span<const EmployeeRecord> block);
// Ends the journal with the records whose Drawn field is not 0 (a bit for
// each record number, record r at bit r % 64 of word r / 64) and makes it
// durable.
void SealJournal(std::span<const uint64_t> markedBits);
// The generation is complete: the journal goes.
void EndJournal();
// At start, before anything else: undoes a generation that a journal shows
// was interrupted. Returns "" or a message saying why the program must not
// start.
std::string UndoInterruptedGeneration();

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
    CreateJournal,
    WriteJournal,
    SyncJournal,
    RemoveJournal,
    OpenDrawRecord,
    WriteDrawRecord,
    SyncDrawRecord,
    SetAside, // the drawn records set aside: a failure only slows the generation
};

// Test seam: when set, called before each step; a non-zero result is taken
// as the system error (errno) with which that step fails.
extern int (*FileFault)(FileStep step);

// The error text of the fatal error report for a system error.
std::string FileErrorText(int error);

// ---- For the other files the program writes beside the employee file ----

// The system calls under the file operations, for where a failure is not
// fatal (the undoing of an interrupted generation at start): every byte
// written; as many read as there are before the end (got); the directory's
// entries made durable. False on a system error, errno saying which.
bool WriteFully(int file, const void* bytes, size_t length, off_t offset);
bool ReadUpTo(int file, void* bytes, size_t length, off_t offset, size_t& got);
bool SyncCurrentDirectory();

// Runs the test seam for a step: the system error it asks the step to fail
// with, 0 for none.
int FileStepFault(FileStep step);
// Runs the test seam for a step; a failure it asks for ends the program as
// the real failure would.
void FileStepCheck(FileStep step, const char* place);
// Ends the program with the fatal error report of a system error.
[[noreturn]] void FatalFileError(int error, const char* place);
// Writes all the bytes at the offset; a failure is fatal.
void WriteAllAt(int file, const void* bytes, size_t length, off_t offset, const char* place);
// Reads up to length bytes; returns how many there were before the end.
size_t ReadAllAt(int file, void* bytes, size_t length, off_t offset, const char* place);
// Makes the current directory's entries durable (a file created or removed).
void SyncWorkingDirectory(const char* place);
