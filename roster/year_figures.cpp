// The year's figures: the average pool, the tests done per kind against the
// minimum, the MIS rows and the warnings.
#include "year_figures.h"

#include "period_plan.h"

#include <algorithm>

// A refusal counts as a test done, but a cancelled test does not, so this can be lower than
// recorded().
int64_t OutcomeCounts::testsDone() const {
    return of(TestOutcome::Negative) + of(TestOutcome::Positive) + of(TestOutcome::Refusal);
}

// Sums every outcome, cancelled ones included. FiguresOfYear subtracts this from the number
// selected to find selections still without an outcome.
int64_t OutcomeCounts::recorded() const {
    int64_t all = 0;
    for (int64_t count : counts)
        all += count;
    return all;
}

OutcomeCounts& OutcomeCounts::operator+=(const OutcomeCounts& more) {
    for (size_t i = 0; i < TestOutcomeCount; ++i)
        counts[i] += more.counts[i];
    return *this;
}

// Needs b above 0 and a quotient that fits in int64_t. For a = 7, b = 2 it gives (7 + 1) / 2 = 4;
// for a = -7 plain division already gives -3.
int64_t RatioRoundedUp(WideInteger a, WideInteger b) {
    // Division truncates toward zero, which rounds a quotient below 0 up.
    WideInteger quotient = a > 0 ? (a + b - 1) / b : a / b;
    return static_cast<int64_t>(quotient);
}

// Maps a month counted from 1 to a period counted from 0: with 12 months and 4 periods, month 5
// gives 4 / 3 = 1. periodsInYear must divide Months evenly, or late months can land past the last
// period.
int PeriodOfMonth(int month, int periodsInYear) { return (month - 1) / (Months / periodsInYear); }

// The largest pool among a period's selections wins, whatever their kind or order. A period
// without selections stays empty, which AveragePoolOf treats differently from a pool of 0.
PeriodPools PoolsOfSelections(std::span<const YearSelection> selections, int periodsInYear) {
    PeriodPools pools(static_cast<size_t>(periodsInYear));
    for (const YearSelection& selection : selections) {
        if (selection.period < 0 || selection.period >= periodsInYear) continue;
        std::optional<int64_t>& pool = pools[static_cast<size_t>(selection.period)];
        pool = std::max(pool.value_or(0), selection.pool);
    }
    return pools;
}

// Keeps the sum and the count apart so that no rounding happens here. Pools of 100, none and 120
// give a sum of 220 over 2 periods; the empty period does not pull the average down.
AveragePool AveragePoolOf(const PeriodPools& pools) {
    AveragePool average;
    for (const std::optional<int64_t>& pool : pools)
        if (pool) {
            average.poolSum += *pool;
            ++average.periods;
        }
    return average;
}

int64_t MinimumTests(int32_t millionths, const AveragePool& average) {
    // Without a known pool the divisor below would be 0.
    if (average.periods == 0) return 0;
    // millionths * poolSum / (WholePoolMillionths * periods), rounded up.
    return RatioRoundedUp(WideInteger{millionths} * average.poolSum,
                          WideInteger{WholePoolMillionths} * average.periods);
}

namespace {

// Whether a period over without a selection of the kind is worth a warning.
bool WarnedOfMissingSelections(const KindFigures& figures) {
    // A minimum rate of 0 asks for no tests, so an empty period is no concern. A kind without a
    // minimum is warned of only if it was drawn at some time in the year.
    if (figures.minimum.testing == RandomTesting::Minimum) return figures.minimum.millionths > 0;
    return figures.minimum.testing == RandomTesting::NoMinimum && figures.selections > 0;
}

} // namespace

