// The generation, main menu item 6: the questions beside the menu, the
// counting pass that resets every Drawn flag, the draws from the program's
// random source, and the results.
//
// The file is worked in blocks, and what the counting pass learns is kept
// as a bit for each record, so that ten million employees take little more
// than a copy of the file and a few megabytes. The counting pass only reads
// (and journals the Drawn fields as they were); the draws are made in
// memory, as bits; one pass over the file writes the records whose Drawn
// flag changes and sets the drawn employees' records aside, batch by batch
// of the draws; the draws are made again from the same state for the draw
// record, each batch's records read back at once; and only when all of that
// is durable are the results shown, from the draws made once more. Screen,
// printer, file and WorkRecord end exactly as reading and writing one record
// at a time would leave them.
#include "application.h"
#include "console.h"
#include "dates.h"
#include "draw_record.h"
#include "drawn_records.h"
#include "durable.h"
#include "employee_file.h"
#include "generation.h"
#include "helpers.h"
#include "marks_journal.h"
#include "screens.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// The random source repeats after this many values.
constexpr uint64_t RandomPeriod = 1u << 24;

// Records per read or write of the file.
constexpr int32_t BlockRecords = 1024;

// Unchanged records between two changed ones that are written back with them
// rather than starting a second write: about one page of the file.
constexpr size_t WriteGapRecords = 56;

// The next value of the random source turned into a record number from 1 to
// n: the state times n over 2^24 rounded down, in integers, so that it never
// comes out as n + 1.
int32_t NextRecordNumber(uint32_t& state, int32_t n) {
    state = static_cast<uint32_t>((uint64_t{state} * 16598013u + 12820163u) % RandomPeriod);
    return static_cast<int32_t>((uint64_t{state} * static_cast<uint64_t>(n)) >> 24) + 1;
}

// The percentage held above 0 and at most 100, as the exact decimal the
// share is taken of: the typed one, unless the single-precision value had to
// be moved (a typed value that becomes 0 in single precision counts as 0).
TypedDecimal HeldPercentage(float& percentage, const TypedDecimal& typed) {
    TypedDecimal held;
    held.digits = "1";
    if (percentage > 100) {
        percentage = 100;
        held.exponent = 2;
        return held;
    }
    if (percentage <= 0) {
        percentage = 1;
        return held;
    }
    return typed;
}

