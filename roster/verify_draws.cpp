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
#include "draw_history.h"
#include "draw_record.h"
#include "drawn_records.h"
#include "durable.h"
#include "pool_copy.h"
#include "sha256.h"

#include <algorithm>
#include <array>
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

// A pool copy open for reading.
struct PoolFile {
    std::string name;
    int file = -1;
    int32_t records = 0;
    PoolFile() = default;
    PoolFile(const PoolFile&) = delete;
    PoolFile& operator=(const PoolFile&) = delete;
    ~PoolFile() {
        if (file >= 0) close(file);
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
    struct stat status {};
    if (fstat(pool.file, &status) != 0 || !S_ISREG(status.st_mode))
        return "its pool copy " + name + " is not a plain file";
    const auto length = static_cast<size_t>(status.st_size);
    if (length % RecordLength != 0)
        return "its pool copy " + name + " has changed: it holds part of a record";
    pool.records = static_cast<int32_t>(length / RecordLength);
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

void StartPoolHash(PoolHash& hash, const PoolFile& pool) {
    auto make = [&hash, &pool] {
        Sha256 sha256;
        hash.problem = ReadPoolBlocks(pool, [&](int32_t, std::span<const EmployeeRecord> block) {
            AddToSha256(sha256, block.data(), block.size_bytes());
        });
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
    Draws draws;
    DrawnRecords drawn;
    std::vector<int32_t> numbers;        // of the batch, with the one place more NextDraws wants
    std::vector<EmployeeRecord> records; // of the batch
    size_t count = 0;                    // drawn in the batch
    size_t next = 0;                     // the place in the batch of the next employee
    size_t batch = 0;                    // the next batch, counted from 0
};

// Starts the replay of toDraw draws from the eligible employees of the pool
// and the start state; "" or why the pool copy cannot be read. With more
// than one batch the draws are made once first, so that one pass over the
// copy sets every batch's records aside, instead of a pass a batch.
std::string StartReplay(Replay& replay, const PoolFile& pool, const Eligibility& eligibility,
                        int64_t toDraw, uint32_t state, size_t mostBatchRecords) {
    const size_t batchRecords =
        static_cast<size_t>(std::clamp<int64_t>(toDraw, 1, static_cast<int64_t>(mostBatchRecords)));
    replay.numbers.resize(batchRecords + 1);
    replay.records.resize(batchRecords);
    StartSettingAside(replay.drawn, pool.records, toDraw, batchRecords, pool.file);
    if (replay.drawn.file >= 0) {
        Draws all = StartDraws(pool.records, toDraw, state, eligibility.eligible);
        for (size_t batch = 0;; ++batch) {
            size_t count = NextDraws(all, replay.numbers, batchRecords);
            if (count == 0) break;
            NoteBatch(replay.drawn, batch, std::span(replay.numbers).first(count));
        }
        // The employees drawn are the eligible ones no longer open.
        RecordBits& drawnBits = all.open;
        for (size_t i = 0; i < drawnBits.size(); ++i)
            drawnBits[i] = eligibility.eligible[i] & ~drawnBits[i];
        std::string problem =
            ReadPoolBlocks(pool, [&](int32_t first, std::span<const EmployeeRecord> block) {
                for (size_t i = 0; i < block.size(); ++i)
                    if (Has(drawnBits, static_cast<size_t>(first) + i))
                        SetAside(replay.drawn, first + static_cast<int32_t>(i), block[i]);
            });
        if (!problem.empty()) return problem;
        FinishSettingAside(replay.drawn);
    }
    replay.draws = StartDraws(pool.records, toDraw, state, eligibility.eligible);
    return "";
}

// Whether the replay draws another employee; the next batch is drawn and
// its records read once the one before is used up.
bool DrawsMore(Replay& replay) {
    if (replay.next < replay.count) return true;
    replay.next = 0;
    replay.count = NextDraws(replay.draws, replay.numbers, replay.records.size());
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
    std::string poolName, recordedHash;
    PoolFile pool;
    PoolHash hash; // after the pool copy, so that it is done before the copy closes
    Replay replay;
};

// Checks what the first row of a generation says of all of it, against
// its pool copy, and starts the replay of its draws; check.differs is what
// differs, if anything does.
void StartCheck(GenerationCheck& check, const RecordedGeneration& generation,
                const VerifyTuning& tuning) {
    auto field = [&](std::string_view column) { return generation.head[ColumnOf(column)]; };
    // Every row of a generation has as many fields as its first.
    if (generation.head.size() != DrawColumnCount()) {
        check.differs = "line " + std::to_string(generation.line) + " has " +
                        std::to_string(generation.head.size()) + " fields, not " +
                        std::to_string(DrawColumnCount());
        return;
    }
    std::string percentage, exemptionDate;
    uint32_t state = 0;
    const bool answersRead = PcTextOfDrawRecord(field("percent"), percentage) &&
                             PcTextOfDrawRecord(field("exemption_date"), exemptionDate) &&
                             ReadRandomState(field("random_state"), state);
    PoolFile& pool = check.pool;
    check.differs = OpenPool(field("pool_copy"), pool);
    if (!check.differs.empty()) return;
    check.poolName = field("pool_copy");
    check.recordedHash = field("pool_sha256");
    StartPoolHash(check.hash, pool);
    check.hashing = true;
    if (!answersRead) {
        check.differs = "line " + std::to_string(generation.line) +
                        ": its percentage, exemption date or random state cannot be read";
        return;
    }
    Eligibility eligibility = StartEligibility(pool.records, exemptionDate);
    check.differs = ReadPoolBlocks(pool, [&](int32_t first, std::span<const EmployeeRecord> block) {
        CountEligible(eligibility, first, block);
    });
    if (!check.differs.empty()) return;
    int64_t toDraw = 0;
    if (!NumberToDraw(eligibility.count, percentage, toDraw)) {
        check.differs = "line " + std::to_string(generation.line) + ": the percentage \"" +
                        field("percent") + "\" is no number";
        return;
    }
    const std::string counted = std::to_string(pool.records) + " employees, " +
                                std::to_string(eligibility.count) + " eligible, " +
                                std::to_string(toDraw) + " to draw";
    if (field("employees") != std::to_string(pool.records) ||
        field("eligible") != std::to_string(eligibility.count) ||
        field("to_draw") != std::to_string(toDraw)) {
        check.differs = "line " + std::to_string(generation.line) + ": recorded " +
                        field("employees") + " employees, " + field("eligible") + " eligible, " +
                        field("to_draw") + " to draw; the replay counts " + counted;
        return;
    }
    check.differs =
        StartReplay(check.replay, pool, eligibility, toDraw, state, tuning.replayBatchRecords);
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
    if (IsWholeText(fields[order], check.rows) && IsWholeText(fields[record], number) &&
        IsDrawRecordTextOf(fields[name], stored(drawn->Name)) &&
        IsDrawRecordTextOf(fields[hired], stored(drawn->HireDate)) &&
        IsDrawRecordTextOf(fields[tested], stored(drawn->LastTestDate)))
        return;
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

// The line of a generation that checks: its time and how many of how many.
std::string Verified(const RecordedGeneration& generation, int64_t rows) {
    auto field = [&](std::string_view column) { return generation.head[ColumnOf(column)]; };
    int64_t drawn = field("order").empty() ? 0 : rows;
    return std::to_string(drawn) + " drawn of " + field("eligible") + " eligible: verified" +
           (field("random_source") == "given" ? " (its start state was given)" : "");
}

// The draw records of the directory: DRAWS.CSV first, then the older ones
// kept apart, by name.
std::vector<std::string> DrawRecordFiles() {
    std::vector<std::string> kept;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("DRAWS-") && name.ends_with(".CSV")) kept.push_back(name);
    }
    std::sort(kept.begin(), kept.end());
    kept.insert(kept.begin(), DrawRecordFileName);
    return kept;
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
void Say(const std::string& line) { std::printf("%s\n", Escaped(line).c_str()); }

// The line of a generation: what the replay found, then what the chain did.
std::string GenerationLine(const RecordedGeneration& generation, int64_t rows,
                           const std::string& differs, const std::vector<std::string>& chain) {
    std::string line = generation.head[0] + ": ";
    if (differs.empty() && chain.empty()) return line + Verified(generation, rows);
    if (differs.empty()) {
        const std::string drawn = Verified(generation, rows);
        line += drawn.substr(0, drawn.find(": verified")) + ": drawn again alike, but ";
    } else {
        line += differs + (chain.empty() ? "" : "; and ");
    }
    for (size_t i = 0; i < chain.size(); ++i)
        line += (i > 0 ? "; " : "") + chain[i];
    return line;
}

// Where the chain passes through a value kept elsewhere.
struct PassedThrough {
    std::string value; // asked for, "" when none is
    std::string where; // the generation that has it as its chain value, "" while none is found
};

} // namespace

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
    int generations = 0, failures = 0;
    std::map<std::string, bool> pools = PoolCopiesThere();
    bool readWhole = true; // every draw record was read to its end, naming all its pool copies
    PassedThrough through{ask.through, ""};
    std::string lastValue;
    for (const std::string& name : DrawRecordFiles()) {
        DrawHistory history;
        std::string problem;
        if (!OpenDrawHistory(history, name, problem, tuning.blockBytes, true)) {
            tell(name + ": " + problem, true);
            ++failures;
            readWhole = false;
            continue;
        }
        // Older layouts name their pool copies too, in a column of their own.
        const size_t poolColumn = static_cast<size_t>(
            std::find(history.header.begin(), history.header.end(), "pool_copy") -
            history.header.begin());
        RecordChain chain;
        if (history.currentLayout) StartRecordChain(chain, history);
        RecordedGeneration generation;
        int inFile = 0;
        while (NextRecordedGeneration(history, generation, problem)) {
            GenerationCheck check;
            GenerationLink link;
            if (history.currentLayout) {
                StartCheck(check, generation, tuning);
                StartLink(chain, link, generation);
            }
            while (const CsvRecord* row = NextGenerationRow(history, problem))
                if (history.currentLayout) {
                    CheckRow(check, *row);
                    AddRowToLink(chain, link, history, *row);
                }
            // A generation cut short by a malformed row is not taken.
            if (!problem.empty()) break;
            ++inFile;
            if (poolColumn < generation.head.size())
                if (auto pool = pools.find(generation.head[poolColumn]); pool != pools.end())
                    pool->second = true;
            if (!history.currentLayout) continue;
            ++generations;
            std::string differs = FinishCheck(check);
            const std::vector<std::string> broken = FinishLink(chain, link, generation);
            tell(GenerationLine(generation, check.rows, differs, broken),
                 !differs.empty() || !broken.empty());
            if (!differs.empty() || !broken.empty()) ++failures;
            if (!through.value.empty() && through.where.empty() && link.value == through.value)
                through.where = "the generation drawn at " + generation.head[0] + ", line " +
                                std::to_string(generation.line) + " of " + name;
        }
        if (!problem.empty()) {
            tell(name + ": " + problem, true);
            ++failures;
            readWhole = false;
        }
        if (history.currentLayout) {
            const size_t lastByte = problem.empty() ? history.stream.bytesRead : chain.nextByte;
            for (const std::string& line : FinishRecordChain(chain, lastByte)) {
                tell(line, true);
                ++failures;
            }
            if (name == DrawRecordFileName) lastValue = chain.lastValue;
        }
        // Whole as its rows may read, a file cut short after a line's last
        // field would have the next generation's first row run on in it.
        bool unended = false;
        int64_t line = 0;
        if (history.file >= 0 && FindUnendedLastLine(history.file, unended, line) && unended) {
            tell(name + ": " + UnendedLastLineText(line), true);
            ++failures;
        }
        if (!history.currentLayout && inFile > 0)
            tell(name + ": " + std::to_string(inFile) + " generation" + (inFile == 1 ? "" : "s") +
                     " of an older layout of the draw record, without a copy of the pool: not "
                     "checkable",
                 false);
    }
    // A copy no generation names is a generation whose rows are gone; the
    // rows of a record not read to its end are not known.
    for (const auto& [pool, named] : pools)
        if (!named && readWhole) {
            tell("not recorded: " + pool +
                     " (a copy of a pool that no generation of the draw records names: its "
                     "generation's rows were deleted)",
                 true);
            ++failures;
        }
    if (generations == 0 && failures == 0 && !ask.lastValue)
        std::printf("No generation is recorded to check.\n");
    if (!through.value.empty()) {
        if (through.where.empty()) {
            tell("the chain does not pass through " + through.value +
                     ": no generation of the draw records has that chain value. The record was "
                     "changed at or before the generation it was taken of, or it is another "
                     "record's value",
                 true);
            ++failures;
        } else {
            tell("the chain passes through " + through.value + " at " + through.where, false);
        }
    }
    if (ask.lastValue && failures == 0) {
        if (lastValue.empty()) {
            Say(std::string(DrawRecordFileName) + " records no generation: it has no chain value");
            ++failures;
        } else {
            Say(lastValue);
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
    ask.through = OptionValue(line, "--through");
    std::transform(ask.through.begin(), ask.through.end(), ask.through.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return VerifyDraws(VerifyTuning{}, ask);
}
