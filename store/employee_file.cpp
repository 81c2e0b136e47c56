// The employee file: records by number, blocks, the looks at every record
// on several threads, and appends.
#include "employee_file.h"

#include "durable.h"
#include "fatal_report.h"
#include "helpers.h"
#include "replacement_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr off_t RecordSize = RecordLength; // as the file offsets count

// Bytes written before their writeback is started.
constexpr size_t WritebackBytes = 8 << 20;
// A scattered read fetches records at most this many bytes apart with one
// read, up to this many at once: a read costs about as much as copying 16 KB.
constexpr off_t ScatterGapBytes = 16 << 10;
constexpr size_t ScatterReadBytes = 1 << 20;
// The most threads that read the file at once: past about this many the
// memory's bandwidth, not the cores, sets the pace.
constexpr size_t MostReadingThreads = 16;

// Every failure of the employee file ends the program through these.
[[noreturn]] void Fail(int error, const char* place) { FatalFileError(error, place); }
[[noreturn]] void Fail(std::string_view errorText, const char* place) {
    FatalFileFault(errorText, place);
}

off_t FileLength(int file, const char* place) {
    struct stat status {};
    if (fstat(file, &status) != 0) Fail(errno, place);
    return status.st_size;
}

// Counts bytes written to the file, for the sync and the writeback.
void NoteWritten(EmployeeFile& employees, size_t bytes) {
    employees.unsyncedWrites = true;
    // Long runs of writes start on their way to the disk at once, so that
    // the sync at the end has little left to wait for. Nothing depends on
    // it: a failure to write shows again at the sync.
    employees.bytesNotOnTheirWay += bytes;
    if (employees.bytesNotOnTheirWay >= WritebackBytes) {
        StartWriteback(employees.file, 0, 0);
        employees.bytesNotOnTheirWay = 0;
    }
}

// Reads count records from record number first on, those beyond the end
// of the file as NUL bytes; false, errno set, when the read fails. It ends
// nothing, so that any thread may call it.
bool TryReadBlock(int file, int32_t first, EmployeeRecord* records, size_t count) {
    size_t bytes = count * sizeof(EmployeeRecord), got = 0;
    if (!ReadAt(file, records, bytes, (first - 1) * RecordSize, got, FileStep::Read)) return false;
    if (got < bytes) std::memset(reinterpret_cast<char*>(records) + got, 0, bytes - got);
    return true;
}

void ReadBlock(const EmployeeFile& employees, int32_t first, EmployeeRecord* records, size_t count,
               const char* place) {
    if (first < 1) Fail("Bad record number", place);
    if (!TryReadBlock(employees.file, first, records, count)) Fail(errno, place);
}

void WriteBlock(EmployeeFile& employees, int32_t first, const EmployeeRecord* records, size_t count,
                const char* place) {
    if (first < 1) Fail("Bad record number", place);
    size_t bytes = count * sizeof(EmployeeRecord);
    if (!WriteAt(employees.file, records, bytes, (first - 1) * RecordSize, FileStep::Write))
        Fail(errno, place);
    NoteWritten(employees, bytes);
}

// Sorts (record number << 32 | place) pairs by record number: a radix sort
// on the record number, as a batch holds hundreds of thousands of them.
void SortByRecordNumber(std::vector<uint64_t>& pairs) {
    constexpr int DigitBits = 11;
    constexpr size_t Digits = size_t{1} << DigitBits;
    uint64_t largest = 0;
    for (uint64_t pair : pairs)
        largest = std::max(largest, pair >> 32);
    std::vector<uint64_t> sorted(pairs.size());
    for (int shift = 32; shift < 64 && (largest >> (shift - 32)) != 0; shift += DigitBits) {
        std::vector<size_t> starts(Digits);
        for (uint64_t pair : pairs)
            ++starts[(pair >> shift) & (Digits - 1)];
        size_t sum = 0;
        for (size_t& start : starts)
            sum += std::exchange(start, sum);
        for (uint64_t pair : pairs)
            sorted[starts[(pair >> shift) & (Digits - 1)]++] = pair;
        pairs.swap(sorted);
    }
}

} // namespace

EmployeeFile::EmployeeFile(EmployeeFile&& other) noexcept
    : file(std::exchange(other.file, -1)), ids(std::exchange(other.ids, -1)),
      unsyncedWrites(std::exchange(other.unsyncedWrites, false)),
      unsyncedIds(std::exchange(other.unsyncedIds, false)),
      bytesNotOnTheirWay(std::exchange(other.bytesNotOnTheirWay, 0)) {}

