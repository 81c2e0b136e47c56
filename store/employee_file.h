// The employee file "EMPLOYEE.REC" in the current directory: 72-byte records
// numbered from 1, worked on through an EmployeeFile that a program opens
// and passes on, with "EMPLOYEE.IDS" beside it where the folder keeps
// employee numbers (employee_ids.h), and the lock of the directory a program
// takes at start.
#pragma once

#include "at_exit.h"
#include "employee_ids.h"
#include "employee_record.h"
#include "replacement_file.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

constexpr const char* EmployeeFileName = "EMPLOYEE.REC";
// The file that replaces it, while a deletion or an import writes it
// (replacement_file.h).
constexpr const char* TemporaryFileName = "EMPLOYEE.TMP";

// The most employees the file may hold. Record numbers are 32-bit; the
// limit leaves room above it for the arithmetic of whole blocks of records.
constexpr int64_t MostRecords = 2'000'000'000;

// The current directory, taken for this copy of the program (a lock of
// the directory rather than the file, because a deletion replaces the
// file: a lock on the old one would no longer keep a second copy out).
// Given up again when it goes, or by the end of the process.
struct DirectoryLock {
    int directory = -1;
    DirectoryLock() = default;
    DirectoryLock(DirectoryLock&& other) noexcept;
    DirectoryLock& operator=(DirectoryLock&& other) noexcept;
    ~DirectoryLock();
};

// The programs that claim a directory: the full-screen program, whose
// generations append to the draw record, the roster tool, which only reads
// it, and the roster tool's commands that only read (report, verify,
// export), which take the lock shared, need no permission to write and
// change nothing.
enum class Claimant { Kelvorin, Roster, Reader };

// Before the console starts: takes the directory for this copy of the
// program (claimant) into lock and checks the file. Returns "" when the program may go
// on, or a message naming the file and saying why it must not start
// (another copy of either program working here, named as the lock's holder
// marked it, or the lock not to be had; EMPLOYEE.REC not a
// plain file, not the user's own (FileStanding), not readable and
// writable; EMPLOYEE.IDS the same; EMPLOYEE.TMP or EMPLOYEE.IDT not a
// plain file of the user's own; a directory that cannot be written in);
// nothing has been changed then, and lock is not taken. An interrupted change is not looked at
// here, nor the file's length, which an append cut short may have left in part of a record: see
// ClaimDirectory.
// A Reader given besideWriter goes on without the lock where a program
// that may write holds it (kelvorin, or a roster command that writes):
// besideWriter is then set, and the lock is not taken.
[[nodiscard]] std::string ClaimEmployeeFile(DirectoryLock& lock,
                                            Claimant claimant = Claimant::Kelvorin,
                                            bool* besideWriter = nullptr);
// Once a change cut short is undone: "" when EMPLOYEE.REC (if there is
// one) holds whole records and at most MostRecords of them, else the
// message saying why the program must not start. Only looks.
[[nodiscard]] std::string WholeRecordsRefusal();
// Then: "" when there is no EMPLOYEE.IDS or it holds a record for each of
// EMPLOYEE.REC's, else the message naming both files. Only looks.
[[nodiscard]] std::string IdsLengthRefusal();
// Once the start is sure: removes an EMPLOYEE.TMP or EMPLOYEE.IDT that a
// deletion or an import cut short left behind (neither is ever the only
// copy of anything). Returns "" or why it cannot.
[[nodiscard]] std::string RemoveLeftOverTemporary();
// Gives the directory up again before the lock goes.
void ReleaseDirectory(DirectoryLock& lock);

// The employee file of a program, open or not: what the programs open and
// pass on to every call on the file. Moved, never copied; closed when it
// goes (a program closes it with CloseEmployeeFile first, which makes what
// was written durable).
struct EmployeeFile {
    int file = -1;
    int ids = -1;                  // EMPLOYEE.IDS, where the folder has one
    bool unsyncedWrites = false;   // written since the last sync
    bool unsyncedIds = false;      // EMPLOYEE.IDS written since its last sync
    size_t bytesNotOnTheirWay = 0; // written since the last start of a writeback
    EmployeeFile() = default;
    EmployeeFile(EmployeeFile&& other) noexcept;
    EmployeeFile& operator=(EmployeeFile&& other) noexcept;
    ~EmployeeFile();
};

// Opens "EMPLOYEE.REC", creating it empty (owner read and write only, with
// O_EXCL) when it does not exist; never through a symbolic link, and only a
// plain file of the user's own (OpenOwnFile). EMPLOYEE.IDS is opened with
// it where there is one, and never created here.
void OpenEmployeeFile(EmployeeFile& employees);
// Opens an existing "EMPLOYEE.REC" for reading only, for a copy that
// changes nothing and creates nothing; false when there is none. The same
// checks as OpenEmployeeFile.
[[nodiscard]] bool OpenEmployeeFileToRead(EmployeeFile& employees);
// Opens an existing "EMPLOYEE.REC" for reading and writing, creating
// nothing; false when there is none. The same checks as OpenEmployeeFile.
[[nodiscard]] bool OpenExistingEmployeeFile(EmployeeFile& employees);
// Closes it; nothing is left unwritten.
void CloseEmployeeFile(EmployeeFile& employees);

