#include "pool_copy.h"

#include "durable.h"
#include "employee_file.h"
#include "fatal_report.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// File system blocks left over besides what a generation writes, for the
// blocks that map the files' own and the directory's entries.
constexpr uint64_t SpareBlocks = 16;
// Bytes written before their writeback is started.
constexpr size_t WritebackBytes = 8 << 20;

constexpr std::string_view NameStart = "POOL-";
constexpr std::string_view NameEnd = ".REC";
constexpr std::string_view IdsNameEnd = ".IDS";

// Records of EMPLOYEE.IDS copied and hashed at once.
constexpr size_t IdsBlockRecords = 1 << 15;

// Whether nothing has the name.
bool Free(const std::string& name) {
    struct stat status {};
    return lstat(name.c_str(), &status) != 0 && errno == ENOENT;
}

// POOL-YYYYMMDD-HHMMSS of the generation's local time.
std::string NameBase(std::string_view drawnAt) {
    std::string stamp;
    for (char c : drawnAt.substr(0, 19))
        if (c >= '0' && c <= '9') stamp += c;
    if (stamp.size() == 14) stamp.insert(8, "-");
    return std::string(NameStart) + stamp;
}

} // namespace

std::string FreePoolCopyName(const std::string& drawnAt) {
    // The base then .REC, or -2, -3... before .REC while the name is taken.
    const std::string base = NameBase(drawnAt);
    for (int copy = 1;; ++copy) {
        std::string name =
            base + (copy > 1 ? "-" + std::to_string(copy) : "") + std::string(NameEnd);
        // The copy of EMPLOYEE.IDS beside it takes the same name, .IDS for .REC.
        if (Free(name) && Free(PoolIdsNameOf(name))) return name;
    }
}

PoolCopy::~PoolCopy() {
    CloseFile(file);
    CloseFile(idsFile);
}

bool IsPoolCopyName(std::string_view name) {
    return name.starts_with(NameStart) && name.ends_with(NameEnd) &&
           name.find('/') == std::string_view::npos;
}

bool IsPoolIdsName(std::string_view name) {
    return name.starts_with(NameStart) && name.ends_with(IdsNameEnd) &&
           name.find('/') == std::string_view::npos;
}

std::string PoolIdsNameOf(std::string_view poolCopyName) {
    std::string name(poolCopyName);
    if (name.ends_with(NameEnd))
        name.replace(name.size() - NameEnd.size(), NameEnd.size(), IdsNameEnd);
    return name;
}

bool IsPoolCopyNameOf(std::string_view name, std::string_view drawnAt) {
    const std::string base = NameBase(drawnAt);
    if (!IsPoolCopyName(name) || !name.starts_with(base)) return false;
    std::string_view rest = name.substr(base.size(), name.size() - base.size() - NameEnd.size());
    return rest.empty() || (rest.size() > 1 && rest[0] == '-' &&
                            rest.find_first_not_of("0123456789", 1) == std::string_view::npos);
}

PoolCopyRefusal StartPoolCopy(PoolCopy& copy, const EmployeeFile& employees, int32_t n,
                              const std::string& name, uint64_t bytesBesides,
                              uint64_t& bytesNeeded) {
    const char* place = "StartPoolCopy";
    bytesNeeded = 0;
    if (!Sha256Available()) return PoolCopyRefusal::NoHash;
    // Found before anything is written: a copy that could not get its name
    // would end the generation once its marks are written.
    const UnnamedFiles& unnamed = ProbeUnnamedFiles();
    if (!unnamed.made && NoUnnamedFilesHere(unnamed.madeError))
        return PoolCopyRefusal::NoUnnamedFile;
    if (unnamed.made && !unnamed.named) return PoolCopyRefusal::CannotName;
    copy.file = CreateUnnamedFile(".", FileStep::CreatePoolCopy);
    if (copy.file < 0 && NoUnnamedFilesHere(errno)) return PoolCopyRefusal::NoUnnamedFile;
    if (copy.file < 0) FatalFileError(errno, place);
    // A reflink shares the file's blocks and takes nearly no room; a file
    // system without them needs room for a whole copy. The rest is what the
    // generation writes besides, each file's last block whole, and a few
    // blocks more.
    copy.cloned = n > 0 && CloneEmployeeFileInto(employees, copy.file);
    if (HasIds(employees)) {
        copy.idsFile = CreateUnnamedFile(".", FileStep::CreatePoolCopy);
        if (copy.idsFile < 0) FatalFileError(errno, place);
        copy.idsCloned = n > 0 && CloneFile(copy.idsFile, employees.ids, FileStep::ClonePoolCopy);
    }
    struct statvfs disk {};
    if (fstatvfs(copy.file, &disk) == 0) {
        const uint64_t block = std::max<uint64_t>(disk.f_frsize, 512);
        const uint64_t written =
            (copy.cloned ? 0 : static_cast<uint64_t>(n) * RecordLength) +
            (copy.idsFile >= 0 && !copy.idsCloned ? static_cast<uint64_t>(n) * IdsRecordLength
                                                  : 0) +
            bytesBesides;
        const uint64_t wanted = written + written / 64 + (4 + SpareBlocks) * block;
        if (uint64_t{disk.f_bavail} * disk.f_frsize < wanted) {
            bytesNeeded = wanted;
            CloseFile(copy.file);
            CloseFile(copy.idsFile);
            copy.file = copy.idsFile = -1;
            return PoolCopyRefusal::NoRoom;
        }
    }
    copy.name = name;
    copy.records = n;
    if (copy.idsFile >= 0) copy.idsName = PoolIdsNameOf(name);
    StartSha256OnAThread(copy.hash);
    return PoolCopyRefusal::None;
}

