#include "generation_files.h"

#include "dates.h"
#include "fatal_report.h"
#include "selection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Records per read or write of the file.
constexpr int32_t BlockRecords = 1024;

// Unchanged records between two changed ones that are written back with them
// rather than starting a second write: about one page of the file.
constexpr size_t WriteGapRecords = 56;

// The run of changed records of a block not yet written back.
struct PendingWrite {
    size_t begin = 0;
    size_t end = 0; // 0: nothing pending
};

void FlushWrite(EmployeeFile& employees, PendingWrite& pending, int32_t first,
                const std::vector<EmployeeRecord>& block) {
    if (pending.end == 0) return;
    WriteRecords(employees, first + static_cast<int32_t>(pending.begin),
                 std::span(block).subspan(pending.begin, pending.end - pending.begin));
    pending = {};
}

// Notes that record i of the block changed; nearby changes are written back
// in one write, with the unchanged records between them as they were read.
void NoteChange(EmployeeFile& employees, PendingWrite& pending, size_t i, int32_t first,
                const std::vector<EmployeeRecord>& block) {
    if (pending.end != 0 && i - pending.end > WriteGapRecords)
        FlushWrite(employees, pending, first, block);
    if (pending.end == 0) pending.begin = i;
    pending.end = i + 1;
}

// How many records the block from record number first holds.
size_t BlockCount(int32_t first, int32_t n) {
    return static_cast<size_t>(std::min(BlockRecords, n - first + 1));
}

void Tell(const Generation& generation, std::string_view step, int64_t done, int64_t all) {
    if (generation.progress) generation.progress(step, done, all);
}

// The counting pass: which records are eligible, how many, and which are
// marked. The file is only read here; the Drawn flags it resets are written
// together with the marks of the draws, and the journal takes the flags
// that are neither 0 nor 1 as they were. The pool is copied on the way.
// The last record is kept with its flag reset, as reading and writing
// each record would leave the one record buffer.
void CountingPass(Generation& generation, RecordBits& marked) {
    const int32_t n = generation.n;
    marked = NoRecords(n);
    auto count = [&](int32_t first, std::span<EmployeeRecord> block) {
        for (size_t i = 0; i < block.size(); ++i)
            if (!UsualDrawnFlag(block[i]))
                NoteOldField(generation.transaction, first + static_cast<int32_t>(i), block[i],
                             DrawnOffset, sizeof block[i].Drawn);
        CountEligible(generation.eligibility, first, block);
        AddToPoolCopy(generation.pool, first, block);
        for (size_t i = 0; i < block.size(); ++i)
            if (block[i].Drawn[0] != 0 || block[i].Drawn[1] != 0)
                Add(marked, static_cast<size_t>(first) + i);
        if (first + static_cast<int32_t>(block.size()) > n) {
            generation.lastCounted = block.back();
            SetDrawnFlag(generation.lastCounted, 0);
        }
        Tell(generation, "copying the pool", first - 1 + static_cast<int64_t>(block.size()), n);
        return true;
    };
    ReadEachBlock(*generation.employees, n, BlockRecords, count);
}

// How many of the eligible the list draws; the program's percentage was
// taken by its question, a selection's amount checked against the pool.
int64_t ToDraw(const GenerationList& list, int64_t eligible) {
    int64_t toDraw = 0;
    if (list.start.method == ProgramDrawMethod) {
        if (!NumberToDraw(eligible, list.facts.percentTyped, toDraw))
            FatalFileFault("Illegal function call", "RunGeneration");
        return toDraw;
    }
    toDraw = AmountToDraw(list.amount, eligible);
    if (toDraw > eligible) FatalFileFault("Illegal function call", "DrawAndCommit");
    return toDraw;
}

// Drawn employees whose records are fetched at once: a batch of the
// tuning's size, or fewer when fewer are drawn.
size_t BatchRecords(int64_t toDraw, size_t mostRecords) {
    return static_cast<size_t>(std::clamp<int64_t>(toDraw, 1, static_cast<int64_t>(mostRecords)));
}

// Starts the list's draws again from their start over the pool; a selection
// whose stream cannot start was refused before anything changed.
bool StartAgain(const Eligibility& pool, GenerationList& list) {
    list.batch = 0;
    return StartDrawSequence(list.sequence, list.start, pool);
}
void StartAgain(const Generation& generation, GenerationList& list) {
    if (!StartAgain(generation.eligibility, list))
        FatalFileFault("Illegal function call", "DrawAndCommit");
}

