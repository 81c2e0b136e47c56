// report: the generations of a year as the draw records (DRAWS.CSV and the
// older layouts kept apart beside it) record them, with the names drawn,
// and the year's figures of each kind of test that the yearly testing
// rates are measured by: the average pool, the total drawn and its share
// of it.
#include "roster.h"

#include "chain.h"
#include "command_line.h"
#include "csv.h"
#include "draw_history.h"
#include "draw_record.h"
#include "progress.h"
#include "report_page.h"
#include "selection.h"
#include "test_kind.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A generation of the year, as the report shows it.
struct YearGeneration {
    std::string drawnAt, percent, exemptionDate, randomSource, kind, method;
    int64_t employees = 0, eligible = 0, toDraw = 0;
    int64_t at = 0; // drawnAt in seconds, for the order; 0 when it is no time
    std::vector<std::array<std::string, 2>> drawn; // name, hire date
    std::vector<std::string> numbers;              // of the drawn, "" where none is recorded
    std::string chain;                             // its chain value, "" where none is recorded
};

int64_t Whole(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

// "2026-03-31T09:15:02+02:00" as "2026-03-31 09:15".
std::string ShownTime(const std::string& drawnAt) {
    if (drawnAt.size() < 16) return drawnAt;
    return drawnAt.substr(0, 10) + " " + drawnAt.substr(11, 5);
}

// The year and the month of the local time now.
struct tm LocalNow() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return local;
}
std::string ThisYear() { return std::to_string(LocalNow().tm_year + 1900); }
int ThisMonth() { return LocalNow().tm_mon + 1; }

// The year's generations of one draw record, in the order recorded; false
// with problem when the file cannot be read.
bool ReadYearOf(const std::string& file, const std::string& year,
                std::vector<YearGeneration>& generations, std::string& problem) {
    DrawHistory history;
    if (!OpenDrawHistory(history, file, problem)) return false;
    // Columns by the file's own header, so that an older layout reports too.
    auto column = [&](std::string_view name) {
        for (size_t i = 0; i < history.header.size(); ++i)
            if (history.header[i] == name) return i;
        return history.header.size();
    };
    const size_t order = column("order"), name = column("name"), hired = column("hire_date"),
                 number = column("employee_number"), chain = column("chain");
    uint64_t rowsRead = 0;
    struct stat status {};
    const uint64_t fileBytes =
        history.file >= 0 && fstat(history.file, &status) == 0 ? status.st_size : 0;
    RecordedGeneration generation;
    while (NextRecordedGeneration(history, generation, problem)) {
        auto field = [&](std::string_view columnName) {
            size_t i = column(columnName);
            return i < generation.head.size() ? generation.head[i] : std::string();
        };
        if (!field("drawn_at").starts_with(year + "-")) continue;
        YearGeneration shown{field("drawn_at"),
                             field("percent"),
                             field("exemption_date"),
                             field("random_source"),
                             field("kind"),
                             field("method"),
                             Whole(field("employees")),
                             Whole(field("eligible")),
                             Whole(field("to_draw")),
                             0,
                             {},
                             {},
                             {}};
        if (shown.randomSource.empty()) shown.randomSource = "not recorded";
        // Rows from before the kinds were recorded are the program's drug tests.
        if (shown.kind.empty()) shown.kind = "drug";
        if (!DrawnAtSeconds(shown.drawnAt, shown.at)) shown.at = 0;
        while (const CsvRecord* row = NextGenerationRow(history, problem)) {
            auto rowField = [&](size_t i) { return i < row->fields.size() ? row->fields[i] : ""; };
            if (!rowField(order).empty()) {
                shown.drawn.push_back({rowField(name), rowField(hired)});
                shown.numbers.push_back(rowField(number));
            }
            if (IsLastGenerationRow(history)) shown.chain = rowField(chain);
            if ((++rowsRead & 4095) == 0)
                ShowByteProgress("reading " + file, history.stream.bytesRead, fileBytes);
        }
        if (!problem.empty()) return false;
        generations.push_back(std::move(shown));
    }
    return problem.empty();
}

// The year's generations of every draw record of the directory, in the
// order they were drawn; false with problem when a file cannot be read.
bool ReadYear(const std::string& year, std::vector<YearGeneration>& generations,
              std::string& problem) {
    for (const std::string& file : DrawRecordFiles())
        if (!ReadYearOf(file, year, generations, problem)) return false;
    std::stable_sort(generations.begin(), generations.end(),
                     [](const YearGeneration& a, const YearGeneration& b) { return a.at < b.at; });
    return true;
}

