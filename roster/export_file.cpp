// export -o FILE, and the papers written into a file the user names the
// same way: written into a file of the user's own without ever writing
// into a file that was there. A link is not followed, another
// user's file or one others may write is refused, and the export goes into
// a new file beside the target that takes its place once it is whole and
// durable, so that a failed export leaves nothing behind and an old file is
// either kept or wholly replaced.
#include "roster.h"

#include "durable.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The new file being written beside the target, removed when a signal ends
// the command before it takes the target's place.
volatile sig_atomic_t pendingDirectory = -1;
char pendingName[64];

void RemovePendingAndEnd(int signal) {
    if (pendingDirectory >= 0) unlinkat(pendingDirectory, pendingName, 0);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Holds off the signals that end the command while the new file is made or
// put in place, so that their removal takes the new file and nothing else.
struct EndingSignalsHeld {
    sigset_t before;
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : EndingSignals)
            sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

// Arms the removal of the new file for the signals that end the command,
// and disarms it again.
void ArmRemoval(int directory, const std::string& name) {
    std::snprintf(pendingName, sizeof pendingName, "%s", name.c_str());
    pendingDirectory = directory;
    struct sigaction action {};
    action.sa_handler = RemovePendingAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : EndingSignals)
        sigaction(signal, &action, nullptr);
}

void DisarmRemoval() {
    pendingDirectory = -1;
    for (int signal : EndingSignals)
        std::signal(signal, SIG_DFL);
}

std::string Capitalised(std::string_view text) {
    std::string capital(text);
    if (!capital.empty() && capital[0] >= 'a' && capital[0] <= 'z')
        capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
    return capital;
}

// The name as given is the user's, and may hold anything: escaped, as the
// readers show what they read.
int Refuse(const std::string& name, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", RosterName,
                 Escaped("cannot write " + name + ": " + why).c_str());
    return 1;
}

int SystemError(const std::string& name, int error) { return Refuse(name, std::strerror(error)); }

std::string UserName(uid_t user) {
    const struct passwd* entry = getpwuid(user);
    if (entry) return entry->pw_name;
    return "the user with uid " + std::to_string(user);
}

