// "EMPLOYEE.JNL": the one journal of the directory. Every change of the
// files that must reach them all or none (a generation's marks, rows and
// pool copy; an import's append; the dates and outcomes `tested` records;
// the employees and their numbers written anew, or added, together) is a
// transaction
// (transaction.h) that writes this journal first: what every byte it may
// change was before, bound to the employee file it changes. One reader and
// one undo follow it at the next start, whoever wrote it.
//
// THE INVARIANTS
//  1. At most one journal stands in the directory: each is created new
//     (O_EXCL, never over another's), and only the start removes one it did
//     not write itself.
//  2. Nothing a transaction changes in the files changes before its journal
//     is sealed: written whole, its bytes durable, its directory entry
//     durable.
//  3. A sealed journal is bound to its employee file: the device, inode and
//     length of EMPLOYEE.REC when the transaction began. It holds what
//     every byte the transaction may change was before: the old bytes of
//     each field it writes, by rising record number; the marks (a bit for
//     each record whose Drawn field was not 0) when it writes every Drawn
//     field; the length of each file it appends to (-1: there was none);
//     the name of each file it makes; for each file it writes anew, the
//     name, device and inode of the new file that is to take its place.
//  4. A transaction writes only what its journal holds: a field only in
//     the records the journal holds its old bytes of (or every Drawn field,
//     with the marks), an append only behind the length held; a file it
//     makes gets its name only once the journal that names it is sealed.
//  5. The journal is removed, and the directory made durable, only once all
//     the transaction wrote is durable: the files' bytes and lengths, the
//     names of the files it made. That removal is its commit point:
//     nothing of it is shown before. A transaction that writes EMPLOYEE.REC
//     anew (11) commits earlier, when its new file takes EMPLOYEE.REC's
//     name.
//  6. A transaction given up before its commit is undone at once from its
//     journal, by the undo of a start (8), and the journal goes after.
//  7. A journal found at start that does not end as a sealed one ends was
//     never sealed: nothing was written after it and nothing it names has
//     its name yet. It is removed; nothing else changes.
//  8. A sealed journal found at start belongs to a transaction that did
//     not commit. The undo puts back every old byte (the marks, then the
//     fields, later notes first, so that the first note of a byte wins),
//     cuts each file back to its length before (or removes the one the
//     transaction began), removes the files it made, makes all of that
//     durable, and only then removes the journal and makes the directory
//     durable. Only the file it made goes: a name that holds a file of
//     another device, inode or owner (its naming failed, and someone put
//     a file there since) is left as it is, with a note for the user.
//  9. An undo cut short leaves the journal in place and is done again, from
//     the same journal, at the next start: every step of it may be done
//     twice.
// 10. Nothing is guessed. A sealed journal bound to another file (another
//     device or inode, which is not the new file it names either; another
//     length, or a shorter one where it holds EMPLOYEE.REC's length before
//     an append), failing its check value, whose parts do not fit its
//     length or name a file, a record or a part the program does not know,
//     not a plain file or not the user's own is refused and left in place,
//     and so is the start. Any error while
//     reading it, undoing from it or removing it stops the start with that
//     error, the journal kept; only a complete, durable undo removes a
//     sealed journal.
// 11. A transaction that writes EMPLOYEE.REC and another file anew, once
//     its journal is sealed, makes every new file durable under its own
//     name, then renames the new EMPLOYEE.REC into place (its commit point)
//     and only then the others, each rename durable.
//     A sealed journal found at start whose EMPLOYEE.REC is still the file
//     it is bound to is undone (the new files removed); one whose
//     EMPLOYEE.REC is the new file it names is completed: each other new
//     file still under its own name takes its place, and then the journal
//     goes. Each step of either may be done twice.
//
// THE STATES OF EMPLOYEE.JNL AND WHAT MOVES IT ON
//   from           to             when                           done by
//   none           begun          a transaction begins           BeginTransaction
//   begun          begun          old bytes, marks, lengths and  NoteOldField, NoteMarks,
//                                 names are noted                NoteAppend, NoteNewFile
//   begun          sealed         written whole and durable      SealTransaction
//   sealed         sealed         the transaction writes         its writer
//   sealed         none           all it wrote is durable        CommitTransaction
//   sealed         none           given up and undone            AbortTransaction
//   begun          none           found at start, never sealed   FindJournalAtStart
//   sealed         none           found at start and undone      UndoInterruptedTransaction
//   sealed         none           found at start past its commit UndoInterruptedTransaction
//                                 point (11), and completed
//   sealed         sealed         refused, or its undo cut short UndoInterruptedTransaction
// A Transaction checks at each call that it is in the state the call may
// be made in ("Illegal function call" else).
//
// THE BYTES, in the machine's byte order:
//   "KVJOURN3", what the transaction is (32 bits: a JournalPurpose, which
//   only words the messages), 32 bits 0, then the device, inode and length
//   in bytes of the EMPLOYEE.REC it is bound to (64 bits each);
//   sections, each its kind (32 bits), the file it is of (32 bits, a
//   JournalFile), the length of what follows (64 bits), and that:
//     OldBytes      a field's offset and length in the file's records (32
//                   bits each), then for each record by rising number its
//                   number (32 bits) and the field's bytes before;
//     Marks         the record count n (64 bits) and n / 64 + 1 words of 64
//                   bits, bit r % 64 of word r / 64 set when record r's
//                   Drawn field was not 0 (of EMPLOYEE.REC only);
//     LengthBefore  the file's length before (64 bits; -1: there was none);
//     NewFile       the device and inode of a file the transaction makes
//                   (64 bits each), its owner (32 bits), 32 bits 0, and the
//                   name it gets;
//     NewFileName   the name alone (of the build before; no longer written);
//     Replacement   the device and inode (64 bits each) of the new file
//                   that is to take the file's place, then the name it
//                   has until then;
//   then the number of sections (64 bits), a check value of all before it
//   (64-bit FNV-1a) and "KVJEND01". A file joins a transaction as a row of
//   the table of journal files, its sections of the kinds above.
// The start still undoes the journals of the build before this layout:
// "KVJOURN2" (a generation's) and "KVJCHNG1" (an import's or tested's),
// read into the same parts and followed by the same undo. "KVJOURN1", of
// an older version still, is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

