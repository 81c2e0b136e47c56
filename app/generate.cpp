// The generation, main menu item 6: the questions beside the menu, the
// counting pass that resets every Drawn flag, the draws from the program's
// random source, and the results.
//
// The file is worked in large blocks and what the counting pass learns is
// kept in memory, so that a million employees take about as long as a copy
// of the file. The draws are made in memory first; then one pass over the
// file marks the drawn employees and fetches their records, and the results
// are shown in the order drawn. Screen, printer, file and WorkRecord end
// exactly as reading and writing one record at a time would leave them.
#include "application.h"
#include "dates.h"
#include "employee_file.h"
#include "generation.h"
#include "helpers.h"
#include "kit.h"

#include <algorithm>
#include <vector>

namespace {

// The random source repeats after this many values.
constexpr uint64_t RandomPeriod = 1u << 24;

// Records per read or write of the file.
constexpr int32_t BlockRecords = 8192;

// Drawn records held in memory at once for the results; a bigger draw is
// shown in several passes over the file.
constexpr int64_t ResultRecordsHeld = 1 << 20;

// Unchanged records between two changed ones that are written back with them
// rather than starting a second write: about one page of the file.
constexpr size_t WriteGapRecords = 56;

// What the generation knows of each record, by record number: not eligible,
// eligible and not drawn, or drawn as the k-th employee (stored as k + 1).
constexpr uint32_t NotEligible = 0;
constexpr uint32_t Eligible = 1;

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
        std::string key = capitals(WAITKEY());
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

// The records first..first + count - 1, read in one block.
int32_t BlockCount(int32_t first, int32_t n) {
    return std::min(BlockRecords, n - first + 1);
}

// The counting pass: every record's eligibility into status, and every
// Drawn flag reset to 0. Returns the number eligible; WorkRecord ends
// holding the last record, as reading and writing each one would leave it.
int64_t CountingPass(int32_t n, int32_t exemptionDay, std::vector<uint32_t>& status) {
    int64_t eligible = 0;
    std::vector<EmployeeRecord> block(static_cast<size_t>(std::min(BlockRecords, std::max(n, 1))));
    for (int32_t first = 1; first <= n; first += BlockRecords) {
        size_t count = static_cast<size_t>(BlockCount(first, n));
        ReadRecords(first, std::span(block).first(count));
        PendingWrite pending;
        for (size_t i = 0; i < count; ++i) {
            EmployeeRecord& record = block[i];
            bool isEligible = DayNumber(FieldText(record.LastTestDate)) < exemptionDay;
            status[static_cast<size_t>(first) + i] = isEligible ? Eligible : NotEligible;
            if (isEligible) ++eligible;
            if (record.Drawn[0] != 0 || record.Drawn[1] != 0) {
                SetDrawnFlag(record, 0);
                NoteChange(pending, i, first, block);
            }
        }
        FlushWrite(pending, first, block);
        App.WorkRecord = block[count - 1];
    }
    return eligible;
}

// The draws, in memory: record numbers from the random source until toDraw
// employees are drawn. A record that is not eligible or already drawn is
// passed over. With more records than the source has values some records
// can never come up; once a whole period of the source has passed without a
// new employee no draw can ever bring one, and the drawing stops there.
// Returns the number drawn and the record of the last draw in lastDraw.
int64_t DrawEmployees(int32_t n, int64_t toDraw, std::vector<uint32_t>& status, int32_t& lastDraw) {
    int64_t drawn = 0;
    uint64_t drawsSinceNew = 0;
    uint32_t state = App.RandomState;
    while (drawn < toDraw && drawsSinceNew < RandomPeriod) {
        int32_t r = NextRecordNumber(state, n);
        lastDraw = r;
        uint32_t& known = status[static_cast<size_t>(r)];
        if (known == Eligible) {
            known = static_cast<uint32_t>(++drawn) + 1;
            drawsSinceNew = 0;
        } else {
            ++drawsSinceNew;
        }
    }
    App.RandomState = state;
    return drawn;
}

// One pass over the file for the drawn employees: when mark is set, their
// Drawn flags become 1 in the file; the records drawn as numbers from..to - 1
// (counted from 0 in the order drawn) are copied into held.
void DrawnRecordsPass(int32_t n, const std::vector<uint32_t>& status, bool mark, int64_t from,
                      int64_t to, std::vector<EmployeeRecord>& held) {
    std::vector<EmployeeRecord> block(static_cast<size_t>(std::min(BlockRecords, n)));
    auto wanted = [&](uint32_t known) {
        if (known <= Eligible) return false;
        int64_t order = static_cast<int64_t>(known) - 2;
        return mark || (order >= from && order < to);
    };
    for (int32_t first = 1; first <= n; first += BlockRecords) {
        size_t count = static_cast<size_t>(BlockCount(first, n));
        const uint32_t* known = &status[static_cast<size_t>(first)];
        if (std::none_of(known, known + count, wanted)) continue;
        ReadRecords(first, std::span(block).first(count));
        PendingWrite pending;
        for (size_t i = 0; i < count; ++i) {
            if (known[i] <= Eligible) continue;
            EmployeeRecord& record = block[i];
            if (mark) {
                SetDrawnFlag(record, 1);
                NoteChange(pending, i, first, block);
            }
            int64_t order = static_cast<int64_t>(known[i]) - 2;
            if (order >= from && order < to) held[static_cast<size_t>(order - from)] = record;
        }
        FlushWrite(pending, first, block);
    }
}

// The results of the draws in the order drawn. held comes with the first
// records drawn; later ones are fetched from the file in further passes.
void ShowDrawnEmployees(int32_t n, const std::vector<uint32_t>& status, int64_t drawn,
                        std::vector<EmployeeRecord>& held, GenerationValues& generation) {
    int64_t step = static_cast<int64_t>(held.size());
    for (int64_t from = 0; from < drawn; from += step) {
        int64_t to = std::min(drawn, from + step);
        if (from > 0) DrawnRecordsPass(n, status, false, from, to, held);
        for (int64_t order = from; order < to; ++order) {
            App.WorkRecord = held[static_cast<size_t>(order - from)];
            ShowResultLine(generation);
            ++generation.DrawnCount;
            ++generation.LineNo;
            PagingStep(generation);
        }
    }
}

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

} // namespace