// The least whole number not below count × percentage ÷ 100, exactly, held
// at count: a typed 100.000001 is 100 in single precision and must not ask
// for more employees than there are.
int64_t LeastWholeShare(int64_t count, const TypedDecimal& percentage) {
    if (count <= 0 || percentage.digits.empty()) return 0;
    int shift = percentage.exponent - 2; // count × digits × 10^shift
    if (shift >= 0) return count;        // 100 percent or more
    // count × digits in decimal, digit by digit from the last.
    std::string product;
    uint64_t carry = 0;
    for (size_t i = percentage.digits.size(); i-- > 0;) {
        carry += static_cast<uint64_t>(percentage.digits[i] - '0') * static_cast<uint64_t>(count);
        product.insert(product.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
    for (; carry > 0; carry /= 10)
        product.insert(product.begin(), static_cast<char>('0' + carry % 10));
    size_t fraction = static_cast<size_t>(-static_cast<int64_t>(shift));
    size_t wholeDigits = product.size() > fraction ? product.size() - fraction : 0;
    // The product has no leading zero: more whole digits than count has
    // means more than count.
    if (wholeDigits > std::to_string(count).size()) return count;
    int64_t whole = 0;
    for (size_t i = 0; i < wholeDigits; ++i)
        whole = whole * 10 + (product[i] - '0');
    bool remainder = product.find_first_not_of('0', wholeDigits) != std::string::npos;
    return std::min(count, whole + (remainder ? 1 : 0));
}

// Reads the destination keys until one means something; false for A.
bool AskDestination(ResultsTo& destination) {
    for (;;) {
        // Only a to z change; the 0 of an extended key is passed over, and
        // its scan code is read as the next key.
        std::string key = Capitals(WAITKEY());
        if (key == "S")
            destination = ResultsTo::Screen;
        else if (key == "P")
            destination = ResultsTo::Printer;
        else if (key == "B")
            destination = ResultsTo::Both;
        else if (key == "A")
            return false;
        else
            continue;
        return true;
    }
}

// Asks the percentage, the exemption date and the destination; false when
// the user aborts.
bool AskQuestions(GenerationValues& generation, TypedDecimal& percentage) {
    SETCURSOR(1, RightPaneColumn);
    PRINTLINE("Enter The Percentage Of Employees");
    SETCURSOR(2, RightPaneColumn);
    PRINTLINE("To Be Tested");
    SETCURSOR(3, RightPaneColumn);
    float typedPercentage = 0;
    TypedDecimal typed;
    INPUTNUMBER(typedPercentage, &typed);
    generation.PercentageTyped = typed.text;
    percentage = HeldPercentage(typedPercentage, typed);
    SETCURSOR(4, RightPaneColumn);
    PRINTLINE("Enter Exemption Date [MM-DD-YYYY]");
    // Asked again, with the reason below it, until it is a date: a date
    // read at the wrong places would count the wrong employees as eligible.
    generation.ExemptionDate =
        AskDate({.row = 5, .column = RightPaneColumn, .blanks = 0, .reasonRow = 6});
    const char* choices[4] = {"Send Results to <S>creen", "Send Results to <P>rinter",
                              "Send Results to <B>oth", "<A>bort Printing"};
    for (int i = 0; i < 4; ++i) {
        SETCURSOR(6 + i, RightPaneColumn);
        PRINTLINE(choices[i]);
    }
    return AskDestination(generation.Destination);
}

// One bit for each record number.
using RecordBits = std::vector<uint64_t>;

RecordBits NoRecords(int32_t n) { return RecordBits(static_cast<size_t>(n) / 64 + 1); }
bool Has(const RecordBits& bits, size_t r) { return ((bits[r / 64] >> (r % 64)) & 1) != 0; }
void Add(RecordBits& bits, size_t r) { bits[r / 64] |= uint64_t{1} << (r % 64); }

// What the counting pass learns of each record.
struct RecordsKnown {
    RecordBits eligible; // last tested before the exemption date
    RecordBits marked;   // its Drawn field is not 0 in the file
};

// The run of changed records of a block not yet written back.
struct PendingWrite {
    size_t begin = 0;
    size_t end = 0; // 0: nothing pending
};

void FlushWrite(PendingWrite& pending, int32_t first, const std::vector<EmployeeRecord>& block) {
    if (pending.end == 0) return;
    WriteRecords(first + static_cast<int32_t>(pending.begin),
                 std::span(block).subspan(pending.begin, pending.end - pending.begin));
    pending = {};
}

// Notes that record i of the block changed; nearby changes are written back
// in one write, with the unchanged records between them as they were read.
void NoteChange(PendingWrite& pending, size_t i, int32_t first,
                const std::vector<EmployeeRecord>& block) {
    if (pending.end != 0 && i - pending.end > WriteGapRecords) FlushWrite(pending, first, block);
    if (pending.end == 0) pending.begin = i;
    pending.end = i + 1;
}

// How many records the block from record number first holds.
size_t BlockCount(int32_t first, int32_t n) {
    return static_cast<size_t>(std::min(BlockRecords, n - first + 1));
}

// The counting pass: which records are eligible and which are marked, and
// how many are eligible. The file is only read here; the Drawn flags it
// resets are written together with the marks of the draws, and the journal
// takes the flags that are neither 0 nor 1 as they were. WorkRecord ends
// holding the last record with its flag reset, as reading and writing each
// record would leave it.
int64_t CountingPass(int32_t n, int32_t exemptionDay, RecordsKnown& known, MarksJournal& journal) {
    int64_t eligible = 0;
    known.eligible = NoRecords(n);
    known.marked = NoRecords(n);
    auto count = [&](int32_t first, std::span<EmployeeRecord> block) {
        JournalUnusualMarks(journal, first, block);
        for (size_t i = 0; i < block.size(); ++i) {
            const EmployeeRecord& record = block[i];
            size_t r = static_cast<size_t>(first) + i;
            std::string_view lastTest(record.LastTestDate, sizeof record.LastTestDate);
            if (DayNumber(lastTest) < exemptionDay) {
                Add(known.eligible, r);
                ++eligible;
            }
            if (record.Drawn[0] != 0 || record.Drawn[1] != 0) Add(known.marked, r);
        }
        if (first + static_cast<int32_t>(block.size()) > n) {
            App.WorkRecord = block.back();
            SetDrawnFlag(App.WorkRecord, 0);
        }
        return true;
    };
    ReadEachBlock(n, BlockRecords, count);
    return eligible;
}

// The draws of a generation from the random source, a batch at a time:
// record numbers until toDraw employees are drawn; a record that is not
// eligible or already drawn is passed over. Started again from the same
// state over the same eligible employees they bring the same employees in
// the same order, so the order is never kept whole. With more records than
// the source has values some records can never come up: once a whole
// period of the source has passed without a new employee, no draw can ever
// bring one, and the drawing stops there.
struct Draws {
    int32_t n = 0;
    int64_t toDraw = 0;
    size_t batchRecords = 0; // drawn employees whose records are fetched at once
    int64_t drawn = 0;
    uint32_t state = 0;
    // The employees still to be drawn, as bits, small enough to stay in the
    // processor's cache.
    RecordBits open;
    uint64_t drawsSinceNew = 0;
    int32_t lastDraw = 0; // the record of the last draw, drawn or not
};

// Drawn employees whose records are fetched at once: a batch of the
// tuning's size, or fewer when fewer are drawn.
size_t BatchRecords(int64_t toDraw, size_t mostRecords) {
    return static_cast<size_t>(std::clamp<int64_t>(toDraw, 1, static_cast<int64_t>(mostRecords)));
}

Draws StartDraws(int32_t n, int64_t toDraw, uint32_t state, const RecordBits& eligible,
                 const GenerationTuning& tuning) {
    Draws draws;
    draws.n = n;
    draws.toDraw = toDraw;
    draws.batchRecords = BatchRecords(toDraw, tuning.drawBatchRecords);
    draws.state = state;
    draws.open = eligible;
    return draws;
}

// Draws up to wanted more employees into numbers, which has one place more
// than that: every draw stores its record there and only a new employee
// moves on, so that the loop has no branch to guess. Returns how many.
size_t NextDraws(Draws& draws, std::vector<int32_t>& numbers, size_t wanted) {
    size_t limit = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(wanted), draws.toDraw - draws.drawn));
    size_t count = 0;
    uint32_t state = draws.state;
    uint64_t drawsSinceNew = draws.drawsSinceNew;
    int32_t lastDraw = draws.lastDraw;
    while (count < limit && drawsSinceNew < RandomPeriod) {
        int32_t r = NextRecordNumber(state, draws.n);
        uint64_t& word = draws.open[static_cast<size_t>(r) / 64];
        uint64_t bit = uint64_t{1} << (r % 64);
        bool isNew = (word & bit) != 0;
        word &= ~bit;
        numbers[count] = r;
        count += isNew ? 1 : 0;
        drawsSinceNew = isNew ? 0 : drawsSinceNew + 1;
        lastDraw = r;
    }
    draws.state = state;
    draws.drawsSinceNew = drawsSinceNew;
    draws.lastDraw = lastDraw;
    draws.drawn += static_cast<int64_t>(count);
    return count;
}

