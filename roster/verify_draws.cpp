// verify: every generation DRAWS.CSV records, drawn again from its copy of
// the pool with its answers and start state as recorded, and compared with
// its rows as they are read. One line a generation; the copies of the pool
// are checked against their SHA-256 first.
//
// A generation is checked in bounded memory whatever the size of the draw
// record: its rows come one at a time, and the replay draws a batch at a
// time, the records of a batch's employees read from the pool copy (set
// aside in one pass over it first, when it takes many batches).
#include "roster.h"

#include "command_line.h"
#include "cp437.h"
#include "draw.h"
#include "draw_chain.h"
#include "draw_check.h"
#include "draw_history.h"
#include "draw_record.h"
#include "draw_sequence.h"
#include "drawn_records.h"
#include "durable.h"
#include "pool_copy.h"
#include "progress.h"
#include "selection.h"
#include "sha256.h"
#include "test_chain.h"
#include "test_kind.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Records of the pool copy read at once, for its hash and its eligible
// employees: about 1 MB.
constexpr size_t PoolBlockRecords = 14563;

// A pool copy open for reading, with the copy of EMPLOYEE.IDS beside it
// where the generation's folder kept one.
struct PoolFile {
    std::string name;
    int file = -1;
    struct stat status {};
    int32_t records = 0;
    std::string idsName;
    int idsFile = -1;
    PoolFile() = default;
    PoolFile(const PoolFile&) = delete;
    PoolFile& operator=(const PoolFile&) = delete;
    ~PoolFile() {
        if (file >= 0) close(file);
        if (idsFile >= 0) close(idsFile);
    }
};