// Sets up each kind, then adds up the selections, then derives rates, shortfalls and
// missing-selection warnings from the finished totals. The order matters, as the last pass reads
// sums over the whole year.
YearFigures FiguresOfYear(const YearRecord& year, const Minimums& minimums, int periodsEnded) {
    const int periodsInYear = year.periodsInYear;
    const size_t periodCount = static_cast<size_t>(periodsInYear);
    YearFigures figures;
    figures.periodsInYear = periodsInYear;
    PeriodPools pools = year.pools;
    // Pads missing periods with empty pools and drops extra ones, so that indexing by period below
    // stays in range.
    pools.resize(periodCount);
    figures.averagePool = AveragePoolOf(pools);

    for (TestKind kind : TestKinds) {
        KindFigures& kindFigures = figures.kinds[static_cast<size_t>(kind)];
        kindFigures.kind = kind;
        kindFigures.minimum = minimums.of(kind);
        kindFigures.periods.resize(periodCount);
        for (size_t period = 0; period < periodCount; ++period)
            kindFigures.periods[period].pool = pools[period];
    }
    for (const YearSelection& selection : year.selections) {
        // A selection outside the year adds to no total and raises no warning.
        if (selection.period < 0 || selection.period >= periodsInYear) continue;
        KindFigures& kindFigures = figures.kinds[static_cast<size_t>(selection.kind)];
        PeriodFigures& period = kindFigures.periods[static_cast<size_t>(selection.period)];
        ++period.selections;
        period.selected += selection.selected;
        period.outcomes += selection.outcomes;
        ++kindFigures.selections;
        kindFigures.selected += selection.selected;
        kindFigures.outcomes += selection.outcomes;

        auto warn = [&](YearWarningKind what, int64_t count) {
            figures.warnings.push_back(
                {what, selection.kind, selection.period, selection.drawnAt, count});
        };
        if (selection.testsAfterPeriod > 0)
            warn(YearWarningKind::TestAfterPeriod, selection.testsAfterPeriod);
        // Cancelled tests count as recorded here: 10 selected with 6 negative and 1 cancelled
        // leave 3 without an outcome.
        int64_t withoutOutcome = selection.selected - selection.outcomes.recorded();
        if (withoutOutcome > 0) warn(YearWarningKind::SelectionWithoutOutcomes, withoutOutcome);
    }

    for (KindFigures& kindFigures : figures.kinds) {
        const OutcomeCounts& outcomes = kindFigures.outcomes;
        kindFigures.testsDone = outcomes.testsDone();
        const AveragePool& average = figures.averagePool;
        // Tests as a percentage of the average pool: 30 tests with pools summing to 400 over 4
        // periods give 100 * 30 * 4 / 400 = 30.
        if (average.poolSum > 0)
            kindFigures.ratePercent = 100.0 * double(kindFigures.testsDone) *
                                      double(average.periods) / double(average.poolSum);
        if (kindFigures.minimum.testing == RandomTesting::Minimum) {
            kindFigures.minimumTests = MinimumTests(kindFigures.minimum.millionths, average);
            kindFigures.shortfall =
                std::max<int64_t>(0, kindFigures.minimumTests - kindFigures.testsDone);
        }
        kindFigures.mis = {kindFigures.testsDone, outcomes.of(TestOutcome::Negative),
                           outcomes.of(TestOutcome::Positive), outcomes.of(TestOutcome::Refusal),
                           outcomes.of(TestOutcome::Cancelled)};

        // Stays after the figures above, since skipping the kind here must not leave them unset.
        if (!WarnedOfMissingSelections(kindFigures)) continue;
        // Only periods already over can lack a selection, and the clamp keeps the index within the
        // year.
        int ended = std::clamp(periodsEnded, 0, periodsInYear);
        for (int period = 0; period < ended; ++period) {
            const PeriodFigures& periodFigures = kindFigures.periods[static_cast<size_t>(period)];
            if (periodFigures.selections > 0) continue;
            // What the plan asked of the period, from the periods before it.
            int64_t planned = PlanOfPeriod(year, minimums, period, periodFigures.pool)
                                  .of(kindFigures.kind)
                                  .neededNow;
            figures.warnings.push_back(
                {YearWarningKind::PeriodWithoutSelection, kindFigures.kind, period, "", planned});
        }
    }
    // Orders by period, then kind. Stability keeps warnings that tie on both in the order of
    // year.selections.
    std::stable_sort(figures.warnings.begin(), figures.warnings.end(),
                     [](const YearWarning& a, const YearWarning& b) {
                         if (a.period != b.period) return a.period < b.period;
                         return a.kind < b.kind;
                     });
    return figures;
}
