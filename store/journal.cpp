// The journal found at start and read back, of whichever layout, into the
// parts its one undo follows (journal_undo.cpp).
#include "journal.h"

#include "draw_record.h"
#include "durable.h"
#include "employee_file.h"
#include "fatal_report.h"
#include "journal_reading.h"
#include "pool_copy.h"
#include "test_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

uint64_t JournalChecked(uint64_t check, const void* bytes, size_t length) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i)
        check = (check ^ byte[i]) * 1099511628211ull;
    return check;
}

JournalAtStart::~JournalAtStart() { CloseFile(file); }

bool RemoveJournalNow() {
    return (RemoveFile(JournalFileName, FileStep::RemoveJournal) || errno == ENOENT) &&
           SyncDirectory(FileStep::SyncDirectory);
}

bool ReadOfJournal(int file, void* bytes, size_t length, off_t offset) {
    return ReadExactlyAt(file, bytes, length, offset, FileStep::ReadJournal);
}

JournalFound CheckValueFound(int file, off_t end, uint64_t check, std::string& why) {
    std::vector<char> chunk(1 << 20);
    uint64_t computed = JournalCheckStart;
    for (off_t at = 0; at < end;) {
        size_t length = static_cast<size_t>(std::min<off_t>(end - at, 1 << 20));
        if (!ReadOfJournal(file, chunk.data(), length, at)) return JournalFound::Unreadable;
        computed = JournalChecked(computed, chunk.data(), length);
        at += static_cast<off_t>(length);
    }
    if (computed == check) return JournalFound::Sealed;
    why = CheckValueDiffers;
    return JournalFound::Damaged;
}

namespace {

// The files a journal may be of.
constexpr JournalFileRow JournalFiles[] = {
    {JournalFile::Employees, EmployeeFileName, RecordLength, nullptr, FileStep::Open,
     FileStep::CutBack, FileStep::Sync, FileStep::RemoveTemporary, TemporaryFileName,
     FileStep::Rename},
    {JournalFile::DrawRecord, DrawRecordFileName, 0, nullptr, FileStep::OpenDrawRecord,
     FileStep::CutDrawRecord, FileStep::SyncDrawRecord, FileStep::CutDrawRecord, nullptr,
     FileStep::Rename},
    {JournalFile::PoolCopy, nullptr, 0, IsPoolCopyName, FileStep::Open, FileStep::CutBack,
     FileStep::Sync, FileStep::RemovePoolCopy, nullptr, FileStep::Rename},
    {JournalFile::Ids, IdsFileName, 0, nullptr, FileStep::Open, FileStep::CutBack,
     FileStep::SyncIds, FileStep::RemoveTemporary, IdsTemporaryFileName, FileStep::RenameIds},
    {JournalFile::PoolIds, nullptr, 0, IsPoolIdsName, FileStep::Open, FileStep::CutBack,
     FileStep::Sync, FileStep::RemovePoolCopy, nullptr, FileStep::Rename},
    {JournalFile::TestRecord, TestRecordFileName, 0, nullptr, FileStep::OpenTestRecord,
     FileStep::CutTestRecord, FileStep::SyncTestRecord, FileStep::CutTestRecord, nullptr,
     FileStep::Rename},
};

} // namespace

const JournalFileRow* JournalFileRowOf(JournalFile file) {
    for (const JournalFileRow& row : JournalFiles)
        if (row.file == file) return &row;
    return nullptr;
}

bool OldFieldsOfPart::Next(uint32_t& record, const char*& field) {
    constexpr uint64_t BlockFields = 4096;
    const size_t entryBytes = 4 + part.fieldLength;
    if (at == held.size()) {
        uint64_t fields = std::min<uint64_t>(BlockFields, part.count - taken);
        if (fields == 0) {
            errno = 0;
            return false;
        }
        held.resize(fields * entryBytes);
        off_t offset = part.at + static_cast<off_t>(taken * entryBytes);
        if (!ReadOfJournal(file, held.data(), held.size(), offset)) return false;
        taken += fields;
        at = 0;
    }
    std::memcpy(&record, held.data() + at, 4);
    field = held.data() + at + 4;
    at += entryBytes;
    return true;
}

std::string CannotUndo(const std::string& who, const std::string& what,
                       const std::string& heldBefore) {
    int error = errno;
    return who + " was interrupted, and Kelvorin cannot undo it now: " + what + " (" +
           FileErrorText(error) + ": " + std::strerror(error) + "). EMPLOYEE.JNL, which holds " +
           heldBefore +
           ", has been kept: once the cause is mended, the next start completes the undo.";
}

