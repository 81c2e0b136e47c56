// draw --make-up: the tests the excused of the latest generation of a kind
// did not take, drawn again from that generation's copy of the pool, with
// everyone that generation (and a make-up of it before) drew left out: the
// make-up is the rest of the same selection, drawn without replacement, so
// that each employee it draws is one more test and nobody is drawn twice
// from the one pool. It is recorded as a generation of its own with a seed
// of its own, naming the same pool copy (which tells it as a make-up), and
// verify draws it again from the copy, leaving out the same employees.
#include "roster.h"

#include "command_line.h"
#include "cp437.h"
#include "draw.h"
#include "draw_history.h"
#include "draw_record.h"
#include "durable.h"
#include "employee_file.h"
#include "generation_files.h"
#include "make_up.h"
#include "pool_copy.h"
#include "random_stream.h"
#include "selection.h"
#include "sha256.h"
#include "test_kind.h"
#include "test_record.h"
#include "testing_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string Unchanged = "; nothing was changed";

// The generation made up, and what DRAWS.CSV and TESTS.CSV say of it.
struct MadeUp {
    FoundGeneration generation;
    std::string pool, poolSha256, exemptionDate;
    int64_t employees = 0;
    std::set<std::string> drawnAts; // its own and its make-ups'
    int64_t latestAt = 0;           // the latest of them, in seconds
    RecordBits drawn;               // the records any of them drew
    int64_t drawnCount = 0;
    int64_t drawnByMakeUps = 0;
    int64_t excused = 0;
};

// The generation and its make-ups, from DRAWS.CSV: every generation of the
// kind that names its pool copy. "" or why they cannot be read.
std::string ReadMadeUp(TestKind kind, MadeUp& made) {
    if (std::string why = FindGeneration(kind, "", true, made.generation); !why.empty()) return why;
    const FoundGeneration& generation = made.generation;
    auto head = [&](std::string_view column) { return generation.head[ColumnOf(column)]; };
    made.pool = head("pool_copy");
    made.poolSha256 = head("pool_sha256");
    if (generation.file != DrawRecordFileName)
        return GenerationName(generation) + " is recorded in " + generation.file +
               ", a draw record set aside: a make-up is drawn for a generation of " +
               DrawRecordFileName;
    if (!IsPoolCopyName(made.pool))
        return GenerationName(generation) + " names no copy of its pool to draw a make-up from";
    if (!PcTextOfDrawRecord(head("exemption_date"), made.exemptionDate) ||
        !ReadWhole(head("employees"), made.employees) || made.employees > MostRecords)
        return GenerationName(generation) + ": its exemption date or its employees cannot be read";
    made.drawn = NoRecords(static_cast<int32_t>(made.employees));
    DrawHistory history;
    std::string problem;
    if (!OpenDrawHistory(history, DrawRecordFileName, problem)) return problem;
    if (history.layout != DrawLayout::Current)
        return std::string(DrawRecordFileName) +
               " is of an older layout: draw a generation before a make-up";
    static const size_t kindColumn = ColumnOf("kind"), poolColumn = ColumnOf("pool_copy"),
                        recordColumn = ColumnOf("record"), drawnAtColumn = ColumnOf("drawn_at");
    const std::string kindName(TestKindName(kind));
    RecordedGeneration recorded;
    while (NextRecordedGeneration(history, recorded, problem)) {
        const std::vector<std::string>& first = recorded.head;
        if (first.size() != DrawColumnCount() || first[kindColumn] != kindName ||
            first[poolColumn] != made.pool)
            continue;
        const bool makeUp = first[drawnAtColumn] != generation.drawnAt;
        made.drawnAts.insert(first[drawnAtColumn]);
        int64_t at = 0;
        if (DrawnAtSeconds(first[drawnAtColumn], at)) made.latestAt = std::max(made.latestAt, at);
        while (const CsvRecord* row = NextGenerationRow(history, problem)) {
            int64_t record = 0;
            if (row->fields.size() != DrawColumnCount() || row->fields[recordColumn].empty())
                continue; // drew nobody
            if (!ReadWhole(row->fields[recordColumn], record) || record < 1 ||
                record > made.employees)
                return std::string(DrawRecordFileName) + ": line " + std::to_string(row->line) +
                       " names no record of " + made.pool;
            if (!Has(made.drawn, static_cast<size_t>(record))) ++made.drawnCount;
            Add(made.drawn, static_cast<size_t>(record));
            if (makeUp) ++made.drawnByMakeUps;
        }
        if (!problem.empty()) return problem;
    }
    if (!problem.empty()) return problem;
    // Those excused in any of them, by the records of tests.
    for (const std::string& file : TestRecordFiles()) {
        TestHistory tests;
        if (!OpenTestHistory(tests, file, problem)) return problem;
        ReadTestRow read;
        while (NextTestRow(tests, read, problem))
            if (read.row.kind == kind && read.row.outcome == TestOutcome::Excused &&
                made.drawnAts.count(read.row.drawnAt) > 0)
                ++made.excused;
        if (!problem.empty()) return problem;
    }
    return "";
}