// Makes all the draws, keeping none of the numbers, only which batch draws
// each employee where their records are set aside.
void DrawAll(Draws& draws, DrawnRecords& drawn) {
    std::vector<int32_t> numbers(draws.batchRecords + 1);
    for (size_t batch = 0;; ++batch) {
        size_t count = NextDraws(draws, numbers, draws.batchRecords);
        if (count == 0) return;
        NoteBatch(drawn, batch, std::span(numbers).first(count));
    }
}

// The places for one batch of drawn employees and their records.
struct Batch {
    std::vector<int32_t> numbers;
    std::vector<EmployeeRecord> records;
    size_t index = 0; // of the next batch, counted from 0
};

Batch MakeBatch(const Draws& draws) {
    size_t size = draws.batchRecords;
    return Batch{std::vector<int32_t>(size + 1), std::vector<EmployeeRecord>(size)};
}

// The next batch of employees drawn, their records read; returns how many.
size_t NextBatch(Draws& draws, Batch& batch, DrawnRecords& drawn) {
    size_t count = NextDraws(draws, batch.numbers, batch.records.size());
    if (count == 0) return 0;
    ReadDrawnBatch(drawn, batch.index++, std::span(batch.numbers).first(count),
                   std::span(batch.records).first(count));
    return count;
}