constexpr const char* JournalFileName = "EMPLOYEE.JNL";

constexpr char JournalOpening[8] = {'K', 'V', 'J', 'O', 'U', 'R', 'N', '3'};
constexpr char JournalClosing[8] = {'K', 'V', 'J', 'E', 'N', 'D', '0', '1'};
// The opening, the purpose and its padding, the device, inode and length.
constexpr size_t JournalHeadBytes = 40;
// The kind, the file and the length of a section.
constexpr size_t JournalSectionHeadBytes = 16;
// The last bytes of a sealed journal: 8 of the count of its parts (of the
// sections here; each older layout put a count of its own there), the
// check value and the closing.
constexpr size_t JournalTailBytes = 24;

// The longest name of a new file a journal holds.
constexpr size_t MostJournalNameBytes = 255;

// The check value of a journal's bytes, from JournalCheckStart on.
constexpr uint64_t JournalCheckStart = 14695981039346656037ull;
uint64_t JournalChecked(uint64_t check, const void* bytes, size_t length);

// What a journal's transaction is; it words the messages of its undo, and
// nothing of the undo depends on it.
enum class JournalPurpose : uint32_t {
    Generation = 1,  // a generation's marks, rows and pool copy
    Append = 2,      // an import's employees behind the file's
    FieldChange = 3, // tested's last test dates and its rows of outcomes
    Rewrite = 4,     // a deletion's or an import's new EMPLOYEE.REC and EMPLOYEE.IDS
    AddRecord = 5,   // Add Record's employee behind both files
};
constexpr uint32_t LastJournalPurpose = 5;

// The kinds of sections as the bytes number them. NewFileName is read into
// a NewFile part that does not know its file.
enum class JournalSection : uint32_t {
    OldBytes = 1,
    Marks = 2,
    LengthBefore = 3,
    NewFileName = 4,
    NewFile = 5,
    Replacement = 6,
};
constexpr uint32_t LastJournalSection = 6;
// The bytes of a NewFile section before the name.
constexpr size_t JournalNewFileIdentityBytes = 24;

// The files a journal may be of: a row of the table in journal.cpp each.
enum class JournalFile : uint32_t {
    Employees = 1,  // EMPLOYEE.REC, of records
    DrawRecord = 2, // DRAWS.CSV, appended to
    PoolCopy = 3,   // a POOL-*.REC a generation makes, named in the section
    Ids = 4,        // EMPLOYEE.IDS, appended to or written anew
    PoolIds = 5,    // the POOL-*.IDS beside a pool copy, named in the section
    TestRecord = 6, // TESTS.CSV, appended to
};

// A journal as it was read, of whichever layout: what it is bound to and
// its parts in the order written. The large parts stay in the file: at is
// where their entries or words begin.
struct JournalPart {
    JournalSection kind = JournalSection::OldBytes;
    JournalFile file = JournalFile::Employees;
    off_t at = 0;
    uint64_t count = 0;       // OldBytes: entries; Marks: records
    uint32_t fieldOffset = 0; // OldBytes
    uint32_t fieldLength = 0;
    int64_t length = -1;   // LengthBefore
    std::string name = {}; // NewFile, Replacement
    // NewFile: the file that was to get the name, when the journal knows it;
    // Replacement: the new file that is to take the file's place.
    bool identified = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t owner = 0; // NewFile
};
struct JournalRead {
    JournalPurpose purpose = JournalPurpose::Generation;
    bool purposeKnown = false; // read so far that its purpose is known
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t length = 0; // of EMPLOYEE.REC, in bytes
    std::vector<JournalPart> parts;
};

// What stands under the journal's name at start.
struct JournalAtStart {
    std::string refusal; // why the start must stop, or ""
    int file = -1;       // a sealed journal, opened for reading
    JournalAtStart() = default;
    JournalAtStart(const JournalAtStart&) = delete;
    JournalAtStart& operator=(const JournalAtStart&) = delete;
    ~JournalAtStart();
};

// At start, before anything reads the files: looks at what stands under the
// journal's name. Nothing: no file, no refusal. A journal that was never
// sealed is removed (invariant 7) and the directory made durable. What is
// not a plain file of the user's own, or cannot be looked at, opened or
// read, gives the refusal. A sealed journal is opened.
void FindJournalAtStart(JournalAtStart& found);

// At start, once FindJournalAtStart opened a sealed journal: undoes its
// transaction (invariants 8 to 10). Returns "" or a message saying why the
// program must not start; note gets what the user should know of a file
// left in place (a sentence each), or "".
[[nodiscard]] std::string UndoInterruptedTransaction(int journalFile, std::string& note);

// The same undo for a transaction given up while its program runs, on the
// employee file it has open: false, errno set, when it cannot be done
// (EIO for a journal that does not read back as written).
[[nodiscard]] bool UndoGivenUpTransaction(int journalFile, int employees);

// Removes the journal and makes the directory durable; false, errno set,
// when it cannot.
[[nodiscard]] bool RemoveJournalNow();
