// The journal's bytes, in the machine's byte order:
//   "KVJOURN2", the record count n (64 bits), the draw record's length
//   before the generation (64 bits, -1: there was none), the length of the
//   pool copy's name (64 bits) and the name;
//   for every record whose Drawn field was neither 0 nor 1: its record
//   number (32 bits) and the field's two bytes;
//   n / 64 + 1 words of 64 bits, bit r % 64 of word r / 64 set when record
//   r's Drawn field was not 0;
//   the number of such unusual fields (64 bits), a check value of all that
//   came before (64-bit FNV-1a), "KVJEND01".
// That is about 1.2 MB for ten million employees, whatever was drawn.
// A journal of the first layout, "KVJOURN1", has no pool copy's name; it
// is still undone.
#include "marks_journal.h"

#include "draw_record.h"
#include "durable.h"
#include "employee_file.h"
#include "pool_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char Opening[8] = {'K', 'V', 'J', 'O', 'U', 'R', 'N', '2'};
constexpr char FirstOpening[8] = {'K', 'V', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr char Closing[8] = {'K', 'V', 'J', 'E', 'N', 'D', '0', '1'};
constexpr size_t FirstHeadBytes = 24;
constexpr size_t HeadBytes = 32; // and the name
constexpr size_t MostNameBytes = 255;
constexpr size_t TailBytes = 24;
constexpr size_t UnusualBytes = 6;

// Unusual fields gathered before they are written.
constexpr size_t WriteBytes = 64 << 10;

constexpr uint64_t CheckStart = 14695981039346656037ull;

uint64_t Checked(uint64_t check, const void* bytes, size_t length) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i)
        check = (check ^ byte[i]) * 1099511628211ull;
    return check;
}

