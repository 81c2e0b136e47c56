// The year's page made from the generations the report reads: the figures
// by quarter through FiguresOfYear, the rate met by the end of each month,
// the draw counts against the binomial expectation, and the warnings in words.
#include "report_page.h"

#include "draw_history.h"
#include "draw_record.h"

#include <algorithm>
#include <map>

namespace {

// Periods are counted from zero, so period 0 is shown as Q1.
std::string PeriodName(int period) { return "Q" + std::to_string(period + 1); }

// Takes the month from its fixed place in a text that begins YYYY-MM: in 2026-03-31 09:15 the
// characters at 5 and 6 give 0 * 10 + 3, March. A text too short, or a month outside 1 to 12,
// gives 0, and MonthRates then counts that selection from January on.
int MonthOf(const std::string& drawnAt) {
    if (drawnAt.size() < 7) return 0;
    const int month = (drawnAt[5] - '0') * 10 + (drawnAt[6] - '0');
    return month >= 1 && month <= 12 ? month : 0;
}

// Serves a quarter and the whole year alike; only the pool passed differs, the quarter's own or
// the year's average.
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
    // A pool of zero would be divided by, so ratePercent then keeps the value it starts with. 25
    // tests done in a pool of 200 make it 12.5.
    if (averagePool > 0)
        figures.ratePercent = 100.0 * static_cast<double>(outcomes.testsDone()) / averagePool;
    return figures;
}

// The rate met by the end of each month so far: the tests done by then
// over the average of the quarters' pools so far.
std::vector<double> MonthRates(const YearRecord& record, TestKind kind, int monthsSoFar) {
    std::vector<double> rates;
    for (int month = 1; month <= monthsSoFar; ++month) {
        // Counted anew for each month, over the selections up to that month and not only those in
        // it, so the rates build up through the year.
        int64_t done = 0;
        for (const YearSelection& selection : record.selections)
            if (selection.kind == kind && MonthOf(selection.drawnAt) <= month)
                done += selection.outcomes.testsDone();
        // The pools of the periods up to the month's.
        PeriodPools pools = record.pools;
        // Gives every period a slot, so that the loop below stays in range however many pools the
        // record holds.
        pools.resize(static_cast<size_t>(record.periodsInYear));
        // Later periods are emptied in this copy so that they take no part in the average: for a
        // month in period 1 of four, periods 2 and 3 are cleared.
        for (int period = PeriodOfMonth(month, record.periodsInYear) + 1;
             period < record.periodsInYear; ++period)
            pools[static_cast<size_t>(period)].reset();
        const AveragePool average = AveragePoolOf(pools);
        // Multiplying by the periods and dividing by the sum is dividing by the average: 42 tests
        // over pools of 200 and 220 give 100 * 42 * 2 / 420 = 20 percent.
        rates.push_back(average.poolSum > 0 ? 100.0 * static_cast<double>(done) * average.periods /
                                                  static_cast<double>(average.poolSum)
                                            : 0.0);
    }
    return rates;
}

std::string WarningText(const YearWarning& warning, const std::string& kind) {
    switch (warning.what) {
    case YearWarningKind::PeriodWithoutSelection:
        // The count here is the number planned, and a count of zero leaves the bracket out.
        return PeriodName(warning.period) + ": no " + kind + " selection was drawn" +
               (warning.count > 0 ? " (the plan asked for " + std::to_string(warning.count) + ")"
                                  : "");
    case YearWarningKind::TestAfterPeriod:
        return "The " + kind + " selection drawn at " + warning.drawnAt + ": " +
               std::to_string(warning.count) + " test" + (warning.count == 1 ? "" : "s") +
               " collected after " + PeriodName(warning.period) + " ended";
    // Its text is the return after the switch, which gives the function a result on every path.
    case YearWarningKind::SelectionWithoutOutcomes:
        break;
    }
    return "The " + kind + " selection drawn at " + warning.drawnAt + ": " +
           std::to_string(warning.count) + " employee" + (warning.count == 1 ? "" : "s") +
           " selected without an outcome in TESTS.CSV (record them with tested)";
}

} // namespace

