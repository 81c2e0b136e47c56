// The year's page made from the generations the report reads: the figures
// by quarter through FiguresOfYear, the rate met by the end of each month,
// the draw counts against the binomial expectation, and the warnings in words.
#include "report_page.h"

#include <algorithm>
#include <map>

namespace {

std::string PeriodName(int period) { return "Q" + std::to_string(period + 1); }

int MonthOf(const std::string& drawnAt) {
    if (drawnAt.size() < 7) return 0;
    const int month = (drawnAt[5] - '0') * 10 + (drawnAt[6] - '0');
    return month >= 1 && month <= 12 ? month : 0;
}

KindPeriodFigures FiguresOf(std::string period, double averagePool, int64_t selected,
                            const OutcomeCounts& outcomes) {
    KindPeriodFigures figures;
    figures.period = std::move(period);
    figures.averagePool = averagePool;
    figures.selected = selected;
    figures.negative = outcomes.of(TestOutcome::Negative);
    figures.positive = outcomes.of(TestOutcome::Positive);
    figures.refusal = outcomes.of(TestOutcome::Refusal);
    figures.cancelled = outcomes.of(TestOutcome::Cancelled);
    figures.excused = outcomes.of(TestOutcome::Excused);
    figures.notTested = outcomes.of(TestOutcome::NotTested);
    if (averagePool > 0)
        figures.ratePercent = 100.0 * static_cast<double>(outcomes.testsDone()) / averagePool;
    return figures;
}

// The rate met by the end of each month so far: the tests done by then
// over the average of the quarters' pools so far.
std::vector<double> MonthRates(const YearRecord& record, TestKind kind, int monthsSoFar) {
    std::vector<double> rates;
    for (int month = 1; month <= monthsSoFar; ++month) {
        int64_t done = 0;
        std::vector<YearSelection> sofar;
        for (const YearSelection& selection : record.selections)
            if (MonthOf(selection.drawnAt) <= month) {
                sofar.push_back(selection);
                if (selection.kind == kind) done += selection.outcomes.testsDone();
            }
        const AveragePool average = AveragePoolOf(PoolsOfSelections(sofar, record.periodsInYear));
        rates.push_back(average.poolSum > 0 ? 100.0 * static_cast<double>(done) * average.periods /
                                                  static_cast<double>(average.poolSum)
                                            : 0.0);
    }
    return rates;
}

std::string WarningText(const YearWarning& warning, const std::string& kind) {
    switch (warning.what) {
    case YearWarningKind::PeriodWithoutSelection:
        return PeriodName(warning.period) + ": no " + kind + " selection was drawn" +
               (warning.count > 0 ? " (the plan asked for " + std::to_string(warning.count) + ")"
                                  : "");
    case YearWarningKind::TestAfterPeriod:
        return "The " + kind + " selection drawn at " + warning.drawnAt + ": " +
               std::to_string(warning.count) + " test" + (warning.count == 1 ? "" : "s") +
               " collected after " + PeriodName(warning.period) + " ended";
    case YearWarningKind::SelectionWithoutOutcomes:
        break;
    }
    return "The " + kind + " selection drawn at " + warning.drawnAt + ": " +
           std::to_string(warning.count) + " employee" + (warning.count == 1 ? "" : "s") +
           " selected without an outcome recorded";
}

} // namespace

YearPage PageOfYear(const YearPageSource& source,
                    const std::vector<ReportedGeneration>& generations) {
    YearPage page;
    page.organisation = source.organisation;
    page.year = source.year;
    page.program = source.program;
    page.minimumSource = source.minimumSource;
    page.lastChain = source.lastChain;
    page.madeFrom = source.madeFrom;

    YearRecord record;
    record.periodsInYear = Quarters;
    for (const ReportedGeneration& generation : generations) {
        TestKind kind = TestKind::Drug;
        const int month = MonthOf(generation.drawnAt);
        if (!ReadTestKind(generation.kind, kind) || month == 0) continue;
        record.selections.push_back({kind, PeriodOfMonth(month, Quarters), generation.pool,
                                     static_cast<int64_t>(generation.drawn.size()),
                                     generation.outcomes, 0, generation.drawnAt});
    }
    record.pools = PoolsOfSelections(record.selections, Quarters);
    const int monthsSoFar = std::clamp(source.monthsSoFar, 1, Months);
    const int quartersOver = monthsSoFar == Months ? Quarters : (monthsSoFar - 1) / 3;
    const YearFigures figures = FiguresOfYear(record, source.minimums, quartersOver);

    for (TestKind kind : TestKinds) {
        const KindFigures& of = figures.of(kind);
        const bool minimum =
            of.minimum.testing == RandomTesting::Minimum && of.minimum.millionths > 0;
        if (kind != TestKind::Drug && of.selections == 0 && !minimum) continue;
        KindYear year;
        year.kind = std::string(TestKindName(kind));
        year.minimumKnown = of.minimum.testing == RandomTesting::Minimum;
        year.minimumPercent = year.minimumKnown ? of.minimum.millionths / 10000.0 : 0;
        for (size_t period = 0; period < of.periods.size(); ++period) {
            const PeriodFigures& figuresOfPeriod = of.periods[period];
            year.periods.push_back(FiguresOf(PeriodName(static_cast<int>(period)),
                                             static_cast<double>(figuresOfPeriod.pool.value_or(0)),
                                             figuresOfPeriod.selected, figuresOfPeriod.outcomes));
        }
        year.year = FiguresOf("Year", figures.averagePool.value(), of.selected, of.outcomes);
        year.year.shortfall = of.shortfall;
        year.monthRates = MonthRates(record, kind, monthsSoFar);
        page.kinds.push_back(std::move(year));
    }

    // How often each employee was drawn for drug tests, against chance, of
    // the largest pool the year had.
    page.drawCounts.counted = "drug selections";
    std::map<std::string, int64_t> times;
    std::vector<double> chances;
    int64_t employees = 0;
    for (const ReportedGeneration& generation : generations) {
        if (generation.kind != TestKindName(TestKind::Drug) || generation.pool <= 0) continue;
        chances.push_back(static_cast<double>(generation.drawn.size()) /
                          static_cast<double>(generation.pool));
        employees = std::max(employees, generation.pool);
        for (const std::string& drawn : generation.drawn)
            ++times[drawn];
    }
    page.drawCounts.expected = ExpectedDrawCounts(employees, chances);
    page.drawCounts.employees.assign(chances.size() + 1, 0);
    for (const auto& [drawn, count] : times)
        ++page.drawCounts.employees[static_cast<size_t>(count)];
    page.drawCounts.employees[0] =
        std::max<int64_t>(0, employees - static_cast<int64_t>(times.size()));

    for (const ReportedGeneration& generation : generations)
        page.generations.push_back({generation.drawnAt, generation.kind, false, generation.method,
                                    generation.seedGiven, generation.pool, generation.amountAsked,
                                    static_cast<int64_t>(generation.drawn.size()),
                                    generation.chain});

    bool withoutOutcomes = false;
    for (const YearWarning& warning : figures.warnings) {
        if (warning.what == YearWarningKind::SelectionWithoutOutcomes && !source.outcomesRecorded) {
            withoutOutcomes = true;
            continue;
        }
        page.warnings.push_back(WarningText(warning, std::string(TestKindName(warning.kind))));
    }
    if (withoutOutcomes)
        page.warnings.push_back("No outcome of a test is recorded: the rates met count no test "
                                "until the outcomes are recorded.");
    return page;
}
