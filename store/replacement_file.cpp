#include "replacement_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

ReplacementFile::~ReplacementFile() { RollBackReplacement(*this); }

bool CreateReplacement(ReplacementFile& replacement, const char* name, int like) {
    RollBackReplacement(replacement);
    struct stat status {};
    if (like >= 0 && fstat(like, &status) != 0) return false;
    // It starts empty, whatever an interrupted run left: a leftover goes (a
    // link itself, never what it points to), and the file is made anew,
    // never through a link or over something that took its name meanwhile.
    if (!RemoveFile(name, FileStep::RemoveTemporary) && errno != ENOENT) return false;
    // Read too: a replacement's finish may change the new records.
    int file = OpenOwnFile(name, O_RDWR | O_CREAT | O_EXCL, 0600, FileStep::CreateTemporary);
    if (file < 0) return false;
    struct stat made {};
    if (fstat(file, &made) != 0) {
        CloseFile(file);
        return false;
    }
    replacement.name = name;
    replacement.file = file;
    replacement.heldByJournal = false;
    replacement.durable = false;
    replacement.device = made.st_dev;
    replacement.inode = made.st_ino;
    replacement.atExit =
        std::make_unique<EndedAtExit>([&replacement] { RollBackReplacement(replacement); });
    // Without a file to take after, the new one is the owner's alone. Hard
    // links to the old file go on naming the old records.
    if (like < 0 || TakeOwnerAndMode(file, like)) return true;
    RollBackReplacement(replacement);
    return false;
}

bool TakeOwnerAndMode(int file, int like) {
    struct stat status {};
    if (fstat(like, &status) != 0) return false;
    // Only root may give the new file to another owner; anyone else keeps
    // at least the group, when they belong to it. Before the mode, which a
    // change of owner may clear.
    auto refused = [] { return errno == EPERM || errno == EINVAL; };
    bool owned =
        fchown(file, status.st_uid, status.st_gid) == 0 ||
        (refused() && (fchown(file, static_cast<uid_t>(-1), status.st_gid) == 0 || refused()));
    return owned && fchmod(file, status.st_mode & 07777) == 0;
}

bool WriteReplacement(ReplacementFile& replacement, const void* bytes, size_t length,
                      off_t offset) {
    replacement.durable = false;
    return WriteAt(replacement.file, bytes, length, offset, FileStep::WriteTemporary);
}

bool ReadReplacement(const ReplacementFile& replacement, void* bytes, size_t length, off_t offset) {
    return ReadExactlyAt(replacement.file, bytes, length, offset, FileStep::Read);
}

bool SyncReplacements(std::span<ReplacementFile* const> replacements) {
    std::vector<int> files;
    for (const ReplacementFile* replacement : replacements)
        files.push_back(replacement->file);
    if (!SyncFilesTogether(files, FileStep::SyncTemporary)) return false;
    for (ReplacementFile* replacement : replacements)
        replacement->durable = true;
    return true;
}

bool CommitReplacement(ReplacementFile& replacement, const char* over, FileStep rename) {
    // Durable before the rename, which is the one step from all of the old
    // file to all of the new one.
    if (!replacement.durable && !SyncFile(replacement.file, FileStep::SyncTemporary)) return false;
    if (!RenameFile(replacement.name.c_str(), over, rename)) return false;
    // The name is the file's now: nothing rolls it back.
    CloseFile(replacement.file);
    replacement.file = -1;
    replacement.name.clear();
    replacement.atExit.reset();
    return SyncDirectory(FileStep::SyncDirectory);
}

void RollBackReplacement(ReplacementFile& replacement) {
    if (replacement.name.empty()) return;
    int error = errno;
    if (replacement.heldByJournal) {
        CloseFile(replacement.file);
        replacement.file = -1;
        replacement.name.clear();
        replacement.atExit.reset();
        errno = error;
        return;
    }
    // Only the file made here goes, not one that took its name since: it is
    // never the only copy of anything, and on a full disk its room is wanted.
    struct stat named {};
    if (LookAtFile(replacement.name.c_str(), named, FileStep::LookAt) &&
        named.st_dev == replacement.device && named.st_ino == replacement.inode)
        (void)RemoveFile(replacement.name.c_str(), FileStep::RemoveTemporary);
    CloseFile(replacement.file);
    replacement.file = -1;
    replacement.name.clear();
    replacement.atExit.reset();
    errno = error;
}

bool RenameDurably(const char* from, const char* to, RenameOver over, FileStep step) {
    bool renamed =
        over == RenameOver::Anything ? RenameFile(from, to, step) : RenameToNewName(from, to, step);
    return renamed && SyncDirectory(FileStep::SyncDirectory);
}