// Whether the folder keeps numbers and statuses: EMPLOYEE.IDS is open.
inline bool HasIds(const EmployeeFile& employees) { return employees.ids >= 0; }
// The numbers and statuses of the records from record number first on;
// without EMPLOYEE.IDS, and beyond its end, NoNumberActive.
void ReadIdsRecords(const EmployeeFile& employees, int32_t first, std::span<IdsRecord> records);
// The same from another open file of such records (a pool's copy of
// EMPLOYEE.IDS); false, errno set, when reading it fails.
[[nodiscard]] bool ReadIdsRecordsOf(int file, int32_t first, std::span<IdsRecord> records);
// Makes EMPLOYEE.IDS, empty, for a writer that stores the first numbers or
// statuses: a new file (O_EXCL), with the owner, group and mode of
// EMPLOYEE.REC where the system lets it. Nothing is made durable here.
void CreateIdsFile(EmployeeFile& employees, const char* place);
// Writes the records behind the last one of EMPLOYEE.IDS, all or none (cut
// back when a write fails). Nothing is made durable here.
void AppendIdsBlock(EmployeeFile& employees, std::span<const IdsRecord> records, const char* place);
// Opens EMPLOYEE.IDS again as it now stands (or not at all, where a change
// given up removed it).
void ReopenIdsFile(EmployeeFile& employees, const char* place);

// Which file the open employee file is, for the journal bound to it.
struct EmployeeFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t length = 0; // in bytes
};
EmployeeFileIdentity IdentityOfEmployeeFile(const EmployeeFile& employees);

// The file length divided by 72, as the program's counters hold it.
[[nodiscard]] double RecordCount(const EmployeeFile& employees);

// Record numbers are the nearest whole number to a counter, halves to even.
int32_t RecordNumber(double counter);

// One record; beyond the end of the file a record reads as NUL bytes.
void ReadRecord(const EmployeeFile& employees, int32_t recordNumber, EmployeeRecord& record);
void WriteRecord(EmployeeFile& employees, int32_t recordNumber, const EmployeeRecord& record);
// The same for a run of records from record number first on: a whole block
// of the file in one read or write.
void ReadRecords(const EmployeeFile& employees, int32_t first, std::span<EmployeeRecord> records);
void WriteRecords(EmployeeFile& employees, int32_t first, std::span<const EmployeeRecord> records);
// Reads records 1 to n a block of at most blockRecords at a time, in file
// order, and hands each block to each(first, records), where first is the
// number of its first record; the records may be changed in place (nothing
// is written back). Stops after a block for which each returns false.
void ReadEachBlock(
    const EmployeeFile& employees, int32_t n, size_t blockRecords,
    const std::function<bool(int32_t first, std::span<EmployeeRecord> records)>& each,
    const char* place = "ReadRecords");
// Reads records 1 to n on as many threads as the processor has cores, each
// taking the next block of at most blockRecords not yet taken, and hands
// each block to look(first, records) on the thread that read it, in no set
// order: look must be safe to run on many threads at once. A file of ten
// million records is read so in a fraction of the time one thread takes; a
// file too small to gain is read on the calling thread alone. A read that
// fails ends the program, as ReadEachBlock's does, once every thread is done.
void LookAtEachBlockAtOnce(
    const EmployeeFile& employees, int32_t n, size_t blockRecords,
    const std::function<void(int32_t first, std::span<const EmployeeRecord> records)>& look,
    const char* place = "ReadRecords");
// A look at records 1 to n, as LookAtEachBlockAtOnce makes it, under way
// on other threads while the caller goes on with other work.
struct BlockLook {
    int file = -1; // the employee file's
    int32_t n = 0;
    size_t blockRecords = 0;
    size_t blocks = 0;
    std::function<void(int32_t first, std::span<const EmployeeRecord> records)> look;
    std::atomic<size_t> nextBlock{0};
    std::atomic<int> failure{0}; // the errno of the first read that failed
    std::vector<std::thread> threads;
    std::unique_ptr<EndedAtExit> atExit; // stops the threads at exit while they run
    BlockLook() = default;
    BlockLook(const BlockLook&) = delete;
    BlockLook& operator=(const BlockLook&) = delete;
    ~BlockLook(); // a look given up stops its threads after the block each is on
};
// Starts the look on as many threads as the processor has cores; a file
// too small to gain from threads is read when the look is finished.
// Whatever look touches, and the employee file, must stay as they are
// until then.
[[nodiscard]] std::unique_ptr<BlockLook> StartLookingAtEachBlock(
    const EmployeeFile& employees, int32_t n, size_t blockRecords,
    std::function<void(int32_t first, std::span<const EmployeeRecord> records)> look);
// Waits for the look, the caller's thread taking the blocks left, and ends
// it. A read that failed ends the program then, as LookAtEachBlockAtOnce's
// does. Should the program end, or the look be given up, while it is under
// way, its threads stop first.
void FinishLookingAtEachBlock(std::unique_ptr<BlockLook>& looking,
                              const char* place = "ReadRecords");