template <typename T> void AppendBytes(std::string& to, const T& value) {
    to.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A call made in a state it may not be made in is the program's own fault.
void ExpectState(const MarksJournal& journal, JournalState state, const char* place) {
    if (journal.state != state) FatalFileFault("Illegal function call", place);
}

void WriteToJournal(MarksJournal& journal, const void* bytes, size_t length, const char* place) {
    if (length == 0) return;
    if (!WriteAt(journal.file, bytes, length, journal.at, FileStep::WriteJournal))
        FatalFileError(errno, place);
    journal.check = Checked(journal.check, bytes, length);
    journal.at += static_cast<off_t>(length);
}

void WritePending(MarksJournal& journal, const char* place) {
    WriteToJournal(journal, journal.pending.data(), journal.pending.size(), place);
    journal.pending.clear();
}

// ---- Undoing at start: failures are returned, as no console is open yet ----

// Reads exactly length bytes of the journal; false on a failure or a short file.
bool ReadExactly(int file, void* bytes, size_t length, off_t offset) {
    return ReadExactlyAt(file, bytes, length, offset, FileStep::ReadJournal);
}

bool RemoveJournalNow() {
    return (RemoveFile(JournalFileName, FileStep::RemoveJournal) || errno == ENOENT) &&
           SyncDirectory(FileStep::SyncDirectory);
}

// What the journal of an interrupted generation says.
struct Undo {
    size_t headBytes = HeadBytes;
    int64_t records = 0;
    int64_t drawRecordLength = -1;
    std::string poolCopyName; // "" in a journal of the first layout
    uint64_t unusual = 0;
    std::vector<uint64_t> marked; // the bits of the records whose Drawn field was not 0
};

// Reads and checks the journal; false when it is not whole.
bool ReadJournal(int file, Undo& undo) {
    struct stat status {};
    if (fstat(file, &status) != 0 ||
        status.st_size < static_cast<off_t>(FirstHeadBytes + TailBytes))
        return false;
    char head[HeadBytes], tail[TailBytes];
    off_t tailAt = status.st_size - static_cast<off_t>(TailBytes);
    if (!ReadExactly(file, head, FirstHeadBytes, 0) || !ReadExactly(file, tail, TailBytes, tailAt))
        return false;
    if (std::memcmp(tail + 16, Closing, 8) != 0) return false;
    if (std::memcmp(head, FirstOpening, 8) == 0) {
        undo.headBytes = FirstHeadBytes;
    } else {
        if (std::memcmp(head, Opening, 8) != 0 || tailAt < static_cast<off_t>(HeadBytes) ||
            !ReadExactly(file, head + FirstHeadBytes, HeadBytes - FirstHeadBytes, FirstHeadBytes))
            return false;
        uint64_t nameBytes = 0;
        std::memcpy(&nameBytes, head + FirstHeadBytes, 8);
        if (nameBytes > MostNameBytes || tailAt < static_cast<off_t>(HeadBytes + nameBytes))
            return false;
        undo.poolCopyName.resize(nameBytes);
        if (!ReadExactly(file, undo.poolCopyName.data(), nameBytes, HeadBytes)) return false;
        // Only a name the program gives its copies is ever removed.
        if (!undo.poolCopyName.empty() && !IsPoolCopyName(undo.poolCopyName)) return false;
        undo.headBytes = HeadBytes + nameBytes;
    }
    uint64_t check = 0;
    std::memcpy(&undo.records, head + 8, 8);
    std::memcpy(&undo.drawRecordLength, head + 16, 8);
    std::memcpy(&undo.unusual, tail, 8);
    std::memcpy(&check, tail + 8, 8);
    if (undo.records < 0 || undo.records > INT32_MAX ||
        undo.unusual > static_cast<uint64_t>(undo.records))
        return false;
    size_t words = static_cast<size_t>(undo.records) / 64 + 1;
    off_t bitsAt = static_cast<off_t>(undo.headBytes + undo.unusual * UnusualBytes);
    if (tailAt != bitsAt + static_cast<off_t>(words * 8)) return false;
    // The check value of everything before the tail.
    std::vector<char> chunk(1 << 20);
    uint64_t computed = CheckStart;
    for (off_t at = 0; at < tailAt;) {
        size_t length = static_cast<size_t>(std::min<off_t>(tailAt - at, 1 << 20));
        if (!ReadExactly(file, chunk.data(), length, at)) return false;
        computed = Checked(computed, chunk.data(), length);
        at += static_cast<off_t>(length);
    }
    if (computed != check) return false;
    undo.marked.resize(words);
    return ReadExactly(file, undo.marked.data(), words * 8, bitsAt);
}

// Puts every Drawn field back as the journal has it; false on a failure.
bool PutMarksBack(int journalFile, const Undo& undo, int employees) {
    constexpr size_t BlockRecords = 1024;
    std::vector<EmployeeRecord> block(BlockRecords);
    std::vector<char> unusual(BlockRecords * UnusualBytes);
    uint64_t unusualRead = 0; // taken from the journal so far
    size_t unusualAt = 0, unusualHeld = 0;
    auto nextUnusual = [&](uint32_t& record, uint8_t drawn[2]) {
        if (unusualAt == unusualHeld) {
            uint64_t count = std::min<uint64_t>(BlockRecords, undo.unusual - unusualRead);
            if (count == 0) return false;
            off_t at = static_cast<off_t>(undo.headBytes + unusualRead * UnusualBytes);
            if (!ReadExactly(journalFile, unusual.data(), count * UnusualBytes, at)) return false;
            unusualRead += count;
            unusualAt = 0;
            unusualHeld = count;
        }
        std::memcpy(&record, unusual.data() + unusualAt * UnusualBytes, 4);
        std::memcpy(drawn, unusual.data() + unusualAt * UnusualBytes + 4, 2);
        ++unusualAt;
        return true;
    };
    uint32_t unusualRecord = 0;
    uint8_t unusualDrawn[2] = {0, 0};
    bool haveUnusual = nextUnusual(unusualRecord, unusualDrawn);

    const auto records = static_cast<uint64_t>(undo.records);
    for (uint64_t first = 1; first <= records; first += BlockRecords) {
        size_t count = static_cast<size_t>(std::min<uint64_t>(BlockRecords, records - first + 1));
        off_t offset = static_cast<off_t>((first - 1) * sizeof(EmployeeRecord));
        size_t bytes = count * sizeof(EmployeeRecord);
        if (!ReadExactlyAt(employees, block.data(), bytes, offset, FileStep::Read)) return false;
        bool changed = false;
        for (size_t i = 0; i < count; ++i) {
            uint64_t r = first + i;
            uint8_t drawn[2] = {static_cast<uint8_t>((undo.marked[r / 64] >> (r % 64)) & 1), 0};
            if (haveUnusual && unusualRecord == r) {
                std::memcpy(drawn, unusualDrawn, 2);
                haveUnusual = nextUnusual(unusualRecord, unusualDrawn);
            }
            if (std::memcmp(block[i].Drawn, drawn, 2) != 0) {
                std::memcpy(block[i].Drawn, drawn, 2);
                changed = true;
            }
        }
        if (changed && !WriteAt(employees, block.data(), bytes, offset, FileStep::Write))
            return false;
    }
    return SyncData(employees, FileStep::Sync);
}

// Cuts the draw record back to its length before the generation; false on
// a failure.
bool CutDrawRecordBack(int64_t length) {
    if (length < 0) {
        // The generation began the file: it goes again.
        return (RemoveFile(DrawRecordFileName, FileStep::CutDrawRecord) || errno == ENOENT) &&
               SyncDirectory(FileStep::SyncDirectory);
    }
    int file = OpenFile(DrawRecordFileName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0,
                        FileStep::OpenDrawRecord);
    if (file < 0) return errno == ENOENT;
    struct stat status {};
    bool cut = fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
               (status.st_size <= length || (CutFile(file, length, FileStep::CutDrawRecord) &&
                                             SyncFile(file, FileStep::SyncDrawRecord)));
    CloseFile(file);
    return cut;
}

// Removes the copy of the pool the generation made, if it got so far.
bool RemovePoolCopy(const std::string& name) {
    if (name.empty()) return true;
    if (!RemoveFile(name.c_str(), FileStep::RemovePoolCopy)) return errno == ENOENT;
    return SyncDirectory(FileStep::SyncDirectory);
}

std::string CannotUndo(const std::string& what) {
    return std::string("A generation was interrupted, and Kelvorin cannot undo it: ") + what +
           " (" + std::strerror(errno) +
           "). EMPLOYEE.REC and DRAWS.CSV may hold part of it; EMPLOYEE.JNL, which "
           "holds what they were before, has been kept for the next start.";
}

} // namespace

