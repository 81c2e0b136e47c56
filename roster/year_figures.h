// A year's random testing in figures, worked out from what its periods
// hold: the pool of each period and the average pool, and for each kind
// the selections, the tests done and the other outcomes, the rate met
// against the program's minimum, the shortfall, the random-test rows of the
// annual MIS report, and what is amiss, as warnings. Plain data in, plain
// data out: the callers read the files, one generation at a time, into a
// YearRecord of a few numbers a selection.
//
// The year is cut into periods of a calendar year, quarters or months (a
// selection period is a month at the shortest). The average pool is the
// sum of the employees eligible in each period over the number of periods;
// a period with no figure yet is left out, so that a year so far is
// averaged over the periods it has had.
#pragma once

#include "test_outcome.h"
#include "testing_program.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How many of each outcome.
struct OutcomeCounts {
    std::array<int64_t, TestOutcomeCount> counts{};
    int64_t& of(TestOutcome outcome) { return counts[static_cast<size_t>(outcome)]; }
    int64_t of(TestOutcome outcome) const { return counts[static_cast<size_t>(outcome)]; }
    int64_t testsDone() const; // negatives, positives and refusals
    int64_t recorded() const;  // every outcome
    OutcomeCounts& operator+=(const OutcomeCounts& more);
};

// The periods a year can be cut into.
constexpr int Quarters = 4;
constexpr int Months = 12;
constexpr bool IsPeriodsInYear(int periodsInYear) {
    return periodsInYear == Quarters || periodsInYear == Months;
}
// The period, from 0, that a month of the year (1 to 12) falls in.
int PeriodOfMonth(int month, int periodsInYear);

// One selection of the year: a generation of one kind, a make-up as well.
struct YearSelection {
    TestKind kind = TestKind::Drug;
    int period = 0;               // of the year, from 0: the period it was drawn in
    int64_t pool = 0;             // the employees of its pool
    int64_t selected = 0;         // the employees it drew
    OutcomeCounts outcomes;       // the outcomes recorded for them
    int64_t testsAfterPeriod = 0; // of its tests done, those collected after its period ended
    std::string drawnAt;          // names it in the warnings
};

// The employees eligible in each period of a year, by period; no figure for
// a period not had yet or one that left none.
using PeriodPools = std::vector<std::optional<int64_t>>;

// What a year holds. A selection of a period outside the year is none of
// its own and is passed over.
struct YearRecord {
    int periodsInYear = Quarters;
    PeriodPools pools; // the periods past its end have no figure
    std::vector<YearSelection> selections;
};

// The pools the selections show: each period's is the largest pool of its
// selections (the employees eligible during a period are at least as many
// as at any moment of it), and none where it has none.
PeriodPools PoolsOfSelections(std::span<const YearSelection> selections, int periodsInYear);

// The average pool, held as its sum and its count so that the minimums
// come out exact.
struct AveragePool {
    int64_t poolSum = 0; // of the periods with a figure
    int periods = 0;     // the periods with a figure
    double value() const { return periods == 0 ? 0.0 : double(poolSum) / periods; }
};
AveragePool AveragePoolOf(const PeriodPools& pools);

// The products of rates and pools can pass 64 bits.
__extension__ using WideInteger = __int128;
// a / b rounded up (toward the larger whole number), b above 0.
int64_t RatioRoundedUp(WideInteger a, WideInteger b);

// The fewest tests that meet the rate: the rate times the average pool,
// rounded up to a whole test.
int64_t MinimumTests(int32_t millionths, const AveragePool& average);

// One period of one kind.
struct PeriodFigures {
    std::optional<int64_t> pool;
    int selections = 0;
    int64_t selected = 0;
    OutcomeCounts outcomes;
};

// The random-test row of the annual MIS report for one kind. Results are
// the tests done; cancelled tests are given apart and are none of them.
struct MisRandomRow {
    int64_t results = 0, negatives = 0, positives = 0, refusals = 0, cancelled = 0;
};

// The year of one kind.
struct KindFigures {
    TestKind kind = TestKind::Drug;
    KindMinimum minimum;
    std::vector<PeriodFigures> periods;
    int selections = 0;
    int64_t selected = 0;
    OutcomeCounts outcomes;
    int64_t testsDone = 0;
    double ratePercent = 0;   // tests done over the average pool, for showing (0 with no pool)
    int64_t minimumTests = 0; // 0 without a Minimum
    int64_t shortfall = 0;    // the tests missing to the minimum, 0 when it is met
    MisRandomRow mis;
};

// What the figures find amiss.
enum class YearWarningKind {
    PeriodWithoutSelection,   // a period over without a selection of a kind tested
    TestAfterPeriod,          // tests of a selection collected after its period
    SelectionWithoutOutcomes, // employees of a selection with no outcome recorded
};
struct YearWarning {
    YearWarningKind what = YearWarningKind::PeriodWithoutSelection;
    TestKind kind = TestKind::Drug;
    int period = 0;
    std::string drawnAt; // the selection's; "" for a period without one
    // The tests after the period, the employees without an outcome, or for
    // a period without a selection the number its plan asked for (0 when a
    // year ahead of its minimum had nothing to draw in it).
    int64_t count = 0;
};

struct YearFigures {
    int periodsInYear = Quarters;
    AveragePool averagePool;
    std::array<KindFigures, TestKindCount> kinds;
    std::vector<YearWarning> warnings; // by period, a period's by kind
    const KindFigures& of(TestKind kind) const { return kinds[static_cast<size_t>(kind)]; }
};

// The figures of the year against the minimums. periodsEnded is how many of
// its periods are over (all of them for a year gone by): only those are
// warned of for having no selection. A kind is warned of when it has a
// minimum above 0, or no minimum known and a selection in the year.
YearFigures FiguresOfYear(const YearRecord& year, const Minimums& minimums, int periodsEnded);
