#include "employee_file.h"

#include "application.h"
#include "console.h"
#include "helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

int (*FileFault)(FileStep step) = nullptr;

namespace {

constexpr const char* TemporaryFileName = "EMPLOYEE.TMP";
constexpr off_t RecordSize = RecordLength; // as the file offsets count

int employeeFile = -1;  // file 1
int directoryLock = -1; // the current directory, locked while this copy runs
bool unsyncedWrites = false;
size_t bytesNotOnTheirWay = 0; // written since the last start of a writeback

// Bytes written before their writeback is started.
constexpr size_t WritebackBytes = 8 << 20;
// A scattered read fetches records at most this many bytes apart with one
// read, up to this many at once: a read costs about as much as copying 16 KB.
constexpr off_t ScatterGapBytes = 16 << 10;
constexpr size_t ScatterReadBytes = 1 << 20;

off_t FileLength(int file, const char* place) {
    struct stat status {};
    if (fstat(file, &status) != 0) FatalFileError(errno, place);
    return status.st_size;
}

// Reads count records from record number first on; beyond the end of the
// file a record reads as NUL bytes.
void ReadBlock(int32_t first, EmployeeRecord* records, size_t count, const char* place) {
    if (first < 1) FATALERROR("Bad record number", place);
    FileStepCheck(FileStep::Read, place);
    size_t bytes = count * sizeof(EmployeeRecord);
    size_t got = ReadAllAt(employeeFile, records, bytes, (first - 1) * RecordSize, place);
    if (got < bytes) std::memset(reinterpret_cast<char*>(records) + got, 0, bytes - got);
}

void WriteBlock(int32_t first, const EmployeeRecord* records, size_t count, const char* place) {
    if (first < 1) FATALERROR("Bad record number", place);
    FileStepCheck(FileStep::Write, place);
    size_t bytes = count * sizeof(EmployeeRecord);
    WriteAllAt(employeeFile, records, bytes, (first - 1) * RecordSize, place);
    unsyncedWrites = true;
    // Long runs of writes start on their way to the disk at once, so that
    // the sync at the end has little left to wait for. Nothing depends on
    // it: a failure to write shows again at the sync.
    bytesNotOnTheirWay += bytes;
    if (bytesNotOnTheirWay >= WritebackBytes) {
        sync_file_range(employeeFile, 0, 0, SYNC_FILE_RANGE_WRITE);
        bytesNotOnTheirWay = 0;
    }
}

// Sorts (record number << 32 | place) pairs by record number: a radix sort
// on the record number, as a batch holds hundreds of thousands of them.
void SortByRecordNumber(std::vector<uint64_t>& pairs) {
    constexpr int DigitBits = 11;
    constexpr size_t Digits = size_t{1} << DigitBits;
    uint64_t largest = 0;
    for (uint64_t pair : pairs)
        largest = std::max(largest, pair >> 32);
    std::vector<uint64_t> sorted(pairs.size());
    for (int shift = 32; shift < 64 && (largest >> (shift - 32)) != 0; shift += DigitBits) {
        std::vector<size_t> starts(Digits);
        for (uint64_t pair : pairs)
            ++starts[(pair >> shift) & (Digits - 1)];
        size_t sum = 0;
        for (size_t& start : starts)
            sum += std::exchange(start, sum);
        for (uint64_t pair : pairs)
            sorted[starts[(pair >> shift) & (Digits - 1)]++] = pair;
        pairs.swap(sorted);
    }
}

} // namespace

std::string FileErrorText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "Disk full";
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return "Permission denied";
    case ENOENT:
        return "File not found";
    case EEXIST:
        return "File already exists";
    case EMFILE:
    case ENFILE:
        return "Too many files";
    case EIO:
        return "Device I/O error";
    case EAGAIN:
    case EBUSY:
        return "Disk not ready";
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EXDEV:
    case EINVAL:
        return "Path/File access error";
    default:
        return "Device I/O error";
    }
}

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

