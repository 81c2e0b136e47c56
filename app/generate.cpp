// The generation, main menu item 6: the questions beside the menu, the
// counting pass that resets every Drawn flag, the draws from the program's
// random source, and the results.
//
// The file is worked in blocks and what the counting pass learns is kept in
// memory, so that a million employees take a few times as long as a copy of
// the file. The counting pass only reads; the draws are made in memory;
// then one pass over the file writes the records whose Drawn flag changes,
// and the drawn records are fetched in the order drawn for the results.
// Screen, printer, file and WorkRecord end exactly as reading and writing
// one record at a time would leave them.
#include "application.h"
#include "console.h"
#include "dates.h"
#include "employee_file.h"
#include "generation.h"
#include "helpers.h"
#include "screens.h"

#include <algorithm>
#include <vector>

namespace {

// The random source repeats after this many values.
constexpr uint64_t RandomPeriod = 1u << 24;

// Records per read or write of the file.
constexpr int32_t BlockRecords = 1024;

// Drawn records fetched at once for the results: whole pages.
constexpr size_t BatchRecords = 4096 * PageLines;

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
    if (percentage > 100) {
        percentage = 100;
        return {false, "1", 2};
    }
    if (percentage <= 0) {
        percentage = 1;
        return {false, "1", 0};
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
    SETCURSOR(1, 30);
    PRINTLINE("Enter The Percentage Of Employees");
    SETCURSOR(2, 30);
    PRINTLINE("To Be Tested");
    SETCURSOR(3, 30);
    float typedPercentage = 0;
    TypedDecimal typed;
    INPUTNUMBER(typedPercentage, &typed);
    percentage = HeldPercentage(typedPercentage, typed);
    SETCURSOR(4, 30);
    PRINTLINE("Enter Exemption Date [MM-DD-YYYY]");
    SETCURSOR(5, 30);
    INPUTTEXT(generation.ExemptionDate);
    const char* choices[4] = {"Send Results to <S>creen", "Send Results to <P>rinter",
                              "Send Results to <B>oth", "<A>bort Printing"};
    for (int i = 0; i < 4; ++i) {
        SETCURSOR(6 + i, 30);
        PRINTLINE(choices[i]);
    }
    return AskDestination(generation.Destination);
}

// One bit for each record number.
using RecordBits = std::vector<uint64_t>;

RecordBits NoRecords(int32_t n) {
    return RecordBits(static_cast<size_t>(n) / 64 + 1);
}
bool Has(const RecordBits& bits, size_t r) {
    return ((bits[r / 64] >> (r % 64)) & 1) != 0;
}
void Add(RecordBits& bits, size_t r) {
    bits[r / 64] |= uint64_t{1} << (r % 64);
}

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
// resets are written together with the marks of the draws. WorkRecord ends
// holding the last record with its flag reset, as reading and writing each
// record would leave it.
int64_t CountingPass(int32_t n, int32_t exemptionDay, RecordsKnown& known) {
    int64_t eligible = 0;
    known.eligible = NoRecords(n);
    known.marked = NoRecords(n);
    std::vector<EmployeeRecord> block(BlockCount(1, std::max(n, 1)));
    for (int32_t first = 1; first <= n; first += BlockRecords) {
        size_t count = BlockCount(first, n);
        ReadRecords(first, std::span(block).first(count));
        for (size_t i = 0; i < count; ++i) {
            const EmployeeRecord& record = block[i];
            size_t r = static_cast<size_t>(first) + i;
            std::string_view lastTest(record.LastTestDate, sizeof record.LastTestDate);
            if (DayNumber(lastTest) < exemptionDay) {
                Add(known.eligible, r);
                ++eligible;
            }
            if (record.Drawn[0] != 0 || record.Drawn[1] != 0) Add(known.marked, r);
        }
        if (first + static_cast<int32_t>(count) > n) {
            App.WorkRecord = block[count - 1];
            SetDrawnFlag(App.WorkRecord, 0);
        }
    }
    return eligible;
}

// The draws, in memory: record numbers from the random source until toDraw
// employees are drawn; a record that is not eligible or already drawn is
// passed over. With more records than the source has values some records
// can never come up: once a whole period of the source has passed without a
// new employee, no draw can ever bring one, and the drawing stops there.
// Returns the records drawn, in order, and their bits in drawnBits; lastDraw
// is the record of the last draw.
std::vector<int32_t> DrawEmployees(int32_t n, int64_t toDraw, const RecordsKnown& known,
                                   RecordBits& drawnBits, int32_t& lastDraw) {
    // The employees still to be drawn, as bits, small enough to stay in the
    // processor's cache.
    RecordBits open = known.eligible;
    // One place more than toDraw: every draw stores its record there and
    // only a new employee moves on, so that the loop has no branch to guess.
    std::vector<int32_t> drawn(static_cast<size_t>(toDraw) + 1);
    size_t count = 0;
    uint64_t drawsSinceNew = 0;
    uint32_t state = App.RandomState;
    while (static_cast<int64_t>(count) < toDraw && drawsSinceNew < RandomPeriod) {
        int32_t r = NextRecordNumber(state, n);
        uint64_t& word = open[static_cast<size_t>(r) / 64];
        uint64_t bit = uint64_t{1} << (r % 64);
        bool isNew = (word & bit) != 0;
        word &= ~bit;
        drawn[count] = r;
        count += isNew ? 1 : 0;
        drawsSinceNew = isNew ? 0 : drawsSinceNew + 1;
        lastDraw = r;
    }
    App.RandomState = state;
    drawn.resize(count);
    drawnBits = known.eligible;
    for (size_t i = 0; i < open.size(); ++i)
        drawnBits[i] &= ~open[i];
    return drawn;
}

// The marking pass: every record's Drawn flag becomes 1 if it was drawn
// and 0 if not, written back only where that changes its bytes.
void MarkingPass(int32_t n, const RecordsKnown& known, const RecordBits& drawnBits) {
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
        }
        FlushWrite(pending, first, block);
    }
}

