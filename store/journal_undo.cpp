// The one undo of a transaction that did not commit, from its journal read
// into parts (invariants 8 to 10 of journal.h): at start, where failures
// are returned as the refusal of the start since no console is open yet,
// and for a transaction given up while its program runs.
#include "journal.h"

#include "durable.h"
#include "employee_file.h"
#include "journal_reading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Records of the employee file read and written back at once.
constexpr size_t BlockRecords = 1024;

// Puts every Drawn field back from the marks: 1 where the bit is set, 0
// where not; a block is written back only where that changes it. False,
// errno set, on a failure.
bool PutMarksBack(int journal, const JournalPart& marks, int employees) {
    std::vector<uint64_t> bits(marks.count / 64 + 1);
    if (!ReadOfJournal(journal, bits.data(), bits.size() * sizeof bits[0], marks.at)) return false;
    std::vector<EmployeeRecord> block(BlockRecords);
    for (uint64_t first = 1; first <= marks.count; first += BlockRecords) {
        size_t count =
            static_cast<size_t>(std::min<uint64_t>(BlockRecords, marks.count - first + 1));
        off_t offset = static_cast<off_t>((first - 1) * sizeof(EmployeeRecord));
        size_t bytes = count * sizeof(EmployeeRecord);
        if (!ReadExactlyAt(employees, block.data(), bytes, offset, FileStep::Read)) return false;
        bool changed = false;
        for (size_t i = 0; i < count; ++i) {
            uint64_t r = first + i;
            uint8_t drawn[2] = {static_cast<uint8_t>((bits[r / 64] >> (r % 64)) & 1), 0};
            if (std::memcmp(block[i].Drawn, drawn, 2) != 0) {
                std::memcpy(block[i].Drawn, drawn, 2);
                changed = true;
            }
        }
        if (changed && !WriteAt(employees, block.data(), bytes, offset, FileStep::Write))
            return false;
    }
    return true;
}

// Puts a part's old fields back, each block of records that holds one read
// and written whole; false, errno set, on a failure.
bool PutFieldsBack(int journal, const JournalPart& part, int employees, int64_t records) {
    std::vector<EmployeeRecord> block(BlockRecords);
    OldFieldsOfPart fields(journal, part);
    uint32_t record = 0;
    const char* bytes = nullptr;
    bool have = fields.Next(record, bytes);
    if (!have && errno != 0) return false;
    while (have) {
        // The block of records from this one on, with every field in it.
        const uint32_t first = record;
        size_t count = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(BlockRecords), records - first + 1));
        off_t offset = static_cast<off_t>(first - 1) * static_cast<off_t>(RecordLength);
        size_t length = count * sizeof(EmployeeRecord);
        if (!ReadExactlyAt(employees, block.data(), length, offset, FileStep::Read)) return false;
        while (have && record < first + count) {
            std::memcpy(reinterpret_cast<char*>(&block[record - first]) + part.fieldOffset, bytes,
                        part.fieldLength);
            have = fields.Next(record, bytes);
            if (!have && errno != 0) return false;
        }
        if (!WriteAt(employees, block.data(), length, offset, FileStep::Write)) return false;
    }
    return true;
}

// Cuts a file other than the employee file back to its length before, or
// removes it when the transaction began it; false, errno set, on a
// failure. A file that holds nothing of the transaction is not opened for
// writing at all.
bool CutFileBack(const JournalFileRow& row, int64_t length) {
    if (length < 0)
        return (RemoveFile(row.name, row.remove) || errno == ENOENT) &&
               SyncDirectory(FileStep::SyncDirectory);
    struct stat status {};
    if (!LookAtFile(row.name, status, FileStep::LookAt))
        return errno == ENOENT; // nothing was appended to a file that is not there
    if (S_ISREG(status.st_mode) && status.st_size <= length) return true;
    int file = OpenOwnFile(row.name, O_WRONLY, 0, row.open);
    if (file < 0) return false;
    bool cut =
        fstat(file, &status) == 0 &&
        (status.st_size <= length || (CutFile(file, length, row.cut) && SyncFile(file, row.sync)));
    CloseFile(file);
    return cut;
}

