// report: a year of random testing per kind and per quarter, from the draw
// records and the records of tests: the pool of each quarter and the
// average pool as the rules define it (the sum of each period's pool over
// the periods), the selections, the tests done and the outcomes that are
// none (cancelled, excused, not tested), the rate met against the
// program's minimum and the shortfall, the random-test rows of the annual
// MIS report, what is amiss, and one line a selection. The files are read
// one generation at a time (year_reading.h); no name is held.
#include "roster.h"

#include "command_line.h"
#include "csv.h"
#include "progress.h"
#include "report_page.h"
#include "test_kind.h"
#include "year_figures.h"
#include "year_reading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "2026-03-31T09:15:02+02:00" as "2026-03-31 09:15".
std::string ShownTime(const std::string& drawnAt) {
    if (drawnAt.size() < 16) return drawnAt;
    return drawnAt.substr(0, 10) + " " + drawnAt.substr(11, 5);
}

constexpr const char* QuarterNames[Quarters] = {"Q1 Jan-Mar", "Q2 Apr-Jun", "Q3 Jul-Sep",
                                                "Q4 Oct-Dec"};

std::string Kind(TestKind kind) { return std::string(TestKindName(kind)); }

std::string Capitalised(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// The minimum of a kind as a sentence's end.
std::string MinimumText(const KindFigures& kind) {
    switch (kind.minimum.testing) {
    case RandomTesting::NoMinimum:
        return "no minimum given (--program NAME or --minimum)";
    case RandomTesting::NotAtRandom:
        return "the program has no random " + Kind(kind.kind) + " testing";
    case RandomTesting::Minimum:
        break;
    }
    return "minimum " + PercentText(kind.minimum.millionths) +
           "%: " + std::to_string(kind.minimumTests) + " tests, " +
           (kind.shortfall == 0 ? std::string("met")
                                : "short by " + std::to_string(kind.shortfall));
}

std::string WarningText(const YearWarning& warning) {
    const std::string kind = Kind(warning.kind);
    switch (warning.what) {
    case YearWarningKind::PeriodWithoutSelection:
        return std::string(QuarterNames[warning.period]) + ": no " + kind + " selection" +
               (warning.count > 0 ? " (the plan asked for " + std::to_string(warning.count) + ")"
                                  : " (the year was ahead: none was needed)");
    case YearWarningKind::TestAfterPeriod:
        return kind + " selection of " + Escaped(ShownTime(warning.drawnAt)) + ": " +
               std::to_string(warning.count) + " tested after its quarter";
    case YearWarningKind::SelectionWithoutOutcomes:
        return kind + " selection of " + Escaped(ShownTime(warning.drawnAt)) + ": " +
               std::to_string(warning.count) +
               " without an outcome in TESTS.CSV (record them with tested)";
    }
    return "";
}

void PrintText(int year, const YearReading& reading, const YearFigures& figures,
               const ChosenMinimums& chosen) {
    std::printf("Random testing of %d, per kind and quarter\n", year);
    std::printf("Measured against %s.\n", chosen.named.empty()
                                              ? "no program (give --program NAME or --minimum)"
                                              : chosen.named.c_str());
    for (const std::string& note : reading.notes)
        std::printf("Note: %s.\n", Escaped(note).c_str());
    for (const KindFigures& kind : figures.kinds) {
        if (kind.selections == 0 && kind.minimum.testing != RandomTesting::Minimum) continue;
        std::printf("\n%s tests\n", Capitalised(Kind(kind.kind)).c_str());
        std::printf("  %-12s %6s %6s %7s %7s %10s %8s %11s\n", "Quarter", "Pool", "Lists", "Drawn",
                    "Done", "Cancelled", "Excused", "Not tested");
        for (int q = 0; q < Quarters; ++q) {
            const PeriodFigures& period = kind.periods[static_cast<size_t>(q)];
            const OutcomeCounts& o = period.outcomes;
            std::printf("  %-12s %6s %6d %7lld %7lld %10lld %8lld %11lld\n", QuarterNames[q],
                        period.pool ? std::to_string(*period.pool).c_str() : "-", period.selections,
                        static_cast<long long>(period.selected),
                        static_cast<long long>(o.testsDone()),
                        static_cast<long long>(o.of(TestOutcome::Cancelled)),
                        static_cast<long long>(o.of(TestOutcome::Excused)),
                        static_cast<long long>(o.of(TestOutcome::NotTested)));
        }
        const OutcomeCounts& o = kind.outcomes;
        std::printf("  %-12s %6s %6d %7lld %7lld %10lld %8lld %11lld\n", "Year",
                    Fixed(figures.averagePool.value(), 1).c_str(), kind.selections,
                    static_cast<long long>(kind.selected), static_cast<long long>(kind.testsDone),
                    static_cast<long long>(o.of(TestOutcome::Cancelled)),
                    static_cast<long long>(o.of(TestOutcome::Excused)),
                    static_cast<long long>(o.of(TestOutcome::NotTested)));
        std::printf("  Average pool %s over %d quarter%s; %lld tests done, %s%% of it;\n",
                    Fixed(figures.averagePool.value(), 2).c_str(), figures.averagePool.periods,
                    figures.averagePool.periods == 1 ? "" : "s",
                    static_cast<long long>(kind.testsDone), Fixed(kind.ratePercent, 2).c_str());
        std::printf("  %s.\n", MinimumText(kind).c_str());
    }
    std::printf("\nMIS random tests   Results  Negative  Positive   Refusal  Cancelled\n");
    for (const KindFigures& kind : figures.kinds)
        std::printf(
            "  %-16s %7lld %9lld %9lld %9lld %10lld\n", Capitalised(Kind(kind.kind)).c_str(),
            static_cast<long long>(kind.mis.results), static_cast<long long>(kind.mis.negatives),
            static_cast<long long>(kind.mis.positives), static_cast<long long>(kind.mis.refusals),
            static_cast<long long>(kind.mis.cancelled));
    if (!figures.warnings.empty()) {
        std::printf("\nWarnings\n");
        for (const YearWarning& warning : figures.warnings)
            std::printf("  %s\n", WarningText(warning).c_str());
    }
    std::printf("\nSelections\n  %-17s %-15s %7s %7s %7s\n", "Drawn", "Kind", "Pool", "Drawn",
                "Done");
    if (reading.lines.empty()) std::printf("  none in %d\n", year);
    for (const SelectionLine& line : reading.lines)
        std::printf("  %-17s %-15s %7lld %7lld %7lld%s\n", Escaped(ShownTime(line.drawnAt)).c_str(),
                    (Kind(line.kind) + (line.makeUp ? " make-up" : "")).c_str(),
                    static_cast<long long>(line.pool), static_cast<long long>(line.selected),
                    static_cast<long long>(line.outcomes.testsDone()),
                    line.seedGiven ? "  seed given" : "");
}

void PrintCsv(const YearReading& reading, const YearFigures& figures) {
    std::string csv;
    auto row = [&](std::vector<std::string> fields) { csv += CsvRow(fields); };
    row({"kind", "quarter", "pool", "selections", "drawn", "tests_done", "negative", "positive",
         "refusal", "cancelled", "excused", "not_tested", "minimum_percent", "minimum_tests",
         "shortfall"});
    auto counts = [](const OutcomeCounts& o) {
        std::vector<std::string> fields;
        fields.push_back(std::to_string(o.testsDone()));
        for (TestOutcome outcome : TestOutcomes)
            fields.push_back(std::to_string(o.of(outcome)));
        return fields;
    };
    for (const KindFigures& kind : figures.kinds) {
        for (int q = 0; q < Quarters; ++q) {
            const PeriodFigures& period = kind.periods[static_cast<size_t>(q)];
            std::vector<std::string> fields = {Kind(kind.kind), std::to_string(q + 1),
                                               period.pool ? std::to_string(*period.pool) : "",
                                               std::to_string(period.selections),
                                               std::to_string(period.selected)};
            for (std::string& field : counts(period.outcomes))
                fields.push_back(field);
            fields.insert(fields.end(), {"", "", ""});
            row(fields);
        }
        std::vector<std::string> fields = {
            Kind(kind.kind), "year", Fixed(figures.averagePool.value(), 2),
            std::to_string(kind.selections), std::to_string(kind.selected)};
        for (std::string& field : counts(kind.outcomes))
            fields.push_back(field);
        const bool minimum = kind.minimum.testing == RandomTesting::Minimum;
        fields.push_back(minimum ? PercentText(kind.minimum.millionths) : "");
        fields.push_back(minimum ? std::to_string(kind.minimumTests) : "");
        fields.push_back(minimum ? std::to_string(kind.shortfall) : "");
        row(fields);
    }
    csv += "\r\n";
    row({"drawn_at", "kind", "make_up", "pool", "drawn", "tests_done"});
    for (const SelectionLine& line : reading.lines)
        row({line.drawnAt, Kind(line.kind), line.makeUp ? "yes" : "no", std::to_string(line.pool),
             std::to_string(line.selected), std::to_string(line.outcomes.testsDone())});
    std::fwrite(csv.data(), 1, csv.size(), stdout);
}

// The year on one page, written into the file as export -o writes.
int WriteYearPage(int year, const YearReading& reading, const YearFigures& figures,
                  const ChosenMinimums& chosen, const Today& today, const std::string& pageFile,
                  int from) {
    YearPageSource source;
    source.year = std::to_string(year);
    std::string problem;
    if (!ReadOrganisation(source.organisation, problem)) return Failure(problem);
    if (chosen.program) source.program = std::string(chosen.program->agency);
    source.minimumSource =
        chosen.named.empty() ? "none named: no minimum rate is known" : chosen.named;
    source.madeFrom = "the draw records (DRAWS.CSV and any kept apart beside it) and TESTS.CSV";
    source.monthsSoFar = year < today.year ? 12 : year == today.year ? today.month : 1;
    std::vector<ReportedGeneration> generations;
    StartProgress();
    problem = ReadPageGenerations(source.year, generations, source.lastChain);
    EndProgress();
    if (!problem.empty()) return Failure(Escaped(problem));
    // A make-up as the reading of the year tells it.
    for (ReportedGeneration& generation : generations)
        for (const SelectionLine& line : reading.lines)
            if (line.drawnAt == generation.drawnAt && Kind(line.kind) == generation.kind)
                generation.makeUp = line.makeUp;
    const std::string page = YearPageHtml(PageOfYear(source, reading.record, figures, generations));
    PaperFile paper{"report --html", "page", "write the page",
                    [&](int output) {
                        if (WriteOut(output, page)) return 0;
                        return Failure("cannot write " + Escaped(pageFile) + ": " +
                                       std::strerror(errno));
                    },
                    [&](const std::string& name) {
                        std::printf("Wrote the page of %d, %zu generations, to %s.\n", year,
                                    generations.size(), Escaped(name).c_str());
                    }};
    return WritePaperFile(from, pageFile, paper);
}

} // namespace