// The results in the order drawn, the records fetched a batch at a time.
// Full pages to both that nothing would ever show are only printed.
void ShowDrawnEmployees(const std::vector<int32_t>& drawn, GenerationValues& generation) {
    std::vector<EmployeeRecord> batch(std::min(drawn.size(), BatchRecords));
    std::string line;
    for (size_t from = 0; from < drawn.size(); from += batch.size()) {
        size_t count = std::min(batch.size(), drawn.size() - from);
        ReadScatteredRecords(std::span(drawn).subspan(from, count), std::span(batch).first(count));
        for (size_t i = 0; i < count;) {
            if (count - i >= PageLines && SendHiddenPage(generation, &batch[i])) {
                i += PageLines;
                continue;
            }
            line.clear();
            AppendResultLine(line, batch[i]);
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

void GenerateRandomList() {
    GenerationValues generation;
    TypedDecimal percentage;
    if (!AskQuestions(generation, percentage)) return;
    ClearRightPane();
    // A printer that cannot take the job ends the program before anything
    // in the file has changed.
    if (OnPrinter(generation.Destination)) PRINTERCHECK();

    int32_t n = static_cast<int32_t>(RecordCount());
    int32_t exemptionDay = DayNumber(generation.ExemptionDate);
    RecordsKnown known;
    generation.EmployeeCount = n;
    generation.EligibleCount = CountingPass(n, exemptionDay, known);
    generation.ToDraw = LeastWholeShare(generation.EligibleCount, percentage);

    int32_t lastDraw = 0;
    RecordBits drawnBits;
    std::vector<int32_t> drawn = DrawEmployees(n, generation.ToDraw, known, drawnBits, lastDraw);
    MarkingPass(n, known, drawnBits);
    SyncEmployeeFile();

    if (generation.EligibleCount == 0) {
        NothingToGenerate();
        return;
    }
    ShowDrawnEmployees(drawn, generation);
    // The record of the last draw, drawn or not, as the file now holds it.
    ReadRecord(lastDraw);

    int64_t percentEligible = generation.DrawnCount * 100 / generation.EligibleCount;
    int64_t percentOfAll = generation.DrawnCount * 100 / generation.EmployeeCount;
    ShowSummary(generation, percentEligible, percentOfAll);
    ClearRightPane();
}