// Opens the pool copy; "" when it worked, else what is wrong with it.
std::string OpenPool(const std::string& name, PoolFile& pool) {
    if (!IsPoolCopyName(name)) return "it names no pool copy (\"" + name + "\")";
    pool.name = name;
    pool.file = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (pool.file < 0)
        return errno == ENOENT
                   ? "its pool copy " + name + " is missing"
                   : "its pool copy " + name + " cannot be read: " + std::strerror(errno);
    struct stat& status = pool.status;
    if (fstat(pool.file, &status) != 0 || !S_ISREG(status.st_mode))
        return "its pool copy " + name + " is not a plain file";
    const auto length = static_cast<size_t>(status.st_size);
    if (length % RecordLength != 0)
        return "its pool copy " + name + " has changed: it holds part of a record";
    pool.records = static_cast<int32_t>(length / RecordLength);
    // The numbers are in the pool's hash: one there is checked with it.
    pool.idsName = PoolIdsNameOf(name);
    pool.idsFile = open(pool.idsName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (pool.idsFile < 0)
        return errno == ENOENT
                   ? ""
                   : "its pool copy " + pool.idsName + " cannot be read: " + std::strerror(errno);
    if (fstat(pool.idsFile, &status) != 0 || !S_ISREG(status.st_mode))
        return "its pool copy " + pool.idsName + " is not a plain file";
    if (status.st_size != static_cast<off_t>(pool.records) * static_cast<off_t>(IdsRecordLength))
        return "its pool copy " + pool.idsName + " has changed: it does not hold " +
               std::to_string(pool.records) + " employees' numbers";
    return "";
}

// Reads the pool copy from its start a block at a time, handing each block
// to each(first record number, records); "" or why it cannot be read.
template <class Each> std::string ReadPoolBlocks(const PoolFile& pool, Each each) {
    std::vector<EmployeeRecord> block(
        std::min(PoolBlockRecords, static_cast<size_t>(std::max(pool.records, 1))));
    for (int32_t first = 1; first <= pool.records; first += static_cast<int32_t>(block.size())) {
        const size_t count = std::min(block.size(), static_cast<size_t>(pool.records - first + 1));
        if (!ReadExactlyAt(pool.file, block.data(), count * sizeof(EmployeeRecord),
                           static_cast<off_t>(first - 1) * RecordLength, FileStep::Read))
            return "its pool copy " + pool.name + " cannot be read: " + std::strerror(errno);
        each(first, std::span<const EmployeeRecord>(block).first(count));
    }
    return "";
}

// The SHA-256 of a pool copy, made on a thread of its own from its own
// reads of the file while the rows are compared with the replay: the hash
// takes as long as all the rest, and its answer is wanted only at the end.
struct PoolHash {
    std::thread thread; // not joinable once done, or when none could be started
    std::string hex;
    std::string problem; // why the copy could not be read, or ""
    PoolHash() = default;
    PoolHash(const PoolHash&) = delete;
    PoolHash& operator=(const PoolHash&) = delete;
    ~PoolHash() {
        if (thread.joinable()) thread.join();
    }
};

// The SHA-256 of the pool copy checked last, for the next generation that
// names the same copy (the lists of each kind of one selection): the copy
// is hashed once while it is the same file, unchanged since.
struct KnownPoolHash {
    std::string name;
    struct stat status {};
    std::string hex;
};

bool SameFileUnchanged(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void StartPoolHash(PoolHash& hash, const PoolFile& pool, const KnownPoolHash& known) {
    if (!known.hex.empty() && known.name == pool.name &&
        SameFileUnchanged(known.status, pool.status)) {
        hash.hex = known.hex;
        return;
    }
    auto make = [&hash, &pool] {
        Sha256 sha256;
        hash.problem = ReadPoolBlocks(pool, [&](int32_t, std::span<const EmployeeRecord> block) {
            AddToSha256(sha256, block.data(), block.size_bytes());
        });
        // The numbers behind the employees, as the generation hashed them.
        std::vector<char> ids(1 << 20);
        const off_t idsLength = static_cast<off_t>(pool.records) * IdsRecordLength;
        for (off_t at = 0; pool.idsFile >= 0 && hash.problem.empty() && at < idsLength;) {
            const size_t count = static_cast<size_t>(std::min<off_t>(idsLength - at, 1 << 20));
            if (!ReadExactlyAt(pool.idsFile, ids.data(), count, at, FileStep::Read))
                hash.problem =
                    "its pool copy " + pool.idsName + " cannot be read: " + std::strerror(errno);
            else
                AddToSha256(sha256, ids.data(), count);
            at += static_cast<off_t>(count);
        }
        hash.hex = Sha256Hex(sha256);
    };
    try {
        hash.thread = std::thread(make);
    } catch (const std::system_error&) {
        make(); // on this thread, before the rest
    }
}

// The digest, once made; "" with problem set when the copy could not be read.
const std::string& PoolHashHex(PoolHash& hash) {
    if (hash.thread.joinable()) hash.thread.join();
    if (!hash.problem.empty()) hash.hex.clear();
    return hash.hex;
}

// The draws of a generation made again a batch at a time, each batch with
// its employees' records from the pool copy.
struct Replay {
    DrawSequence sequence;
    DrawnRecords drawn;
    std::vector<int32_t> numbers;        // of the batch, with the one place more NextDraws wants
    std::vector<EmployeeRecord> records; // of the batch
    size_t count = 0;                    // drawn in the batch
    size_t next = 0;                     // the place in the batch of the next employee
    size_t batch = 0;                    // the next batch, counted from 0
};

// Why a list of the method cannot be drawn again here.
std::string CannotDrawAgain(const DrawStart& start) {
    return start.method == SelectionMethod ? std::string("its selection cannot be drawn again: ") +
                                                 Sha256Library + " cannot be loaded"
                                           : "its draws cannot be made again";
}

// Starts the replay of the list from the eligible employees of the pool;
// "" or why the pool copy cannot be read or the list drawn. With more than
// one batch the draws are made once first, so that one pass over the copy
// sets every batch's records aside, instead of a pass a batch.
std::string StartReplay(Replay& replay, const PoolFile& pool, const Eligibility& eligibility,
                        const DrawStart& start, size_t mostBatchRecords) {
    const size_t batchRecords = static_cast<size_t>(
        std::clamp<int64_t>(start.toDraw, 1, static_cast<int64_t>(mostBatchRecords)));
    replay.numbers.resize(batchRecords + 1);
    replay.records.resize(batchRecords);
    StartSettingAside(replay.drawn, pool.records, start.toDraw, batchRecords, pool.file);
    if (replay.drawn.file >= 0) {
        DrawSequence all;
        if (!StartDrawSequence(all, start, eligibility)) return CannotDrawAgain(start);
        RecordBits drawnBits = NoRecords(pool.records);
        for (size_t batch = 0;; ++batch) {
            size_t count = NextInDrawSequence(all, replay.numbers, batchRecords);
            if (count == 0) break;
            NoteBatch(replay.drawn, batch, std::span(replay.numbers).first(count));
            for (size_t i = 0; i < count; ++i)
                Add(drawnBits, static_cast<size_t>(replay.numbers[i]));
        }
        ReleaseDrawSequence(all);
        std::string problem =
            ReadPoolBlocks(pool, [&](int32_t first, std::span<const EmployeeRecord> block) {
                for (size_t i = 0; i < block.size(); ++i)
                    if (Has(drawnBits, static_cast<size_t>(first) + i))
                        SetAside(replay.drawn, first + static_cast<int32_t>(i), block[i]);
            });
        if (!problem.empty()) return problem;
        FinishSettingAside(replay.drawn);
    }
    if (!StartDrawSequence(replay.sequence, start, eligibility)) return CannotDrawAgain(start);
    return "";
}

// Whether the replay draws another employee; the next batch is drawn and
// its records read once the one before is used up.
bool DrawsMore(Replay& replay) {
    if (replay.next < replay.count) return true;
    replay.next = 0;
    replay.count = NextInDrawSequence(replay.sequence, replay.numbers, replay.records.size());
    if (replay.count == 0) return false;
    ReadDrawnBatch(replay.drawn, replay.batch++, std::span(replay.numbers).first(replay.count),
                   std::span(replay.records).first(replay.count));
    return true;
}

// The next employee the replay draws, its number and record; false when it
// draws nobody more.
bool NextReplayed(Replay& replay, int32_t& number, const EmployeeRecord*& record) {
    if (!DrawsMore(replay)) return false;
    number = replay.numbers[replay.next];
    record = &replay.records[replay.next];
    ++replay.next;
    return true;
}

// A drawn employee as a line says it: record 7 (Ann Able).
std::string Employee(const std::string& record, const std::string& name) {
    return "record " + record + " (" + name + ")";
}

// Whether a field holds a whole number as it is written.
bool IsWholeText(const std::string& field, int64_t value) {
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return field == std::string_view(digits, static_cast<size_t>(end - digits));
}

// The check of one generation, made row by row as its rows are read. What
// differs is told in this order, the first found: the rows' fields, the
// pool copy, its hash, the answers and counts recorded, the rows. The hash
// is known last, so what is found after it is only kept until it is.
struct GenerationCheck {
    std::string differs;    // the first difference found; "" while there is none
    bool hashing = false;   // the pool copy's hash is being made, to be compared at the end
    bool comparing = false; // the rows are compared with the replay
    bool drawsNobody = false;
    bool nobodyRow = false; // the first row has no employee, as the row of a draw of nobody
    int64_t rows = 0;
    int firstLine = 0, lastLine = 0;
    int32_t statusDay = 0;        // the generation's, which its rows' statuses are of
    bool numbersRecorded = false; // its rows carry numbers and statuses (the current layout)
    std::string poolName, recordedHash;
    PoolFile pool;
    PoolHash hash; // after the pool copy, so that it is done before the copy closes
    Replay replay;
};

// The answers a generation's first row records, as the replay takes them;
// "" when they read, else what cannot be read.
struct RecordedAnswers {
    std::string percentage, exemptionDate;
    DrawStart start;
    bool everyoneEligible = false; // a selection without an exemption date
};
std::string ReadAnswers(const std::vector<std::string>& head, RecordedAnswers& answers) {
    auto field = [&](std::string_view column) -> const std::string& {
        return head[ColumnOf(column)];
    };
    DrawStart& start = answers.start;
    start.method = field("method") == ProgramDrawMethod ? ProgramDrawMethod
                   : field("method") == SelectionMethod ? SelectionMethod
                                                        : std::string_view();
    if (start.method.empty())
        return "its method \"" + field("method") + "\" is not one this build can draw again";
    if (!ReadTestKind(field("kind"), start.kind))
        return "its kind \"" + field("kind") + "\" is neither drug nor alcohol";
    const bool program = start.method == ProgramDrawMethod;
    if (!PcTextOfDrawRecord(field("percent"), answers.percentage) ||
        !PcTextOfDrawRecord(field("exemption_date"), answers.exemptionDate) ||
        (program
             ? !ReadRandomState(field("random_state"), start.randomState) || !field("seed").empty()
             : !ReadSeed(field("seed"), start.seed) || !field("random_state").empty()))
        return program ? "its percentage, exemption date or random state cannot be read"
                       : "its percentage, exemption date or seed cannot be read";
    answers.everyoneEligible = !program && answers.exemptionDate.empty();
    return "";
}

// How many the recorded answers draw of the eligible employees; "" or why
// the amount is none.
std::string ToDrawOf(const RecordedAnswers& answers, const std::string& recordedToDraw,
                     int64_t eligible, int64_t& toDraw) {
    const std::string noNumber = "the percentage \"" + answers.percentage + "\" is no number";
    if (answers.start.method == ProgramDrawMethod)
        return NumberToDraw(eligible, answers.percentage, toDraw) ? "" : noNumber;
    // A selection by percentage draws the share of the pool; one by count
    // the count it records.
    DrawAmount amount;
    // A planned list of none, which records its period's pool.
    if (answers.percentage.empty() && recordedToDraw == "0") {
        toDraw = 0;
        return "";
    }
    if (!answers.percentage.empty()) {
        if (!ReadDrawAmount(answers.percentage + "%", amount).empty()) return noNumber;
    } else if (!ReadDrawAmount(recordedToDraw, amount).empty()) {
        return "the count to draw \"" + recordedToDraw + "\" is no number";
    }
    toDraw = AmountToDraw(amount, eligible);
    return "";
}

// Checks what the first row of a generation says of all of it, against
// its pool copy, and starts the replay of its draws; check.differs is what
// differs, if anything does. A generation whose equal chance is not
// recorded (of the layout before) is not checked for it.
void StartCheck(GenerationCheck& check, const RecordedGeneration& generation, bool numbersRecorded,
                const VerifyTuning& tuning, const KnownPoolHash& known,
                const RecordBits* drawnBefore) {
    auto field = [&](std::string_view column) { return generation.head[ColumnOf(column)]; };
    const std::string line = "line " + std::to_string(generation.line);
    // Every row of a generation has as many fields as its first.
    if (generation.head.size() != DrawColumnCount()) {
        check.differs = line + " has " + std::to_string(generation.head.size()) + " fields, not " +
                        std::to_string(DrawColumnCount());
        return;
    }
    RecordedAnswers answers;
    const std::string unread = ReadAnswers(generation.head, answers);
    PoolFile& pool = check.pool;
    check.differs = OpenPool(field("pool_copy"), pool);
    if (!check.differs.empty()) return;
    check.poolName = field("pool_copy");
    check.recordedHash = field("pool_sha256");
    StartPoolHash(check.hash, pool, known);
    check.hashing = true;
    if (!unread.empty()) {
        check.differs = line + ": " + unread;
        return;
    }
    Eligibility eligibility = answers.everyoneEligible
                                  ? StartEligibilityOfEveryone(pool.records)
                                  : StartEligibility(pool.records, answers.exemptionDate);
    check.differs = ReadPoolBlocks(pool, [&](int32_t first, std::span<const EmployeeRecord> block) {
        CountEligible(eligibility, first, block);
    });
    if (!check.differs.empty()) return;
    // A selection's pool had no one who had left on its day, as the pool's
    // copy of the numbers says.
    check.statusDay = DayOfDrawnAt(field("drawn_at"));
    check.numbersRecorded = numbersRecorded;
    int64_t goneCount = 0;
    if (answers.start.method == SelectionMethod) {
        RecordBits gone;
        if (!GoneOnIn(pool.idsFile, pool.records, check.statusDay, gone, goneCount)) {
            check.differs =
                "its pool copy " + pool.idsName + " cannot be read: " + std::strerror(errno);
            return;
        }
        LeaveOut(eligibility, gone, goneCount);
    }
    // A make-up leaves out everyone drawn from its pool copy before it.
    if (drawnBefore) {
        RecordBits drawn = *drawnBefore;
        drawn.resize(NoRecords(pool.records).size());
        int64_t count = 0;
        for (uint64_t word : drawn)
            count += std::popcount(word);
        LeaveOut(eligibility, drawn, count);
    }
    int64_t toDraw = 0;
    if (std::string problem = ToDrawOf(answers, field("to_draw"), eligibility.count, toDraw);
        !problem.empty()) {
        check.differs = line + ": " + problem;
        return;
    }
    const std::string counted = std::to_string(pool.records) + " employees, " +
                                std::to_string(eligibility.count) + " eligible, " +
                                std::to_string(toDraw) + " to draw";
    if (field("employees") != std::to_string(pool.records) ||
        field("eligible") != std::to_string(eligibility.count) ||
        field("to_draw") != std::to_string(toDraw)) {
        check.differs = line + ": recorded " + field("employees") + " employees, " +
                        field("eligible") + " eligible, " + field("to_draw") +
                        " to draw; the replay counts " + counted;
        return;
    }
    if (toDraw > eligibility.count) {
        check.differs = line + ": recorded " + field("to_draw") + " to draw of " +
                        field("eligible") + " eligible";
        return;
    }
    // Equal chance: every employee of the file still employed was in the pool.
    const bool everyone = eligibility.count == pool.records - goneCount;
    const std::string& equal = field("equal_chance");
    if ((numbersRecorded || !equal.empty()) && equal != (everyone ? "yes" : "no")) {
        if (equal == "yes")
            check.differs = line + ": recorded an equal chance for every employee, but " +
                            std::to_string(pool.records - eligibility.count) + " of the " +
                            std::to_string(pool.records) +
                            " employees were left out by the exemption date";
        else if (equal == "no")
            check.differs = line + ": recorded employees left out, but every employee was eligible";
        else
            check.differs = line + ": its equal_chance \"" + equal + "\" is neither yes nor no";
        return;
    }
    answers.start.toDraw = toDraw;
    check.differs =
        StartReplay(check.replay, pool, eligibility, answers.start, tuning.replayBatchRecords);
    if (!check.differs.empty()) return;
    check.comparing = true;
}

// What the replay draws as the number-th, as a line says it, with the
// fields of its row: order, record, name, hire date, last test date.
std::string Replayed(int64_t order, int32_t number, const EmployeeRecord& drawn,
                     std::array<std::string, 5>& meant) {
    meant[0] = std::to_string(order);
    meant[1] = std::to_string(number);
    meant[2] = DrawRecordText(FieldText(drawn.Name));
    meant[3] = DrawRecordText(FieldText(drawn.HireDate));
    meant[4] = DrawRecordText(FieldText(drawn.LastTestDate));
    return "the replay draws " + Employee(meant[1], meant[2]) + " as number " + meant[0];
}

// Compares the next row of the generation with the replay's next draw.
void CheckRow(GenerationCheck& check, const CsvRecord& row) {
    ++check.rows;
    if (check.rows == 1) check.firstLine = row.line;
    check.lastLine = row.line;
    if (!check.comparing || !check.differs.empty()) return;
    static const size_t order = ColumnOf("order"), record = ColumnOf("record"),
                        name = ColumnOf("name"), hired = ColumnOf("hire_date"),
                        tested = ColumnOf("last_test_date");
    const std::vector<std::string>& fields = row.fields;
    if (check.rows == 1) {
        check.nobodyRow = fields[order].empty() && fields[record].empty();
        check.drawsNobody = !DrawsMore(check.replay);
    }
    // Its rows are counted, and looked at once they are all read.
    if (check.drawsNobody) return;
    int32_t number = 0;
    const EmployeeRecord* drawn = nullptr;
    if (!NextReplayed(check.replay, number, drawn)) {
        check.differs = "line " + std::to_string(row.line) + ": recorded " +
                        Employee(fields[record], fields[name]) + " as number " + fields[order] +
                        ", but the replay draws nothing more";
        return;
    }
    auto stored = [](const auto& field) { return std::string_view(field, sizeof field); };
    // The number and the status as the pool's copy of the numbers has them.
    static const size_t numberColumn = ColumnOf("employee_number"),
                        statusColumn = ColumnOf("status");
    IdsRecord ids = NoNumberActive();
    if (check.pool.idsFile >= 0 &&
        !ReadIdsRecordsOf(check.pool.idsFile, number, std::span(&ids, 1))) {
        check.differs =
            "its pool copy " + check.pool.idsName + " cannot be read: " + std::strerror(errno);
        return;
    }
    const std::string_view status = StatusWord(StatusOn(ids, check.statusDay));
    const bool numbered =
        !check.numbersRecorded || (IsDrawRecordTextOf(fields[numberColumn], stored(ids.Number)) &&
                                   fields[statusColumn] == status);
    if (numbered && IsWholeText(fields[order], check.rows) && IsWholeText(fields[record], number) &&
        IsDrawRecordTextOf(fields[name], stored(drawn->Name)) &&
        IsDrawRecordTextOf(fields[hired], stored(drawn->HireDate)) &&
        IsDrawRecordTextOf(fields[tested], stored(drawn->LastTestDate)))
        return;
    if (!numbered) {
        check.differs = "line " + std::to_string(row.line) + ": recorded " +
                        Employee(fields[record], fields[name]) + " with the number \"" +
                        fields[numberColumn] + "\" and the status \"" + fields[statusColumn] +
                        "\"; the pool's copy of the numbers holds \"" +
                        DrawRecordText(FieldText(ids.Number)) + "\" and " + std::string(status);
        return;
    }
    std::array<std::string, 5> meant;
    const std::string replayed = Replayed(check.rows, number, *drawn, meant);
    check.differs = "line " + std::to_string(row.line) + ": recorded " +
                    Employee(fields[record], fields[name]) + " as number " + fields[order] +
                    ", hired " + fields[hired] + ", last tested " + fields[tested] + "; " +
                    replayed + ", hired " + meant[3] + ", last tested " + meant[4];
}

// Ends the check once every row is read; "" when the generation is
// verified, else what differs.
std::string FinishCheck(GenerationCheck& check) {
    if (check.hashing) {
        const std::string& hex = PoolHashHex(check.hash);
        if (!check.hash.problem.empty()) return check.hash.problem;
        if (hex != check.recordedHash)
            return "its pool copy " + check.poolName +
                   " has changed: its SHA-256 is not the one recorded";
    }
    if (!check.comparing || !check.differs.empty()) return check.differs;
    if (check.drawsNobody) {
        if (check.rows == 1 && check.nobodyRow) return "";
        return "line " + std::to_string(check.firstLine) + ": the replay draws nobody, but " +
               std::to_string(check.rows) + " row(s) are recorded";
    }
    int32_t number = 0;
    const EmployeeRecord* drawn = nullptr;
    if (!NextReplayed(check.replay, number, drawn)) return "";
    std::array<std::string, 5> meant;
    return "after line " + std::to_string(check.lastLine) + ": no row recorded, but " +
           Replayed(check.rows + 1, number, *drawn, meant);
}

// The line of a generation that checks: its kind and how many of how many.
std::string Verified(const RecordedGeneration& generation, int64_t rows,
                     const std::string& makeUpOf) {
    auto field = [&](std::string_view column) { return generation.head[ColumnOf(column)]; };
    int64_t drawn = field("order").empty() ? 0 : rows;
    const bool given = field("random_source") == "given";
    return field("kind") + (makeUpOf.empty() ? "" : " make-up of " + makeUpOf) + ", " +
           std::to_string(drawn) + " drawn of " + field("eligible") + " eligible: verified" +
           (!given                               ? ""
            : field("method") == SelectionMethod ? " (its seed was given)"
                                                 : " (its start state was given)");
}

// The pool copies in the directory, each with whether a generation names it.
std::map<std::string, bool> PoolCopiesThere() {
    std::map<std::string, bool> there;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error))
        if (IsPoolCopyName(entry.path().filename().string()))
            there.emplace(entry.path().filename().string(), false);
    return there;
}