// Makes all the list's draws from the pool, keeping none of the numbers,
// only which batch draws each employee where their records are set aside,
// and which employees are drawn, in the list's bits and in those of every
// list; false when the draws cannot be made. Touches no file.
bool DrawAll(const Eligibility& pool, GenerationList& list, RecordBits& drawnBits) {
    if (!StartAgain(pool, list)) return false;
    list.drawnBits = NoRecords(pool.n);
    std::vector<int32_t> numbers(list.batchRecords + 1);
    for (size_t batch = 0;; ++batch) {
        size_t count = NextInDrawSequence(list.sequence, numbers, list.batchRecords);
        if (count == 0) break;
        NoteBatch(list.drawn, batch, std::span(numbers).first(count));
        for (size_t i = 0; i < count; ++i) {
            Add(list.drawnBits, static_cast<size_t>(numbers[i]));
            Add(drawnBits, static_cast<size_t>(numbers[i]));
        }
    }
    ReleaseDrawSequence(list.sequence);
    return true;
}

// The draws of a selection from everyone, which need nothing the counting
// pass learns, made on a thread of their own while the pass reads the file.
// Joined when it goes, so that nothing it draws into outlives it.
struct DrawsAhead {
    std::thread thread;
    bool drawn = true;
    ~DrawsAhead() {
        if (thread.joinable()) thread.join();
    }
};

// How many the list draws of the eligible, and how its drawn employees are
// set aside (a file the thread never touches).
void PrepareList(Generation& generation, GenerationList& list, int64_t eligible) {
    list.start.toDraw = ToDraw(list, eligible);
    list.batchRecords = BatchRecords(list.start.toDraw, generation.tuning.drawBatchRecords);
    StartSettingAside(list.drawn, generation.n, list.start.toDraw, list.batchRecords);
}

void DrawEveryList(Generation& generation, const Eligibility& pool, RecordBits& drawnBits,
                   bool& drawn) {
    for (GenerationList& list : generation.lists)
        drawn = DrawAll(pool, list, drawnBits) && drawn;
}

void StartBatches(Generation& generation, const GenerationList& list) {
    generation.numbers.assign(list.batchRecords + 1, 0);
    generation.records.assign(list.batchRecords, EmployeeRecord{});
}

// The next batch of the list's employees drawn, their records read into the
// generation's; returns how many.
size_t NextBatch(Generation& generation, GenerationList& list) {
    size_t count = NextInDrawSequence(list.sequence, generation.numbers, generation.records.size());
    if (count == 0) return 0;
    ReadDrawnBatch(list.drawn, *generation.employees, list.batch++,
                   std::span(generation.numbers).first(count),
                   std::span(generation.records).first(count));
    return count;
}

// Makes the list's draws again and appends a row for each employee drawn;
// returns how many were drawn. The draws stay for the employees handed out
// (a selection's list, made once more, is held from here to the end: the
// set-aside's memory is given back by now).
int64_t DrawAndRecord(Generation& generation, GenerationList& list) {
    StartAgain(generation, list);
    StartBatches(generation, list);
    int64_t order = 0;
    while (size_t count = NextBatch(generation, list)) {
        for (size_t i = 0; i < count; ++i)
            AppendDrawRow(generation.rows, ++order, generation.numbers[i], generation.records[i]);
        Tell(generation, "recording the " + std::string(TestKindName(list.facts.kind)) + " list",
             order, list.start.toDraw);
    }
    return order;
}

// The marking pass: every record's Drawn flag becomes 1 if a list drew it
// and 0 if not, written back only where that changes its bytes. The drawn
// employees' records are set aside on the way, for each list that drew
// them.
void MarkingPass(Generation& generation, const RecordBits& marked, const RecordBits& drawnBits) {
    EmployeeFile& employees = *generation.employees;
    const int32_t n = generation.n;
    std::vector<EmployeeRecord> block(BlockCount(1, std::max(n, 1)));
    for (int32_t first = 1; first <= n; first += BlockRecords) {
        size_t count = BlockCount(first, n);
        // Only the blocks with a record drawn or marked before can change.
        size_t firstWord = static_cast<size_t>(first) / 64;
        size_t lastWord = (static_cast<size_t>(first) + count - 1) / 64;
        bool mayChange = false;
        for (size_t w = firstWord; w <= lastWord && !mayChange; ++w)
            mayChange = (drawnBits[w] | marked[w]) != 0;
        if (!mayChange) continue;
        ReadRecords(employees, first, std::span(block).first(count));
        PendingWrite pending;
        for (size_t i = 0; i < count; ++i) {
            EmployeeRecord& record = block[i];
            const size_t number = static_cast<size_t>(first) + i;
            uint8_t drawnFlag = Has(drawnBits, number) ? 1 : 0;
            if (record.Drawn[0] != drawnFlag || record.Drawn[1] != 0) {
                SetDrawnFlag(record, drawnFlag);
                NoteChange(employees, pending, i, first, block);
            }
            if (drawnFlag == 1)
                for (GenerationList& list : generation.lists)
                    if (Has(list.drawnBits, number))
                        SetAside(list.drawn, static_cast<int32_t>(number), record);
        }
        FlushWrite(employees, pending, first, block);
        Tell(generation, "marking the employees drawn", first - 1 + static_cast<int64_t>(count), n);
    }
    for (GenerationList& list : generation.lists) {
        FinishSettingAside(list.drawn);
        RecordBits().swap(list.drawnBits);
    }
}