// The fewest records a thread of LookAtEachBlockAtOnce is given, on
// average: below that a thread costs more to start than it saves.
constexpr int32_t LeastRecordsAThread = 1 << 16;
// Reads the records with the given numbers, in that order, from anywhere in
// the file: fetched in file order, nearby ones with one read, so that a
// batch costs at most one pass over the file whatever its order.
void ReadScatteredRecords(const EmployeeFile& employees, std::span<const int32_t> numbers,
                          std::span<EmployeeRecord> records);
// The same from another open file of records (a pool copy), the numbers
// from 1 on; false, errno set, when reading it fails.
[[nodiscard]] bool ReadScatteredRecordsOf(int file, std::span<const int32_t> numbers,
                                          std::span<EmployeeRecord> records);
// The numbers and statuses of those records (ReadIdsRecords), read so too.
void ReadScatteredIdsRecords(const EmployeeFile& employees, std::span<const int32_t> numbers,
                             std::span<IdsRecord> records);
// The order in which the file holds the records with the given numbers: a
// (record number << 32 | place among the numbers) pair for each, sorted.
std::vector<uint64_t> InFileOrder(std::span<const int32_t> numbers);
// Writes the record as record RecordCount() + 1; fatal ("Bad record
// number") when the file already holds MostRecords. A failed write is cut
// back, so that the file never ends in part of a record.
void AppendRecord(EmployeeFile& employees, const EmployeeRecord& record);
// The screens' writes: a record added behind the others, or written over
// record recordNumber, and made durable before the call returns, so that a
// screen never goes on from a record the disk may not hold.
void SaveNewRecord(EmployeeFile& employees, const EmployeeRecord& record);
void SaveRecord(EmployeeFile& employees, int32_t recordNumber, const EmployeeRecord& record);
// Writes the records behind the last one, all of them or, when a write
// fails, none (the file is cut back). Fatal ("Bad record number" in place),
// with nothing written, when the file would hold more than MostRecords.
// Nothing is made durable here.
void AppendBlock(EmployeeFile& employees, std::span<const EmployeeRecord> records,
                 const char* place);
// Cuts the file back to its first records and makes that durable.
void CutEmployeeFile(EmployeeFile& employees, int32_t records, const char* place);
// New records a block at a time: the source puts the next ones into the
// block, and their numbers and statuses into ids where that is not empty
// (it holds NoNumberActive for each when handed over), and says how many
// (0 when there are no more), or AbandonRewrite when the file is to stay
// as it was after all.
using RecordSource =
    std::function<size_t(std::span<EmployeeRecord> block, std::span<IdsRecord> ids)>;
constexpr size_t AbandonRewrite = static_cast<size_t>(-1);

// The new files a rewrite writes beside the employee file, "EMPLOYEE.TMP"
// and, where the employees have numbers, "EMPLOYEE.IDT", until they take
// the places of EMPLOYEE.REC and EMPLOYEE.IDS (employee_rewrite.h).
struct NewRecords {
    ReplacementFile file;
    ReplacementFile ids;
    bool withIds = false;
    int64_t records = 0;    // written so far
    bool finishing = false; // while the rewrite's finish runs
};
// Starts the new files, empty, with the owners, groups and modes of the
// ones they replace where the system lets it (a new EMPLOYEE.IDS takes
// EMPLOYEE.REC's; with no employee file open, the owner's alone).
void StartNewRecords(const EmployeeFile& employees, NewRecords& records, bool withIds,
                     const char* place);
// Adds records behind those written: ids beside them when withIds. Fatal
// ("Bad record number") when the new file would hold more than MostRecords.
void AddNewRecords(NewRecords& records, std::span<const EmployeeRecord> block,
                   std::span<const IdsRecord> ids, const char* place);
// The records of the new files from record number first on: only while the
// rewrite's finish runs ("Illegal function call" else).
void ReadNewRecords(NewRecords& records, int32_t first, std::span<EmployeeRecord> into);
void WriteNewRecords(NewRecords& records, int32_t first, std::span<const EmployeeRecord> from);
void ReadNewIds(NewRecords& records, int32_t first, std::span<IdsRecord> into);
void WriteNewIds(NewRecords& records, int32_t first, std::span<const IdsRecord> from);
// Puts the one new file of a rewrite without numbers in the employee
// file's place, by one rename, and opens it: what was written to the old
// file is made durable first, as it would have been.
void PutNewRecordsInPlace(EmployeeFile& employees, NewRecords& records, const char* place);
// Opens the employee file again (with EMPLOYEE.IDS) once new files took
// their places.
void ReopenEmployeeFile(EmployeeFile& employees, const char* place);

// Makes everything written so far durable.
void SyncEmployeeFile(EmployeeFile& employees);

// Makes the file share all the employee file's bytes (a reflink); false,
// errno set, where the file system cannot.
[[nodiscard]] bool CloneEmployeeFileInto(const EmployeeFile& employees, int file);