void GenerateRandomList() {
    App.MenuChoice = 6;
    GenerationValues generation;
    TypedDecimal percentage;
    if (!AskQuestions(generation, percentage)) return;
    ClearRightPane();
    // A printer that cannot take the job ends the program before anything
    // in the file has changed.
    if (OnPrinter(generation.Destination)) PRINTERCHECK();

    int32_t n = static_cast<int32_t>(RecordCount());
    int32_t exemptionDay = DayNumber(generation.ExemptionDate);
    std::vector<uint32_t> status(static_cast<size_t>(n) + 1, NotEligible);
    generation.EmployeeCount = n;
    generation.EligibleCount = CountingPass(n, exemptionDay, status);
    generation.ToDraw = LeastWholeShare(generation.EligibleCount, percentage);
    if (generation.EligibleCount == 0) {
        SyncEmployeeFile();
        NothingToGenerate();
        return;
    }

    int32_t lastDraw = 1;
    int64_t drawn = DrawEmployees(n, generation.ToDraw, status, lastDraw);
    std::vector<EmployeeRecord> held(static_cast<size_t>(std::min(drawn, ResultRecordsHeld)));
    DrawnRecordsPass(n, status, true, 0, static_cast<int64_t>(held.size()), held);
    SyncEmployeeFile();
    ShowDrawnEmployees(n, status, drawn, held, generation);
    // The record of the last draw, drawn or not, as the file now holds it.
    ReadRecord(lastDraw);

    int64_t percentEligible = generation.DrawnCount * 100 / generation.EligibleCount;
    int64_t percentOfAll = generation.DrawnCount * 100 / generation.EmployeeCount;
    ShowSummary(generation, percentEligible, percentOfAll);
    ClearRightPane();
}