std::string ModeText(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why an existing file may not be replaced by the export, or "": it must
// belong to the user running the command, and no other user may write it,
// since another user may have put it there for the roster to be written
// into.
std::string NotTheUsersOwn(const struct stat& status, const std::string& name,
                           const PaperFile& paper) {
    const std::string rule = "; " + std::string(paper.command) +
                             " replaces only a file of the user's own that no other "
                             "user may write, since another user may have put it there. "
                             "Nothing was written.";
    if (status.st_uid != geteuid())
        return "it belongs to " + UserName(status.st_uid) + " (uid " +
               std::to_string(status.st_uid) + "), not to " + UserName(geteuid()) +
               ", who runs kelvorin-roster" + rule + " " + Capitalised(paper.verb) +
               " to another file.";
    // Its mode as a plain file's of the same owner would stand.
    struct stat asFile = status;
    asFile.st_mode = (status.st_mode & 07777) | S_IFREG;
    if (StandingOf(asFile) != FileStanding::Own)
        return "its mode is " + ModeText(status.st_mode) +
               ", so users other than its owner may write it" + rule +
               " Take that permission away (chmod go-w " + name + ") or " +
               std::string(paper.verb) + " to another file.";
    return "";
}

// Whether a name is one the programs keep their files under beside the
// employee file: the employee file, its journal and temporary file, the
// draw records, the tests and the pool copies. In any case, as a file
// system that ignores case takes it.
bool IsKeptFileName(std::string_view name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper.starts_with("EMPLOYEE.") ||
           (upper.starts_with("DRAWS") && upper.ends_with(".CSV")) || upper == "TESTS.CSV" ||
           upper.starts_with("POOL-");
}

// Which file the programs keep in the folder worked in the file is, under
// another name (a link, another path to it): the refusal naming it, or "".
std::string KeptFileItIs(const struct stat& status, const PaperFile& paper) {
    DIR* folder = opendir(".");
    if (!folder) return "";
    std::string kept;
    while (const dirent* entry = readdir(folder)) {
        struct stat keptStatus {};
        if (IsKeptFileName(entry->d_name) &&
            fstatat(dirfd(folder), entry->d_name, &keptStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
            keptStatus.st_dev == status.st_dev && keptStatus.st_ino == status.st_ino) {
            kept = entry->d_name;
            break;
        }
    }
    closedir(folder);
    if (kept.empty()) return "";
    return "it is " + kept +
           " of the folder worked in, under another name (a link, or another path to it). "
           "Nothing was written; " +
           std::string(paper.verb) + " to another file.";
}

// A name for the new file beside the target that nothing else uses, or ""
// when no unpredictable name can be had.
std::string NewFileName() {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return "";
    std::string name = ".kelvorin-roster-export-";
    for (unsigned char byte : random) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        name += hex;
    }
    return name;
}

// The directory a name of the command line lies in, opened below `from`,
// and the last part of the name; -1 with errno set when it cannot be opened.
int OpenDirectoryOf(int from, const std::string& path, std::string& last) {
    size_t slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    last = slash == std::string::npos ? path : path.substr(slash + 1);
    // Read as well, where it may be, so that the new name can be made durable.
    int opened = openat(from, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0 && errno == EACCES)
        opened = openat(from, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return opened;
}

// Writes the paper into a new file in the directory and puts it in the
// place of last: over the existing file (whose mode and group it takes)
// when existing is given, else only where nothing took that name meanwhile.
int WriteIntoNewFile(int directory, const std::string& last, const std::string& name,
                     const struct stat* existing, const PaperFile& paper) {
    int file = -1;
    std::string made;
    for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
        made = NewFileName();
        if (made.empty()) return SystemError(name, errno);
        EndingSignalsHeld held;
        file = openat(directory, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (file >= 0) {
            ArmRemoval(directory, made);
        } else if (errno != EEXIST) {
            return Refuse(name, std::string("no new file can be made beside it: ") +
                                    std::strerror(errno));
        }
    }
    if (file < 0) return SystemError(name, EEXIST);
    auto giveUp = [&](int error) {
        EndingSignalsHeld held;
        close(file);
        unlinkat(directory, made.c_str(), 0);
        DisarmRemoval();
        return error == 0 ? 1 : SystemError(name, error);
    };
    if (existing) {
        // The group first: a change of group may clear bits of the mode.
        // Only root may give the file to another owner, and the owner is the
        // user anyway.
        if (fchown(file, static_cast<uid_t>(-1), existing->st_gid) != 0 && errno != EPERM)
            return giveUp(errno);
        if (fchmod(file, existing->st_mode & 07777) != 0) return giveUp(errno);
    }
    if (paper.write(file) != 0) return giveUp(0);
    if (fsync(file) != 0) return giveUp(errno);
    {
        EndingSignalsHeld held;
        int renamed = existing ? renameat(directory, made.c_str(), directory, last.c_str())
                               : renameat2(directory, made.c_str(), directory, last.c_str(),
                                           RENAME_NOREPLACE);
        if (renamed != 0 && !existing && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a second name that cannot
            // replace anything, then the first one goes.
            renamed = linkat(directory, made.c_str(), directory, last.c_str(), 0);
            if (renamed == 0) unlinkat(directory, made.c_str(), 0);
        }
        if (renamed != 0) {
            int error = errno;
            if (error != EEXIST) return giveUp(error);
            giveUp(0);
            return Refuse(name, "a file of that name was made while the " +
                                    std::string(paper.what) +
                                    " was written; nothing was written over it");
        }
        DisarmRemoval();
    }
    close(file);
    // The new name made durable; a directory opened only as a path cannot be.
    if (fsync(directory) != 0 && errno != EBADF && errno != EINVAL)
        return Refuse(
            name, "the " + std::string(paper.what) +
                      " is in place, but its name cannot be made durable: " + std::strerror(errno));
    if (paper.said) paper.said(name);
    return 0;
}

// The descriptor a name of the system's for one of the process's own
// stands for (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, as a
// shell's process substitution names one), or -1.
int DescriptorNamed(const std::string& name) {
    if (name == "/dev/stdout") return STDOUT_FILENO;
    if (name == "/dev/stderr") return STDERR_FILENO;
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!name.starts_with(prefix) || name.size() == prefix.size() ||
            name.size() > prefix.size() + 6)
            continue;
        std::string_view digits = std::string_view(name).substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
        return std::stoi(std::string(digits));
    }
    return -1;
}

// Writes the paper straight into an open descriptor, as a pipe or a
// terminal takes it: there is nothing to put in place. The summary goes
// to standard output unless the paper itself does.
int WriteStraightInto(int output, const std::string& name, const PaperFile& paper) {
    if (paper.write(output) != 0) return 1;
    if (output != STDOUT_FILENO && paper.said) paper.said(name);
    return 0;
}

