// "EMPLOYEE.JNL": the one journal of the directory, of whichever change is
// under way. Two kinds share the name, so that at most one journal ever
// stands there (each is created new, with O_EXCL): a generation's marks and
// rows (marks_journal.h) and a change in place of EMPLOYEE.REC by the
// roster tool, its import's append or the dates `tested` sets
// (change_journal.h). What both kinds share is here: the check value, the
// writes and the closing that seals a journal, and what the start finds.
//
// A journal's bytes, in the machine's byte order: eight bytes that say its
// kind, what that kind holds, then 8 bytes of the kind's own, a check value
// of all before it (64-bit FNV-1a) and "KVJEND01". Only a sealed journal
// ends in those last eight bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

constexpr const char* JournalFileName = "EMPLOYEE.JNL";

// The last bytes of a sealed journal: 8 of its kind, the check value and the closing.
constexpr size_t JournalTailBytes = 24;
constexpr char JournalClosing[8] = {'K', 'V', 'J', 'E', 'N', 'D', '0', '1'};

// The check value of a journal's bytes, from JournalCheckStart on.
constexpr uint64_t JournalCheckStart = 14695981039346656037ull;
uint64_t JournalChecked(uint64_t check, const void* bytes, size_t length);

// The first eight bytes of a journal of a change in place; anything else is
// taken as a generation's journal, whose reader refuses what it does not know.
constexpr char ChangeJournalOpening[8] = {'K', 'V', 'J', 'C', 'H', 'N', 'G', '1'};

// What stands under the journal's name at start.
enum class JournalKind { None, Generation, ChangeInPlace };
struct JournalAtStart {
    std::string refusal; // why the start must stop, or ""
    JournalKind kind = JournalKind::None;
    int file = -1; // a sealed journal, opened for reading
    JournalAtStart() = default;
    JournalAtStart(const JournalAtStart&) = delete;
    JournalAtStart& operator=(const JournalAtStart&) = delete;
    ~JournalAtStart();
};

// At start, before anything reads the files: looks at what stands under the
// journal's name. Nothing: None. A journal that was never sealed is removed
// (nothing was written after it) and the directory made durable: None. What
// is not a plain file of the user's own, or cannot be looked at, opened or
// read, gives the refusal. A sealed journal is opened, and its kind given.
void FindJournalAtStart(JournalAtStart& found);

// Writes bytes at `at`, the journal's end, and moves it on; the bytes are
// folded into the check value. Fatal (in place) when it cannot.
void WriteJournalBytes(int file, off_t& at, uint64_t& check, const void* bytes, size_t length,
                       const char* place);

// Seals a journal whose other bytes are written: writes its tail at `at`
// (the kind's eight bytes, the check value of the bytes before them, the
// closing), makes the journal durable, closes it (file is -1 after) and
// makes the directory durable. Fatal (in place) when it cannot.
void SealJournalFile(int& file, off_t at, uint64_t kindBytes, uint64_t check, const char* place);

// Removes the journal and makes the directory durable; false, errno set,
// when it cannot.
[[nodiscard]] bool RemoveJournalNow();
// The same as a change's commit point: fatal (in place) when it cannot.
void RemoveJournalAtCommit(const char* place);

// A descriptor of the undo, closed when the undo returns, whichever way.
struct UndoDescriptor {
    int file = -1;
    explicit UndoDescriptor(int opened) : file(opened) {}
    UndoDescriptor(const UndoDescriptor&) = delete;
    UndoDescriptor& operator=(const UndoDescriptor&) = delete;
    ~UndoDescriptor();
};

// The refusal of a start whose undo failed with errno: who was cut short,
// what could not be done, and that the journal is kept for the next start.
std::string CannotUndo(const std::string& who, const std::string& what,
                       const std::string& heldBefore);