// Makes the draws and appends a row for each employee drawn; returns how
// many were drawn.
int64_t DrawAndRecord(Draws& draws, DrawRecord& log, DrawnRecords& drawn) {
    Batch batch = MakeBatch(draws);
    int64_t order = 0;
    while (size_t count = NextBatch(draws, batch, drawn))
        for (size_t i = 0; i < count; ++i)
            AppendDrawRow(log, ++order, batch.numbers[i], batch.records[i]);
    return order;
}

// The marking pass: every record's Drawn flag becomes 1 if it was drawn
// and 0 if not, written back only where that changes its bytes. The drawn
// employees' records are set aside on the way.
void MarkingPass(int32_t n, const RecordsKnown& known, const RecordBits& drawnBits,
                 DrawnRecords& drawn) {
    std::vector<EmployeeRecord> block(BlockCount(1, std::max(n, 1)));
    for (int32_t first = 1; first <= n; first += BlockRecords) {
        size_t count = BlockCount(first, n);
        // Only the blocks with a record drawn or marked before can change.
        size_t firstWord = static_cast<size_t>(first) / 64;
        size_t lastWord = (static_cast<size_t>(first) + count - 1) / 64;
        bool mayChange = false;
        for (size_t w = firstWord; w <= lastWord && !mayChange; ++w)
            mayChange = (drawnBits[w] | known.marked[w]) != 0;
        if (!mayChange) continue;
        ReadRecords(first, std::span(block).first(count));
        PendingWrite pending;
        for (size_t i = 0; i < count; ++i) {
            EmployeeRecord& record = block[i];
            uint8_t drawnFlag = Has(drawnBits, static_cast<size_t>(first) + i) ? 1 : 0;
            if (record.Drawn[0] != drawnFlag || record.Drawn[1] != 0) {
                SetDrawnFlag(record, drawnFlag);
                NoteChange(pending, i, first, block);
            }
            if (drawnFlag == 1) SetAside(drawn, first + static_cast<int32_t>(i), record);
        }
        FlushWrite(pending, first, block);
    }
    FinishSettingAside(drawn);
}

// The results in the order drawn, the draws made again a batch at a time.
// Full pages to both that nothing would ever show are only printed.
void ShowDrawnEmployees(Draws& draws, GenerationValues& generation, DrawnRecords& drawn) {
    Batch batch = MakeBatch(draws);
    std::string line;
    while (size_t count = NextBatch(draws, batch, drawn)) {
        for (size_t i = 0; i < count;) {
            if (count - i >= PageLines && SendHiddenPage(generation, &batch.records[i])) {
                i += PageLines;
                continue;
            }
            line.clear();
            AppendResultLine(line, batch.records[i]);
            ShowResultLine(generation, line);
            ++generation.DrawnCount;
            ++generation.LineNo;
            PagingStep(generation);
            ++i;
        }
    }
}

} // namespace

