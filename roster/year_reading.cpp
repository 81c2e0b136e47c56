#include "year_reading.h"

#include "dates.h"
#include "draw_history.h"
#include "draw_record.h"
#include "helpers.h"
#include "roster.h"
#include "selection.h"
#include "test_record.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

namespace {

int64_t Whole(const std::string& text) {
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The month (1 to 12) of a drawn_at of the year, or 0 for another year.
int MonthOf(const std::string& drawnAt, int year) {
    if (drawnAt.size() < 7 || Whole(drawnAt.substr(0, 4)) != year || drawnAt[4] != '-') return 0;
    const int64_t month = Whole(drawnAt.substr(5, 2));
    return month >= 1 && month <= 12 ? static_cast<int>(month) : 0;
}

// The day after the period ends, as DayNumber counts days.
int32_t DayAfterPeriod(int year, int period, int periodsInYear) {
    const int months = Months / periodsInYear;
    int month = (period + 1) * months + 1;
    if (month > 12) {
        month = 1;
        ++year;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d-01-%04d", month, year);
    return DayNumber(text);
}

// What the records of tests hold of one generation.
struct Outcomes {
    OutcomeCounts counts;
    int64_t afterPeriod = 0;
};

std::string Key(const std::string& drawnAt, TestKind kind) {
    return drawnAt + "," + std::string(TestKindName(kind));
}

// The outcomes of the year's generations, by generation.
std::string ReadOutcomes(int year, int periodsInYear, const ReadableFiles& readable,
                         std::map<std::string, Outcomes>& outcomes) {
    for (const std::string& file : TestRecordFiles()) {
        TestHistory history;
        std::string problem;
        if (!OpenTestHistory(history, file, problem,
                             file == TestRecordFileName ? readable.testRecordEnd : -1))
            return problem;
        ReadTestRow read;
        while (NextTestRow(history, read, problem)) {
            const int month = MonthOf(read.row.drawnAt, year);
            if (month == 0) continue;
            Outcomes& of = outcomes[Key(read.row.drawnAt, read.row.kind)];
            ++of.counts.of(read.row.outcome);
            if (IsTestDone(read.row.outcome) && !read.row.collected.empty() &&
                DayNumber(read.row.collected) >=
                    DayAfterPeriod(year, PeriodOfMonth(month, periodsInYear), periodsInYear))
                ++of.afterPeriod;
        }
        if (!problem.empty()) return problem;
    }
    return "";
}

} // namespace

std::string ReadYearOfTesting(int year, int periodsInYear, YearReading& reading,
                              const ReadableFiles& readable) {
    reading = YearReading{};
    reading.record.periodsInYear = periodsInYear;
    std::map<std::string, Outcomes> outcomes;
    if (std::string problem = ReadOutcomes(year, periodsInYear, readable, outcomes);
        !problem.empty())
        return problem;
    static const size_t drawnAtColumn = ColumnOf("drawn_at"), kindColumn = ColumnOf("kind"),
                        eligibleColumn = ColumnOf("eligible"), orderColumn = ColumnOf("order"),
                        poolColumn = ColumnOf("pool_copy"), methodColumn = ColumnOf("method"),
                        sourceColumn = ColumnOf("random_source");
    // The first generation of each pool copy and kind: a later one drawn by
    // the selection's method is a make-up of it (draw_history.h).
    std::map<std::string, std::string> firstOfPool;
    for (const std::string& file : DrawRecordFiles()) {
        DrawHistory history;
        std::string problem;
        if (!OpenDrawHistory(history, file, problem, 0, false,
                             file == DrawRecordFileName ? readable.drawRecordEnd : -1))
            return problem;
        if (history.file >= 0 && !history.currentLayout) {
            reading.notes.push_back(file + " holds rows of an older layout of the draw record, "
                                           "which are not counted");
            continue;
        }
        RecordedGeneration generation;
        while (NextRecordedGeneration(history, generation, problem)) {
            // A row short of columns (written by hand, say) reads as far as
            // it goes.
            std::vector<std::string> head = generation.head;
            if (head.size() < DrawColumnCount()) head.resize(DrawColumnCount());
            const int month = MonthOf(head[drawnAtColumn], year);
            TestKind kind = TestKind::Drug;
            if (month == 0 || !ReadTestKind(head[kindColumn], kind)) continue;
            SelectionLine line;
            line.drawnAt = head[drawnAtColumn];
            line.kind = kind;
            line.pool = Whole(head[eligibleColumn]);
            line.seedGiven = head[sourceColumn] == "given";
            const std::string poolKey = head[poolColumn] + "," + head[kindColumn];
            if (!head[poolColumn].empty()) {
                auto [first, added] = firstOfPool.try_emplace(poolKey, line.drawnAt);
                line.makeUp = !added && head[methodColumn] == SelectionMethod;
            }
            while (const CsvRecord* row = NextGenerationRow(history, problem))
                if (row->fields.size() > orderColumn && !row->fields[orderColumn].empty())
                    ++line.selected;
            if (!problem.empty()) break;
            if (auto found = outcomes.find(Key(line.drawnAt, kind)); found != outcomes.end()) {
                line.outcomes = found->second.counts;
                YearSelection selection{
                    kind,          PeriodOfMonth(month, periodsInYear), line.pool,   line.selected,
                    line.outcomes, found->second.afterPeriod,           line.drawnAt};
                reading.record.selections.push_back(selection);
            } else {
                reading.record.selections.push_back({kind,
                                                     PeriodOfMonth(month, periodsInYear),
                                                     line.pool,
                                                     line.selected,
                                                     {},
                                                     0,
                                                     line.drawnAt});
            }
            reading.lines.push_back(std::move(line));
        }
        if (!problem.empty()) return problem;
    }
    reading.record.pools = PoolsOfSelections(reading.record.selections, periodsInYear);
    return "";
}

namespace {

// KELVORIN.CFG: one setting a line, `key = value`; blank lines and lines
// beginning with # are passed over. Each key is a row of this table.
struct Setting {
    std::string_view key;
    std::string (*check)(const std::string& value);
};
// The organisation the papers name: any text.
std::string AnyText(const std::string&) { return ""; }

constexpr Setting Settings[] = {
    {"program", CheckProgram},
    {"minimum", CheckMinimum},
    {"organisation", AnyText},
};

constexpr const char* SettingsFileName = "KELVORIN.CFG";

// The settings of the file, by key; "" or why it cannot be read.
std::string ReadSettings(std::map<std::string, std::string>& settings) {
    std::ifstream file(SettingsFileName);
    if (!file)
        return errno == ENOENT
                   ? ""
                   : std::string("KELVORIN.CFG cannot be read: ") + std::strerror(errno);
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::string_view line = TrimmedBlanks(text);
        if (line.empty() || line.front() == '#') continue;
        const std::string at = "KELVORIN.CFG: line " + std::to_string(number) + ": ";
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return at + Quoted(line) + " is not a setting (key = value)";
        const std::string key(TrimmedBlanks(line.substr(0, equals)));
        const std::string value(TrimmedBlanks(line.substr(equals + 1)));
        const Setting* setting = nullptr;
        for (const Setting& one : Settings)
            if (one.key == key) setting = &one;
        if (!setting)
            return at + "no setting is called " + Quoted(key) +
                   " (the settings are program, minimum and organisation)";
        if (std::string why = setting->check(value); !why.empty()) return at + why;
        settings[key] = value;
    }
    return "";
}

} // namespace

std::string CheckProgram(const std::string& value) {
    return FindTestingProgram(value) ? "" : UnknownProgramMessage(value);
}

bool ReadOrganisation(std::string& organisation, std::string& problem) {
    std::map<std::string, std::string> settings;
    problem = ReadSettings(settings);
    organisation = settings["organisation"];
    return problem.empty();
}

bool ReadProgramSetting(std::string& program, std::string& problem) {
    std::map<std::string, std::string> settings;
    problem = ReadSettings(settings);
    program = settings["program"];
    return problem.empty();
}

std::string CheckMinimum(const std::string& value) { return ReadMinimums(value).problem; }

std::string ChooseMinimums(const CommandLine& line, ChosenMinimums& chosen) {
    chosen = ChosenMinimums{};
    std::string program = OptionValue(line, "--program");
    std::string minimum = OptionValue(line, "--minimum");
    if (program.empty() && minimum.empty()) {
        std::map<std::string, std::string> settings;
        if (std::string why = ReadSettings(settings); !why.empty()) return why;
        program = settings["program"];
        minimum = settings["minimum"];
    }
    if (!program.empty()) {
        chosen.program = FindTestingProgram(program);
        if (!chosen.program) return UnknownProgramMessage(program);
        chosen.minimums = chosen.program->minimums;
        chosen.named = std::string(chosen.program->agency) + " (" +
                       std::string(chosen.program->rule) + ", the rates of " +
                       std::to_string(ProgramRatesYear) + ")";
    }
    // A minimum given is the one the year is measured against.
    if (!minimum.empty()) {
        MinimumsReading read = ReadMinimums(minimum);
        if (!read.read) return read.problem;
        chosen.minimums = read.minimums;
        chosen.named = "the minimum given, " + minimum;
    }
    return "";
}

Today TodayNow() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%Y", &local);
    return {local.tm_year + 1900, local.tm_mon + 1, DayNumber(text)};
}