void AddToPoolCopy(PoolCopy& copy, int32_t first, std::span<const EmployeeRecord> block) {
    bool marked = std::any_of(block.begin(), block.end(), [](const EmployeeRecord& record) {
        return record.Drawn[0] != 0 || record.Drawn[1] != 0;
    });
    std::span<const EmployeeRecord> bytes = block;
    if (marked) {
        copy.block.assign(block.begin(), block.end());
        for (EmployeeRecord& record : copy.block)
            SetDrawnFlag(record, 0);
        bytes = copy.block;
    }
    AddToSha256OnAThread(copy.hash, bytes.data(), bytes.size_bytes());
    // A reflink already holds every block whose Drawn fields are all 0.
    if (copy.cloned && !marked) return;
    off_t at = static_cast<off_t>(first - 1) * static_cast<off_t>(RecordLength);
    if (!WriteAt(copy.file, bytes.data(), bytes.size_bytes(), at, FileStep::WritePoolCopy))
        FatalFileError(errno, "AddToPoolCopy");
    copy.bytesNotOnTheirWay += bytes.size_bytes();
    if (copy.bytesNotOnTheirWay >= WritebackBytes) {
        StartWriteback(copy.file, 0, 0);
        copy.bytesNotOnTheirWay = 0;
    }
}

void FinishPoolCopy(PoolCopy& copy, const EmployeeFile& employees) {
    std::vector<EmployeeRecord>().swap(copy.block);
    // On its way to the disk while the draws, the marks and the rows are
    // made; SyncPoolCopy then has little left to wait for.
    StartWriteback(copy.file, 0, 0);
    if (copy.idsFile < 0) return;
    // The numbers behind the employees, in the hash as in the copy.
    const int32_t n = copy.records;
    std::vector<IdsRecord> block(std::min<size_t>(IdsBlockRecords, std::max(n, 1)));
    for (int32_t first = 1; first <= n; first += static_cast<int32_t>(block.size())) {
        const size_t count = std::min(block.size(), static_cast<size_t>(n - first + 1));
        std::span<IdsRecord> records = std::span(block).first(count);
        ReadIdsRecords(employees, first, records);
        AddToSha256OnAThread(copy.hash, records.data(), records.size_bytes());
        if (copy.idsCloned) continue;
        if (!WriteAt(copy.idsFile, records.data(), records.size_bytes(),
                     static_cast<off_t>(first - 1) * static_cast<off_t>(IdsRecordLength),
                     FileStep::WritePoolCopy))
            FatalFileError(errno, "FinishPoolCopy");
    }
    StartWriteback(copy.idsFile, 0, 0);
}

std::string PoolCopySha256(PoolCopy& copy) { return Sha256OnAThreadHex(copy.hash); }

void SyncPoolCopy(PoolCopy& copy) {
    if (!SyncData(copy.file, FileStep::SyncPoolCopy)) FatalFileError(errno, "SyncPoolCopy");
    if (copy.idsFile >= 0 && !SyncData(copy.idsFile, FileStep::SyncPoolCopy))
        FatalFileError(errno, "SyncPoolCopy");
    CloseFile(copy.file);
    CloseFile(copy.idsFile);
    copy.file = copy.idsFile = -1;
}

void NamePoolCopy(PoolCopy& copy) {
    const char* place = "NamePoolCopy";
    if (!NameUnnamedFile(copy.file, copy.name.c_str(), FileStep::NamePoolCopy))
        FatalFileError(errno, place);
    if (copy.idsFile >= 0 &&
        !NameUnnamedFile(copy.idsFile, copy.idsName.c_str(), FileStep::NamePoolCopy))
        FatalFileError(errno, place);
    if (!SyncDirectory(FileStep::SyncDirectory)) FatalFileError(errno, place);
}