EmployeeFile& EmployeeFile::operator=(EmployeeFile&& other) noexcept {
    if (this != &other) {
        CloseFile(file);
        CloseFile(ids);
        file = std::exchange(other.file, -1);
        ids = std::exchange(other.ids, -1);
        unsyncedWrites = std::exchange(other.unsyncedWrites, false);
        unsyncedIds = std::exchange(other.unsyncedIds, false);
        bytesNotOnTheirWay = std::exchange(other.bytesNotOnTheirWay, 0);
    }
    return *this;
}

EmployeeFile::~EmployeeFile() {
    CloseFile(file);
    CloseFile(ids);
}

namespace {

// Opens EMPLOYEE.IDS beside the employee file, if there is one, as the
// employee file is opened (flags O_RDONLY or O_RDWR); false when there is
// none.
bool OpenIds(EmployeeFile& employees, int flags, FileStep step, const char* place) {
    CloseFile(employees.ids);
    employees.ids = OpenOwnFile(IdsFileName, flags, 0, step);
    employees.unsyncedIds = false;
    if (employees.ids >= 0) return true;
    if (errno != ENOENT) Fail(errno, place);
    return false;
}

// Opens the file for reading and writing, creating it when missing; step
// is the step of the file operation that opens it.
void OpenForWork(EmployeeFile& employees, FileStep step, const char* place) {
    // Never through a link, and only the user's own: the employees stay in
    // the file named here. The file says who is sent for drug testing:
    // made readable by its owner only.
    employees = EmployeeFile{};
    bool created = false;
    employees.file = OpenOwnFile(EmployeeFileName, O_RDWR | O_CREAT, 0600, step, &created);
    if (employees.file < 0) Fail(errno, place);
    if (created && !SyncDirectory(FileStep::SyncDirectory)) Fail(errno, place);
    (void)OpenIds(employees, O_RDWR, step, place);
}

} // namespace

void OpenEmployeeFile(EmployeeFile& employees) {
    OpenForWork(employees, FileStep::Open, "OpenEmployeeFile");
}

bool OpenEmployeeFileToRead(EmployeeFile& employees) {
    const char* place = "OpenEmployeeFileToRead";
    employees = EmployeeFile{};
    employees.file = OpenOwnFile(EmployeeFileName, O_RDONLY, 0, FileStep::Open);
    if (employees.file < 0 && errno == ENOENT) return false;
    if (employees.file < 0) Fail(errno, place);
    (void)OpenIds(employees, O_RDONLY, FileStep::Open, place);
    return true;
}

bool OpenExistingEmployeeFile(EmployeeFile& employees) {
    const char* place = "OpenExistingEmployeeFile";
    employees = EmployeeFile{};
    employees.file = OpenOwnFile(EmployeeFileName, O_RDWR, 0, FileStep::Open);
    if (employees.file < 0 && errno == ENOENT) return false;
    if (employees.file < 0) Fail(errno, place);
    (void)OpenIds(employees, O_RDWR, FileStep::Open, place);
    return true;
}

void CloseEmployeeFile(EmployeeFile& employees) {
    if (employees.file < 0) return;
    SyncEmployeeFile(employees);
    employees = EmployeeFile{};
}

bool ReadIdsRecordsOf(int file, int32_t first, std::span<IdsRecord> records) {
    if (first < 1) {
        errno = EINVAL;
        return false;
    }
    size_t got = 0;
    if (file >= 0 && !ReadAt(file, records.data(), records.size_bytes(),
                             static_cast<off_t>(first - 1) * static_cast<off_t>(IdsRecordLength),
                             got, FileStep::Read))
        return false;
    // Whole records only: a part of one beyond the end is none.
    for (size_t i = got / IdsRecordLength; i < records.size(); ++i)
        records[i] = NoNumberActive();
    return true;
}

void ReadIdsRecords(const EmployeeFile& employees, int32_t first, std::span<IdsRecord> records) {
    const char* place = "ReadIdsRecords";
    if (first < 1) Fail("Bad record number", place);
    if (!ReadIdsRecordsOf(employees.ids, first, records)) Fail(errno, place);
}

