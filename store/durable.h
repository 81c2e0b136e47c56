// The system calls under every file the program keeps, in one thin layer.
// Each call names the step of the file operation it is for and asks the
// test seam first, so that a test can make any step fail (or stop the
// process there) and the writers above never ask "should I fail now?".
// Every call answers true, or false with errno saying why; what a failure
// means is the caller's to decide (see README.md, "Errors").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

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
    OpenJournal,
    ReadJournal,
    CutDrawRecord,
    ReadDrawRecord,
    KeepDrawRecord,  // an older draw record renamed out of the way
    RemoveTemporary, // a rewrite abandoned: the file stays as it was
};

// Test seam: when set, called before each step; a non-zero result is taken
// as the system error (errno) with which that step fails.
extern int (*FileFault)(FileStep step);

// open(2); the new descriptor, or -1.
[[nodiscard]] int OpenFile(const char* name, int flags, mode_t mode, FileStep step);
// An unnamed file in the directory (O_TMPFILE), readable and writable by
// its owner only; it goes with the last descriptor. The descriptor, or -1.
[[nodiscard]] int CreateUnnamedFile(const char* directory, FileStep step);
// Writes every byte at the offset.
[[nodiscard]] bool WriteAt(int file, const void* bytes, size_t length, off_t offset, FileStep step);
// Reads up to length bytes from the offset; got is how many there were
// before the end of the file.
[[nodiscard]] bool ReadAt(int file, void* bytes, size_t length, off_t offset, size_t& got,
                          FileStep step);
// Reads exactly length bytes; a file that ends before fails with EIO.
[[nodiscard]] bool ReadExactlyAt(int file, void* bytes, size_t length, off_t offset, FileStep step);
// Makes the file's bytes and its length durable (fdatasync).
[[nodiscard]] bool SyncData(int file, FileStep step);
// Makes all of the file durable, its owner and mode too (fsync).
[[nodiscard]] bool SyncFile(int file, FileStep step);
// Cuts the file to length bytes.
[[nodiscard]] bool CutFile(int file, off_t length, FileStep step);
// Renames a file of the current directory, over what the new name held.
[[nodiscard]] bool RenameFile(const char* from, const char* to, FileStep step);
// Renames a file of the current directory to a name nothing holds yet;
// EEXIST when something does.
[[nodiscard]] bool RenameToNewName(const char* from, const char* to, FileStep step);
// Removes a name from the current directory (a link itself, never what it
// points to).
[[nodiscard]] bool RemoveFile(const char* name, FileStep step);
// Makes the current directory's entries durable (a file created, renamed
// or removed).
[[nodiscard]] bool SyncDirectory(FileStep step);
// Starts written bytes on their way to the disk, so that a later sync has
// less to wait for. Only a help to speed: nothing is asked of it.
void StartWriteback(int file, off_t offset, off_t length);
// Closes a descriptor that is no longer wanted; -1 is passed over.
void CloseFile(int file);

// The error text of the fatal error report for a system error.
std::string FileErrorText(int error);

// How the program ends on a file failure it cannot go on from: the fatal
// error report of the program with a screen, a line on standard error in
// the command-line tool. The report never returns. Until one is set, the
// line "TEXT in PLACE" goes to standard error and the process ends with 1.
using FatalFileReport = void (*)(std::string_view errorText, std::string_view place);
void SetFatalFileReport(FatalFileReport report);
// Ends the program with the fatal error report of a system error.
[[noreturn]] void FatalFileError(int error, const char* place);
// Ends the program with the fatal error report of another text ("Bad record
// number", "Illegal function call").
[[noreturn]] void FatalFileFault(std::string_view errorText, const char* place);