// What starts alike for a generation and a selection: the older layout
// of the draw record kept apart, the pool copy begun.
PoolCopyRefusal StartFiles(Generation& generation, EmployeeFile& employees,
                           const GenerationTuning& tuning, uint64_t& bytesNeeded) {
    generation.employees = &employees;
    generation.tuning = tuning;
    generation.n = static_cast<int32_t>(RecordCount(employees));
    // Rows of an older layout are kept apart before any row is added.
    std::string olderRows;
    if (!KeepOlderDrawRecord(olderRows)) FatalFileError(errno, "KeepOlderDrawRecord");
    DrawFacts& facts = generation.facts;
    facts.drawnAt = LocalTimeText();
    // What the rows can hold at most: every record eligible, as many drawn
    // as each list takes of them all, the longest hash.
    const std::string name = FreePoolCopyName(facts.drawnAt);
    uint64_t besides = MostGenerationJournalBytes(generation.n, name.size());
    for (const GenerationList& list : generation.lists) {
        int64_t mostDrawn = generation.n;
        if (list.start.method != ProgramDrawMethod)
            mostDrawn = std::min<int64_t>(AmountToDraw(list.amount, generation.n), generation.n);
        else if (!NumberToDraw(generation.n, list.facts.percentTyped, mostDrawn))
            mostDrawn = generation.n;
        DrawFacts most = list.facts;
        most.drawnAt = facts.drawnAt;
        most.exemptionDate = generation.exemptionDate;
        most.employees = most.eligible = generation.n;
        most.toDraw = mostDrawn;
        most.poolSha256 = std::string(64, 'f');
        most.poolCopy = name;
        besides += MostDrawRowsBytes(most, mostDrawn);
    }
    return StartPoolCopy(generation.pool, employees, generation.n, name, besides, bytesNeeded);
}

} // namespace

PoolCopyRefusal StartGeneration(Generation& generation, EmployeeFile& employees,
                                const GenerationAnswers& answers, const GenerationTuning& tuning,
                                uint64_t& bytesNeeded) {
    generation.answers = answers;
    generation.exemptionDate = answers.exemptionDate;
    GenerationList& list = generation.lists.emplace_back();
    list.facts.percentTyped = answers.percentageTyped;
    list.facts.randomState = answers.randomState;
    list.facts.randomStateGiven = answers.randomStateGiven;
    list.facts.kind = TestKind::Drug;
    list.facts.method = ProgramDrawMethod;
    list.start.method = ProgramDrawMethod;
    list.start.randomState = answers.randomState;
    return StartFiles(generation, employees, tuning, bytesNeeded);
}

PoolCopyRefusal StartSelection(Generation& generation, EmployeeFile& employees,
                               const SelectionAnswers& selection, const GenerationTuning& tuning,
                               uint64_t& bytesNeeded) {
    generation.exemptionDate = selection.exemptionDate;
    generation.everyoneEligible = selection.exemptionDate.empty();
    for (const SelectionAnswers::List& asked : selection.lists) {
        GenerationList& list = generation.lists.emplace_back();
        list.amount = asked.amount;
        list.facts.percentTyped = asked.amount.isPercentage ? asked.amount.percentTyped : "";
        list.facts.randomStateGiven = selection.seedGiven;
        list.facts.kind = asked.kind;
        list.facts.method = SelectionMethod;
        list.facts.seedHex = SeedHex(selection.seed);
        list.start.method = SelectionMethod;
        list.start.seed = selection.seed;
        list.start.kind = asked.kind;
    }
    return StartFiles(generation, employees, tuning, bytesNeeded);
}

int64_t EligibleCount(const EmployeeFile& employees, const std::string& exemptionDate) {
    const int32_t n = static_cast<int32_t>(RecordCount(employees));
    if (exemptionDate.empty()) return n;
    const int32_t exemptionDay = DayNumber(exemptionDate);
    std::atomic<int64_t> eligible{0};
    LookAtEachBlockAtOnce(
        employees, n, 1 << 14, [&](int32_t, std::span<const EmployeeRecord> block) {
            int64_t count = 0;
            for (const EmployeeRecord& record : block)
                count += DayNumber(std::string_view(record.LastTestDate,
                                                    sizeof record.LastTestDate)) < exemptionDay;
            eligible += count;
        });
    return eligible;
}