// Removes the file the transaction made under the part's name, if it got
// so far: only the file the journal knows by its device, inode and owner
// (one of the build before knows the name alone: then a file of the
// journal's writer), never one put under the name since, say by another
// user after the naming failed. Such a file stays, and note says so.
bool RemoveNewFile(const JournalFileRow& row, const JournalPart& part, uid_t writer,
                   std::string& note) {
    struct stat status {};
    if (!LookAtFile(part.name.c_str(), status, FileStep::LookAt)) return errno == ENOENT;
    const bool made = S_ISREG(status.st_mode) &&
                      (part.identified ? static_cast<uint64_t>(status.st_dev) == part.device &&
                                             static_cast<uint64_t>(status.st_ino) == part.inode &&
                                             status.st_uid == part.owner
                                       : status.st_uid == writer);
    if (!made) {
        if (!note.empty()) note += ' ';
        note += part.name + ", " + FileOwnerText(status) +
                ", is not the copy of the pool that the generation cut short made, and has "
                "been left in place: DRAWS.CSV records no generation for it.";
        return true;
    }
    if (!RemoveFile(part.name.c_str(), row.remove)) return errno == ENOENT;
    return SyncDirectory(FileStep::SyncDirectory);
}

// Whether the name holds the new file a replacement part names (false,
// errno 0, where it holds nothing); false, errno set, when it cannot be
// looked at.
bool HoldsTheNewFile(const JournalPart& part) {
    struct stat status {};
    if (!LookAtFile(part.name.c_str(), status, FileStep::LookAt)) {
        if (errno != ENOENT) return false;
        errno = 0;
        return false;
    }
    errno = 0;
    return S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_dev) == part.device &&
           static_cast<uint64_t>(status.st_ino) == part.inode;
}

// The replacement part of the file, or nullptr.
const JournalPart* ReplacementOf(const JournalRead& read, JournalFile file) {
    for (const JournalPart& part : read.parts)
        if (part.kind == JournalSection::Replacement && part.file == file) return &part;
    return nullptr;
}

// Completes a rewrite past its commit point (invariant 11): every new file
// still under its own name takes its place, and the journal goes. False,
// errno set, with what naming what could not be done.
bool CompleteRewrite(const JournalRead& read, std::string& what) {
    for (const JournalPart& part : read.parts) {
        if (part.kind != JournalSection::Replacement || part.file == JournalFile::Employees)
            continue;
        const JournalFileRow& row = *JournalFileRowOf(part.file);
        what = part.name + " cannot take the place of " + row.name;
        if (!HoldsTheNewFile(part)) {
            if (errno != 0) return false;
            continue; // it took its place before
        }
        if (!RenameFile(part.name.c_str(), row.name, row.rename) ||
            !SyncDirectory(FileStep::SyncDirectory))
            return false;
    }
    what = "EMPLOYEE.JNL cannot be removed";
    return RemoveJournalNow();
}

std::string EmployeesText(int64_t bytes) {
    return std::to_string(bytes / static_cast<int64_t>(RecordLength)) + " employees";
}

// Follows the parts on the open employee file: the old bytes back, the
// later parts first, the files cut back, the new files removed, all of it
// durable, and last the journal removed. False, errno set, with what naming
// what could not be done; note says what was left in place.
bool UndoParts(int journal, const JournalRead& read, int employees, std::string& what,
               std::string& note) {
    struct stat written {};
    if (fstat(journal, &written) != 0) {
        what = "EMPLOYEE.JNL cannot be looked at";
        return false;
    }
    const auto& parts = read.parts;
    const bool marks = std::any_of(parts.begin(), parts.end(), [](const JournalPart& part) {
        return part.kind == JournalSection::Marks;
    });
    const int64_t records = read.length / static_cast<int64_t>(RecordLength);
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        const bool drawn =
            part->kind == JournalSection::Marks ||
            (part->kind == JournalSection::OldBytes && part->fieldOffset == DrawnOffset);
        what = drawn ? "the Drawn marks cannot be put back" : "the fields cannot be put back";
        if (part->kind == JournalSection::Marks && !PutMarksBack(journal, *part, employees))
            return false;
        if (part->kind == JournalSection::OldBytes &&
            !PutFieldsBack(journal, *part, employees, records))
            return false;
    }
    // Whatever an append wrote goes, part of a record too.
    for (const JournalPart& part : parts) {
        if (part.kind != JournalSection::LengthBefore || part.file != JournalFile::Employees)
            continue;
        what = "EMPLOYEE.REC cannot be cut back to its " + EmployeesText(part.length);
        struct stat status {};
        if (fstat(employees, &status) != 0) return false;
        if (status.st_size > part.length && !CutFile(employees, part.length, FileStep::CutBack))
            return false;
    }
    what = marks ? "the Drawn marks cannot be put back" : "EMPLOYEE.REC cannot be made durable";
    if (!SyncData(employees, FileStep::Sync)) return false;
    for (const JournalPart& part : parts) {
        const JournalFileRow& row = *JournalFileRowOf(part.file);
        if (part.kind == JournalSection::LengthBefore && part.file != JournalFile::Employees) {
            what = std::string(row.name) + " cannot be cut back";
            if (!CutFileBack(row, part.length)) return false;
        }
        if (part.kind == JournalSection::NewFile) {
            what = "the pool copy " + part.name + " cannot be removed";
            if (!RemoveNewFile(row, part, written.st_uid, note)) return false;
        }
        // The new file of a rewrite that did not commit is no copy of anything.
        if (part.kind == JournalSection::Replacement) {
            what = part.name + " cannot be removed";
            if (HoldsTheNewFile(part)) {
                if (!RemoveFile(part.name.c_str(), row.remove) && errno != ENOENT) return false;
                if (!SyncDirectory(FileStep::SyncDirectory)) return false;
            } else if (errno != 0) {
                return false;
            }
        }
    }
    what = "EMPLOYEE.JNL cannot be removed";
    return RemoveJournalNow();
}