void CreateIdsFile(EmployeeFile& employees, const char* place) {
    if (employees.ids >= 0) FatalFileFault("Illegal function call", place);
    employees.ids = OpenOwnFile(IdsFileName, O_RDWR | O_CREAT | O_EXCL, 0600, FileStep::CreateIds);
    if (employees.ids < 0) Fail(errno, place);
    // Whoever may read the employees may read their numbers, and no more.
    if (!TakeOwnerAndMode(employees.ids, employees.file)) Fail(errno, place);
    employees.unsyncedIds = true;
}

void AppendIdsBlock(EmployeeFile& employees, std::span<const IdsRecord> records,
                    const char* place) {
    if (employees.ids < 0) FatalFileFault("Illegal function call", place);
    if (records.empty()) return;
    off_t length = FileLength(employees.ids, place);
    if (!AppendAt(employees.ids, records.data(), records.size_bytes(), length, FileStep::WriteIds))
        Fail(errno, place);
    employees.unsyncedIds = true;
}

void ReopenIdsFile(EmployeeFile& employees, const char* place) {
    (void)OpenIds(employees, O_RDWR, FileStep::Reopen, place);
}

EmployeeFileIdentity IdentityOfEmployeeFile(const EmployeeFile& employees) {
    struct stat status {};
    if (fstat(employees.file, &status) != 0) Fail(errno, "IdentityOfEmployeeFile");
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
            static_cast<int64_t>(status.st_size)};
}

double RecordCount(const EmployeeFile& employees) {
    return static_cast<double>(FileLength(employees.file, "RecordCount")) /
           static_cast<double>(RecordLength);
}

int32_t RecordNumber(double counter) { return Nearest(counter); }

void ReadRecord(const EmployeeFile& employees, int32_t recordNumber, EmployeeRecord& record) {
    EmployeeRecord read{};
    ReadBlock(employees, recordNumber, &read, 1, "ReadRecord");
    record = read;
}

void WriteRecord(EmployeeFile& employees, int32_t recordNumber, const EmployeeRecord& record) {
    WriteBlock(employees, recordNumber, &record, 1, "WriteRecord");
}

void ReadRecords(const EmployeeFile& employees, int32_t first, std::span<EmployeeRecord> records) {
    ReadBlock(employees, first, records.data(), records.size(), "ReadRecords");
}

void WriteRecords(EmployeeFile& employees, int32_t first, std::span<const EmployeeRecord> records) {
    WriteBlock(employees, first, records.data(), records.size(), "WriteRecords");
}

void ReadEachBlock(
    const EmployeeFile& employees, int32_t n, size_t blockRecords,
    const std::function<bool(int32_t first, std::span<EmployeeRecord> records)>& each,
    const char* place) {
    if (n < 1) return;
    std::vector<EmployeeRecord> block(std::min(blockRecords, static_cast<size_t>(n)));
    for (int32_t first = 1; first <= n; first += static_cast<int32_t>(block.size())) {
        size_t count = std::min(block.size(), static_cast<size_t>(n - first + 1));
        ReadBlock(employees, first, block.data(), count, place);
        if (!each(first, std::span(block).first(count))) return;
    }
}

namespace {

// Takes the next block not yet taken until none is left or a read failed.
void ReadBlocksOfLook(BlockLook& looking) {
    // Left unset: each read fills what is looked at.
    auto storage = std::make_unique_for_overwrite<EmployeeRecord[]>(looking.blockRecords);
    const std::span<EmployeeRecord> block(storage.get(), looking.blockRecords);
    const size_t records = static_cast<size_t>(looking.n);
    for (size_t taken = looking.nextBlock.fetch_add(1, std::memory_order_relaxed);
         taken < looking.blocks && looking.failure.load(std::memory_order_relaxed) == 0;
         taken = looking.nextBlock.fetch_add(1, std::memory_order_relaxed)) {
        const int32_t first = static_cast<int32_t>(taken * looking.blockRecords) + 1;
        const size_t count = std::min(looking.blockRecords, records - taken * looking.blockRecords);
        if (!TryReadBlock(looking.file, first, block.data(), count)) {
            int none = 0;
            looking.failure.compare_exchange_strong(none, errno != 0 ? errno : EIO);
            return;
        }
        looking.look(first, block.first(count));
    }
}

void JoinLook(BlockLook& looking) {
    for (std::thread& thread : looking.threads)
        thread.join();
    looking.threads.clear();
    looking.atExit.reset();
}

// Its threads end after the block each is on.
void StopLook(BlockLook& looking) {
    if (looking.threads.empty()) return;
    int none = 0;
    looking.failure.compare_exchange_strong(none, ECANCELED);
    JoinLook(looking);
}

// Starts threads for blocks of the look, at most threads of them.
void StartLookThreads(BlockLook& looking, size_t threads) {
    // At exit, with the look under way (a fatal error on the caller's
    // thread), its threads stop before anything they use is gone.
    looking.atExit = std::make_unique<EndedAtExit>([&looking] { StopLook(looking); });
    looking.threads.reserve(threads);
    try {
        while (looking.threads.size() < threads)
            looking.threads.emplace_back(ReadBlocksOfLook, std::ref(looking));
    } catch (const std::system_error&) {
        // Fewer threads than cores read all the same.
    }
}

// How many threads a file of n records is worth: none below two.
size_t ThreadsWorthIt(int32_t n) {
    return std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), MostReadingThreads,
                             static_cast<size_t>(n) / static_cast<size_t>(LeastRecordsAThread)});
}