// The year's figures.
struct YearTotals {
    size_t generations = 0;
    double averagePool = 0;
    int64_t drawn = 0;
    double drawnPercent = 0; // of the average pool
    // Employees (name, hire date) drawn more than once, and how often.
    std::vector<std::pair<std::array<std::string, 2>, int>> drawnAgain;
};

// The figures of the year's generations of one kind.
YearTotals Totals(const std::vector<YearGeneration>& generations, std::string_view kind) {
    YearTotals totals;
    int64_t pools = 0;
    std::map<std::array<std::string, 2>, int> times;
    for (const YearGeneration& generation : generations) {
        if (generation.kind != kind) continue;
        ++totals.generations;
        pools += generation.employees;
        totals.drawn += static_cast<int64_t>(generation.drawn.size());
        for (const auto& employee : generation.drawn)
            ++times[employee];
    }
    if (totals.generations > 0)
        totals.averagePool = static_cast<double>(pools) / static_cast<double>(totals.generations);
    if (totals.averagePool > 0)
        totals.drawnPercent = static_cast<double>(totals.drawn) * 100.0 / totals.averagePool;
    for (const auto& [employee, count] : times)
        if (count > 1) totals.drawnAgain.push_back({employee, count});
    return totals;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// What a generation drew, as its heading says it: "12.5 percent of the
// employees not tested since 01-01-2026", "17 of all employees".
std::string Asked(const YearGeneration& generation) {
    std::string asked = generation.percent.empty() ? std::to_string(generation.toDraw)
                                                   : generation.percent + " percent";
    return asked + (generation.exemptionDate.empty()
                        ? " of all employees"
                        : " of the employees not tested since " + generation.exemptionDate);
}

// The kinds the report gives figures of: drug always, alcohol when drawn.
std::vector<TestKind> ReportedKinds(const std::vector<YearGeneration>& generations) {
    std::vector<TestKind> kinds = {TestKind::Drug};
    for (const YearGeneration& generation : generations)
        if (generation.kind == TestKindName(TestKind::Alcohol)) {
            kinds.push_back(TestKind::Alcohol);
            break;
        }
    return kinds;
}

// The text report shows the file's fields escaped: a report is read on a
// terminal, of a file that may come from anywhere.
void PrintText(const std::string& year, const std::vector<YearGeneration>& generations) {
    std::printf("Random test selections of %s, from the draw records\n", year.c_str());
    for (const YearGeneration& generation : generations) {
        std::printf("\n%s  %s: %s\n", Escaped(ShownTime(generation.drawnAt)).c_str(),
                    Escaped(generation.kind).c_str(), Escaped(Asked(generation)).c_str());
        std::printf("  %lld employees, %lld eligible, %zu drawn; random start: %s\n",
                    static_cast<long long>(generation.employees),
                    static_cast<long long>(generation.eligible), generation.drawn.size(),
                    Escaped(generation.randomSource).c_str());
        if (generation.randomSource == "given")
            std::fputs(generation.method == SelectionMethod
                           ? "  NOTE: its seed was given (--seed): this list could be foreseen.\n"
                           : "  NOTE: its start state was given (--random-state): this list "
                             "could be foreseen.\n",
                       stdout);
        for (size_t i = 0; i < generation.drawn.size(); ++i)
            std::printf("  %5zu. %-50s hired %s\n", i + 1, Escaped(generation.drawn[i][0]).c_str(),
                        Escaped(generation.drawn[i][1]).c_str());
    }
    for (TestKind kind : ReportedKinds(generations)) {
        const YearTotals totals = Totals(generations, TestKindName(kind));
        std::printf("\nTotals of %s, %s tests\n", year.c_str(),
                    std::string(TestKindName(kind)).c_str());
        std::printf("  generations                 %zu\n", totals.generations);
        std::printf("  average pool                %s employees\n",
                    Fixed(totals.averagePool, 1).c_str());
        std::printf("  drawn in all                %lld\n", static_cast<long long>(totals.drawn));
        std::printf("  drawn / average pool        %s percent\n",
                    Fixed(totals.drawnPercent, 1).c_str());
        if (totals.drawnAgain.empty()) {
            std::printf("  nobody was drawn more than once\n");
            continue;
        }
        std::printf("  drawn more than once:\n");
        for (const auto& [employee, count] : totals.drawnAgain)
            std::printf("    %-50s hired %-10s %d times\n", Escaped(employee[0]).c_str(),
                        Escaped(employee[1]).c_str(), count);
    }
}

void PrintCsv(const std::vector<YearGeneration>& generations) {
    std::string csv;
    auto row = [&](std::vector<std::string> fields) { csv += CsvRow(fields); };
    row({"drawn_at", "percent", "exemption_date", "employees", "eligible", "drawn", "random_source",
         "kind"});
    for (const YearGeneration& g : generations)
        row({g.drawnAt, g.percent, g.exemptionDate, std::to_string(g.employees),
             std::to_string(g.eligible), std::to_string(g.drawn.size()), g.randomSource, g.kind});
    csv += "\r\n";
    const std::vector<TestKind> kinds = ReportedKinds(generations);
    row({"kind", "generations", "average_pool", "drawn", "drawn_percent_of_average_pool"});
    for (TestKind kind : kinds) {
        const YearTotals totals = Totals(generations, TestKindName(kind));
        row({std::string(TestKindName(kind)), std::to_string(totals.generations),
             Fixed(totals.averagePool, 2), std::to_string(totals.drawn),
             Fixed(totals.drawnPercent, 2)});
    }
    csv += "\r\n";
    row({"kind", "name", "hire_date", "times_drawn"});
    for (TestKind kind : kinds)
        for (const auto& [employee, count] : Totals(generations, TestKindName(kind)).drawnAgain)
            row({std::string(TestKindName(kind)), employee[0], employee[1], std::to_string(count)});
    std::fwrite(csv.data(), 1, csv.size(), stdout);
}

// The year as report --html shows it on one page.
YearPage PageOf(const std::string& year, const std::vector<YearGeneration>& generations,
                const std::string& organisation) {
    YearPageSource source;
    source.year = year;
    source.organisation = organisation;
    source.minimumSource = "no program named: no minimum rate is known";
    source.madeFrom = "the draw records (DRAWS.CSV and any kept apart beside it)";
    source.monthsSoFar = year < ThisYear() ? 12 : year == ThisYear() ? ThisMonth() : 1;
    // The chain value DRAWS.CSV ends with pins every generation up to it.
    const int file = open(DrawRecordFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file >= 0) {
        if (!ReadCarriedChainValue(file, ChainValueColumn(), FileStep::Read, source.lastChain) ||
            !IsChainValue(source.lastChain))
            source.lastChain.clear();
        close(file);
    }
    std::vector<ReportedGeneration> reported;
    for (const YearGeneration& g : generations) {
        ReportedGeneration& one = reported.emplace_back();
        one.drawnAt = g.drawnAt;
        one.kind = g.kind;
        one.method = g.method;
        one.seedGiven = g.randomSource == "given";
        one.pool = g.employees;
        one.amountAsked = g.percent.empty() ? std::to_string(g.toDraw) : g.percent + "%";
        one.chain = g.chain;
        // An employee is told apart by number where the rows record one.
        for (size_t i = 0; i < g.drawn.size(); ++i)
            one.drawn.push_back(!g.numbers[i].empty() ? "#" + g.numbers[i]
                                                      : g.drawn[i][0] + "\n" + g.drawn[i][1]);
    }
    return PageOfYear(source, reported);
}

} // namespace

