#include "durable.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

int (*FileFault)(FileStep step) = nullptr;
size_t FileFaultWritesFirst = 0;
bool (*SyncLeftOut)(FileStep step) = nullptr;

namespace {

// ---- The crash that forgets: what was durable at each file's last sync ----

// What the files and the directory held at their last sync, while the
// test mode is on.
struct Forgetting {
    std::atomic<bool> on{false};
    std::mutex lock; // held around every change, and from the crash on
    // The bytes of each file changed since its last sync (or whose last
    // name went since the directory's) as they were at that sync.
    std::map<ino_t, std::string> durable;
    // The plain files of the directory at its last sync.
    std::map<std::string, ino_t> names;
};

Forgetting& TheForgetting() {
    // Never destroyed: threads may still change files as the process ends.
    static Forgetting* forgetting = new Forgetting;
    return *forgetting;
}

// Held around a change of the files while the mode is on, so that a crash
// never lands in the middle of one; nothing otherwise.
std::unique_lock<std::mutex> Tracking() {
    Forgetting& forgetting = TheForgetting();
    if (!forgetting.on.load()) return {};
    return std::unique_lock<std::mutex>(forgetting.lock);
}

// All the bytes of an open file, through a descriptor of its own (the
// program's may be open for writing only).
std::string BytesOfFile(const char* path) {
    std::string bytes;
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return bytes;
    char block[1 << 16];
    for (ssize_t got; (got = read(file, block, sizeof block)) > 0;)
        bytes.append(block, static_cast<size_t>(got));
    close(file);
    return bytes;
}
std::string BytesOfDescriptor(int file) {
    return BytesOfFile(("/proc/self/fd/" + std::to_string(file)).c_str());
}

// Before the first change of a file since its last sync: what it held.
void KeepBeforeChange(const std::unique_lock<std::mutex>& tracking, int file) {
    struct stat status {};
    if (!tracking.owns_lock() || fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return;
    std::map<ino_t, std::string>& durable = TheForgetting().durable;
    if (!durable.contains(status.st_ino)) durable[status.st_ino] = BytesOfDescriptor(file);
}

// The second names under which the crash keeps each file whose name went
// since the directory's last sync, so that a crash puts back the file
// itself (the same inode), as a removal or a rename that never became
// durable leaves it, not a copy; and the names it puts back through. Left
// out of the directory it looks at.
constexpr std::string_view KeptPrefix = ".kelvorin-crash-kept-";
constexpr std::string_view PutBackPrefix = ".kelvorin-crash-put-back-";

std::string KeptName(ino_t inode) { return std::string(KeptPrefix) + std::to_string(inode); }

// Before a name goes (removed, or renamed over): its file is kept under a
// name of the crash's own, so that a name put back holds the same file
// (the same inode), as a file system that forgets the change leaves it.
void KeepBeforeNameGoes(const std::unique_lock<std::mutex>& tracking, const char* name) {
    struct stat status {};
    if (!tracking.owns_lock() || lstat(name, &status) != 0 || !S_ISREG(status.st_mode)) return;
    if (link(name, KeptName(status.st_ino).c_str()) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "the crash cannot keep %s\n", name);
        _exit(125);
    }
}

// A file's bytes and length are durable: what it holds now is what a crash
// leaves, under a name it still has or one it had at the directory's last
// sync.
void Synced(const std::unique_lock<std::mutex>& tracking, int file) {
    struct stat status {};
    if (!tracking.owns_lock() || fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return;
    std::map<ino_t, std::string>& durable = TheForgetting().durable;
    if (status.st_nlink > 0)
        durable.erase(status.st_ino);
    else
        durable[status.st_ino] = BytesOfDescriptor(file);
}

// The plain files of the current directory.
std::map<std::string, ino_t> NamesNow() {
    std::map<std::string, ino_t> names;
    DIR* directory = opendir(".");
    if (!directory) return names;
    while (const struct dirent* entry = readdir(directory)) {
        struct stat status {};
        const std::string_view name = entry->d_name;
        if (name.starts_with(KeptPrefix) || name.starts_with(PutBackPrefix)) continue;
        if (lstat(entry->d_name, &status) == 0 && S_ISREG(status.st_mode))
            names[entry->d_name] = status.st_ino;
    }
    closedir(directory);
    return names;
}

// Lets the files whose names went since the last sync go for good.
void ReleaseKept() {
    if (DIR* directory = opendir(".")) {
        while (const struct dirent* entry = readdir(directory))
            if (std::string_view(entry->d_name).starts_with(KeptPrefix)) unlink(entry->d_name);
        closedir(directory);
    }
}

void DirectorySynced(const std::unique_lock<std::mutex>& tracking) {
    if (!tracking.owns_lock()) return;
    TheForgetting().names = NamesNow();
    ReleaseKept();
}

// Puts the directory and its files back as they were at their last syncs:
// each name its file of then, the same inode, and each file the bytes it
// held at its last sync.
void PutBackWhatWasDurable(Forgetting& forgetting) {
    const std::map<std::string, ino_t> now = NamesNow();
    // Each name of then gets a second name for its file first, before any
    // name goes: the file is under a name of now, or kept since its name went.
    for (const auto& [name, inode] : forgetting.names) {
        const ino_t wanted = inode;
        auto other = std::find_if(now.begin(), now.end(),
                                  [&](const auto& entry) { return entry.second == wanted; });
        const std::string from = other != now.end() ? other->first : KeptName(inode);
        if (link(from.c_str(), (std::string(PutBackPrefix) + name).c_str()) != 0) {
            std::fprintf(stderr, "the crash cannot put back %s\n", name.c_str());
            _exit(125);
        }
    }
    for (const auto& [name, inode] : now)
        unlink(name.c_str());
    for (const auto& [name, inode] : forgetting.names)
        if (rename((std::string(PutBackPrefix) + name).c_str(), name.c_str()) != 0) _exit(125);
    // In place, each file keeping its inode.
    for (const auto& [name, inode] : forgetting.names) {
        auto kept = forgetting.durable.find(inode);
        if (kept == forgetting.durable.end()) continue;
        int file = open(name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0 || write(file, kept->second.data(), kept->second.size()) !=
                            static_cast<ssize_t>(kept->second.size()))
            _exit(125);
        close(file);
    }
    // The crash's own names go last.
    ReleaseKept();
}

// The test seam for a step: true, errno set, when it makes the step fail.
bool Faulted(FileStep step) {
    int error = FileFault ? FileFault(step) : 0;
    if (error != 0) errno = error;
    return error != 0;
}

// open(2), again when a signal cuts it short.
int OpenAgainOnSignal(const char* name, int flags, mode_t mode) {
    int file;
    do
        file = open(name, flags | O_CLOEXEC, mode);
    while (file < 0 && errno == EINTR);
    return file;
}

// Whether the group has no member but the user: nobody else has it as their
// group, and its list of members names at most the user. A group nobody has
// is no such group (it serves set-group-ID programs).
bool GroupOfOnlyTheUser(gid_t group, uid_t user) {
    const struct group* entry = getgrgid(group);
    const struct passwd* owner = getpwuid(user);
    if (!entry || !owner) return false;
    const std::string ownerName = owner->pw_name;
    bool alone = true;
    int members = 0;
    for (char** member = entry->gr_mem; *member; ++member) {
        ++members;
        alone &= ownerName == *member;
    }
    if (!alone) return false;
    setpwent();
    while (const struct passwd* someone = getpwent()) {
        if (someone->pw_gid != group) continue;
        ++members;
        if (someone->pw_uid != user) {
            alone = false;
            break;
        }
    }
    endpwent();
    return alone && members > 0;
}

// fstat of a descriptor of the name itself, never through a link.
bool LookAtName(const char* name, struct stat& status) {
    // Nothing is opened for reading or writing: no pipe waits, no device wakes.
    int path = OpenAgainOnSignal(name, O_PATH | O_NOFOLLOW, 0);
    if (path < 0) return false;
    bool looked = fstat(path, &status) == 0;
    int error = errno;
    close(path);
    errno = error;
    return looked;
}

// The name of a user, or "" when the system has none for the number.
std::string UserName(uid_t user) {
    const struct passwd* entry = getpwuid(user);
    return entry ? entry->pw_name : "";
}

// The name of a group, or its number.
std::string GroupName(gid_t group) {
    const struct group* entry = getgrgid(group);
    return entry ? entry->gr_name : std::to_string(group);
}

} // namespace

bool OpenStandardDescriptors() {
    for (int standard = 0; standard <= 2; ++standard) {
        if (fcntl(standard, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is the closed one.
        int nothing = open("/dev/null", O_RDWR);
        if (nothing < 0) return false;
        if (nothing != standard) {
            close(nothing);
            errno = EBADF;
            return false;
        }
    }
    return true;
}

bool MemberOfGroup(uid_t user, gid_t group) {
    const struct passwd* owner = getpwuid(user);
    if (!owner) return false;
    if (owner->pw_gid == group) return true;
    const struct group* entry = getgrgid(group);
    if (!entry) return false;
    for (char** member = entry->gr_mem; *member; ++member)
        if (std::strcmp(*member, owner->pw_name) == 0) return true;
    return false;
}

SharedFolder SharedFolderHere() {
    struct stat folder {};
    if (stat(".", &folder) != 0 || !S_ISDIR(folder.st_mode) || (folder.st_mode & S_ISGID) == 0 ||
        (folder.st_mode & S_IWOTH) != 0)
        return {};
    // Its owner could change what the folder lets anyone do.
    if (folder.st_uid != 0 && !MemberOfGroup(folder.st_uid, folder.st_gid)) return {};
    return {true, folder.st_gid};
}

FileStanding StandingOf(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return FileStanding::NotPlainFile;
    uid_t user = geteuid();
    FileStanding standing = FileStanding::Own;
    if (status.st_uid != user && status.st_uid != 0)
        standing = FileStanding::OtherOwner;
    else if ((status.st_mode & S_IWOTH) != 0)
        standing = FileStanding::WritableByOthers;
    else if ((status.st_mode & S_IWGRP) != 0 && !GroupOfOnlyTheUser(status.st_gid, status.st_uid))
        standing = FileStanding::WritableByOthers;
    if (standing == FileStanding::Own) return standing;
    // In a folder shared on purpose, its members' files of its group.
    const SharedFolder shared = SharedFolderHere();
    if (shared.shared && status.st_gid == shared.group && (status.st_mode & 07777 & ~0660) == 0 &&
        (status.st_uid == 0 || MemberOfGroup(status.st_uid, shared.group)))
        return FileStanding::Own;
    return standing;
}

namespace {

// A file the program made: in a shared folder readable and writable by the
// group too, whatever the umask (the folder gave it its group).
void MadeForTheFolder(int file) {
    if (file >= 0 && SharedFolderHere().shared) (void)fchmod(file, 0660);
}

} // namespace

bool LookAtFile(const char* name, struct stat& status, FileStep step) {
    return !Faulted(step) && LookAtName(name, status);
}

int OpenOwnFile(const char* name, int flags, mode_t mode, FileStep step, bool* created) {
    if (created) *created = false;
    if (Faulted(step)) return -1;
    constexpr int Always = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    const bool mayCreate = (flags & O_CREAT) != 0;
    const bool mustCreate = mayCreate && (flags & O_EXCL) != 0;
    const int opening = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | Always;
    int file = -1;
    for (int attempt = 0; attempt < 2 && file < 0; ++attempt) {
        if (!mustCreate) {
            file = OpenAgainOnSignal(name, opening, 0);
            if (file >= 0 || errno != ENOENT || !mayCreate) break;
        }
        // Never over a file someone else made meanwhile: it is looked at
        // as any other.
        file = OpenAgainOnSignal(name, opening | O_CREAT | O_EXCL, mode);
        if (file >= 0) {
            if (created) *created = true;
            MadeForTheFolder(file);
        } else if (errno != EEXIST || mustCreate) {
            break;
        }
    }
    if (file < 0) {
        // A pipe without a reader, a link: what stands there is not a file
        // of the program's.
        int error = errno;
        struct stat status {};
        if ((error == ENXIO || error == ELOOP || error == EISDIR) && LookAtName(name, status) &&
            !S_ISREG(status.st_mode))
            error = EINVAL;
        errno = error;
        return -1;
    }
    struct stat status {};
    if (fstat(file, &status) != 0) {
        CloseFile(file);
        return -1;
    }
    FileStanding standing = StandingOf(status);
    if (standing != FileStanding::Own) {
        close(file);
        errno = standing == FileStanding::NotPlainFile ? EINVAL : EPERM;
        return -1;
    }
    return file;
}

namespace {

// A user as the messages name them: the name and the number.
std::string UserText(uid_t user) {
    std::string name = UserName(user);
    return (name.empty() ? "the user" : name) + " (uid " + std::to_string(user) + ")";
}

std::string ModeText(const struct stat& status) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return mode;
}

} // namespace

std::string FileOwnerText(const struct stat& status) {
    return "a file of " + UserText(status.st_uid) + " with mode " + ModeText(status);
}

std::string NotOwnFileText(const char* name, const struct stat& status, std::string_view purpose) {
    const std::string mode = ModeText(status);
    std::string ownerText = UserText(status.st_uid);
    std::string runner = geteuid() == 0 ? "root" : UserName(geteuid());
    if (runner.empty()) runner = "the user with uid " + std::to_string(geteuid());
    std::string standing =
        StandingOf(status) == FileStanding::OtherOwner
            ? ", not to " + runner + ", who runs Kelvorin" +
                  (geteuid() == 0 ? "" : ", nor to root") + "; its mode is " + mode + "."
            : std::string(" and has mode ") + mode + ": users other than its owner may write it.";
    std::string advice = StandingOf(status) == FileStanding::OtherOwner
                             ? " If it is the right file, give it to the user who runs Kelvorin "
                               "(chown) and let no one else write it; otherwise move it away."
                             : std::string(" If it is the right file, take that permission away "
                                           "(chmod go-w ") +
                                   name + "); otherwise move it away.";
    const SharedFolder shared = SharedFolderHere();
    const std::string group = shared.shared ? GroupName(shared.group) : "";
    const std::string sharing = shared.shared
                                    ? " In this folder, shared by the group " + group +
                                          ", it takes too the files of the members of " + group +
                                          " that belong to that group and have mode 0660 at most."
                                    : "";
    return std::string(name) + " belongs to " + ownerText + standing +
           " Kelvorin takes only files that belong to the user running it or to root and that "
           "no other user may write, since another user could have put such a file here or "
           "could change it." +
           sharing + std::string(purpose) + " Kelvorin has not changed anything." + advice;
}

int OpenFile(const char* name, int flags, mode_t mode, FileStep step) {
    if (Faulted(step)) return -1;
    return OpenAgainOnSignal(name, flags, mode);
}

int CreateUnnamedFile(const char* directory, FileStep step) {
    if (Faulted(step)) return -1;
    int file = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // A pool copy gets its name: the group of a shared folder reads it too.
    MadeForTheFolder(file);
    return file;
}

bool CloneFile(int into, int from, FileStep step) {
    if (Faulted(step)) return false;
    auto tracking = Tracking();
    KeepBeforeChange(tracking, into);
    return ioctl(into, FICLONE, from) == 0;
}

namespace {

std::string ProcPathOf(int file) { return "/proc/self/fd/" + std::to_string(file); }

// Links the descriptor itself, which the kernel allows a process with
// CAP_DAC_READ_SEARCH, or (from Linux 6.10 on) the one that opened it.
bool LinkDescriptor(int file, const char* name) {
    return linkat(file, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0;
}

// Whether the unnamed file could be given a name, naming nothing: /proc
// shows the file itself, or the kernel lets the descriptor be linked (a
// link to "." fails with EEXIST only once that is allowed). False, errno
// set, when neither.
bool CouldBeNamed(int file) {
    struct stat opened {
    }, shown{};
    if (fstat(file, &opened) == 0 && stat(ProcPathOf(file).c_str(), &shown) == 0 &&
        shown.st_dev == opened.st_dev && shown.st_ino == opened.st_ino)
        return true;
    if (LinkDescriptor(file, ".")) return false; // never: "." is always there
    if (errno == EEXIST) return true;
    return false;
}

struct Probed {
    bool known = false;
    dev_t device = 0; // of the directory probed
    ino_t inode = 0;
    UnnamedFiles found;
} probed;

// Random letters for the name of a scratch file.
std::string RandomLetters() {
    unsigned char bytes[8] = {};
    int random = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (random >= 0) {
        (void)!read(random, bytes, sizeof bytes);
        close(random);
    }
    std::string letters;
    for (unsigned char byte : bytes)
        letters += "0123456789abcdefghijklmnopqrstuv"[byte % 32];
    return letters + std::to_string(getpid());
}

} // namespace

bool NameUnnamedFile(int file, const char* name, FileStep step) {
    if (Faulted(step)) return false;
    // Through /proc any owner of the descriptor may link it.
    if (linkat(AT_FDCWD, ProcPathOf(file).c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT) return false;
    return LinkDescriptor(file, name);
}

const UnnamedFiles& ProbeUnnamedFiles() {
    struct stat here {};
    const bool looked = stat(".", &here) == 0;
    if (probed.known && looked && probed.device == here.st_dev && probed.inode == here.st_ino)
        return probed.found;
    UnnamedFiles found;
    int file = CreateUnnamedFile(".", FileStep::ProbeUnnamedFile);
    if (file < 0) {
        found.madeError = errno;
    } else {
        found.made = true;
        found.named = !Faulted(FileStep::ProbeNaming) && CouldBeNamed(file);
        if (!found.named) found.namedError = errno;
        close(file);
    }
    probed = {looked, here.st_dev, here.st_ino, found};
    return probed.found;
}

void ForgetUnnamedFilesProbe() { probed = {}; }

bool NoUnnamedFilesHere(int error) {
    // EISDIR: a kernel older than O_TMPFILE takes it for O_DIRECTORY.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int CreateScratchFile(FileStep step) {
    if (ProbeUnnamedFiles().made) {
        int file = CreateUnnamedFile(".", step);
        if (file >= 0 || !NoUnnamedFilesHere(errno)) return file;
    }
    if (Faulted(step)) return -1;
    // Only this call opens it: its name goes at once, and the file with its
    // last descriptor.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = ".kelvorin-scratch-" + RandomLetters();
        int file = OpenAgainOnSignal(name.c_str(),
                                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
        if (file < 0 && errno == EEXIST) continue;
        if (file < 0) return -1;
        if (unlink(name.c_str()) != 0) {
            CloseFile(file);
            return -1;
        }
        return file;
    }
    errno = EEXIST;
    return -1;
}

bool WriteAt(int file, const void* bytes, size_t length, off_t offset, FileStep step) {
    if (Faulted(step)) {
        if (FileFaultWritesFirst > 0) {
            int error = errno;
            auto tracking = Tracking();
            KeepBeforeChange(tracking, file);
            (void)!pwrite(file, bytes, std::min(length, FileFaultWritesFirst), offset);
            errno = error;
        }
        return false;
    }
    auto tracking = Tracking();
    KeepBeforeChange(tracking, file);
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

bool AppendAt(int file, const void* bytes, size_t length, off_t offset, FileStep step) {
    if (WriteAt(file, bytes, length, offset, step)) return true;
    // A full disk takes the bytes up to the end of its last block and
    // refuses the rest: the record written in part goes again, and that is
    // made durable, so that no later start finds the file ending in it.
    // Should the cut or its sync fail too, that is what is told: the file
    // may then end in part of the bytes.
    int error = errno;
    if (CutFile(file, offset, FileStep::CutBack) && SyncData(file, FileStep::Sync)) errno = error;
    return false;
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

namespace {

// fdatasync or fsync, and what it made durable.
bool Sync(int file, FileStep step, int (*sync)(int)) {
    if (Faulted(step)) return false;
    if (SyncLeftOut && SyncLeftOut(step)) return true;
    auto tracking = Tracking();
    if (sync(file) != 0) return false;
    Synced(tracking, file);
    return true;
}

} // namespace

bool SyncData(int file, FileStep step) { return Sync(file, step, fdatasync); }

bool SyncFile(int file, FileStep step) { return Sync(file, step, fsync); }

bool SyncFilesTogether(std::span<const int> files, FileStep step) {
    std::vector<int> errors(files.size(), 0);
    auto sync = [&errors, files](size_t i) {
        auto tracking = Tracking();
        if (fsync(files[i]) != 0)
            errors[i] = errno;
        else
            Synced(tracking, files[i]);
    };
    std::vector<std::thread> threads;
    int refused = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (Faulted(step)) {
            refused = errno;
            break;
        }
        if (SyncLeftOut && SyncLeftOut(step)) continue;
        if (i + 1 == files.size()) {
            sync(i);
            break;
        }
        // The threads take no signal: the caller's thread handles them.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            threads.emplace_back(sync, i);
        } catch (const std::system_error&) {
            sync(i);
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int error : errors)
        if (error != 0) {
            errno = error;
            return false;
        }
    if (refused != 0) errno = refused;
    return refused == 0;
}

bool CutFile(int file, off_t length, FileStep step) {
    if (Faulted(step)) return false;
    auto tracking = Tracking();
    KeepBeforeChange(tracking, file);
    int cut;
    do
        cut = ftruncate(file, length);
    while (cut != 0 && errno == EINTR);
    return cut == 0;
}

bool RenameFile(const char* from, const char* to, FileStep step) {
    if (Faulted(step)) return false;
    auto tracking = Tracking();
    KeepBeforeNameGoes(tracking, to);
    return rename(from, to) == 0;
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

bool RemoveFile(const char* name, FileStep step) {
    if (Faulted(step)) return false;
    auto tracking = Tracking();
    KeepBeforeNameGoes(tracking, name);
    return unlink(name) == 0;
}

bool LockDirectory(int directory, FileStep step, bool toRead) {
    if (Faulted(step)) return false;
    int locked;
    do
        locked = flock(directory, (toRead ? LOCK_SH : LOCK_EX) | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    return locked == 0;
}

namespace {

// The byte of the directory whose shared lock says that the roster tool
// holds the directory's lock. A lock of an open file description goes with
// the descriptor, and no other descriptor of the directory closed
// elsewhere in the process takes it away, as it would a lock of the process.
struct flock RosterMark(short type) {
    struct flock mark {};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_start = 1;
    mark.l_len = 1;
    return mark;
}

// The bytes from here on whose shared lock says who holds the directory's
// lock: the byte at the place of the holder's user number.
constexpr off_t UserMarks = off_t{1} << 32;

} // namespace

void MarkDirectoryLockHolder(int directory, bool roster) {
    struct flock mark = RosterMark(F_RDLCK);
    if (roster) (void)fcntl(directory, F_OFD_SETLK, &mark);
    mark.l_start = UserMarks + static_cast<off_t>(geteuid());
    (void)fcntl(directory, F_OFD_SETLK, &mark);
}

DirectoryLockHolder HolderOfDirectoryLock(int directory) {
    DirectoryLockHolder holder;
    struct flock mark = RosterMark(F_WRLCK);
    holder.roster = fcntl(directory, F_OFD_GETLK, &mark) == 0 && mark.l_type != F_UNLCK;
    mark = RosterMark(F_WRLCK);
    mark.l_start = UserMarks;
    mark.l_len = UserMarks;
    if (fcntl(directory, F_OFD_GETLK, &mark) == 0 && mark.l_type != F_UNLCK &&
        mark.l_start >= UserMarks) {
        holder.userKnown = true;
        holder.user = static_cast<uid_t>(mark.l_start - UserMarks);
    }
    // Held shared, by readers only: a shared lock is had beside theirs.
    if (flock(directory, LOCK_SH | LOCK_NB) == 0) {
        holder.reading = true;
        (void)flock(directory, LOCK_UN);
    }
    return holder;
}

std::string UserNameText(uid_t user) {
    std::string name = UserName(user);
    return name.empty() ? "the user with uid " + std::to_string(user) : name;
}

bool DirectoryLockIsTheRosters(int directory) { return HolderOfDirectoryLock(directory).roster; }

bool SyncDirectory(FileStep step) {
    if (Faulted(step)) return false;
    if (SyncLeftOut && SyncLeftOut(step)) return true;
    auto tracking = Tracking();
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return false;
    // Some file systems cannot sync a directory; there is nothing to wait for.
    bool synced = fsync(directory) == 0 || errno == EINVAL;
    int error = errno;
    close(directory);
    if (synced) DirectorySynced(tracking);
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

void StartForgettingUnsynced() {
    Forgetting& forgetting = TheForgetting();
    std::lock_guard<std::mutex> held(forgetting.lock);
    forgetting.names = NamesNow();
    forgetting.durable.clear();
    ReleaseKept();
    forgetting.on = true;
}

void CrashForgettingUnsynced(int exitCode) {
    Forgetting& forgetting = TheForgetting();
    // Never let go: nothing changes the files after the crash.
    forgetting.lock.lock();
    if (forgetting.on) PutBackWhatWasDurable(forgetting);
    _exit(exitCode);
}