std::unique_ptr<BlockLook>
NewLook(const EmployeeFile& employees, int32_t n, size_t blockRecords,
        std::function<void(int32_t, std::span<const EmployeeRecord>)> look) {
    auto looking = std::make_unique<BlockLook>();
    looking->file = employees.file;
    looking->n = std::max(n, 0);
    looking->blockRecords = std::max<size_t>(blockRecords, 1);
    looking->blocks =
        (static_cast<size_t>(looking->n) + looking->blockRecords - 1) / looking->blockRecords;
    looking->look = std::move(look);
    return looking;
}

} // namespace

BlockLook::~BlockLook() { StopLook(*this); }

void LookAtEachBlockAtOnce(
    const EmployeeFile& employees, int32_t n, size_t blockRecords,
    const std::function<void(int32_t first, std::span<const EmployeeRecord> records)>& look,
    const char* place) {
    if (n < 1 || blockRecords == 0) return;
    // The caller's thread reads beside the others, or alone in a small file.
    std::unique_ptr<BlockLook> looking = NewLook(employees, n, blockRecords, look);
    if (const size_t threads = ThreadsWorthIt(n); threads >= 2)
        StartLookThreads(*looking, threads - 1);
    FinishLookingAtEachBlock(looking, place);
}

std::unique_ptr<BlockLook> StartLookingAtEachBlock(
    const EmployeeFile& employees, int32_t n, size_t blockRecords,
    std::function<void(int32_t first, std::span<const EmployeeRecord> records)> look) {
    std::unique_ptr<BlockLook> looking = NewLook(employees, n, blockRecords, std::move(look));
    if (const size_t threads = ThreadsWorthIt(n); threads >= 2) StartLookThreads(*looking, threads);
    return looking;
}

void FinishLookingAtEachBlock(std::unique_ptr<BlockLook>& looking, const char* place) {
    if (!looking) return;
    // Blocks not yet taken are read here too: all of them when no thread started.
    ReadBlocksOfLook(*looking);
    JoinLook(*looking);
    const int error = looking->failure.load();
    looking.reset();
    if (error != 0) Fail(error, place);
}

void ReadScatteredRecords(const EmployeeFile& employees, std::span<const int32_t> numbers,
                          std::span<EmployeeRecord> records) {
    const char* place = "ReadScatteredRecords";
    for (int32_t number : numbers)
        if (number < 1) Fail("Bad record number", place);
    if (!ReadScatteredRecordsOf(employees.file, numbers, records)) Fail(errno, place);
}