YearPage PageOfYear(const YearPageSource& source, const YearRecord& record,
                    const YearFigures& figures,
                    const std::vector<ReportedGeneration>& generations) {
    YearPage page;
    page.organisation = source.organisation;
    page.year = source.year;
    page.program = source.program;
    page.minimumSource = source.minimumSource;
    page.lastChain = source.lastChain;
    page.madeFrom = source.madeFrom;
    // Keeps at least one month and at most a whole year, so monthRates is never empty: 0 becomes
    // 1.
    const int monthsSoFar = std::clamp(source.monthsSoFar, 1, Months);

    for (TestKind kind : TestKinds) {
        const KindFigures& of = figures.of(kind);
        const bool minimum =
            of.minimum.testing == RandomTesting::Minimum && of.minimum.millionths > 0;
        // Drug tests have their section even in a year without selections; another kind needs a
        // selection or a minimum above zero.
        if (kind != TestKind::Drug && of.selections == 0 && !minimum) continue;
        KindYear year;
        year.kind = std::string(TestKindName(kind));
        // Unlike the test above, a minimum of zero counts as known here.
        year.minimumKnown = of.minimum.testing == RandomTesting::Minimum;
        // Ten thousand millionths are one percent: 500000 / 10000.0 is 50.
        year.minimumPercent = year.minimumKnown ? of.minimum.millionths / 10000.0 : 0;
        for (size_t period = 0; period < of.periods.size(); ++period) {
            // A quarter without a pool passes 0, for which FiguresOf works out no rate.
            const PeriodFigures& figuresOfPeriod = of.periods[period];
            year.periods.push_back(FiguresOf(PeriodName(static_cast<int>(period)),
                                             static_cast<double>(figuresOfPeriod.pool.value_or(0)),
                                             figuresOfPeriod.selected, figuresOfPeriod.outcomes));
        }
        // The year is measured against the average of the pools, not their sum: 100 tests over an
        // average of 200 are 50 percent.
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
        // The pool is divided by below, so a generation whose pool is 0 is left out of the chances
        // and the counts together.
        if (generation.kind != TestKindName(TestKind::Drug) || generation.pool <= 0) continue;
        chances.push_back(static_cast<double>(generation.drawn.size()) /
                          static_cast<double>(generation.pool));
        employees = std::max(employees, generation.pool);
        for (const std::string& drawn : generation.drawn)
            ++times[drawn];
    }
    page.drawCounts.expected = ExpectedDrawCounts(employees, chances);
    // Slot n holds how many employees were drawn n times, from none to once in each counted
    // generation: three generations give slots 0 to 3.
    page.drawCounts.employees.assign(chances.size() + 1, 0);
    for (const auto& [drawn, count] : times)
        ++page.drawCounts.employees[static_cast<size_t>(count)];
    // Those never drawn are in no list, so they are the largest pool less the employees met: 200 -
    // 60 leaves 140. People come and go over a year, so more may be met than the largest pool
    // held; that gives 0 rather than a negative count.
    page.drawCounts.employees[0] =
        std::max<int64_t>(0, employees - static_cast<int64_t>(times.size()));

    for (const ReportedGeneration& generation : generations)
        page.generations.push_back(
            {generation.drawnAt, generation.kind, generation.makeUp, generation.method,
             generation.seedGiven, generation.pool, generation.amountAsked,
             static_cast<int64_t>(generation.drawn.size()), generation.chain});

    // Selections without outcomes, past a few, are one line: a page of
    // them would bury the other warnings.
    constexpr size_t MostSelectionsNamed = 5;
    // The pointers lead into figures.warnings, which must stay unchanged while they are used.
    std::vector<const YearWarning*> withoutOutcomes;
    for (const YearWarning& warning : figures.warnings)
        if (warning.what == YearWarningKind::SelectionWithoutOutcomes)
            withoutOutcomes.push_back(&warning);
    // Five are still named one by one; the sixth puts them all on one line, after the other
    // warnings.
    const bool together = withoutOutcomes.size() > MostSelectionsNamed;
    for (const YearWarning& warning : figures.warnings)
        if (!together || warning.what != YearWarningKind::SelectionWithoutOutcomes)
            page.warnings.push_back(WarningText(warning, std::string(TestKindName(warning.kind))));
    if (together) {
        // Adds up the counts of the selections, so an employee waiting in two of them counts
        // twice.
        int64_t withoutOutcome = 0;
        for (const YearWarning* warning : withoutOutcomes)
            withoutOutcome += warning->count;
        page.warnings.push_back(
            std::to_string(withoutOutcomes.size()) + " selections, drawn from " +
            withoutOutcomes.front()->drawnAt + " to " + withoutOutcomes.back()->drawnAt + ": " +
            std::to_string(withoutOutcome) +
            " employees selected without an outcome in TESTS.CSV (record them with tested)");
    }
    return page;
}

