// The system calls under every file the program keeps, in one thin layer.
// Each call names the step of the file operation it is for and asks the
// test seam first, so that a test can make any step fail (or stop the
// process there) and the writers above never ask "should I fail now?".
// Every call answers true, or false with errno saying why; what a failure
// means is the caller's to decide (see README.md, "Errors").
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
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
    KeepDrawRecord, // an older draw record renamed out of the way
    CreatePoolCopy,
    ClonePoolCopy, // a reflink of the employee file: a failure only costs a copy's writing
    WritePoolCopy,
    SyncPoolCopy,
    NamePoolCopy,
    RemovePoolCopy,
    Lock,   // the directory taken for this copy of the program
    LookAt, // a file's kind, owner and mode looked at, at start
    RemoveTemporary,
    CutBack,          // an append cut back: a failed write to the whole records before
                      // it, or one given up or undone to the file's length before it
    SpillKeys,        // the import's keys of the duplicate check set aside and read back
    ProbeUnnamedFile, // the unnamed file the probe of this directory makes
    ProbeNaming,      // whether the probe's unnamed file could be given a name
    CreateIds,        // EMPLOYEE.IDS made by the first writer of numbers
    WriteIds,
    SyncIds,
    RenameIds, // the new EMPLOYEE.IDS of a rewrite put in place, after EMPLOYEE.REC
    OpenTestRecord,
    WriteTestRecord,
    SyncTestRecord,
    CutTestRecord,
    ReadTestRecord,
    KeepTestRecord, // an older record of tests renamed out of the way
};

// Test seam: when set, called before each step; a non-zero result is taken
// as the system error (errno) with which that step fails.
extern int (*FileFault)(FileStep step);
// Test seam: when a write fails through FileFault, this many of its bytes
// are written first, as a disk that fills up in the middle of a write
// leaves them (0: none).
extern size_t FileFaultWritesFirst;

// Test seam: when set, a sync for which it returns true answers as done
// without making anything durable, as a sync left out by mistake would.
extern bool (*SyncLeftOut)(FileStep step);
// Test seam, the crash that forgets: from StartForgettingUnsynced on, the
// layer keeps what each file and the current directory held at its last
// sync (what they hold then counts as durable), and CrashForgettingUnsynced
// puts back all that was not yet durable before it ends the process with
// the exit code (_exit): the bytes and lengths written since a file's last
// sync, the names made, renamed or removed since the directory's. A kill
// that keeps the page cache cannot show a sync left out; this crash can.
void StartForgettingUnsynced();
[[noreturn]] void CrashForgettingUnsynced(int exitCode);

// Opens the descriptors 0, 1 and 2 that are closed on /dev/null, so that no
// file the program opens takes one of them and receives its messages. Called
// first thing in main; false, errno set, when /dev/null cannot be opened.
[[nodiscard]] bool OpenStandardDescriptors();

// open(2); the new descriptor, or -1.
[[nodiscard]] int OpenFile(const char* name, int flags, mode_t mode, FileStep step);

// A folder shared on purpose: its group owns it with the set-group-ID bit
// (so that what is made in it belongs to that group), it belongs to root or
// to a member of the group, and no one outside the group may write in it.
struct SharedFolder {
    bool shared = false;
    gid_t group = 0;
};
// What the current directory is.
SharedFolder SharedFolderHere();
// Whether the user is a member of the group: it is their group, or the
// group lists them.
bool MemberOfGroup(uid_t user, gid_t group);

// How a file under one of the program's names stands. Only an Own file is
// taken: a plain file that belongs to the user running the program or to
// root, and that no other user may write (its group only when the owner is
// the group's one member, as in a group of the user's own). In a shared
// folder a file of its group is taken too, when it belongs to a member of
// the group (or root) and its mode is at most 0660.
enum class FileStanding { Own, NotPlainFile, OtherOwner, WritableByOthers };
FileStanding StandingOf(const struct stat& status);
// Looks at what a name of the current directory is, never through a link
// nor by opening it for reading or writing (nothing waits on a pipe and no
// device is woken): false, errno set (ENOENT: nothing is there), when it
// cannot.
[[nodiscard]] bool LookAtFile(const char* name, struct stat& status, FileStep step);
// Opens a file of the program's own in the current directory: never
// through a link, never waiting on a pipe, and only when the open
// descriptor shows an Own file; otherwise -1, with EINVAL for what is not a
// plain file and EPERM for another user's or one that others may write.
// With O_CREAT a missing file is created with O_EXCL (mode as given) and
// *created says so; with O_CREAT | O_EXCL it must be created. O_TRUNC is
// not taken: nothing of the program's is emptied by opening it.
[[nodiscard]] int OpenOwnFile(const char* name, int flags, mode_t mode, FileStep step,
                              bool* created = nullptr);