// Why the program must not start with the employee file as it stands, or ""
// when it may. Only looks: nothing is created or changed.
std::string EmployeeFileRefusal() {
    const std::string unchanged = " Kelvorin has not changed anything.";
    struct stat status {};
    if (lstat(EmployeeFileName, &status) != 0) {
        int error = errno;
        if (error != ENOENT)
            return std::string("EMPLOYEE.REC cannot be looked at: ") + std::strerror(error) + "." +
                   unchanged;
    } else if (!S_ISREG(status.st_mode)) {
        // A link is refused whatever it points to: written through, the
        // employees would land somewhere else, and the deletion would
        // replace the link with a plain file.
        return std::string("EMPLOYEE.REC is ") + KindOfFile(status.st_mode) +
               ", not a plain file of employee records." + unchanged +
               (S_ISLNK(status.st_mode)
                    ? " Start Kelvorin in the directory that holds the file itself, or put the "
                      "file here in place of the link."
                    : " Move it away, or start Kelvorin in another directory.");
    } else {
        // Opening changes nothing, and answers for reading and writing at once.
        int file = open(EmployeeFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        int error = errno;
        if (file < 0)
            return std::string("EMPLOYEE.REC cannot be opened for reading and writing: ") +
                   std::strerror(error) + "." + unchanged +
                   " Kelvorin needs to read and write it; ask for that permission.";
        close(file);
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
    }
    // A leftover of an interrupted deletion is replaced at the next one; only
    // a plain file can be, safely.
    if (lstat(TemporaryFileName, &status) == 0 && !S_ISREG(status.st_mode))
        return std::string("EMPLOYEE.TMP is ") + KindOfFile(status.st_mode) +
               ". Kelvorin writes its temporary copy of the employees under that name when a "
               "record is deleted, and will not write through it or remove it." +
               unchanged + " Move it away first.";
    // The file is created here when missing and replaced when a record is deleted.
    if (faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        int error = errno;
        return std::string("The directory of EMPLOYEE.REC cannot be written in: ") +
               std::strerror(error) +
               ". Kelvorin creates EMPLOYEE.REC there when it is missing and replaces it when a "
               "record is deleted." +
               unchanged;
    }
    return "";
}

} // namespace