// A descriptor the process was given, named as /dev/stdout or the like.
int WriteIntoDescriptor(int output, const std::string& name, const PaperFile& paper) {
    struct stat status {};
    if (fstat(output, &status) != 0) return SystemError(name, errno);
    if (S_ISDIR(status.st_mode)) return SystemError(name, EISDIR);
    if (S_ISREG(status.st_mode)) {
        std::string why = KeptFileItIs(status, paper);
        if (!why.empty()) return Refuse(name, why);
    }
    return WriteStraightInto(output, name, paper);
}

// Whether a device is one an export may be written straight into: a
// terminal or /dev/null. Known before it is opened, as opening some devices
// does something (a tape rewinds).
bool TerminalOrNothing(dev_t device) {
    const unsigned kind = major(device);
    return device == makedev(1, 3) || kind == 4 || kind == 5 || (kind >= 136 && kind <= 143);
}

// A named pipe or a terminal: written straight into, as a shell's
// redirection would. A pipe must be the user's own as a file is, or another
// user could read the roster from it.
int WriteIntoPipeOrTerminal(int directory, const std::string& last, const std::string& name,
                            const struct stat& status, const PaperFile& paper) {
    const bool pipe = S_ISFIFO(status.st_mode);
    if (!pipe && !(S_ISCHR(status.st_mode) && TerminalOrNothing(status.st_rdev)))
        return Refuse(name, "it is not a plain file, a named pipe or a terminal. Nothing was "
                            "written.");
    if (pipe) {
        std::string why = NotTheUsersOwn(status, name, paper);
        if (!why.empty()) return Refuse(name, why);
    }
    // A pipe waits here for its reader.
    int output = openat(directory, last.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (output < 0) return SystemError(name, errno);
    struct stat opened {};
    int code = 1;
    if (fstat(output, &opened) != 0)
        SystemError(name, errno);
    else if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino ||
             (!pipe && !isatty(output) && opened.st_rdev != makedev(1, 3)))
        Refuse(name, "it changed while it was looked at. Nothing was written.");
    else
        code = WriteStraightInto(output, name, paper);
    if (close(output) != 0 && code == 0) return SystemError(name, errno);
    return code;
}

} // namespace

StartDirectory::~StartDirectory() {
    if (file >= 0) close(file);
}

std::string OpenStartDirectory(StartDirectory& start, bool fileNamed) {
    if (!fileNamed) return "";
    start.file = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return start.file >= 0
               ? ""
               : "cannot open the current directory: " + std::string(std::strerror(errno));
}

int WritePaperFile(int from, const std::string& name, const PaperFile& paper) {
    if (int descriptor = DescriptorNamed(name); descriptor >= 0)
        return WriteIntoDescriptor(descriptor, name, paper);
    std::string last;
    int directory = OpenDirectoryOf(from, name, last);
    if (directory < 0) return SystemError(name, errno);
    struct Closing {
        int file;
        ~Closing() { close(file); }
    } closing{directory};
    if (last.empty() || last == "." || last == "..") return SystemError(name, EISDIR);
    if (IsKeptFileName(last))
        return Refuse(name, "Kelvorin keeps its own files under that name (EMPLOYEE.*, "
                            "DRAWS*.CSV, TESTS.CSV, POOL-*). Nothing was written; " +
                                std::string(paper.verb) + " to a file of another name.");

    struct stat status {};
    if (fstatat(directory, last.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return SystemError(name, errno);
        return WriteIntoNewFile(directory, last, name, nullptr, paper);
    }
    if (S_ISLNK(status.st_mode))
        return Refuse(name,
                      "it is a symbolic link, and " + std::string(paper.command) +
                          " follows no link (another user may "
                          "have put it there for the roster to be written elsewhere). Nothing "
                          "was written; name the file itself.");
    if (S_ISDIR(status.st_mode)) return SystemError(name, EISDIR);
    if (!S_ISREG(status.st_mode))
        return WriteIntoPipeOrTerminal(directory, last, name, status, paper);
    std::string why = NotTheUsersOwn(status, name, paper);
    if (!why.empty()) return Refuse(name, why);
    why = KeptFileItIs(status, paper);
    if (!why.empty()) return Refuse(name, why);
    return WriteIntoNewFile(directory, last, name, &status, paper);
}

int ExportToFile(int from, const std::string& name) {
    int32_t count = 0;
    PaperFile paper{"export", "export", "export",
                    [&](int output) { return ExportRoster(output, name, &count); },
                    [&](const std::string& shown) {
                        std::printf("Exported %d employee%s to %s.\n", count, count == 1 ? "" : "s",
                                    Escaped(shown).c_str());
                    }};
    return WritePaperFile(from, name, paper);
}