std::string ReadPageGenerations(const std::string& year,
                                std::vector<ReportedGeneration>& generations,
                                std::string& lastChain) {
    for (const std::string& file : DrawRecordFiles()) {
        DrawHistory history;
        std::string problem;
        if (!OpenDrawHistory(history, file, problem)) return problem;
        if (!history.currentLayout) continue; // an older layout names no chain value
        // The places of the columns are looked up once, on the first file of the current layout,
        // and kept for later calls.
        static const size_t order = ColumnOf("order"), name = ColumnOf("name"),
                            hired = ColumnOf("hire_date"), number = ColumnOf("employee_number"),
                            chain = ColumnOf("chain");
        RecordedGeneration generation;
        while (NextRecordedGeneration(history, generation, problem)) {
            auto field = [&](std::string_view column) { return generation.head[ColumnOf(column)]; };
            // The hyphen makes the whole year match: 2026- begins 2026-03-31 09:15.
            const bool inYear = field("drawn_at").starts_with(year + "-");
            ReportedGeneration shown;
            if (inYear) {
                shown.drawnAt = field("drawn_at");
                shown.kind = field("kind");
                shown.method = field("method");
                shown.seedGiven = field("random_source") == "given";
                int64_t pool = 0;
                // A number that cannot be read becomes 0, and PageOfYear then leaves the
                // generation out of the draw counts.
                shown.pool = ReadWhole(field("employees"), pool) ? pool : 0;
                shown.amountAsked =
                    field("percent").empty() ? field("to_draw") : field("percent") + "%";
            }
            // The rows of other years are read too, since the last chain value of the record may
            // stand in one of them.
            while (const CsvRecord* row = NextGenerationRow(history, problem)) {
                const std::vector<std::string>& fields = row->fields;
                // Every index used below lies within a row of the full number of columns.
                if (fields.size() != DrawColumnCount()) continue;
                // Each generation's last row overwrites the value, so the one left at the end is
                // that of the record's last generation.
                if (IsLastGenerationRow(history) && file == DrawRecordFileName)
                    lastChain = fields[chain];
                if (!inYear) continue;
                if (IsLastGenerationRow(history)) shown.chain = fields[chain];
                // An employee is told apart by number where the rows record one.
                if (!fields[order].empty())
                    shown.drawn.push_back(!fields[number].empty()
                                              ? "#" + fields[number]
                                              : fields[name] + "\n" + fields[hired]);
            }
            // The row loop ends in the same way at the end of a generation and at a failure;
            // problem tells them apart, before a generation read in part is added.
            if (!problem.empty()) return problem;
            if (inYear) generations.push_back(std::move(shown));
        }
        // The same question for the loop over generations. Those added before a failure stay in
        // the caller's vector.
        if (!problem.empty()) return problem;
    }
    return "";
}