MarksJournal::~MarksJournal() { CloseFile(file); }

void BeginJournal(MarksJournal& journal, int32_t n, int64_t drawRecordLength,
                  const std::string& poolCopyName) {
    const char* place = "BeginJournal";
    ExpectState(journal, JournalState::Idle, place);
    journal.file = OpenFile(JournalFileName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK,
                            0600, FileStep::CreateJournal);
    if (journal.file < 0) FatalFileError(errno, place);
    journal.state = JournalState::Begun;
    journal.check = CheckStart;
    journal.pending.append(Opening, sizeof Opening);
    AppendBytes(journal.pending, int64_t{n});
    AppendBytes(journal.pending, drawRecordLength);
    AppendBytes(journal.pending, uint64_t{poolCopyName.size()});
    journal.pending += poolCopyName;
}

void JournalUnusualMarks(MarksJournal& journal, int32_t first,
                         std::span<const EmployeeRecord> block) {
    ExpectState(journal, JournalState::Begun, "JournalUnusualMarks");
    for (size_t i = 0; i < block.size(); ++i) {
        if (UsualDrawnFlag(block[i])) continue;
        AppendBytes(journal.pending, static_cast<uint32_t>(first + static_cast<int32_t>(i)));
        journal.pending.append(reinterpret_cast<const char*>(block[i].Drawn), 2);
        ++journal.unusual;
    }
    if (journal.pending.size() >= WriteBytes) WritePending(journal, "JournalUnusualMarks");
}