std::string ClaimEmployeeFile() {
    // The lock is on the directory rather than the file, because a deletion
    // replaces the file: a lock on the old one would no longer keep a second
    // copy out.
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return std::string("Kelvorin cannot open the current directory: ") + std::strerror(errno) +
               ".";
    if (flock(directory, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(directory);
        return "Kelvorin is already running in this directory. Only one copy may use "
               "EMPLOYEE.REC at a time; close the other one first.";
    }
    std::string refusal = EmployeeFileRefusal();
    if (!refusal.empty()) {
        close(directory);
        return refusal;
    }
    std::string undone = UndoInterruptedGeneration();
    if (!undone.empty()) {
        close(directory);
        return undone;
    }
    directoryLock = directory;
    return "";
}

void ReleaseEmployeeFile() {
    if (directoryLock >= 0) close(directoryLock);
    directoryLock = -1;
}

void OpenEmployeeFile() {
    const char* place = "OpenEmployeeFile";
    FileStepCheck(FileStep::Open, place);
    // Never through a link: the employees stay in the file named here.
    constexpr int Flags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    employeeFile = open(EmployeeFileName, Flags);
    if (employeeFile < 0 && errno == ENOENT) {
        // The file says who is sent for drug testing: readable by its owner only.
        employeeFile = open(EmployeeFileName, Flags | O_CREAT | O_EXCL, 0600);
        if (employeeFile >= 0) SyncWorkingDirectory(place);
    }
    if (employeeFile < 0) FatalFileError(errno, place);
    struct stat status {};
    if (fstat(employeeFile, &status) != 0) FatalFileError(errno, place);
    if (!S_ISREG(status.st_mode)) {
        close(employeeFile);
        employeeFile = -1;
        FATALERROR("Path/File access error", place);
    }
    unsyncedWrites = false;
    bytesNotOnTheirWay = 0;
}

bool OpenEmployeeFileToRead() {
    FileStepCheck(FileStep::Open, "OpenEmployeeFileToRead");
    employeeFile = open(EmployeeFileName, O_RDONLY | O_CLOEXEC);
    if (employeeFile >= 0) return true;
    if (errno == ENOENT) return false;
    FatalFileError(errno, "OpenEmployeeFileToRead");
}

void CloseEmployeeFile() {
    if (employeeFile < 0) return;
    SyncEmployeeFile();
    close(employeeFile);
    employeeFile = -1;
}

double RecordCount() {
    return static_cast<double>(FileLength(employeeFile, "RecordCount")) /
           static_cast<double>(RecordLength);
}

int32_t RecordNumber(double counter) { return Nearest(counter); }

void ReadRecord(int32_t recordNumber) {
    EmployeeRecord record{};
    ReadBlock(recordNumber, &record, 1, "ReadRecord");
    App.WorkRecord = record;
}

void WriteRecord(int32_t recordNumber) {
    WriteBlock(recordNumber, &App.WorkRecord, 1, "WriteRecord");
}

void ReadRecords(int32_t first, std::span<EmployeeRecord> records) {
    ReadBlock(first, records.data(), records.size(), "ReadRecords");
}

void WriteRecords(int32_t first, std::span<const EmployeeRecord> records) {
    WriteBlock(first, records.data(), records.size(), "WriteRecords");
}

void ReadEachBlock(
    int32_t n, size_t blockRecords,
    const std::function<bool(int32_t first, std::span<EmployeeRecord> records)>& each,
    const char* place) {
    if (n < 1) return;
    std::vector<EmployeeRecord> block(std::min(blockRecords, static_cast<size_t>(n)));
    for (int32_t first = 1; first <= n; first += static_cast<int32_t>(block.size())) {
        size_t count = std::min(block.size(), static_cast<size_t>(n - first + 1));
        ReadBlock(first, block.data(), count, place);
        if (!each(first, std::span(block).first(count))) return;
    }
}

void ReadScatteredRecords(std::span<const int32_t> numbers, std::span<EmployeeRecord> records) {
    const char* place = "ReadScatteredRecords";
    for (int32_t number : numbers)
        if (number < 1) FATALERROR("Bad record number", place);
    std::vector<uint64_t> pairs = InFileOrder(numbers);
    auto offset = [](uint64_t pair) { return static_cast<off_t>((pair >> 32) - 1) * RecordSize; };
    size_t bufferBytes = std::min(ScatterReadBytes, numbers.size() * 8 * sizeof(EmployeeRecord));
    std::vector<char> buffer(bufferBytes);
    for (size_t i = 0; i < pairs.size();) {
        // The records from i on that lie close enough together to come with
        // one read.
        off_t begin = offset(pairs[i]);
        off_t end = begin + RecordSize;
        size_t j = i + 1;
        for (; j < pairs.size(); ++j) {
            off_t next = offset(pairs[j]);
            if (next - end > ScatterGapBytes ||
                next + RecordSize - begin > static_cast<off_t>(bufferBytes))
                break;
            end = std::max(end, next + RecordSize);
        }
        FileStepCheck(FileStep::Read, place);
        size_t got =
            ReadAllAt(employeeFile, buffer.data(), static_cast<size_t>(end - begin), begin, place);
        for (; i < j; ++i) {
            // Beyond the end of the file a record reads as NUL bytes.
            size_t at = static_cast<size_t>(offset(pairs[i]) - begin);
            size_t there = got > at ? std::min(got - at, sizeof(EmployeeRecord)) : 0;
            char* to = reinterpret_cast<char*>(&records[pairs[i] & 0xFFFFFFFFu]);
            std::memcpy(to, buffer.data() + at, there);
            std::memset(to + there, 0, sizeof(EmployeeRecord) - there);
        }
    }
}

std::vector<uint64_t> InFileOrder(std::span<const int32_t> numbers) {
    std::vector<uint64_t> pairs(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i)
        pairs[i] = uint64_t{static_cast<uint32_t>(numbers[i])} << 32 | i;
    SortByRecordNumber(pairs);
    return pairs;
}

void AppendRecord() {
    // One more would make a file the next start refuses.
    double count = RecordCount();
    if (count >= MostRecords) FATALERROR("Bad record number", "AppendRecord");
    WriteRecord(RecordNumber(count + 1));
}

void SyncEmployeeFile() {
    if (employeeFile < 0 || !unsyncedWrites) return;
    FileStepCheck(FileStep::Sync, "SyncEmployeeFile");
    if (fdatasync(employeeFile) != 0) FatalFileError(errno, "SyncEmployeeFile");
    unsyncedWrites = false;
}

namespace {

// Starts the file that replaces "EMPLOYEE.REC".
int CreateTemporary(const char* place) {
    // The temporary file starts empty, whatever an interrupted run left: a
    // leftover is removed (a link itself, never what it points to) and the
    // file is made anew, never through a link or over something that took
    // its name meanwhile. It takes the owner, group and permissions of the
    // file it replaces, where the system lets it; hard links to the old file
    // go on naming the old records.
    FileStepCheck(FileStep::CreateTemporary, place);
    struct stat status {};
    if (fstat(employeeFile, &status) != 0) FatalFileError(errno, place);
    if (unlink(TemporaryFileName) != 0 && errno != ENOENT) FatalFileError(errno, place);
    int temporary = open(TemporaryFileName,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (temporary < 0) FatalFileError(errno, place);
    // Only root may give the new file to another owner; anyone else keeps
    // at least the group, when they belong to it. Before the mode, which a
    // change of owner may clear.
    auto refused = [] { return errno == EPERM || errno == EINVAL; };
    if (fchown(temporary, status.st_uid, status.st_gid) != 0) {
        if (!refused()) FatalFileError(errno, place);
        if (fchown(temporary, static_cast<uid_t>(-1), status.st_gid) != 0 && !refused())
            FatalFileError(errno, place);
    }
    if (fchmod(temporary, status.st_mode & 07777) != 0) FatalFileError(errno, place);
    return temporary;
}

// Adds records at the end of the temporary file, whose length is out.
void WriteTemporary(int temporary, const EmployeeRecord* records, size_t count, off_t& out,
                    const char* place) {
    if (count == 0) return;
    FileStepCheck(FileStep::WriteTemporary, place);
    WriteAllAt(temporary, records, count * sizeof(EmployeeRecord), out, place);
    out += static_cast<off_t>(count) * RecordSize;
}

// Puts the finished temporary file in the employee file's place and opens
// it. It is durable before the rename, and the rename is the one step that
// switches from all the records before to all those after.
void ReplaceWithTemporary(int temporary, const char* place) {
    FileStepCheck(FileStep::SyncTemporary, place);
    if (fsync(temporary) != 0) FatalFileError(errno, place);
    close(temporary);
    SyncEmployeeFile();
    FileStepCheck(FileStep::Rename, place);
    if (rename(TemporaryFileName, EmployeeFileName) != 0) FatalFileError(errno, place);
    close(employeeFile);
    employeeFile = -1;
    SyncWorkingDirectory(place);
    FileStepCheck(FileStep::Reopen, place);
    OpenEmployeeFile();
}

constexpr size_t BlockRecords = 4096;

} // namespace

void DeleteRecord(int32_t k) {
    const char* place = "DeleteRecord";
    off_t length = FileLength(employeeFile, place);
    int32_t n = RecordNumber(static_cast<double>(length) / static_cast<double>(RecordLength));
    int temporary = CreateTemporary(place);

    // Every record but k, in order, in blocks; WorkRecord ends holding the
    // last record copied, as a copy through the one buffer would leave it.
    off_t out = 0;
    auto copy = [&](int32_t first, std::span<EmployeeRecord> records) {
        if (k >= first && k - first < static_cast<int32_t>(records.size())) {
            auto removed = records.begin() + (k - first);
            std::move(removed + 1, records.end(), removed);
            records = records.first(records.size() - 1);
        }
        WriteTemporary(temporary, records.data(), records.size(), out, place);
        if (!records.empty()) App.WorkRecord = records.back();
        return true;
    };
    ReadEachBlock(n, BlockRecords, copy, place);
    ReplaceWithTemporary(temporary, place);
}

void AppendRecords(std::span<const EmployeeRecord> records) {
    const char* place = "AppendRecords";
    int32_t n = RecordNumber(RecordCount());
    int temporary = CreateTemporary(place);
    off_t out = 0;
    auto copy = [&](int32_t, std::span<EmployeeRecord> block) {
        WriteTemporary(temporary, block.data(), block.size(), out, place);
        return true;
    };
    ReadEachBlock(n, BlockRecords, copy, place);
    WriteTemporary(temporary, records.data(), records.size(), out, place);
    ReplaceWithTemporary(temporary, place);
}

bool WriteFully(int file, const void* bytes, size_t length, off_t offset) {
    const char* from = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t written = pwrite(file, from, length, offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        from += written;
        length -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

bool ReadUpTo(int file, void* bytes, size_t length, off_t offset, size_t& got) {
    char* to = static_cast<char*>(bytes);
    got = 0;
    while (got < length) {
        ssize_t read = pread(file, to + got, length - got, offset + static_cast<off_t>(got));
        if (read < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (read == 0) break;
        got += static_cast<size_t>(read);
    }
    return true;
}

bool SyncCurrentDirectory() {
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return false;
    // Some file systems cannot sync a directory; there is nothing to wait for.
    bool synced = fsync(directory) == 0 || errno == EINVAL;
    int error = errno;
    close(directory);
    errno = error;
    return synced;
}

int FileStepFault(FileStep step) { return FileFault ? FileFault(step) : 0; }

void FileStepCheck(FileStep step, const char* place) {
    if (int error = FileStepFault(step)) FatalFileError(error, place);
}

void FatalFileError(int error, const char* place) { FATALERROR(FileErrorText(error), place); }

void WriteAllAt(int file, const void* bytes, size_t length, off_t offset, const char* place) {
    if (!WriteFully(file, bytes, length, offset)) FatalFileError(errno, place);
}

size_t ReadAllAt(int file, void* bytes, size_t length, off_t offset, const char* place) {
    size_t got = 0;
    if (!ReadUpTo(file, bytes, length, offset, got)) FatalFileError(errno, place);
    return got;
}

void SyncWorkingDirectory(const char* place) {
    FileStepCheck(FileStep::SyncDirectory, place);
    if (!SyncCurrentDirectory()) FatalFileError(errno, place);
}