// Says a line of the check on standard output. Its texts come from the
// files, which may come from anywhere: escaped whole, nothing in them
// reaches the terminal as a control.
void Say(const std::string& line) {
    ClearProgressLine();
    std::printf("%s\n", Escaped(line).c_str());
}

// The line of a generation: what the replay found, then what the chain did.
std::string GenerationLine(const RecordedGeneration& generation, int64_t rows,
                           const std::string& makeUpOf, const std::string& differs,
                           const std::vector<std::string>& chain, bool drawnAgain) {
    std::string line = generation.head[0] + ": ";
    if (differs.empty() && chain.empty()) return line + Verified(generation, rows, makeUpOf);
    if (differs.empty()) {
        const std::string drawn = Verified(generation, rows, makeUpOf);
        line += drawn.substr(0, drawn.find(": verified")) +
                (drawnAgain ? ": drawn again alike, but " : ": ");
    } else {
        line += differs + (chain.empty() ? "" : "; and ");
    }
    for (size_t i = 0; i < chain.size(); ++i)
        line += (i > 0 ? "; " : "") + chain[i];
    return line;
}

// The records a kind's latest generation drew from its pool copy, and its
// make-ups after it: a later generation of the kind from the same copy, by
// the selection's method, is a make-up, drawn with all of them left out.
struct DrawnFromPool {
    std::string pool, drawnAt; // the copy, and the time of the generation made up
    RecordBits drawn;
};

