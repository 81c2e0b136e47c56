#include "fatal_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

FatalFileReport fatalReport = nullptr;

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
    case EOPNOTSUPP:
        return "Advanced feature unavailable";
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
