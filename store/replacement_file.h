// A file written anew under a name of its own beside the file it is to
// replace, and put in that file's place by one rename, so that a failure or
// a crash at any step leaves all of the old file or all of the new one,
// never part of either (git's lockfile and tempfile are the model).
//
// The calling sequence:
//
//   ReplacementFile replacement;
//   CreateReplacement(replacement, TemporaryFileName, like)
//       makes the file, empty: a left-over of the name is removed first,
//       and the new one is created with O_EXCL, never through a link, with
//       the owner, group and mode of the open file `like` where the system
//       lets it (its owner's alone when like is -1);
//   WriteReplacement(replacement, ...), ReadReplacement(replacement, ...)
//       as often as wanted;
//   then one of
//   CommitReplacement(replacement, EmployeeFileName)
//       makes its bytes durable (unless SyncReplacements made them durable
//       with others' side by side, nothing written since), renames it over
//       the name and makes the directory durable: from that rename on the
//       new file is the file;
//   RollBackReplacement(replacement)
//       removes it, as long as its name still holds the file made here.
//
// A replacement neither committed nor rolled back is rolled back when it
// goes, and when the process ends through exit() (at_exit.h), as the fatal
// error report ends it; one left by a crash is removed by the next start
// (RemoveLeftOverTemporary). Every call answers, true or false with errno
// set; what a failure means is the caller's to decide.
//
// The commit's last two steps are also RenameDurably, for a file that is
// only given another name: an older draw record kept apart.
#pragma once

#include "at_exit.h"
#include "durable.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>

struct ReplacementFile {
    std::string name; // while it is under way; "" before and after
    int file = -1;
    dev_t device = 0; // of the file made, so that only that one is removed
    ino_t inode = 0;
    // A sealed journal names it (transaction.h): the undo or the completion
    // at the next start decides what becomes of it, not its rollback.
    bool heldByJournal = false;
    // Its bytes are durable as they are (SyncReplacements): the commit
    // need not sync it again.
    bool durable = false;
    std::unique_ptr<EndedAtExit> atExit; // rolls it back at exit while under way
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile(); // rolled back unless committed
};

[[nodiscard]] bool CreateReplacement(ReplacementFile& replacement, const char* name, int like);
// Writes every byte at the offset.
[[nodiscard]] bool WriteReplacement(ReplacementFile& replacement, const void* bytes, size_t length,
                                    off_t offset);
// Reads exactly length bytes from the offset.
[[nodiscard]] bool ReadReplacement(const ReplacementFile& replacement, void* bytes, size_t length,
                                   off_t offset);
// Makes the bytes of each durable, side by side (SyncFilesTogether).
[[nodiscard]] bool SyncReplacements(std::span<ReplacementFile* const> replacements);
// The rename is the step given (Rename, or RenameIds for EMPLOYEE.IDS).
[[nodiscard]] bool CommitReplacement(ReplacementFile& replacement, const char* over,
                                     FileStep rename = FileStep::Rename);
// Keeps errno as it was: it serves the way out of a failure. One a
// sealed journal holds is only closed.
void RollBackReplacement(ReplacementFile& replacement);

// Gives a file the owner, group and mode of the open file like, where the
// system lets it (only root gives a file away; the group is kept where the
// user belongs to it); false, errno set, when that fails otherwise.
[[nodiscard]] bool TakeOwnerAndMode(int file, int like);

// How RenameDurably may treat what the new name holds.
enum class RenameOver { Anything, Nothing };
// Renames a file of the current directory and makes the directory durable;
// with RenameOver::Nothing the new name must hold nothing yet (EEXIST).
[[nodiscard]] bool RenameDurably(const char* from, const char* to, RenameOver over, FileStep step);
