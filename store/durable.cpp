#include "durable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

int (*FileFault)(FileStep step) = nullptr;

namespace {

FatalFileReport fatalReport = nullptr;

// The test seam for a step: true, errno set, when it makes the step fail.
bool Faulted(FileStep step) {
    int error = FileFault ? FileFault(step) : 0;
    if (error != 0) errno = error;
    return error != 0;
}

} // namespace

int OpenFile(const char* name, int flags, mode_t mode, FileStep step) {
    if (Faulted(step)) return -1;
    int file;
    do
        file = open(name, flags | O_CLOEXEC, mode);
    while (file < 0 && errno == EINTR);
    return file;
}

int CreateUnnamedFile(const char* directory, FileStep step) {
    if (Faulted(step)) return -1;
    return open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

bool CloneFile(int into, int from, FileStep step) {
    return !Faulted(step) && ioctl(into, FICLONE, from) == 0;
}

bool NameUnnamedFile(int file, const char* name, FileStep step) {
    if (Faulted(step)) return false;
    // Only a process with CAP_DAC_READ_SEARCH may link the descriptor
    // itself; through /proc any owner of the descriptor may.
    std::string path = "/proc/self/fd/" + std::to_string(file);
    return linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

bool WriteAt(int file, const void* bytes, size_t length, off_t offset, FileStep step) {
    if (Faulted(step)) return false;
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

bool ReadAt(int file, void* bytes, size_t length, off_t offset, size_t& got, FileStep step) {
    got = 0;
    if (Faulted(step)) return false;
    char* to = static_cast<char*>(bytes);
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

bool ReadExactlyAt(int file, void* bytes, size_t length, off_t offset, FileStep step) {
    size_t got = 0;
    if (!ReadAt(file, bytes, length, offset, got, step)) return false;
    if (got == length) return true;
    errno = EIO;
    return false;
}

bool SyncData(int file, FileStep step) { return !Faulted(step) && fdatasync(file) == 0; }

bool SyncFile(int file, FileStep step) { return !Faulted(step) && fsync(file) == 0; }

bool CutFile(int file, off_t length, FileStep step) {
    return !Faulted(step) && ftruncate(file, length) == 0;
}

bool RenameFile(const char* from, const char* to, FileStep step) {
    return !Faulted(step) && rename(from, to) == 0;
}

bool RenameToNewName(const char* from, const char* to, FileStep step) {
    if (Faulted(step)) return false;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a second name that cannot replace
    // anything, then the first one goes.
    if (link(from, to) != 0) return false;
    return unlink(from) == 0;
}

bool RemoveFile(const char* name, FileStep step) { return !Faulted(step) && unlink(name) == 0; }

bool SyncDirectory(FileStep step) {
    if (Faulted(step)) return false;
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return false;
    // Some file systems cannot sync a directory; there is nothing to wait for.
    bool synced = fsync(directory) == 0 || errno == EINVAL;
    int error = errno;
    close(directory);
    errno = error;
    return synced;
}

void StartWriteback(int file, off_t offset, off_t length) {
    sync_file_range(file, offset, length, SYNC_FILE_RANGE_WRITE);
}

void CloseFile(int file) {
    if (file < 0) return;
    int error = errno;
    close(file);
    errno = error;
}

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

void SetFatalFileReport(FatalFileReport report) { fatalReport = report; }

void FatalFileError(int error, const char* place) { FatalFileFault(FileErrorText(error), place); }

void FatalFileFault(std::string_view errorText, const char* place) {
    if (fatalReport) fatalReport(errorText, place);
    std::fprintf(stderr, "%.*s in %s\n", static_cast<int>(errorText.size()), errorText.data(),
                 place);
    std::exit(1);
}
