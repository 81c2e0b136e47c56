// A year of random testing read from the files, for report and plan: the
// selections of the draw records (DRAWS.CSV and the older layouts kept
// apart beside it) and the outcomes of the records of tests (TESTS.CSV and
// its older layouts), read one generation at a time into the few numbers a
// selection the year's figures need (year_figures.h), whatever the files'
// size. The outcomes are gathered by generation first, a handful of
// numbers each; no name is held.
//
// And the program the year is measured against: --minimum, --program, or
// the program KELVORIN.CFG names, so that a timer need not name it.
#pragma once

#include "command_line.h"
#include "period_plan.h"
#include "start_up.h"
#include "testing_program.h"
#include "year_figures.h"

#include <cstdint>
#include <string>
#include <vector>

// One selection as report lists it.
struct SelectionLine {
    std::string drawnAt;
    TestKind kind = TestKind::Drug;
    bool makeUp = false;
    bool seedGiven = false; // its list could be foreseen
    int64_t pool = 0, selected = 0;
    OutcomeCounts outcomes;
};

struct YearReading {
    YearRecord record;
    std::vector<SelectionLine> lines; // in the order recorded
    std::vector<std::string> notes;   // what the reader should know of the files read
};

// Reads the year (YYYY) cut into periodsInYear periods; "" or why the files
// cannot be read.
// Beside a running program, only what readable says finished changes made.
[[nodiscard]] std::string ReadYearOfTesting(int year, int periodsInYear, YearReading& reading,
                                            const ReadableFiles& readable = {});

// The minimums the command line asks for (--minimum, else --program), else
// those KELVORIN.CFG names, else none known. program is the program's row
// where one was named, nullptr else. "" or why they cannot be had.
struct ChosenMinimums {
    Minimums minimums;
    const TestingProgram* program = nullptr;
    std::string named; // how the report names what it measures against; "" for nothing
};
[[nodiscard]] std::string ChooseMinimums(const CommandLine& line, ChosenMinimums& chosen);

// --program's value judged alone, and --minimum's.
std::string CheckProgram(const std::string& value);
std::string CheckMinimum(const std::string& value);

// Today's year, month (1 to 12) and day number (DayNumber), local time.
struct Today {
    int year = 0, month = 0;
    int32_t day = 0;
};
Today TodayNow();

// plan's --periods (4 or 12) judged alone, and the periods a line asks for
// (quarters unless --periods 12).
std::string CheckPeriods(const std::string& value);
int PeriodsOf(const CommandLine& line);
// The plan of the current period against the minimums chosen, with the
// pool it counts now (the employees of EMPLOYEE.REC); "" or why the files
// cannot be read. The period is today's; tests give the day a year of
// files is planned on.
[[nodiscard]] std::string PlanNow(const ChosenMinimums& chosen, int periodsInYear, PeriodPlan& plan,
                                  int64_t& pool, const Today& today = TodayNow(),
                                  const ReadableFiles& readable = {});
