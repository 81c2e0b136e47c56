// The plan of the current period.
#include "period_plan.h"

#include <algorithm>

PeriodPlan PlanOfPeriod(const YearRecord& year, const Minimums& minimums, int currentPeriod,
                        std::optional<int64_t> currentPool) {
    PeriodPlan plan;
    plan.period = currentPeriod;
    if (currentPeriod < 0 || currentPeriod >= year.periodsInYear) return plan;
    plan.periodsLeft = year.periodsInYear - currentPeriod;

    PeriodPools pools = year.pools;
    pools.resize(static_cast<size_t>(currentPeriod) + 1);
    std::optional<int64_t>& poolNow = pools.back();
    plan.poolRecorded = poolNow.has_value();
    if (currentPool) poolNow = std::max(poolNow.value_or(0), *currentPool);
    plan.averagePool = AveragePoolOf(pools);
    const AveragePool& average = plan.averagePool;

    for (TestKind kind : TestKinds) {
        KindPlan& kindPlan = plan.kinds[static_cast<size_t>(kind)];
        kindPlan.kind = kind;
        kindPlan.minimum = minimums.of(kind);
        for (const YearSelection& selection : year.selections) {
            if (selection.kind != kind) continue;
            if (selection.period >= 0 && selection.period < currentPeriod)
                kindPlan.doneBefore += selection.outcomes.testsDone();
            if (selection.period == currentPeriod)
                kindPlan.takenThisPeriod +=
                    selection.outcomes.testsDone() +
                    std::max<int64_t>(0, selection.selected - selection.outcomes.recorded());
        }
        if (kindPlan.minimum.testing != RandomTesting::Minimum || average.periods == 0) continue;

        const int32_t millionths = kindPlan.minimum.millionths;
        kindPlan.minimumSoFar = MinimumTests(millionths, average);
        // (millionths * poolSum / (WholePoolMillionths * periods) - doneBefore)
        // / periodsLeft, rounded up, over one denominator.
        const WideInteger denominator = WideInteger{WholePoolMillionths} * average.periods;
        const WideInteger left = WideInteger{millionths} * average.poolSum -
                                 WideInteger{kindPlan.doneBefore} * denominator;
        kindPlan.periodNumber =
            std::max<int64_t>(0, RatioRoundedUp(left, denominator * plan.periodsLeft));
        kindPlan.neededNow = std::max<int64_t>(0, kindPlan.periodNumber - kindPlan.takenThisPeriod);
        kindPlan.toDrawNow = std::min(kindPlan.neededNow, poolNow.value_or(kindPlan.neededNow));
    }
    return plan;
}