// Notes the record a row names as drawn from the pool.
void NoteDrawn(DrawnFromPool& from, const CsvRecord& row) {
    static const size_t recordColumn = ColumnOf("record");
    if (row.fields.size() <= recordColumn) return;
    const std::string& field = row.fields[recordColumn];
    int32_t record = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), record);
    if (error != std::errc() || end != field.data() + field.size() || record < 1 ||
        record > MostRecords)
        return; // the replay says what is wrong with the row
    if (from.drawn.size() <= static_cast<size_t>(record) / 64)
        from.drawn.resize(static_cast<size_t>(record) / 64 + 1);
    Add(from.drawn, static_cast<size_t>(record));
}

// Where the chain passes through a value kept elsewhere.
struct PassedThrough {
    std::string value; // asked for, "" when none is
    std::string where; // the generation that has it as its chain value, "" while none is found
};

} // namespace

DrawRecordsChecked CheckDrawRecords(const VerifyTuning& tuning, const DrawRecordCheck& check) {
    DrawRecordsChecked checked;
    auto say = [&](const std::string& file, const std::string& line, bool fails,
                   int generationLine = 0) {
        if (fails) ++checked.failures;
        if (check.say) check.say(file, line, fails, generationLine);
    };
    std::map<std::string, bool> pools = PoolCopiesThere();
    // The copy of a generation under way is named by no finished one yet.
    for (const std::string& name : check.readable.newFiles)
        pools.erase(name);
    bool readWhole = true; // every draw record was read to its end, naming all its pool copies
    KnownPoolHash known;
    for (const std::string& name : DrawRecordFiles()) {
        DrawHistory history;
        std::string problem;
        const int64_t endAt = name == DrawRecordFileName ? check.readable.drawRecordEnd : -1;
        if (!OpenDrawHistory(history, name, problem, tuning.blockBytes, true, endAt)) {
            say(name, name + ": " + problem, true);
            readWhole = false;
            continue;
        }
        // Only the rows of the current layout are chained, and their bytes
        // kept for it.
        history.keepRowBytes = history.layout == DrawLayout::Current;
        // Older layouts name their pool copies too, in a column of their own.
        const size_t poolColumn = static_cast<size_t>(
            std::find(history.header.begin(), history.header.end(), "pool_copy") -
            history.header.begin());
        RecordChain chain;
        if (history.layout == DrawLayout::Current) StartRecordChain(chain, history);
        RecordedGeneration generation;
        std::map<std::string, DrawnFromPool> drawnFrom; // by kind
        int inFile = 0;
        uint64_t rowsRead = 0;
        struct stat status {};
        const uint64_t fileBytes =
            history.file >= 0 && fstat(history.file, &status) == 0 ? status.st_size : 0;
        while (NextRecordedGeneration(history, generation, problem)) {
            GenerationCheck generationCheck;
            // The chain runs through the rows of the current layout only:
            // earlier layouts were set aside without one.
            const bool chained = history.layout == DrawLayout::Current;
            const bool drawnAgain =
                history.currentLayout && (!check.drawAgain || check.drawAgain(name, generation));
            GenerationLink link;
            DrawnFromPool* from = nullptr;
            std::string makeUpOf;
            if (history.currentLayout && generation.head.size() == DrawColumnCount()) {
                auto field = [&](std::string_view column) -> const std::string& {
                    return generation.head[ColumnOf(column)];
                };
                from = &drawnFrom[field("kind")];
                const bool makeUp = field("method") == SelectionMethod &&
                                    !field("pool_copy").empty() && from->pool == field("pool_copy");
                if (makeUp)
                    makeUpOf = from->drawnAt;
                else
                    *from = {field("pool_copy"), field("drawn_at"), {}};
            }
            if (drawnAgain)
                StartCheck(generationCheck, generation,
                           history.layoutColumns > ColumnOf("employee_number"), tuning, known,
                           makeUpOf.empty() ? nullptr : &from->drawn);
            if (chained) StartLink(chain, link, generation);
            while (const CsvRecord* row = NextGenerationRow(history, problem)) {
                if (from) NoteDrawn(*from, *row);
                if (drawnAgain)
                    CheckRow(generationCheck, *row);
                else
                    ++generationCheck.rows;
                if (chained) AddRowToLink(chain, link, history, *row);
                if (history.currentLayout && check.row) check.row(name, generation, *row);
                if ((++rowsRead & 4095) == 0)
                    ShowByteProgress("checking " + name, history.stream.bytesRead, fileBytes);
            }
            if (drawnAgain) ShowProgress("checking the pool copy of " + generation.head[0]);
            // A generation cut short by a malformed row is not taken.
            if (!problem.empty()) break;
            ++inFile;
            if (poolColumn < generation.head.size())
                if (auto pool = pools.find(generation.head[poolColumn]); pool != pools.end())
                    pool->second = true;
            if (!history.currentLayout) continue;
            ++checked.generations;
            std::string differs = drawnAgain ? FinishCheck(generationCheck) : "";
            if (generationCheck.hashing && generationCheck.hash.problem.empty() &&
                !generationCheck.hash.hex.empty())
                known = {generationCheck.poolName, generationCheck.pool.status,
                         generationCheck.hash.hex};
            const std::vector<std::string> broken =
                chained ? FinishLink(chain, link, generation) : std::vector<std::string>();
            const bool fails = !differs.empty() || !broken.empty();
            if (fails) ++checked.failures;
            CheckedGeneration found{
                name,
                generation,
                drawnAgain,
                GenerationLine(generation, generationCheck.rows, makeUpOf, differs, broken, drawnAgain),
                fails,
                chained ? link.value : std::string()};
            if (check.generation && !check.generation(found)) {
                checked.stopped = true;
                return checked;
            }
        }
        if (!problem.empty()) {
            say(name, name + ": " + problem, true);
            readWhole = false;
        }
        if (history.layout == DrawLayout::Current) {
            const size_t lastByte = problem.empty() ? history.stream.bytesRead : chain.nextByte;
            const int brokenFirst =
                chain.firstBroken == SIZE_MAX ? 0 : chain.links[chain.firstBroken].line;
            const std::vector<std::string> lines = FinishRecordChain(chain, lastByte);
            // The line of where the chain broke first comes last.
            for (size_t i = 0; i < lines.size(); ++i)
                say(name, lines[i], true, i + 1 == lines.size() ? brokenFirst : 0);
            if (name == DrawRecordFileName) checked.lastValue = chain.lastValue;
        }
        // Whole as its rows may read, a file cut short after a line's last
        // field would have the next generation's first row run on in it.
        bool unended = false;
        int64_t line = 0;
        if (endAt < 0 && history.file >= 0 && FindUnendedLastLine(history.file, unended, line) &&
            unended)
            say(name, name + ": " + UnendedLastLineText(line), true);
        if (!history.currentLayout && inFile > 0)
            say(name,
                name + ": " + std::to_string(inFile) + " generation" + (inFile == 1 ? "" : "s") +
                    " of an older layout of the draw record, without a copy of the pool: not "
                    "checkable",
                false);
    }
    // A copy no generation names is a generation whose rows are gone; the
    // rows of a record not read to its end are not known.
    for (const auto& [pool, named] : pools)
        if (!named && readWhole)
            say("",
                "not recorded: " + pool +
                    " (a copy of a pool that no generation of the draw records names: its "
                    "generation's rows were deleted)",
                true);
    return checked;
}