void SealJournal(MarksJournal& journal, std::span<const uint64_t> markedBits) {
    const char* place = "SealJournal";
    ExpectState(journal, JournalState::Begun, place);
    WritePending(journal, place);
    WriteToJournal(journal, markedBits.data(), markedBits.size_bytes(), place);
    std::string tail;
    AppendBytes(tail, journal.unusual);
    AppendBytes(tail, journal.check);
    tail.append(Closing, sizeof Closing);
    if (!WriteAt(journal.file, tail.data(), tail.size(), journal.at, FileStep::WriteJournal))
        FatalFileError(errno, place);
    if (!SyncData(journal.file, FileStep::SyncJournal)) FatalFileError(errno, place);
    close(journal.file);
    journal.file = -1;
    if (!SyncDirectory(FileStep::SyncDirectory)) FatalFileError(errno, place);
    journal.state = JournalState::Sealed;
}

void EndJournal(MarksJournal& journal) {
    const char* place = "EndJournal";
    ExpectState(journal, JournalState::Sealed, place);
    if (!RemoveFile(JournalFileName, FileStep::RemoveJournal)) FatalFileError(errno, place);
    if (!SyncDirectory(FileStep::SyncDirectory)) FatalFileError(errno, place);
    journal.state = JournalState::Ended;
}

std::string UndoInterruptedGeneration() {
    int file =
        OpenFile(JournalFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, FileStep::OpenJournal);
    if (file < 0) {
        if (errno == ENOENT) return "";
        return CannotUndo("EMPLOYEE.JNL cannot be read");
    }
    struct stat journalStatus {};
    if (fstat(file, &journalStatus) != 0 || !S_ISREG(journalStatus.st_mode)) {
        close(file);
        return "EMPLOYEE.JNL is not a plain file, so it was not left by Kelvorin. "
               "Kelvorin has changed nothing; move it away to start.";
    }
    Undo undo;
    if (!ReadJournal(file, undo)) {
        close(file);
        if (!RemoveJournalNow()) return CannotUndo("EMPLOYEE.JNL cannot be removed");
        return "";
    }
    int employees = OpenFile(EmployeeFileName, O_RDWR | O_NOFOLLOW, 0, FileStep::Open);
    struct stat status {};
    if (employees < 0 || fstat(employees, &status) != 0) {
        close(file);
        return CannotUndo("EMPLOYEE.REC cannot be opened");
    }
    if (status.st_size != undo.records * static_cast<off_t>(sizeof(EmployeeRecord))) {
        close(file);
        close(employees);
        return "EMPLOYEE.JNL holds the marks of an interrupted generation over " +
               std::to_string(undo.records) + " employees, but EMPLOYEE.REC now holds " +
               std::to_string(status.st_size / static_cast<off_t>(RecordLength)) +
               ". Kelvorin has changed nothing. Put back the EMPLOYEE.REC of that "
               "generation, or move EMPLOYEE.JNL away to keep the file as it is.";
    }
    bool marksBack = PutMarksBack(file, undo, employees);
    int error = errno;
    close(file);
    close(employees);
    errno = error;
    if (!marksBack) return CannotUndo("the Drawn marks cannot be put back");
    if (!CutDrawRecordBack(undo.drawRecordLength))
        return CannotUndo("DRAWS.CSV cannot be cut back");
    if (!RemovePoolCopy(undo.poolCopyName))
        return CannotUndo("the pool copy " + undo.poolCopyName + " cannot be removed");
    if (!RemoveJournalNow()) return CannotUndo("EMPLOYEE.JNL cannot be removed");
    return "";
}