// The words of the refusals of each purpose's journal.
struct PurposeWords {
    const char* who;        // was interrupted
    const char* heldBefore; // what the journal holds
    const char* journalOf;  // the journal of ... that was cut short
    const char* advice;     // what to do with a journal refused
};

const PurposeWords& WordsOf(JournalPurpose purpose) {
    static const PurposeWords generation = {
        "A generation", "what EMPLOYEE.REC and DRAWS.CSV were before that generation",
        "a generation",
        " Kelvorin has changed nothing and left EMPLOYEE.JNL in place. If a generation of yours "
        "was cut short, EMPLOYEE.REC and DRAWS.CSV may hold part of it: put back both files as "
        "they were before it, from a backup, and remove EMPLOYEE.JNL; or move EMPLOYEE.JNL away "
        "to go on with the files as they are. See kelvorin(1), FILES."};
    static const PurposeWords change = {
        "A change of EMPLOYEE.REC by kelvorin-roster (an import or tested)",
        "what EMPLOYEE.REC and TESTS.CSV were before that change", "an import or tested",
        " Kelvorin has changed nothing and left EMPLOYEE.JNL in place. If an import or tested of "
        "yours was cut short, EMPLOYEE.REC and TESTS.CSV may hold part of it: put both back as "
        "they were before, from a backup, and remove EMPLOYEE.JNL; or move EMPLOYEE.JNL away to "
        "go on with the files as they are. See kelvorin(1), FILES."};
    static const PurposeWords rewrite = {
        "A deletion or an import --replace, which writes EMPLOYEE.REC and EMPLOYEE.IDS anew,",
        "the names of the new files that take their places", "a deletion or an import --replace",
        " Kelvorin has changed nothing and left EMPLOYEE.JNL in place. If a deletion or an "
        "import --replace of yours was cut short, put back EMPLOYEE.REC and EMPLOYEE.IDS from "
        "the same backup and remove EMPLOYEE.JNL; or move EMPLOYEE.JNL away to go on with the "
        "files as they are. See kelvorin(1), FILES."};
    static const PurposeWords added = {
        "Add Record", "what EMPLOYEE.REC and EMPLOYEE.IDS were before that employee was added",
        "Add Record",
        " Kelvorin has changed nothing and left EMPLOYEE.JNL in place. If an Add Record of yours "
        "was cut short, EMPLOYEE.REC and EMPLOYEE.IDS may hold part of it: put both back as "
        "they were before, from a backup, and remove EMPLOYEE.JNL; or move EMPLOYEE.JNL away to "
        "go on with the files as they are. See kelvorin(1), FILES."};
    switch (purpose) {
    case JournalPurpose::Generation:
        return generation;
    case JournalPurpose::Rewrite:
        return rewrite;
    case JournalPurpose::AddRecord:
        return added;
    case JournalPurpose::Append:
    case JournalPurpose::FieldChange:
        break;
    }
    return change;
}

// What a journal of a change in place holds, before the employees it was of.
std::string CutShortChange(JournalPurpose purpose, bool appended) {
    if (purpose == JournalPurpose::AddRecord)
        return "an Add Record that was cut short while it appended to ";
    if (appended) return "an import that was cut short while it appended to ";
    if (purpose == JournalPurpose::Rewrite)
        return "a deletion or an import --replace that was cut short of ";
    return "a change by tested that was cut short of ";
}