int VerifyDraws(const VerifyTuning& tuning, const VerifyAsk& ask) {
    if (!Sha256Available()) {
        std::fprintf(stderr, "%s: cannot check the pool copies: %s cannot be loaded\n", RosterName,
                     Sha256Library);
        return 1;
    }
    // Asked for the chain value alone, only what fails is said besides.
    auto tell = [&](const std::string& line, bool fails) {
        if (fails || !ask.lastValue) Say(line);
    };
    PassedThrough through{ask.through, ""};
    DrawRecordCheck check;
    check.readable = ask.readable;
    check.generation = [&](const CheckedGeneration& found) {
        tell(found.line, found.fails);
        if (!through.value.empty() && through.where.empty() && !found.chainValue.empty() &&
            found.chainValue == through.value)
            through.where = "the generation drawn at " + found.generation.head[0] + ", line " +
                            std::to_string(found.generation.line) + " of " + found.file;
        return true;
    };
    check.say = [&](const std::string&, const std::string& line, bool fails, int) {
        tell(line, fails);
    };
    StartProgress();
    const DrawRecordsChecked checked = CheckDrawRecords(tuning, check);
    EndProgress();
    int failures = checked.failures;
    if (checked.generations == 0 && failures == 0 && !ask.lastValue)
        std::printf("No generation is recorded to check.\n");
    // Then the record of tests, chained the same way.
    const TestChainChecked tests = CheckTestRecordChain(through.value, ask.readable.testRecordEnd);
    for (const TestChainLine& line : tests.lines)
        tell(line.text, line.fails);
    failures += tests.failures;
    if (through.where.empty()) through.where = tests.passedAt;
    if (!through.value.empty()) {
        if (through.where.empty()) {
            tell("the chain does not pass through " + through.value +
                     ": no generation of the draw records and no run of tested in TESTS.CSV has "
                     "that chain value. The record was changed at or before the generation or "
                     "the tests it was taken of, or it is another record's value",
                 true);
            ++failures;
        } else {
            tell("the chain passes through " + through.value + " at " + through.where, false);
        }
    }
    if (ask.lastValue && failures == 0) {
        if (checked.lastValue.empty()) {
            Say(std::string(DrawRecordFileName) + " records no generation: it has no chain value");
            ++failures;
        } else if (tests.lastValue.empty()) {
            Say(checked.lastValue);
        } else {
            // Both records' last values, each named.
            Say(std::string(DrawRecordFileName) + " " + checked.lastValue);
            Say(std::string(TestRecordFileName) + " " + tests.lastValue);
        }
    }
    if (std::fflush(stdout) != 0) return 1;
    return failures == 0 ? 0 : 1;
}

int VerifyCommand(const CommandLine& line) {
    std::string refusal = EnterDirectory(line);
    if (!refusal.empty()) return Failure(refusal);
    VerifyAsk ask;
    ask.lastValue = OptionGiven(line, "--chain");
    ask.readable = line.claim->readable;
    ask.through = OptionValue(line, "--through");
    std::transform(ask.through.begin(), ask.through.end(), ask.through.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return VerifyDraws(VerifyTuning{}, ask);
}
