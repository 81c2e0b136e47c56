// The start-up checks of the employee file and the lock of its directory.
#include "employee_file.h"

#include "durable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr off_t RecordSize = RecordLength; // as the file offsets count

} // namespace

namespace {

// What a file that is not a plain file is, for the refusals.
const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

const std::string Unchanged = " Kelvorin has not changed anything.";

// The temporary files of a rewrite, and what each is a copy of.
struct TemporaryFile {
    const char* name;
    const char* copyOf;
};
constexpr TemporaryFile TemporaryFiles[] = {
    {TemporaryFileName, "the employees"},
    {IdsTemporaryFileName, "the employees' numbers and statuses"},
};

// Why a file found under a temporary file's name must stay as it is, or
// "" when it is a leftover of the user's that may go.
std::string TemporaryRefusal(const TemporaryFile& temporary, const struct stat& status) {
    const std::string written = std::string(" Kelvorin writes its temporary copy of ") +
                                temporary.copyOf +
                                " under that name when a record is deleted or employees are "
                                "imported";
    if (!S_ISREG(status.st_mode))
        return std::string(temporary.name) + " is " + KindOfFile(status.st_mode) + "." + written +
               ", and will not write through it or remove it." + Unchanged + " Move it away first.";
    if (StandingOf(status) != FileStanding::Own)
        return NotOwnFileText(temporary.name, status, written + ".");
    return "";
}

// Why EMPLOYEE.IDS, if there is one, must not be taken as it stands, or "";
// a reader needs only to read it.
std::string IdsFileRefusal(bool toRead) {
    struct stat status {};
    if (!LookAtFile(IdsFileName, status, FileStep::LookAt))
        return errno == ENOENT ? ""
                               : std::string("EMPLOYEE.IDS cannot be looked at: ") +
                                     std::strerror(errno) + "." + Unchanged;
    if (!S_ISREG(status.st_mode))
        return std::string("EMPLOYEE.IDS is ") + KindOfFile(status.st_mode) +
               ", not a plain file of the employees' numbers and statuses." + Unchanged +
               " Move it away, or put the file itself here.";
    if (StandingOf(status) != FileStanding::Own)
        return NotOwnFileText(IdsFileName, status,
                              " It holds the employees' numbers and statuses, which decide who "
                              "is drawn.");
    int file = open(IdsFileName,
                    (toRead ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    int error = errno;
    if (file < 0)
        return std::string("EMPLOYEE.IDS cannot be opened for ") +
               (toRead ? "reading: " : "reading and writing: ") + std::strerror(error) + "." +
               Unchanged +
               (toRead ? " Ask for the permission to read it."
                       : " Kelvorin needs to read and write it beside EMPLOYEE.REC; ask for that "
                         "permission.");
    close(file);
    return "";
}

// Why the program must not start with the employee file as it stands, or ""
// when it may. Only looks: nothing is created or changed. A reader needs
// only to read the file, and nothing of the directory.
std::string EmployeeFileRefusal(bool toRead) {
    struct stat status {};
    if (!LookAtFile(EmployeeFileName, status, FileStep::LookAt)) {
        int error = errno;
        if (error != ENOENT)
            return std::string("EMPLOYEE.REC cannot be looked at: ") + std::strerror(error) + "." +
                   Unchanged;
    } else if (!S_ISREG(status.st_mode)) {
        // A link is refused whatever it points to: written through, the
        // employees would land somewhere else, and the deletion would
        // replace the link with a plain file.
        return std::string("EMPLOYEE.REC is ") + KindOfFile(status.st_mode) +
               ", not a plain file of employee records." + Unchanged +
               (S_ISLNK(status.st_mode)
                    ? " Start Kelvorin in the directory that holds the file itself, or put the "
                      "file here in place of the link."
                    : " Move it away, or start Kelvorin in another directory.");
    } else if (StandingOf(status) != FileStanding::Own) {
        return NotOwnFileText(EmployeeFileName, status);
    } else {
        // Opening changes nothing, and answers for reading and writing at once.
        int file = open(EmployeeFileName, (toRead ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK |
                                              O_NOCTTY | O_CLOEXEC);
        int error = errno;
        if (file < 0)
            return toRead ? std::string("EMPLOYEE.REC cannot be opened for reading: ") +
                                std::strerror(error) + "." + Unchanged +
                                " Ask for the permission to read it."
                          : std::string("EMPLOYEE.REC cannot be opened for reading and writing: ") +
                                std::strerror(error) + "." + Unchanged +
                                " Kelvorin needs to read and write it; ask for that permission.";
        // What was looked at is what was opened.
        struct stat opened {};
        bool same = fstat(file, &opened) == 0 && opened.st_dev == status.st_dev &&
                    opened.st_ino == status.st_ino;
        close(file);
        if (!same)
            return "EMPLOYEE.REC changed while Kelvorin looked at it." + Unchanged +
                   " Start it again.";
    }
    if (std::string refusal = IdsFileRefusal(toRead); !refusal.empty()) return refusal;
    // A reader leaves a leftover of an interrupted rewrite to the next
    // start that writes: it is never the only copy of anything.
    if (toRead) return "";
    // A leftover of an interrupted rewrite is removed once the start is
    // sure; only a plain file of the user's can be, safely.
    for (const TemporaryFile& temporary : TemporaryFiles) {
        if (LookAtFile(temporary.name, status, FileStep::LookAt)) {
            std::string refusal = TemporaryRefusal(temporary, status);
            if (!refusal.empty()) return refusal;
        } else if (errno != ENOENT) {
            return std::string(temporary.name) + " cannot be looked at: " + std::strerror(errno) +
                   "." + Unchanged;
        }
    }
    // The file is created here when missing and replaced when a record is deleted.
    if (faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        int error = errno;
        return std::string("The directory of EMPLOYEE.REC cannot be written in: ") +
               std::strerror(error) +
               ". Kelvorin creates EMPLOYEE.REC there when it is missing and replaces it when a "
               "record is deleted." +
               Unchanged;
    }
    return "";
}

} // namespace

std::string ClaimEmployeeFile(DirectoryLock& lock, Claimant claimant, bool* besideWriter) {
    if (besideWriter) *besideWriter = false;
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return std::string("Kelvorin cannot open the current directory: ") + std::strerror(errno) +
               ".";
    const bool toRead = claimant == Claimant::Reader;
    if (!LockDirectory(directory, FileStep::Lock, toRead)) {
        int error = errno;
        const DirectoryLockHolder holder =
            error == EWOULDBLOCK ? HolderOfDirectoryLock(directory) : DirectoryLockHolder{};
        close(directory);
        const std::string by =
            holder.userKnown ? " (started by " + UserNameText(holder.user) + ")" : "";
        // Beside a program that writes, a reader reads only what it made durable.
        if (error == EWOULDBLOCK && !holder.reading && toRead && besideWriter) {
            *besideWriter = true;
            return EmployeeFileRefusal(true);
        }
        if (error == EWOULDBLOCK && holder.reading)
            return "kelvorin-roster" + by +
                   " is reading the files in this folder (report, verify or export). Nothing "
                   "may change them meanwhile; wait until it has finished, then try again.";
        if (error == EWOULDBLOCK && holder.roster)
            return "another kelvorin-roster" + by +
                   " is working in this folder. Only one program may use EMPLOYEE.REC at a "
                   "time; wait until it has finished, then try again.";
        if (error == EWOULDBLOCK)
            return "Kelvorin is already running in this directory" + by +
                   ". Only one copy may use EMPLOYEE.REC at a time; close the other one first.";
        // Without the lock another copy could replace the file under this
        // one, and what this one writes would be lost.
        return std::string("Kelvorin cannot lock the directory of EMPLOYEE.REC: ") +
               std::strerror(error) +
               ". Without the lock it cannot make sure that no other copy of Kelvorin or "
               "kelvorin-roster works on the same files at the same time." +
               Unchanged +
               " Start it in a directory on a file system that supports locks (flock), or "
               "have the lock service of the network file system started.";
    }
    MarkDirectoryLockHolder(directory, claimant != Claimant::Kelvorin);
    std::string refusal = EmployeeFileRefusal(toRead);
    if (!refusal.empty()) {
        close(directory);
        return refusal;
    }
    ReleaseDirectory(lock);
    lock.directory = directory;
    return "";
}

namespace {

std::string RemoveLeftOver(const TemporaryFile& temporary) {
    struct stat status {};
    if (!LookAtFile(temporary.name, status, FileStep::LookAt))
        return errno == ENOENT
                   ? ""
                   : std::string(temporary.name) + " cannot be looked at: " + std::strerror(errno) +
                         "." + Unchanged;
    std::string refusal = TemporaryRefusal(temporary, status);
    if (!refusal.empty()) return refusal;
    if (!RemoveFile(temporary.name, FileStep::RemoveTemporary) && errno != ENOENT)
        return std::string(temporary.name) +
               ", left by a deletion or an import that did not end, cannot be removed: " +
               std::strerror(errno) + ". It is never the only copy of anything; remove it.";
    if (!SyncDirectory(FileStep::SyncDirectory))
        return std::string("The removal of ") + temporary.name +
               " cannot be made durable: " + std::strerror(errno) + ".";
    return "";
}

} // namespace

std::string RemoveLeftOverTemporary() {
    for (const TemporaryFile& temporary : TemporaryFiles)
        if (std::string refusal = RemoveLeftOver(temporary); !refusal.empty()) return refusal;
    return "";
}

std::string IdsLengthRefusal() {
    struct stat ids {
    }, employees{};
    if (!LookAtFile(IdsFileName, ids, FileStep::LookAt))
        return errno == ENOENT ? ""
                               : std::string("EMPLOYEE.IDS cannot be looked at: ") +
                                     std::strerror(errno) + "." + Unchanged;
    if (!LookAtFile(EmployeeFileName, employees, FileStep::LookAt)) {
        if (errno != ENOENT)
            return std::string("EMPLOYEE.REC cannot be looked at: ") + std::strerror(errno) + "." +
                   Unchanged;
        employees.st_size = 0;
    }
    const off_t records = employees.st_size / RecordSize;
    if (ids.st_size % static_cast<off_t>(IdsRecordLength) == 0 &&
        ids.st_size / static_cast<off_t>(IdsRecordLength) == records)
        return "";
    auto plural = [](off_t count) { return count == 1 ? "" : "s"; };
    const off_t numbers = ids.st_size / static_cast<off_t>(IdsRecordLength);
    return "EMPLOYEE.IDS is " + std::to_string(ids.st_size) + " bytes long: " +
           (ids.st_size % static_cast<off_t>(IdsRecordLength) == 0
                ? "the numbers and statuses of " + std::to_string(numbers) + " employee" +
                      plural(numbers)
                : std::string("not a whole number of its 32-byte records")) +
           ", but EMPLOYEE.REC holds " + std::to_string(records) + " employee" + plural(records) +
           ". The two files hold the same employees in the same order, and do not here; "
           "Kelvorin has changed neither. Put back both from the same backup, or move "
           "EMPLOYEE.IDS away to go on without numbers and statuses.";
}

std::string WholeRecordsRefusal() {
    struct stat status {};
    if (!LookAtFile(EmployeeFileName, status, FileStep::LookAt))
        return errno == ENOENT ? ""
                               : std::string("EMPLOYEE.REC cannot be looked at: ") +
                                     std::strerror(errno) + "." + Unchanged;
    if (status.st_size % RecordSize != 0)
        return "EMPLOYEE.REC is " + std::to_string(status.st_size) +
               " bytes long, which is not a whole number of 72-byte employee records. "
               "It may be damaged or not an employee file; Kelvorin has not changed it. "
               "Restore it from a backup, or move it away to start a new file.";
    if (status.st_size / RecordSize > MostRecords)
        return "EMPLOYEE.REC is " + std::to_string(status.st_size) +
               " bytes long: " + std::to_string(status.st_size / RecordSize) +
               " employee records, more than the " + std::to_string(MostRecords) +
               " Kelvorin can keep. Kelvorin has not changed it.";
    return "";
}

void ReleaseDirectory(DirectoryLock& lock) {
    if (lock.directory >= 0) close(lock.directory);
    lock.directory = -1;
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : directory(std::exchange(other.directory, -1)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
    if (this != &other) {
        ReleaseDirectory(*this);
        directory = std::exchange(other.directory, -1);
    }
    return *this;
}

DirectoryLock::~DirectoryLock() { ReleaseDirectory(*this); }