int ReportDraws(const std::string& year, bool asCsv, const std::string& pageFile, int from) {
    const std::string shownYear = year.empty() ? ThisYear() : year;
    std::vector<YearGeneration> generations;
    std::string problem;
    StartProgress();
    const bool read = ReadYear(shownYear, generations, problem);
    EndProgress();
    if (!read) {
        std::fprintf(stderr, "%s: %s\n", RosterName, Escaped(problem).c_str());
        return 1;
    }
    if (!pageFile.empty()) {
        std::string organisation;
        if (!ReadOrganisation(organisation, problem)) return Failure(problem);
        const std::string page = YearPageHtml(PageOf(shownYear, generations, organisation));
        PaperFile paper{
            "report --html", "page", "write the page",
            [&](int output) {
                if (WriteOut(output, page)) return 0;
                return Failure("cannot write " + Escaped(pageFile) + ": " + std::strerror(errno));
            },
            [&](const std::string& name) {
                std::printf("Wrote the page of %s, %zu generations, to %s.\n", shownYear.c_str(),
                            generations.size(), Escaped(name).c_str());
            }};
        return WritePaperFile(from, pageFile, paper);
    }
    if (asCsv)
        PrintCsv(generations);
    else
        PrintText(shownYear, generations);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int ReportCommand(const CommandLine& line) {
    // --html names a file where the command was started, before -C.
    const std::string page = OptionValue(line, "--html");
    int startDirectory = -1;
    if (!page.empty()) {
        startDirectory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (startDirectory < 0)
            return Failure("cannot open the current directory: " +
                           std::string(std::strerror(errno)));
    }
    std::string refusal = EnterDirectory(line);
    int code = refusal.empty() ? ReportDraws(OptionValue(line, "--year"),
                                             OptionGiven(line, "--csv"), page, startDirectory)
                               : Failure(refusal);
    if (startDirectory >= 0) close(startDirectory);
    return code;
}
