// The journal that makes a generation's marks and its rows in the draw
// record reach the files all or none.
//
// A generation writes in this order: the journal, made durable; the rows of
// the draw record and the new Drawn fields, both made durable; then the
// journal is removed, and only then is anything shown. A journal found at
// start therefore belongs to a generation that showed nothing: its Drawn
// fields are put back as the journal has them and the draw record is cut
// back to its length before, so that the files hold the marks of before
// and a draw record without the generation. A journal that is not whole
// was never made durable, and nothing was written after it: it is removed.
//
// The journal, in the machine's byte order:
//   "KVJOURN1", the record count n (64 bits), the draw record's length
//   before the generation (64 bits, -1: there was none);
//   for every record whose Drawn field was neither 0 nor 1: its record
//   number (32 bits) and the field's two bytes;
//   n / 64 + 1 words of 64 bits, bit r % 64 of word r / 64 set when record
//   r's Drawn field was not 0;
//   the number of such unusual fields (64 bits), a check value of all that
//   came before (64-bit FNV-1a), "KVJEND01".
// That is about 1.2 MB for ten million employees, whatever was drawn.
#include "draw_record.h"
#include "employee_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char Opening[8] = {'K', 'V', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr char Closing[8] = {'K', 'V', 'J', 'E', 'N', 'D', '0', '1'};
constexpr size_t HeadBytes = 24;
constexpr size_t TailBytes = 24;
constexpr size_t UnusualBytes = 6;

// Unusual fields gathered before they are written.
constexpr size_t WriteBytes = 64 << 10;

struct Journal {
    int file = -1;
    off_t at = 0;
    uint64_t check = 0;
    uint64_t unusual = 0;
    std::string pending;
};
Journal journal;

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

void WriteToJournal(const void* bytes, size_t length, const char* place) {
    if (length == 0) return;
    FileStepCheck(FileStep::WriteJournal, place);
    WriteAllAt(journal.file, bytes, length, journal.at, place);
    journal.check = Checked(journal.check, bytes, length);
    journal.at += static_cast<off_t>(length);
}

void WritePending(const char* place) {
    WriteToJournal(journal.pending.data(), journal.pending.size(), place);
    journal.pending.clear();
}

// ---- Undoing at start: plain system calls, as no console is open yet ----

// Reads exactly length bytes; false on a failure or a short file.
bool ReadExactly(int file, void* bytes, size_t length, off_t offset) {
    size_t got = 0;
    if (!ReadUpTo(file, bytes, length, offset, got)) return false;
    if (got == length) return true;
    errno = EIO;
    return false;
}

bool RemoveJournalNow() {
    return (unlink(JournalFileName) == 0 || errno == ENOENT) && SyncCurrentDirectory();
}

// What the journal of an interrupted generation says.
struct Undo {
    int64_t records = 0;
    int64_t drawRecordLength = -1;
    uint64_t unusual = 0;
    std::vector<uint64_t> marked; // the bits of the records whose Drawn field was not 0
};

// Reads and checks the journal; false when it is not whole.
bool ReadJournal(int file, Undo& undo) {
    struct stat status {};
    if (fstat(file, &status) != 0 || status.st_size < static_cast<off_t>(HeadBytes + TailBytes))
        return false;
    char head[HeadBytes], tail[TailBytes];
    off_t tailAt = status.st_size - static_cast<off_t>(TailBytes);
    if (!ReadExactly(file, head, HeadBytes, 0) || !ReadExactly(file, tail, TailBytes, tailAt))
        return false;
    if (std::memcmp(head, Opening, 8) != 0 || std::memcmp(tail + 16, Closing, 8) != 0) return false;
    uint64_t check = 0;
    std::memcpy(&undo.records, head + 8, 8);
    std::memcpy(&undo.drawRecordLength, head + 16, 8);
    std::memcpy(&undo.unusual, tail, 8);
    std::memcpy(&check, tail + 8, 8);
    if (undo.records < 0 || undo.records > INT32_MAX ||
        undo.unusual > static_cast<uint64_t>(undo.records))
        return false;
    size_t words = static_cast<size_t>(undo.records) / 64 + 1;
    off_t bitsAt = static_cast<off_t>(HeadBytes + undo.unusual * UnusualBytes);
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
            off_t at = static_cast<off_t>(HeadBytes + unusualRead * UnusualBytes);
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
        if (!ReadExactly(employees, block.data(), bytes, offset)) return false;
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
        if (changed && !WriteFully(employees, block.data(), bytes, offset)) return false;
    }
    return fdatasync(employees) == 0;
}