void DrawAndCommit(Generation& generation) {
    EmployeeFile& employees = *generation.employees;
    Transaction& transaction = generation.transaction;
    const int32_t n = generation.n;
    // A draw record that cannot take the rows ends the generation before
    // anything changes: no draw is marked that is not recorded. Nothing
    // changes in either file before the journal that can undo it is
    // durable; nothing is handed out before the marks, the draw record and
    // the pool copy are.
    (void)OpenDrawRecord(generation.rows);
    BeginTransaction(transaction, employees, JournalPurpose::Generation);
    NoteAppend(transaction, generation.rows);
    NoteNewFile(transaction, generation.pool);
    generation.eligibility = generation.everyoneEligible
                                 ? StartEligibilityOfEveryone(n)
                                 : StartEligibility(n, generation.exemptionDate);
    // What the thread draws from and into outlives it: declared before it.
    RecordBits drawnBits = NoRecords(n);
    const Eligibility everyone{n, 0, {}, n, true};
    DrawsAhead ahead;
    if (generation.everyoneEligible) {
        for (GenerationList& list : generation.lists)
            PrepareList(generation, list, n);
        try {
            ahead.thread = std::thread(DrawEveryList, std::ref(generation), std::cref(everyone),
                                       std::ref(drawnBits), std::ref(ahead.drawn));
        } catch (const std::system_error&) {
            // No thread to be had: the draws are made after the pass instead.
        }
    }
    RecordBits marked;
    CountingPass(generation, marked);
    generation.eligible = generation.eligibility.count;
    FinishPoolCopy(generation.pool);
    NoteMarks(transaction, marked);
    SealTransaction(transaction);

    // The draws first, as bits only: the marks go on their way to the disk
    // while the draw record is made, from the draws made again.
    if (ahead.thread.joinable()) {
        Tell(generation, "drawing the lists", 0, 0);
        ahead.thread.join();
    } else {
        for (GenerationList& list : generation.lists) {
            if (!generation.everyoneEligible) PrepareList(generation, list, generation.eligible);
            Tell(generation, "drawing the " + std::string(TestKindName(list.facts.kind)) + " list",
                 0, list.start.toDraw);
            ahead.drawn = DrawAll(generation.eligibility, list, drawnBits) && ahead.drawn;
        }
    }
    if (!ahead.drawn) FatalFileFault("Illegal function call", "DrawAndCommit");
    GenerationList& first = generation.lists.front();
    generation.toDraw = first.start.toDraw;
    generation.endState = first.sequence.endState;
    generation.lastDraw = first.sequence.lastDraw;
    MarkingPass(generation, marked, drawnBits);
    RecordBits().swap(drawnBits);
    RecordBits().swap(marked);

    DrawFacts& facts = generation.facts;
    facts.exemptionDate = generation.exemptionDate;
    facts.employees = n;
    facts.eligible = generation.eligible;
    facts.poolSha256 = PoolCopySha256(generation.pool);
    facts.poolCopy = generation.pool.name;
    facts.equalChance = generation.eligible == n;
    for (GenerationList& list : generation.lists) {
        DrawFacts& own = list.facts;
        own.drawnAt = facts.drawnAt;
        own.exemptionDate = facts.exemptionDate;
        own.employees = facts.employees;
        own.eligible = facts.eligible;
        own.toDraw = list.start.toDraw;
        own.poolSha256 = facts.poolSha256;
        own.poolCopy = facts.poolCopy;
        own.equalChance = facts.equalChance;
        if (&list == &first)
            StartDrawRows(generation.rows, own, generation.tuning.drawRecordWriteBytes);
        else
            NextDrawRows(generation.rows, own);
        if (DrawAndRecord(generation, list) == 0) AppendNobodyRow(generation.rows);
    }
    Tell(generation, "making it all durable", 0, 0);
    CommitTransaction(transaction);
}

size_t NextDrawnEmployees(Generation& generation, size_t list, std::span<const int32_t>& numbers,
                          std::span<const EmployeeRecord>& records) {
    if (generation.transaction.state != TransactionState::Committed ||
        list >= generation.lists.size() || list < generation.handingOut)
        FatalFileFault("Illegal function call", "NextDrawnEmployees");
    GenerationList& handed = generation.lists[list];
    if (list > generation.handingOut || !generation.handOutStarted) {
        // The list handed out before is done with.
        if (generation.handOutStarted)
            ReleaseDrawSequence(generation.lists[generation.handingOut].sequence);
        generation.handingOut = list;
        generation.handOutStarted = true;
        RewindDrawSequence(handed.sequence, generation.eligibility);
        handed.batch = 0;
        StartBatches(generation, handed);
    }
    size_t count = NextBatch(generation, handed);
    numbers = std::span(generation.numbers).first(count);
    records = std::span(generation.records).first(count);
    return count;
}

size_t NextDrawnEmployees(Generation& generation, std::span<const int32_t>& numbers,
                          std::span<const EmployeeRecord>& records) {
    return NextDrawnEmployees(generation, 0, numbers, records);
}