// The start-up refusal of a file whose standing is OtherOwner or
// WritableByOthers: its name, its owner and its mode, what is checked,
// purpose (a sentence, with a blank in front, on what the file is for) and
// what to do.
std::string NotOwnFileText(const char* name, const struct stat& status,
                           std::string_view purpose = "");
// Whose a file is, for a message: "a file of NAME (uid N) with mode 0MMM".
std::string FileOwnerText(const struct stat& status);
// An unnamed file in the directory (O_TMPFILE), readable and writable by
// its owner only; it goes with the last descriptor. The descriptor, or -1.
[[nodiscard]] int CreateUnnamedFile(const char* directory, FileStep step);
// What the current directory's file system lets the program do with
// unnamed files: make one, and give one a name (a link through
// /proc/self/fd, or the descriptor itself where the kernel allows it).
struct UnnamedFiles {
    bool made = false;  // an unnamed file can be made here
    int madeError = 0;  // else the error of making one
    bool named = false; // and it can be given a name
    int namedError = 0; // else why not (ENOENT: no /proc, and no other way)
};
// Found once for a directory by a probe that makes an unnamed file and
// gives it no name, so that a writer can tell before it writes anything;
// kept for the run, and found again in another directory.
const UnnamedFiles& ProbeUnnamedFiles();
// Forgets what the probe found (for tests, whose seams change it).
void ForgetUnnamedFilesProbe();
// Whether making an unnamed file failed because the file system has none
// (rather than for lack of room or permission).
bool NoUnnamedFilesHere(int error);
// A file of scratch bytes in the directory, readable and writable by its
// owner only, that nothing leaves behind: unnamed where the file system has
// unnamed files, else made new (O_EXCL) under a name of its own and that
// name removed at once. The descriptor, or -1.
[[nodiscard]] int CreateScratchFile(FileStep step);
// Makes the file `into` share all of `from`'s bytes (a reflink, FICLONE):
// EOPNOTSUPP, EXDEV or EINVAL where the file system cannot.
[[nodiscard]] bool CloneFile(int into, int from, FileStep step);
// Gives an unnamed file a name in the current directory, never over
// another file (EEXIST): through /proc/self/fd, or where that is not
// mounted, by the descriptor itself where the kernel allows it.
[[nodiscard]] bool NameUnnamedFile(int file, const char* name, FileStep step);
// Writes every byte at the offset.
[[nodiscard]] bool WriteAt(int file, const void* bytes, size_t length, off_t offset, FileStep step);
// Writes every byte at the offset, the end of the file: a write that fails
// is cut back to the offset, and that made durable, before it answers, so
// that the file never ends in part of what was written. On a failure errno
// is the write's error, or the cut-back's or its sync's when that failed
// too: the file may then end in part of what was written.
[[nodiscard]] bool AppendAt(int file, const void* bytes, size_t length, off_t offset,
                            FileStep step);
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
// Makes all of several files durable (fsync), side by side, each on a
// thread of its own but the last, which the caller's thread syncs (all on
// it where no thread starts). The seam is asked for each file in turn, as
// one SyncFile after another would ask it; a step it fails leaves the files
// after it unsynced. False, errno set, when any fails.
[[nodiscard]] bool SyncFilesTogether(std::span<const int> files, FileStep step);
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
// Takes the lock of a directory for this copy of the program, without
// waiting: EWOULDBLOCK when another copy holds it; any other error means it
// cannot be known whether one does. toRead takes it shared, as the commands
// that only read do: any number of them at once, but none beside a copy
// that changes the files.
[[nodiscard]] bool LockDirectory(int directory, FileStep step, bool toRead = false);
// Says beside the lock of a directory, once taken, who holds it, so that a
// program that finds it held can say so: shared locks on bytes of the
// directory (one when the roster tool holds it, one at the place of the
// user's number), which go with the descriptor and leave nothing behind.
// Only a help to that message: nothing is asked of it.
void MarkDirectoryLockHolder(int directory, bool roster);
// Who holds the lock of the directory, found held, as its holder marked it.
struct DirectoryLockHolder {
    bool roster = false;    // the roster tool
    bool reading = false;   // to read only (shared), so that a reader may go on
    bool userKnown = false; // the user is marked
    uid_t user = 0;
};
[[nodiscard]] DirectoryLockHolder HolderOfDirectoryLock(int directory);
// The user as a message names them: the login name, else "the user with uid N".
std::string UserNameText(uid_t user);
// Whether the lock of the directory, found held, is the roster tool's.
[[nodiscard]] bool DirectoryLockIsTheRosters(int directory);
// Makes the current directory's entries durable (a file created, renamed
// or removed).
[[nodiscard]] bool SyncDirectory(FileStep step);
// Starts written bytes on their way to the disk, so that a later sync has
// less to wait for. Only a help to speed: nothing is asked of it.
void StartWriteback(int file, off_t offset, off_t length);
// Closes a descriptor that is no longer wanted; -1 is passed over.
void CloseFile(int file);
