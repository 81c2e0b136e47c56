// What the readers of the journal's layouts share (journal.cpp reads the
// current one, older_journals.cpp those of the build before): a journal is
// read into its parts, whatever its layout, and checked as one.
#pragma once

#include "journal.h"

#include "durable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

enum class JournalFound {
    Sealed,     // whole and checked: the undo follows it
    Damaged,    // not to be followed; why says what is wrong
    Unreadable, // reading failed, errno set
};

// Why a journal is not followed, in the words of the refusals.
constexpr const char* PartsDoNotFit = "its parts do not fit its length";
constexpr const char* CheckValueDiffers = "its check value does not match its contents";

// Reads and checks a sealed journal, of whichever layout, into its parts.
[[nodiscard]] JournalFound ReadJournal(int file, JournalRead& read, std::string& why);

// A file a journal may be of, and how the undo treats it.
struct JournalFileRow {
    JournalFile file;
    const char* name;   // its one name, or nullptr: the name is in the section
    size_t recordBytes; // of its records, for old bytes; 0: not a file of records
    bool (*nameFits)(std::string_view name); // for a new file: a name it may have
    FileStep open, cut, sync;                // the steps of its cut back
    FileStep remove;                         // of its removal
    // The name of the new file that takes its place when it is written
    // anew, and the step of that rename; nullptr: it never is.
    const char* replacedThrough;
    FileStep rename;
};
// Its row of the table, or nullptr for a file the program does not know.
const JournalFileRow* JournalFileRowOf(JournalFile file);

// The old bytes of a part, read from the journal in blocks by rising record
// number.
struct OldFieldsOfPart {
    OldFieldsOfPart(int journalFile, const JournalPart& fields) : file(journalFile), part(fields) {}
    // The next one; false with errno set when the journal cannot be read,
    // false with errno 0 when there is none left.
    bool Next(uint32_t& record, const char*& field);

  private:
    int file;
    const JournalPart& part;
    uint64_t taken = 0;     // read from the journal so far
    std::vector<char> held; // read and not yet handed out
    size_t at = 0;
};

// The refusal of a start whose undo failed with errno: who was cut short,
// what could not be done, and that the journal is kept for the next start.
std::string CannotUndo(const std::string& who, const std::string& what,
                       const std::string& heldBefore);

// Reads exactly length bytes of the journal; false, errno set, on a
// failure or a short file.
[[nodiscard]] bool ReadOfJournal(int file, void* bytes, size_t length, off_t offset);
// Whether the check value of the journal's bytes before end is check;
// Unreadable, errno set, when they cannot be read.
[[nodiscard]] JournalFound CheckValueFound(int file, off_t end, uint64_t check, std::string& why);

// The journals of the build before, from their first eight bytes: the
// parts of a generation's ("KVJOURN2") and of an import's or tested's
// ("KVJCHNG1"), checked as that build checked them. size is the journal's
// length, tail its last JournalTailBytes.
[[nodiscard]] JournalFound ReadOlderGeneration(int file, off_t size, const char* tail,
                                               JournalRead& read, std::string& why);
[[nodiscard]] JournalFound ReadOlderChange(int file, off_t size, const char* tail,
                                           JournalRead& read, std::string& why);
constexpr char OlderGenerationOpening[8] = {'K', 'V', 'J', 'O', 'U', 'R', 'N', '2'};
constexpr char OlderChangeOpening[8] = {'K', 'V', 'J', 'C', 'H', 'N', 'G', '1'};
// Older still, refused.
constexpr char OldestOpening[8] = {'K', 'V', 'J', 'O', 'U', 'R', 'N', '1'};