// The pool copy open for reading, with its copy of EMPLOYEE.IDS if it has one.
struct PoolRead {
    int file = -1, ids = -1;
    int32_t records = 0;
    PoolRead() = default;
    PoolRead(const PoolRead&) = delete;
    PoolRead& operator=(const PoolRead&) = delete;
    ~PoolRead() {
        if (file >= 0) close(file);
        if (ids >= 0) close(ids);
    }
};

// Reads length bytes of the pool copy from offset; false, errno set, when
// they cannot be read. A copy the generation made is only ever read here,
// as the draw record is, before anything changes.
bool ReadPoolBytes(int file, void* bytes, size_t length, off_t offset) {
    auto* to = static_cast<char*>(bytes);
    while (length > 0) {
        const ssize_t got = pread(file, to, length, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO; // cut short since it was looked at
            return false;
        }
        to += got;
        length -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// Opens the pool copy and checks it against the SHA-256 recorded, as the
// make-up is drawn from the pool as it was; "" or what is wrong with it.
std::string OpenCheckedPool(const MadeUp& made, PoolRead& pool) {
    const std::string& name = made.pool;
    auto unreadable = [&](const std::string& file) {
        return "its pool copy " + file + " cannot be read: " + std::strerror(errno);
    };
    pool.file = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (pool.file < 0)
        return errno == ENOENT ? "its pool copy " + name + " is missing" : unreadable(name);
    struct stat status {};
    if (fstat(pool.file, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != static_cast<off_t>(made.employees * static_cast<int64_t>(RecordLength)))
        return "its pool copy " + name + " has changed: it does not hold the " +
               std::to_string(made.employees) + " employees recorded";
    pool.records = static_cast<int32_t>(made.employees);
    const std::string idsName = PoolIdsNameOf(name);
    pool.ids = open(idsName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (pool.ids < 0 && errno != ENOENT) return unreadable(idsName);
    Sha256 sha256;
    std::vector<char> block(1 << 20);
    auto hash = [&](int file, off_t length) {
        for (off_t at = 0; at < length;) {
            const auto count = static_cast<size_t>(std::min<off_t>(length - at, 1 << 20));
            if (!ReadPoolBytes(file, block.data(), count, at)) return false;
            AddToSha256(sha256, block.data(), count);
            at += static_cast<off_t>(count);
        }
        return true;
    };
    if (!hash(pool.file, status.st_size)) return unreadable(name);
    if (pool.ids >= 0 && !hash(pool.ids, static_cast<off_t>(pool.records) * IdsRecordLength))
        return unreadable(idsName);
    if (Sha256Hex(sha256) != made.poolSha256)
        return "its pool copy " + name + " has changed: its SHA-256 is not the one recorded";
    return "";
}

// The make-up's time: now, but a second at least after the generation and
// its make-ups, as TESTS.CSV tells generations apart by their time.
std::string MakeUpTime(const MadeUp& made) {
    for (int waited = 0;; ++waited) {
        const std::string now = LocalTimeText();
        int64_t at = 0;
        if (!DrawnAtSeconds(now, at) || at > made.latestAt || waited == 20) return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A field of the PC's characters as the list shows it.
std::string Shown(std::string_view field) { return Utf8FromCp437(TrimmedField(field)); }

// The characters of a UTF-8 text: the bytes that begin one.
size_t Characters(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The text with blanks behind it to width characters.
std::string Padded(std::string text, size_t width) {
    const size_t characters = Characters(text);
    return characters < width ? text + std::string(width - characters, ' ') : text;
}

} // namespace

int DrawMakeUp(TestKind kind, const Seed* given) {
    const std::string kindName(TestKindName(kind));
    if (!RandomStreamAvailable() || !Sha256Available())
        return Failure(std::string("the make-up cannot be drawn: ") + Sha256Library +
                       " cannot be loaded" + Unchanged);
    MadeUp made;
    if (std::string why = ReadMadeUp(kind, made); !why.empty())
        return Failure(Escaped(why) + Unchanged);
    const std::string name = GenerationName(made.generation);
    const int64_t toDraw = made.excused - made.drawnByMakeUps;
    if (made.excused == 0)
        return Failure("nobody of " + name +
                       " was excused (TESTS.CSV): there is no test to make up" + Unchanged);
    if (toDraw <= 0)
        return Failure("the " + std::to_string(made.excused) + " excused of " + name +
                       " are made up already: its make-ups drew " +
                       std::to_string(made.drawnByMakeUps) + Unchanged);
    PoolRead pool;
    if (std::string why = OpenCheckedPool(made, pool); !why.empty())
        return Failure("no make-up can be drawn for " + name + ": " + Escaped(why) + Unchanged);
    EmployeeFile employees;
    if (!OpenExistingEmployeeFile(employees))
        return Failure("there is no EMPLOYEE.REC here" + Unchanged);
    Seed seed;
    if (given)
        seed = *given;
    else if (!SystemSeed(seed))
        return Failure(std::string("the system gives no randomness to draw from: ") +
                       std::strerror(errno) + Unchanged);

    // The pool as the generation drew from it: its exemption date, those
    // who have left by the make-up's day out, and everyone drawn from it.
    DrawFacts facts;
    facts.drawnAt = MakeUpTime(made);
    const int32_t n = pool.records;
    Eligibility eligibility = made.exemptionDate.empty() ? StartEligibilityOfEveryone(n)
                                                         : StartEligibility(n, made.exemptionDate);
    std::vector<EmployeeRecord> block(std::min<int32_t>(std::max(n, 1), 1 << 14));
    for (int32_t first = 1; !made.exemptionDate.empty() && first <= n;
         first += static_cast<int32_t>(block.size())) {
        const size_t count = std::min(block.size(), static_cast<size_t>(n - first + 1));
        if (!ReadPoolBytes(pool.file, block.data(), count * RecordLength,
                           static_cast<off_t>(first - 1) * RecordLength))
            return Failure("its pool copy " + Escaped(made.pool) +
                           " cannot be read: " + std::strerror(errno) + Unchanged);
        CountEligible(eligibility, first, std::span<const EmployeeRecord>(block).first(count));
    }
    RecordBits gone;
    int64_t goneCount = 0;
    if (!GoneOnIn(pool.ids, n, DayOfDrawnAt(facts.drawnAt), gone, goneCount))
        return Failure("its pool copy of the numbers cannot be read: " +
                       std::string(std::strerror(errno)) + Unchanged);
    LeaveOut(eligibility, gone, goneCount);
    LeaveOut(eligibility, made.drawn, made.drawnCount);
    if (toDraw > eligibility.count)
        return Failure("the make-up of " + name + " asks for " + std::to_string(toDraw) +
                       ", but only " + std::to_string(eligibility.count) +
                       " employees of its pool were not drawn from it" + Unchanged);
    std::vector<int32_t> numbers;
    if (!SelectRecords(seed, kindName, eligibility, toDraw, numbers))
        return Failure("the make-up cannot be drawn" + Unchanged);
    std::vector<MadeUpEmployee> drawn(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
        drawn[i].record = numbers[i];
        if (!ReadPoolBytes(pool.file, &drawn[i].employee, RecordLength,
                           static_cast<off_t>(numbers[i] - 1) * RecordLength) ||
            (pool.ids >= 0 && !ReadIdsRecordsOf(pool.ids, numbers[i], std::span(&drawn[i].ids, 1))))
            return Failure("its pool copy " + Escaped(made.pool) +
                           " cannot be read: " + std::strerror(errno) + Unchanged);
    }

    facts.exemptionDate = made.exemptionDate;
    facts.employees = n;
    facts.eligible = eligibility.count;
    facts.toDraw = toDraw;
    facts.poolSha256 = made.poolSha256;
    facts.poolCopy = made.pool;
    facts.kind = kind;
    facts.method = SelectionMethod;
    facts.seedHex = SeedHex(seed);
    facts.randomStateGiven = given != nullptr;
    facts.equalChance = eligibility.count == n - goneCount;
    RecordMakeUp(employees, facts, drawn);
    CloseEmployeeFile(employees);

    std::string title = kindName;
    title[0] = static_cast<char>(title[0] - 'a' + 'A');
    std::printf("%s make-up: drawn %s from %s,\nin place of the %lld excused of %s\n\n",
                title.c_str(), facts.drawnAt.c_str(), Escaped(made.pool).c_str(),
                static_cast<long long>(toDraw), Escaped(name).c_str());
    // The columns as draw's lists have them: a list with numbers as wide
    // as its widest number and name, one without its names in 50.
    const bool numbered = pool.ids >= 0;
    auto numberOf = [](const IdsRecord& ids) {
        return Shown(std::string_view(ids.Number, sizeof ids.Number));
    };
    auto nameOf = [](const EmployeeRecord& record) {
        return Shown(std::string_view(record.Name, sizeof record.Name));
    };
    size_t numberWidth = 6, nameWidth = numbered ? 4 : 50;
    for (const MadeUpEmployee& one : drawn) {
        numberWidth = std::max(numberWidth, Characters(numberOf(one.ids)));
        if (numbered) nameWidth = std::max(nameWidth, Characters(nameOf(one.employee)));
    }
    std::string heading = " Order " + (numbered ? Padded("Number", numberWidth) + " " : "") +
                          Padded("Name", nameWidth) + " Hired      Last test";
    std::printf("%s\n", heading.c_str());
    for (size_t i = 0; i < drawn.size(); ++i) {
        const EmployeeRecord& record = drawn[i].employee;
        std::string line = std::to_string(i + 1);
        line.insert(0, line.size() < 6 ? 6 - line.size() : 0, ' ');
        if (numbered) line += " " + Padded(numberOf(drawn[i].ids), numberWidth);
        line += " " + Padded(nameOf(record), nameWidth);
        line += " " + Padded(Shown(std::string_view(record.HireDate, sizeof record.HireDate)), 10);
        line += " " + Shown(std::string_view(record.LastTestDate, sizeof record.LastTestDate));
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", Escaped(line).c_str());
    }
    std::printf("\nPool:   %lld of the %d employees of the pool copy, those drawn from it "
                "before%s left out\n",
                static_cast<long long>(eligibility.count), n,
                goneCount > 0 ? " and those who have left" : "");
    std::printf("Drawn:  %zu\nMethod: %s, seed %s:\n        %s\n", drawn.size(),
                std::string(SelectionMethod).c_str(), given ? "given" : "from the system",
                facts.seedHex.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