namespace {

// Reads the records of size bytes with the given numbers from the file, in
// file order, nearby ones with one read; those beyond its end are beyond
// (a record's first `there` bytes read, the rest for beyond to fill).
template <typename Record, typename Beyond>
bool ReadScatteredOf(int file, std::span<const int32_t> numbers, std::span<Record> records,
                     Beyond beyond) {
    constexpr off_t Size = sizeof(Record);
    std::vector<uint64_t> pairs = InFileOrder(numbers);
    auto offset = [](uint64_t pair) { return static_cast<off_t>((pair >> 32) - 1) * Size; };
    size_t bufferBytes = std::min(ScatterReadBytes, numbers.size() * 8 * sizeof(Record));
    std::vector<char> buffer(bufferBytes);
    for (size_t i = 0; i < pairs.size();) {
        // The records from i on that lie close enough together to come with
        // one read.
        off_t begin = offset(pairs[i]);
        off_t end = begin + Size;
        size_t j = i + 1;
        for (; j < pairs.size(); ++j) {
            off_t next = offset(pairs[j]);
            if (next - end > ScatterGapBytes ||
                next + Size - begin > static_cast<off_t>(bufferBytes))
                break;
            end = std::max(end, next + Size);
        }
        size_t got = 0;
        if (!ReadAt(file, buffer.data(), static_cast<size_t>(end - begin), begin, got,
                    FileStep::Read))
            return false;
        for (; i < j; ++i) {
            size_t at = static_cast<size_t>(offset(pairs[i]) - begin);
            size_t there = got > at ? std::min(got - at, sizeof(Record)) : 0;
            Record& to = records[pairs[i] & 0xFFFFFFFFu];
            std::memcpy(&to, buffer.data() + at, there);
            beyond(to, there);
        }
    }
    return true;
}

} // namespace

bool ReadScatteredRecordsOf(int file, std::span<const int32_t> numbers,
                            std::span<EmployeeRecord> records) {
    // Beyond the end of the file a record reads as NUL bytes.
    return ReadScatteredOf(file, numbers, records, [](EmployeeRecord& record, size_t there) {
        std::memset(reinterpret_cast<char*>(&record) + there, 0, sizeof record - there);
    });
}

void ReadScatteredIdsRecords(const EmployeeFile& employees, std::span<const int32_t> numbers,
                             std::span<IdsRecord> records) {
    const char* place = "ReadScatteredRecords";
    for (int32_t number : numbers)
        if (number < 1) Fail("Bad record number", place);
    auto none = [](IdsRecord& record, size_t there) {
        if (there < sizeof record) record = NoNumberActive();
    };
    if (employees.ids < 0) {
        for (IdsRecord& record : records)
            none(record, 0);
        return;
    }
    if (!ReadScatteredOf(employees.ids, numbers, records, none)) Fail(errno, place);
}

std::vector<uint64_t> InFileOrder(std::span<const int32_t> numbers) {
    std::vector<uint64_t> pairs(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i)
        pairs[i] = uint64_t{static_cast<uint32_t>(numbers[i])} << 32 | i;
    SortByRecordNumber(pairs);
    return pairs;
}

namespace {

// Writes the records behind the last one; fatal ("Bad record number" in
// limitPlace, nothing written) when the file would hold more than
// MostRecords, as a start would refuse it. Whole records or none: a disk
// that fills up in the middle of them does not leave the file ending in
// part of one.
void AppendWhole(EmployeeFile& employees, const EmployeeRecord* records, size_t count,
                 const char* limitPlace, const char* place) {
    off_t length = FileLength(employees.file, place);
    if (length / RecordSize + static_cast<off_t>(count) > MostRecords)
        Fail("Bad record number", limitPlace);
    size_t bytes = count * sizeof(EmployeeRecord);
    if (!AppendAt(employees.file, records, bytes, length, FileStep::Write)) Fail(errno, place);
    NoteWritten(employees, bytes);
}

} // namespace

void AppendRecord(EmployeeFile& employees, const EmployeeRecord& record) {
    AppendWhole(employees, &record, 1, "AppendRecord", "WriteRecord");
}

void SaveNewRecord(EmployeeFile& employees, const EmployeeRecord& record) {
    AppendRecord(employees, record);
    SyncEmployeeFile(employees);
}

void SaveRecord(EmployeeFile& employees, int32_t recordNumber, const EmployeeRecord& record) {
    WriteRecord(employees, recordNumber, record);
    SyncEmployeeFile(employees);
}

void AppendBlock(EmployeeFile& employees, std::span<const EmployeeRecord> records,
                 const char* place) {
    AppendWhole(employees, records.data(), records.size(), place, place);
}

void CutEmployeeFile(EmployeeFile& employees, int32_t records, const char* place) {
    if (!CutFile(employees.file, static_cast<off_t>(records) * RecordSize, FileStep::CutBack))
        Fail(errno, place);
    if (!SyncData(employees.file, FileStep::Sync)) Fail(errno, place);
    employees.unsyncedWrites = false;
}