// Cuts the draw record back to its length before the generation; false on
// a failure.
bool CutDrawRecordBack(int64_t length) {
    if (length < 0) {
        // The generation began the file: it goes again.
        return (unlink(DrawRecordFileName) == 0 || errno == ENOENT) && SyncCurrentDirectory();
    }
    int file = open(DrawRecordFileName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return errno == ENOENT;
    struct stat status {};
    bool cut = fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
               (status.st_size <= length || (ftruncate(file, length) == 0 && fsync(file) == 0));
    int error = errno;
    close(file);
    errno = error;
    return cut;
}

std::string CannotUndo(const char* what) {
    return std::string("A generation was interrupted, and Kelvorin cannot undo it: ") + what +
           " (" + std::strerror(errno) +
           "). EMPLOYEE.REC and DRAWS.CSV may hold part of it; EMPLOYEE.JNL, which "
           "holds what they were before, has been kept for the next start.";
}

} // namespace

void BeginJournal(int32_t n, int64_t drawRecordLength) {
    const char* place = "BeginJournal";
    if (journal.file >= 0) close(journal.file);
    journal = Journal{};
    FileStepCheck(FileStep::CreateJournal, place);
    journal.file = open(JournalFileName,
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (journal.file < 0) FatalFileError(errno, place);
    journal.check = CheckStart;
    journal.pending.append(Opening, sizeof Opening);
    AppendBytes(journal.pending, int64_t{n});
    AppendBytes(journal.pending, drawRecordLength);
}

void JournalUnusualMarks(int32_t first, std::span<const EmployeeRecord> block) {
    for (size_t i = 0; i < block.size(); ++i) {
        const uint8_t* drawn = block[i].Drawn;
        if (drawn[1] == 0 && drawn[0] <= 1) continue;
        AppendBytes(journal.pending, static_cast<uint32_t>(first + static_cast<int32_t>(i)));
        journal.pending.append(reinterpret_cast<const char*>(drawn), 2);
        ++journal.unusual;
    }
    if (journal.pending.size() >= WriteBytes) WritePending("JournalUnusualMarks");
}

void SealJournal(std::span<const uint64_t> markedBits) {
    const char* place = "SealJournal";
    WritePending(place);
    WriteToJournal(markedBits.data(), markedBits.size_bytes(), place);
    std::string tail;
    AppendBytes(tail, journal.unusual);
    AppendBytes(tail, journal.check);
    tail.append(Closing, sizeof Closing);
    FileStepCheck(FileStep::WriteJournal, place);
    WriteAllAt(journal.file, tail.data(), tail.size(), journal.at, place);
    FileStepCheck(FileStep::SyncJournal, place);
    if (fdatasync(journal.file) != 0) FatalFileError(errno, place);
    close(journal.file);
    journal.file = -1;
    SyncWorkingDirectory(place);
}

void EndJournal() {
    const char* place = "EndJournal";
    FileStepCheck(FileStep::RemoveJournal, place);
    if (unlink(JournalFileName) != 0) FatalFileError(errno, place);
    SyncWorkingDirectory(place);
}

std::string UndoInterruptedGeneration() {
    int file = open(JournalFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
    int employees = open(EmployeeFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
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
    if (!RemoveJournalNow()) return CannotUndo("EMPLOYEE.JNL cannot be removed");
    return "";
}