namespace {

// Before the kind of change is known, the journal speaks for any.
std::string CannotLookAt(const std::string& what) {
    return CannotUndo("A change of the files", what, "what the files were before that change");
}

template <typename T> T Take(const char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The parts of a journal of the current layout; the check value is taken
// once they are known to fit, what they say after.
JournalFound ReadCurrentJournal(int file, off_t size, const char* tail, JournalRead& read,
                                std::string& why) {
    why = PartsDoNotFit;
    if (size < static_cast<off_t>(JournalHeadBytes + JournalTailBytes))
        return JournalFound::Damaged;
    char head[JournalHeadBytes];
    if (!ReadOfJournal(file, head, sizeof head, 0)) return JournalFound::Unreadable;
    const auto purpose = Take<uint32_t>(head + 8);
    if (purpose < 1 || purpose > LastJournalPurpose) {
        why = "it was written by a newer version of Kelvorin";
        return JournalFound::Damaged;
    }
    read.purpose = static_cast<JournalPurpose>(purpose);
    read.purposeKnown = true;
    read.device = Take<uint64_t>(head + 16);
    read.inode = Take<uint64_t>(head + 24);
    read.length = Take<int64_t>(head + 32);
    const off_t tailAt = size - static_cast<off_t>(JournalTailBytes);
    const auto sections = Take<uint64_t>(tail);
    if (sections > static_cast<uint64_t>(tailAt) / JournalSectionHeadBytes)
        return JournalFound::Damaged;
    // Where each section's bytes lie, before any is believed.
    struct Section {
        uint32_t kind, file;
        off_t at;
        uint64_t bytes;
    };
    std::vector<Section> found;
    off_t at = static_cast<off_t>(JournalHeadBytes);
    for (uint64_t i = 0; i < sections; ++i) {
        char sectionHead[JournalSectionHeadBytes];
        if (tailAt - at < static_cast<off_t>(sizeof sectionHead)) return JournalFound::Damaged;
        if (!ReadOfJournal(file, sectionHead, sizeof sectionHead, at))
            return JournalFound::Unreadable;
        at += static_cast<off_t>(sizeof sectionHead);
        Section section{Take<uint32_t>(sectionHead), Take<uint32_t>(sectionHead + 4), at,
                        Take<uint64_t>(sectionHead + 8)};
        if (section.bytes > static_cast<uint64_t>(tailAt - at)) return JournalFound::Damaged;
        at += static_cast<off_t>(section.bytes);
        found.push_back(section);
    }
    if (at != tailAt) return JournalFound::Damaged;
    if (JournalFound checked = CheckValueFound(file, tailAt, Take<uint64_t>(tail + 8), why);
        checked != JournalFound::Sealed)
        return checked;
    why = PartsDoNotFit;
    for (const Section& section : found) {
        JournalPart part;
        part.kind = static_cast<JournalSection>(section.kind);
        part.file = static_cast<JournalFile>(section.file);
        part.at = section.at;
        if (section.kind < 1 || section.kind > LastJournalSection) {
            why = "it was written by a newer version of Kelvorin";
            return JournalFound::Damaged;
        }
        // What follows is said by the first eight bytes, but for a new
        // file's identity and name.
        char first[8] = {};
        uint64_t rest = section.bytes;
        if (part.kind == JournalSection::NewFile) {
            char identity[JournalNewFileIdentityBytes];
            if (rest < sizeof identity) return JournalFound::Damaged;
            if (!ReadOfJournal(file, identity, sizeof identity, section.at))
                return JournalFound::Unreadable;
            part.identified = true;
            part.device = Take<uint64_t>(identity);
            part.inode = Take<uint64_t>(identity + 8);
            part.owner = Take<uint32_t>(identity + 16);
            part.at += static_cast<off_t>(sizeof identity);
            rest -= sizeof identity;
        } else if (part.kind == JournalSection::NewFileName) {
            part.kind = JournalSection::NewFile;
        } else {
            if (rest < sizeof first) return JournalFound::Damaged;
            if (!ReadOfJournal(file, first, sizeof first, section.at))
                return JournalFound::Unreadable;
            part.at += static_cast<off_t>(sizeof first);
            rest -= sizeof first;
        }
        switch (part.kind) {
        case JournalSection::OldBytes: {
            part.fieldOffset = Take<uint32_t>(first);
            part.fieldLength = Take<uint32_t>(first + 4);
            const uint64_t entryBytes = 4 + uint64_t{part.fieldLength};
            if (part.fieldLength == 0 || rest % entryBytes != 0) return JournalFound::Damaged;
            part.count = rest / entryBytes;
            break;
        }
        case JournalSection::Marks:
            part.count = Take<uint64_t>(first);
            if (part.count > INT32_MAX || rest != (part.count / 64 + 1) * 8)
                return JournalFound::Damaged;
            break;
        case JournalSection::LengthBefore:
            part.length = Take<int64_t>(first);
            if (rest != 0) return JournalFound::Damaged;
            break;
        case JournalSection::NewFile:
            if (rest == 0 || rest > MostJournalNameBytes) return JournalFound::Damaged;
            part.name.resize(rest);
            if (!ReadOfJournal(file, part.name.data(), part.name.size(), part.at))
                return JournalFound::Unreadable;
            break;
        case JournalSection::Replacement: {
            // The device came first, the inode follows, then the name.
            part.device = Take<uint64_t>(first);
            char inode[8];
            if (rest <= sizeof inode || rest - sizeof inode > MostJournalNameBytes)
                return JournalFound::Damaged;
            if (!ReadOfJournal(file, inode, sizeof inode, part.at)) return JournalFound::Unreadable;
            part.inode = Take<uint64_t>(inode);
            part.name.resize(rest - sizeof inode);
            if (!ReadOfJournal(file, part.name.data(), part.name.size(),
                               part.at + static_cast<off_t>(sizeof inode)))
                return JournalFound::Unreadable;
            break;
        }
        case JournalSection::NewFileName:
            break; // read as a NewFile part above
        }
        read.parts.push_back(std::move(part));
    }
    why.clear();
    return JournalFound::Sealed;
}

// Whether what the parts say fits the file they are bound to and each
// other, whatever the layout they were read from: refused when it does
// not (invariant 10), with why saying what is wrong.
JournalFound CheckParts(int file, const JournalRead& read, std::string& why) {
    why = PartsDoNotFit;
    const int64_t records = read.length / static_cast<int64_t>(RecordLength);
    if (read.length < 0 || read.length % static_cast<int64_t>(RecordLength) != 0 ||
        records > MostRecords)
        return JournalFound::Damaged;
    bool marks = false;
    std::vector<JournalFile> lengths, replaced;
    for (const JournalPart& part : read.parts) {
        const JournalFileRow* row = JournalFileRowOf(part.file);
        if (!row) {
            why = "it was written by a newer version of Kelvorin";
            return JournalFound::Damaged;
        }
        switch (part.kind) {
        case JournalSection::OldBytes: {
            if (row->recordBytes == 0 ||
                part.fieldOffset + uint64_t{part.fieldLength} > row->recordBytes ||
                part.count > static_cast<uint64_t>(records))
                return JournalFound::Damaged;
            // Every field belongs to a record of the file before, by rising
            // number, before one of them is put back.
            OldFieldsOfPart fields(file, part);
            uint32_t record = 0, last = 0;
            const char* bytes = nullptr;
            while (fields.Next(record, bytes)) {
                if (record <= last || record > records) {
                    why = "it names a record the file did not hold";
                    return JournalFound::Damaged;
                }
                last = record;
            }
            if (errno != 0) return JournalFound::Unreadable;
            break;
        }
        case JournalSection::Marks:
            if (part.file != JournalFile::Employees || marks ||
                static_cast<int64_t>(part.count) != records)
                return JournalFound::Damaged;
            marks = true;
            break;
        case JournalSection::LengthBefore:
            if (!row->name || part.length < -1 ||
                std::find(lengths.begin(), lengths.end(), part.file) != lengths.end())
                return JournalFound::Damaged;
            // The employee file's is the length the journal is bound to.
            if (part.file == JournalFile::Employees && part.length != read.length)
                return JournalFound::Damaged;
            lengths.push_back(part.file);
            break;
        case JournalSection::NewFile:
        case JournalSection::NewFileName:
            // Only a name the program gives its new files is ever removed.
            if (!row->nameFits || !row->nameFits(part.name)) {
                why = "it names no pool copy of Kelvorin's";
                return JournalFound::Damaged;
            }
            break;
        case JournalSection::Replacement:
            // Only the program's own temporary file takes a file's place.
            if (!row->replacedThrough || part.name != row->replacedThrough ||
                std::find(replaced.begin(), replaced.end(), part.file) != replaced.end())
                return JournalFound::Damaged;
            replaced.push_back(part.file);
            break;
        }
    }
    // Written anew, EMPLOYEE.REC is the one whose rename commits (11).
    if (!replaced.empty() &&
        std::find(replaced.begin(), replaced.end(), JournalFile::Employees) == replaced.end())
        return JournalFound::Damaged;
    why.clear();
    return JournalFound::Sealed;
}

} // namespace

JournalFound ReadJournal(int file, JournalRead& read, std::string& why) {
    struct stat status {};
    if (fstat(file, &status) != 0) return JournalFound::Unreadable;
    why = PartsDoNotFit;
    // One never sealed has gone at start (invariant 7): what does not fit
    // is damage, not to be undone.
    if (status.st_size < static_cast<off_t>(JournalTailBytes)) return JournalFound::Damaged;
    char tail[JournalTailBytes];
    if (!ReadOfJournal(file, tail, sizeof tail,
                       status.st_size - static_cast<off_t>(JournalTailBytes)))
        return JournalFound::Unreadable;
    char opening[8] = {};
    const size_t openingBytes =
        std::min(sizeof opening, static_cast<size_t>(status.st_size) - JournalTailBytes);
    if (!ReadOfJournal(file, opening, openingBytes, 0)) return JournalFound::Unreadable;
    auto opens = [&](const char* with) {
        return openingBytes == sizeof opening && std::memcmp(opening, with, sizeof opening) == 0;
    };
    JournalFound found = JournalFound::Damaged;
    if (opens(JournalOpening)) {
        found = ReadCurrentJournal(file, status.st_size, tail, read, why);
    } else if (opens(OlderChangeOpening)) {
        // An import's or tested's, which speak alike until the head is read.
        read.purpose = JournalPurpose::Append;
        read.purposeKnown = true;
        found = ReadOlderChange(file, status.st_size, tail, read, why);
    } else {
        // What is no journal of a change in place is taken for a
        // generation's, whose words the refusal then has.
        read.purpose = JournalPurpose::Generation;
        read.purposeKnown = true;
        if (opens(OlderGenerationOpening))
            found = ReadOlderGeneration(file, status.st_size, tail, read, why);
        else if (opens(OldestOpening))
            why = "it was written by an older version of Kelvorin";
        else
            why = "it does not begin as a journal of Kelvorin's";
    }
    return found == JournalFound::Sealed ? CheckParts(file, read, why) : found;
}

void FindJournalAtStart(JournalAtStart& found) {
    struct stat status {};
    if (!LookAtFile(JournalFileName, status, FileStep::LookAt)) {
        if (errno != ENOENT) found.refusal = CannotLookAt("EMPLOYEE.JNL cannot be looked at");
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        found.refusal = std::string("EMPLOYEE.JNL is ") +
                        (S_ISLNK(status.st_mode)    ? "a symbolic link"
                         : S_ISDIR(status.st_mode)  ? "a directory"
                         : S_ISFIFO(status.st_mode) ? "a named pipe (FIFO)"
                                                    : "not a plain file") +
                        ", not a journal Kelvorin wrote, and Kelvorin will not read it, write "
                        "through it or remove it. Kelvorin has not changed anything. Move it "
                        "away first.";
        return;
    }
    if (StandingOf(status) != FileStanding::Own) {
        found.refusal = NotOwnFileText(
            JournalFileName, status,
            " A generation, an import or tested cut short is undone by what its journal says: "
            "one that another user may have written is not followed, and EMPLOYEE.REC and "
            "DRAWS.CSV should be checked.");
        return;
    }
    found.file = OpenOwnFile(JournalFileName, O_RDONLY, 0, FileStep::OpenJournal);
    if (found.file < 0 || fstat(found.file, &status) != 0) {
        found.refusal = CannotLookAt("EMPLOYEE.JNL cannot be opened");
        return;
    }
    // The closing bytes come last, and only a sealed journal has them.
    char tail[JournalTailBytes];
    bool sealed = status.st_size >= static_cast<off_t>(JournalTailBytes);
    if (sealed && !ReadOfJournal(found.file, tail, JournalTailBytes,
                                 status.st_size - static_cast<off_t>(JournalTailBytes))) {
        found.refusal = CannotLookAt("EMPLOYEE.JNL cannot be read");
        return;
    }
    if (!sealed || std::memcmp(tail + 16, JournalClosing, 8) != 0) {
        // Never sealed: nothing was written after it.
        CloseFile(found.file);
        found.file = -1;
        if (!RemoveJournalNow()) found.refusal = CannotLookAt("EMPLOYEE.JNL cannot be removed");
    }
}