void SyncEmployeeFile(EmployeeFile& employees) {
    if (employees.ids >= 0 && employees.unsyncedIds) {
        if (!SyncFile(employees.ids, FileStep::SyncIds)) Fail(errno, "SyncEmployeeFile");
        employees.unsyncedIds = false;
    }
    if (employees.file < 0 || !employees.unsyncedWrites) return;
    if (!SyncData(employees.file, FileStep::Sync)) Fail(errno, "SyncEmployeeFile");
    employees.unsyncedWrites = false;
}

bool CloneEmployeeFileInto(const EmployeeFile& employees, int file) {
    return CloneFile(file, employees.file, FileStep::ClonePoolCopy);
}

namespace {

constexpr off_t IdsSize = IdsRecordLength; // as the file offsets count

} // namespace

void StartNewRecords(const EmployeeFile& employees, NewRecords& records, bool withIds,
                     const char* place) {
    records.withIds = withIds;
    records.records = 0;
    if (!CreateReplacement(records.file, TemporaryFileName, employees.file)) Fail(errno, place);
    // A first EMPLOYEE.IDS takes after EMPLOYEE.REC.
    const int idsLike = employees.ids >= 0 ? employees.ids : employees.file;
    if (withIds && !CreateReplacement(records.ids, IdsTemporaryFileName, idsLike))
        Fail(errno, place);
}

void AddNewRecords(NewRecords& records, std::span<const EmployeeRecord> block,
                   std::span<const IdsRecord> ids, const char* place) {
    if (block.empty()) return;
    if (records.withIds != !ids.empty() || (records.withIds && ids.size() != block.size()))
        FatalFileFault("Illegal function call", place);
    // Every rewrite writes its records through here, so that none can make
    // a file of more records than a start takes.
    if (records.records + static_cast<int64_t>(block.size()) > MostRecords)
        Fail("Bad record number", place);
    if (!WriteReplacement(records.file, block.data(), block.size_bytes(),
                          static_cast<off_t>(records.records) * RecordSize))
        Fail(errno, place);
    if (records.withIds && !WriteReplacement(records.ids, ids.data(), ids.size_bytes(),
                                             static_cast<off_t>(records.records) * IdsSize))
        Fail(errno, place);
    records.records += static_cast<int64_t>(block.size());
}

namespace {

const char* const FinishPlace = "ReplaceRecords";

// The offset of a run of the new files' records, only while the finish runs.
off_t NewAt(const NewRecords& records, int32_t first, off_t size, bool ids) {
    if (!records.finishing || first < 1 || (ids && !records.withIds))
        Fail("Illegal function call", FinishPlace);
    return static_cast<off_t>(first - 1) * size;
}

} // namespace

void ReadNewRecords(NewRecords& records, int32_t first, std::span<EmployeeRecord> into) {
    if (!ReadReplacement(records.file, into.data(), into.size_bytes(),
                         NewAt(records, first, RecordSize, false)))
        Fail(errno, FinishPlace);
}

void WriteNewRecords(NewRecords& records, int32_t first, std::span<const EmployeeRecord> from) {
    if (!WriteReplacement(records.file, from.data(), from.size_bytes(),
                          NewAt(records, first, RecordSize, false)))
        Fail(errno, FinishPlace);
}

void ReadNewIds(NewRecords& records, int32_t first, std::span<IdsRecord> into) {
    if (!ReadReplacement(records.ids, into.data(), into.size_bytes(),
                         NewAt(records, first, IdsSize, true)))
        Fail(errno, FinishPlace);
}

void WriteNewIds(NewRecords& records, int32_t first, std::span<const IdsRecord> from) {
    if (!WriteReplacement(records.ids, from.data(), from.size_bytes(),
                          NewAt(records, first, IdsSize, true)))
        Fail(errno, FinishPlace);
}

void PutNewRecordsInPlace(EmployeeFile& employees, NewRecords& records, const char* place) {
    if (records.withIds) FatalFileFault("Illegal function call", place);
    if (employees.unsyncedWrites && !SyncData(employees.file, FileStep::Sync)) Fail(errno, place);
    employees.unsyncedWrites = false;
    if (!CommitReplacement(records.file, EmployeeFileName)) Fail(errno, place);
    OpenForWork(employees, FileStep::Reopen, place);
}

void ReopenEmployeeFile(EmployeeFile& employees, const char* place) {
    OpenForWork(employees, FileStep::Reopen, place);
}