// "Sorry... Nothing To Generate..." blinks ten times in the middle of the screen.
void NothingToGenerate() {
    CLEARSCREEN();
    BEEP();
    for (int blink = 0; blink < 10; ++blink) {
        float pause = 0.2f;
        SETCURSOR(12, 25);
        PRINTLINE("Sorry... Nothing To Generate...");
        WAIT(pause);
        SETCURSOR(12, 25);
        PRINTLINE(std::string(34, ' '));
        pause = 0.2f;
        WAIT(pause);
    }
}

void GenerateRandomList() { RunGeneration(GenerationTuning{}); }

void RunGeneration(const GenerationTuning& tuning) {
    GenerationValues generation;
    TypedDecimal percentage;
    if (!AskQuestions(generation, percentage)) return;
    GenerateFromAnswers(generation, percentage, tuning);
}

void GenerateFromAnswers(GenerationValues& generation, const TypedDecimal& percentage,
                         const GenerationTuning& tuning) {
    ClearRightPane();
    // A printer that cannot take the job ends the program before anything
    // in the file has changed.
    if (OnPrinter(generation.Destination)) PRINTERCHECK();

    int32_t n = static_cast<int32_t>(RecordCount());
    int32_t exemptionDay = DayNumber(generation.ExemptionDate);
    generation.EmployeeCount = n;
    // Rows of an older layout are kept apart before any row is added.
    std::string olderRows;
    if (!KeepOlderDrawRecord(olderRows)) FatalFileError(errno, "KeepOlderDrawRecord");
    // Nothing changes in either file before the journal that can undo it
    // is durable; nothing is shown before the marks and the draw record are.
    int64_t drawRecordLength = DrawRecordLength();
    MarksJournal journal;
    BeginJournal(journal, n, drawRecordLength);
    RecordsKnown known;
    generation.EligibleCount = CountingPass(n, exemptionDay, known, journal);
    SealJournal(journal, known.marked);
    generation.ToDraw = LeastWholeShare(generation.EligibleCount, percentage);

    // The draws first, as bits only: the marks go on their way to the disk
    // while the draw record is made, from the draws made again.
    const uint32_t firstState = App.RandomState;
    auto startDraws = [&] {
        return StartDraws(n, generation.ToDraw, firstState, known.eligible, tuning);
    };
    Draws draws = startDraws();
    DrawnRecords drawn;
    StartSettingAside(drawn, n, generation.ToDraw, draws.batchRecords);
    DrawAll(draws, drawn);
    App.RandomState = draws.state;
    // The employees drawn are the eligible ones no longer open.
    RecordBits drawnBits = std::move(draws.open);
    for (size_t i = 0; i < drawnBits.size(); ++i)
        drawnBits[i] = known.eligible[i] & ~drawnBits[i];
    MarkingPass(n, known, drawnBits, drawn);
    RecordBits().swap(drawnBits);
    RecordBits().swap(known.marked);
    {
        DrawFacts facts{.drawnAt = LocalTimeText(),
                        .percentTyped = generation.PercentageTyped,
                        .exemptionDate = generation.ExemptionDate,
                        .employees = generation.EmployeeCount,
                        .eligible = generation.EligibleCount,
                        .toDraw = generation.ToDraw,
                        .randomState = firstState};
        DrawRecord log;
        OpenDrawRecord(log, facts, drawRecordLength, tuning.drawRecordWriteBytes);
        Draws again = startDraws();
        if (DrawAndRecord(again, log, drawn) == 0) AppendNobodyRow(log);
        CloseDrawRecord(log);
    }
    SyncEmployeeFile();
    EndJournal(journal);

    if (generation.EligibleCount == 0) {
        NothingToGenerate();
        return;
    }
    Draws forResults = startDraws();
    ShowDrawnEmployees(forResults, generation, drawn);
    // The record of the last draw, drawn or not, as the file now holds it.
    ReadRecord(draws.lastDraw, App.WorkRecord);

    int64_t percentEligible = generation.DrawnCount * 100 / generation.EligibleCount;
    int64_t percentOfAll = generation.DrawnCount * 100 / generation.EmployeeCount;
    ShowSummary(generation, percentEligible, percentOfAll);
    ClearRightPane();
}
