// plan: how many employees of each kind to draw in the current period so
// that the year meets the program's minimum, from the year's pools and
// tests so far (period_plan.h). The current period's pool is the employees
// of EMPLOYEE.REC now, or the largest pool of its selections when that is
// more: a period not yet drawn in has no other figure, and the rules count
// the employees eligible during it. draw --drug planned takes the number.
#include "roster.h"

#include "command_line.h"
#include "employee_file.h"
#include "period_plan.h"
#include "year_reading.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* QuarterNames[Quarters] = {"Q1 (January to March)", "Q2 (April to June)",
                                                "Q3 (July to September)",
                                                "Q4 (October to December)"};
constexpr const char* MonthNames[Months] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};

std::string PeriodName(int period, int periodsInYear) {
    return periodsInYear == Quarters ? QuarterNames[period] : MonthNames[period];
}

} // namespace

std::string CheckPeriods(const std::string& value) {
    if (value == "4" || value == "12") return "";
    return "--periods takes 4 (quarters) or 12 (months), not " + Quoted(value);
}

int PeriodsOf(const CommandLine& line) {
    return OptionValue(line, "--periods") == "12" ? Months : Quarters;
}

std::string PlanNow(const ChosenMinimums& chosen, int periodsInYear, PeriodPlan& plan,
                    int64_t& pool, const Today& today, const ReadableFiles& readable) {
    YearReading reading;
    if (std::string problem = ReadYearOfTesting(today.year, periodsInYear, reading, readable);
        !problem.empty())
        return problem;
    pool = 0;
    EmployeeFile employees;
    if (OpenExistingEmployeeFile(employees)) pool = RecordNumber(RecordCount(employees));
    plan = PlanOfPeriod(reading.record, chosen.minimums, PeriodOfMonth(today.month, periodsInYear),
                        pool);
    return "";
}

int PlanCommand(const CommandLine& line) {
    std::string refusal = EnterDirectory(line);
    if (refusal.empty()) refusal = ChangeUnderWayRefusal(line);
    if (!refusal.empty()) return Failure(refusal);
    ChosenMinimums chosen;
    if (std::string why = ChooseMinimums(line, chosen); !why.empty()) return Failure(why);
    if (chosen.named.empty())
        return Failure("plan needs the program's minimum: --program NAME, --minimum "
                       "drug=P,alcohol=P, or a line program = NAME in KELVORIN.CFG");
    const int periodsInYear = PeriodsOf(line);
    PeriodPlan plan;
    int64_t pool = 0;
    if (std::string why =
            PlanNow(chosen, periodsInYear, plan, pool, TodayNow(), line.claim->readable);
        !why.empty())
        return Failure(Escaped(why));
    const Today today = TodayNow();
    std::printf("Plan of %s %d, measured against %s\n",
                PeriodName(plan.period, periodsInYear).c_str(), today.year, chosen.named.c_str());
    std::printf("Pool now %lld employees; average pool so far %.2f over %d period%s; %d period%s "
                "left.\n",
                static_cast<long long>(pool), plan.averagePool.value(), plan.averagePool.periods,
                plan.averagePool.periods == 1 ? "" : "s", plan.periodsLeft,
                plan.periodsLeft == 1 ? "" : "s");
    for (const KindPlan& kind : plan.kinds) {
        const std::string name(TestKindName(kind.kind));
        std::string shown = name;
        shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
        if (kind.minimum.testing == RandomTesting::NotAtRandom) {
            std::printf("\n%s: no random %s testing under this program.\n", shown.c_str(),
                        name.c_str());
            continue;
        }
        if (kind.minimum.testing != RandomTesting::Minimum) {
            std::printf("\n%s: no minimum given.\n", shown.c_str());
            continue;
        }
        std::printf("\n%s: draw %lld now (draw --%s planned)\n", shown.c_str(),
                    static_cast<long long>(kind.toDrawNow), name.c_str());
        std::printf("  the year asks for %lld tests at %s%% of the pools so far;\n",
                    static_cast<long long>(kind.minimumSoFar),
                    PercentText(kind.minimum.millionths).c_str());
        std::printf("  %lld done in the periods before, %lld this period's share of the rest,\n",
                    static_cast<long long>(kind.doneBefore),
                    static_cast<long long>(kind.periodNumber));
        std::printf("  %lld taken by this period's selections already.\n",
                    static_cast<long long>(kind.takenThisPeriod));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