// Why the journal's undo must not be done on the employee file as it
// stands (invariant 10), or "" when it may. A journal that holds the
// file's length before an append takes a longer file too.
std::string BindingRefusal(const JournalRead& read, const struct stat& status) {
    const PurposeWords& words = WordsOf(read.purpose);
    const bool appended =
        std::any_of(read.parts.begin(), read.parts.end(), [](const JournalPart& part) {
            return part.kind == JournalSection::LengthBefore && part.file == JournalFile::Employees;
        });
    const bool generation = read.purpose == JournalPurpose::Generation;
    const bool lengthFits =
        appended ? status.st_size >= read.length : status.st_size == read.length;
    const bool sameFile = static_cast<uint64_t>(status.st_dev) == read.device &&
                          static_cast<uint64_t>(status.st_ino) == read.inode;
    std::string lengthRefusal =
        generation ? "EMPLOYEE.JNL holds the marks of an interrupted generation over " +
                         EmployeesText(read.length) + ", but EMPLOYEE.REC now holds " +
                         std::to_string(status.st_size / static_cast<off_t>(RecordLength)) + "."
                   : "EMPLOYEE.JNL holds " + CutShortChange(read.purpose, appended) +
                         EmployeesText(read.length) + " in EMPLOYEE.REC, but EMPLOYEE.REC is now " +
                         std::to_string(status.st_size) + " bytes long.";
    std::string otherFile =
        (generation ? std::string("EMPLOYEE.JNL holds the marks of an interrupted generation in ")
                    : "EMPLOYEE.JNL holds what " + std::string(words.journalOf) +
                          " that was cut short changed in ") +
        "another EMPLOYEE.REC than the one here (the file was replaced, copied or moved since).";
    // A generation's journal says first what its length says.
    if (generation && !lengthFits) return lengthRefusal + words.advice;
    if (!sameFile) return otherFile + words.advice;
    if (!lengthFits) return lengthRefusal + words.advice;
    return "";
}

} // namespace

std::string UndoInterruptedTransaction(int journalFile, std::string& note) {
    note.clear();
    JournalRead read;
    std::string why;
    JournalFound found = ReadJournal(journalFile, read, why);
    const PurposeWords& words = WordsOf(read.purpose);
    auto cannotUndo = [&](const std::string& what) {
        return CannotUndo(words.who, what, words.heldBefore);
    };
    switch (found) {
    case JournalFound::Unreadable:
        // Before its purpose is read, the journal speaks for any change.
        if (!read.purposeKnown)
            return CannotUndo("A change of the files", "EMPLOYEE.JNL cannot be read",
                              "what the files were before that change");
        return cannotUndo("EMPLOYEE.JNL cannot be read");
    case JournalFound::Damaged:
        return "EMPLOYEE.JNL, the journal of " + std::string(words.journalOf) +
               " that was cut short, cannot be followed: " + why + "." + words.advice;
    case JournalFound::Sealed:
        break;
    }
    int employees = OpenOwnFile(EmployeeFileName, O_RDWR, 0, FileStep::Open);
    struct stat status {};
    if (employees < 0 && errno == ENOENT)
        return (read.purpose == JournalPurpose::Generation
                    ? "EMPLOYEE.JNL holds the marks of an interrupted generation over " +
                          EmployeesText(read.length) + ", but there is no EMPLOYEE.REC."
                    : "EMPLOYEE.JNL holds what " + std::string(words.journalOf) +
                          " that was cut short changed in EMPLOYEE.REC, but there is no "
                          "EMPLOYEE.REC.") +
               words.advice;
    // Closed however the undo ends.
    struct Closing {
        int file;
        ~Closing() { CloseFile(file); }
    } closing{employees};
    if (employees < 0 || fstat(employees, &status) != 0)
        return cannotUndo("EMPLOYEE.REC cannot be opened");
    std::string what;
    // Past the commit point of a rewrite, its new EMPLOYEE.REC is the file.
    if (const JournalPart* rewritten = ReplacementOf(read, JournalFile::Employees);
        rewritten && static_cast<uint64_t>(status.st_dev) == rewritten->device &&
        static_cast<uint64_t>(status.st_ino) == rewritten->inode) {
        if (!CompleteRewrite(read, what)) return cannotUndo(what);
        return "";
    }
    if (std::string refusal = BindingRefusal(read, status); !refusal.empty()) return refusal;
    if (!UndoParts(journalFile, read, employees, what, note)) return cannotUndo(what);
    return "";
}

bool UndoGivenUpTransaction(int journalFile, int employees) {
    JournalRead read;
    std::string why;
    switch (ReadJournal(journalFile, read, why)) {
    case JournalFound::Unreadable:
        return false;
    case JournalFound::Damaged:
        errno = EIO;
        return false;
    case JournalFound::Sealed:
        break;
    }
    struct stat status {};
    if (fstat(employees, &status) != 0) return false;
    if (!BindingRefusal(read, status).empty()) {
        errno = EIO;
        return false;
    }
    // Given up while it runs, the transaction named its files itself.
    std::string what, note;
    return UndoParts(journalFile, read, employees, what, note);
}