int ReportDraws(const std::string& year, bool asCsv, const ChosenMinimums& chosen,
                const std::string& pageFile, int from, const ReadableFiles& readable) {
    const Today today = TodayNow();
    const int shownYear = year.empty() ? today.year : std::stoi(year);
    YearReading reading;
    StartProgress();
    const std::string problem = ReadYearOfTesting(shownYear, Quarters, reading, readable);
    EndProgress();
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", RosterName, Escaped(problem).c_str());
        return 1;
    }
    // The quarters over: all of a year gone by, none of one to come.
    const int ended = shownYear < today.year   ? Quarters
                      : shownYear > today.year ? 0
                                               : PeriodOfMonth(today.month, Quarters);
    const YearFigures figures = FiguresOfYear(reading.record, chosen.minimums, ended);
    if (!pageFile.empty())
        return WriteYearPage(shownYear, reading, figures, chosen, today, pageFile, from);
    if (asCsv)
        PrintCsv(reading, figures);
    else
        PrintText(shownYear, reading, figures, chosen);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int ReportCommand(const CommandLine& line) {
    // --html names a file where the command was started, before -C.
    const std::string page = OptionValue(line, "--html");
    StartDirectory startDirectory;
    if (std::string problem = OpenStartDirectory(startDirectory, !page.empty()); !problem.empty())
        return Failure(problem);
    std::string refusal = EnterDirectory(line);
    if (!refusal.empty()) return Failure(refusal);
    ChosenMinimums chosen;
    if (std::string why = ChooseMinimums(line, chosen); !why.empty()) return Failure(why);
    return ReportDraws(OptionValue(line, "--year"), OptionGiven(line, "--csv"), chosen, page,
                       startDirectory.file, line.claim->readable);
}
