// report over a year of files: the draw record's selections and the
// record of tests' outcomes, per kind and quarter, against a program's
// minimums, as a safety manager reads it and as a spreadsheet takes it.
#include "app_fixture.h"
#include "dates.h"
#include "draw_record.h"
#include "roster.h"
#include "run_program.h"
#include "test_record.h"
#include "testing_program.h"
#include "year_reading.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct YearReport : AppTest {};

Ran Roster(std::vector<std::string> arguments) {
    return RunProgram(KELVORIN_ROSTER, std::move(arguments), "");
}

// One selection of the year: its time, kind, pool, and the outcomes of the
// employees it drew, one each, in order.
struct Selection {
    std::string drawnAt;
    TestKind kind;
    int pool;
    std::vector<TestOutcome> outcomes;
};

// The draw record and the record of tests of the selections, their tests
// collected the day each was drawn.
void WriteYear(const std::vector<Selection>& selections) {
    TestRecord tests;
    (void)OpenTestRecord(tests);
    StartTestRows(tests);
    for (const Selection& selection : selections) {
        std::vector<EmployeeRecord> pool = Employees(selection.pool, "01-01-2025");
        for (size_t i = 0; i < selection.outcomes.size(); ++i)
            SetDrawnFlag(pool[i], 1);
        RecordTheMarkedAsDrawn(pool, selection.drawnAt, selection.kind);
        for (size_t i = 0; i < selection.outcomes.size(); ++i) {
            TestRow row;
            row.recordedAt = selection.drawnAt;
            row.drawnAt = selection.drawnAt;
            row.kind = selection.kind;
            row.order = static_cast<int64_t>(i) + 1;
            row.record = static_cast<int32_t>(i) + 1;
            row.name = "employee " + std::to_string(i + 1);
            row.hireDate = "03-01-2010";
            row.outcome = selection.outcomes[i];
            if (HasCollection(row.outcome))
                row.collected = selection.drawnAt.substr(5, 2) + "-" +
                                selection.drawnAt.substr(8, 2) + "-" +
                                selection.drawnAt.substr(0, 4);
            if (NeedsReason(row.outcome)) row.reason = "a reason";
            AppendTestRow(tests, row);
        }
    }
    CloseTestRecord(tests);
}

std::vector<TestOutcome> Negatives(int count) {
    return std::vector<TestOutcome>(static_cast<size_t>(count), TestOutcome::Negative);
}

std::vector<TestOutcome> With(std::vector<TestOutcome> outcomes, TestOutcome more) {
    outcomes.push_back(more);
    return outcomes;
}

TEST_F(YearReport, KellersQuarterlyPoolsAskThirtyNineDrugAndEightAlcoholTests) {
    // J. J. Keller's worked example: quarterly pools of 60, 80, 100 and 70
    // drivers, an average of 77.5, at 50% and 10%: 39 drug tests and 8
    // alcohol tests in the year. Here 38 drug tests were done (a cancelled
    // test and an excusal never count) and 8 alcohol tests.
    WriteYear({
        {"2025-02-10T09:00:00+00:00", TestKind::Drug, 60, Negatives(10)},
        {"2025-02-10T09:00:00+00:00", TestKind::Alcohol, 60, Negatives(2)},
        {"2025-05-12T09:00:00+00:00", TestKind::Drug, 80,
         With(Negatives(9), TestOutcome::Cancelled)},
        {"2025-05-12T09:00:00+00:00", TestKind::Alcohol, 80, Negatives(2)},
        {"2025-08-11T09:00:00+00:00", TestKind::Drug, 100,
         With(With(Negatives(8), TestOutcome::Positive), TestOutcome::Refusal)},
        {"2025-08-11T09:00:00+00:00", TestKind::Alcohol, 100, Negatives(2)},
        {"2025-11-10T09:00:00+00:00", TestKind::Drug, 70, With(Negatives(9), TestOutcome::Excused)},
        {"2025-11-10T09:00:00+00:00", TestKind::Alcohol, 70, Negatives(2)},
    });
    Ran report = Roster({"report", "--year", "2025", "--program", "fmcsa"});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    const std::string& text = report.out;
    for (const char* line : {
             "Measured against FMCSA (49 CFR 382.305, the rates of 2026).\n",
             "  Q1 Jan-Mar       60      1      10      10          0        0           0\n",
             "  Q2 Apr-Jun       80      1      10       9          1        0           0\n",
             "  Q4 Oct-Dec       70      1      10       9          0        1           0\n",
             "  Year           77.5      4      40      38          1        1           0\n",
             "  Average pool 77.50 over 4 quarters; 38 tests done, 49.03% of it;\n"
             "  minimum 50%: 39 tests, short by 1.\n",
             "  Year           77.5      4       8       8          0        0           0\n"
             "  Average pool 77.50 over 4 quarters; 8 tests done, 10.32% of it;\n"
             "  minimum 10%: 8 tests, met.\n",
             "  Drug                  38        36         1         1          1\n",
             "  Alcohol                8         8         0         0          0\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 80u) << text.substr(at, end - at);

    // The same in CSV, and the program kept in KELVORIN.CFG in place of
    // --program.
    std::ofstream("KELVORIN.CFG") << "# the agency whose rates we follow\nprogram = fmcsa\n";
    Ran csv = Roster({"report", "--year", "2025", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_NE(csv.out.find("drug,year,77.50,4,40,38,36,1,1,1,1,0,50,39,1\r\n"), std::string::npos)
        << csv.out;
    EXPECT_NE(csv.out.find("alcohol,year,77.50,4,8,8,8,0,0,0,0,0,10,8,0\r\n"), std::string::npos)
        << csv.out;

    // A setting KELVORIN.CFG does not know is refused with its line.
    std::ofstream("KELVORIN.CFG") << "program = fmcsa\ncolour = blue\n";
    Ran refused = Roster({"report", "--year", "2025"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("KELVORIN.CFG: line 2: no setting is called \"colour\""),
              std::string::npos)
        << refused.err;
}

TEST_F(YearReport, KellersQuartersPlannedOnTheFilesDrawThirtyNineDrugAndEightAlcoholTests) {
    // Each quarter: EMPLOYEE.REC holds its drivers, plan is asked on a day
    // of it, and its selections of the numbers planned are recorded with
    // their tests, as draw --drug planned and tested leave them.
    ChosenMinimums chosen;
    chosen.program = FindTestingProgram("fmcsa");
    ASSERT_NE(chosen.program, nullptr);
    chosen.minimums = chosen.program->minimums;
    chosen.named = "FMCSA";
    const int pools[Quarters] = {60, 80, 100, 70};
    const char* const days[Quarters] = {"2025-02-10", "2025-05-12", "2025-08-11", "2025-11-10"};
    std::vector<Selection> selections;
    int64_t drawn[TestKindCount] = {};
    for (int quarter = 0; quarter < Quarters; ++quarter) {
        WriteEmployeeFile(Employees(pools[quarter], "01-01-2020"));
        const std::string day = days[quarter];
        const Today today{2025, 3 * quarter + 2,
                          DayNumber(day.substr(5, 2) + "-" + day.substr(8, 2) + "-2025")};
        PeriodPlan plan;
        int64_t pool = 0;
        ASSERT_EQ(PlanNow(chosen, Quarters, plan, pool, today), "");
        EXPECT_EQ(pool, pools[quarter]);
        EXPECT_EQ(plan.period, quarter);
        for (TestKind kind : TestKinds) {
            const int64_t toDraw = plan.of(kind).toDrawNow;
            drawn[static_cast<size_t>(kind)] += toDraw;
            selections.push_back({day + "T09:00:00+00:00", kind, pools[quarter],
                                  Negatives(static_cast<int>(toDraw))});
        }
        std::remove(DrawRecordFileName);
        std::remove(TestRecordFileName);
        WriteYear(selections);
    }
    EXPECT_EQ(drawn[static_cast<size_t>(TestKind::Drug)], 39);
    EXPECT_EQ(drawn[static_cast<size_t>(TestKind::Alcohol)], 8);
    Ran report = Roster({"report", "--year", "2025", "--program", "fmcsa"});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    for (const char* line : {"  Average pool 77.50 over 4 quarters; 39 tests done, 50.32% of it;\n"
                             "  minimum 50%: 39 tests, met.\n",
                             "  Average pool 77.50 over 4 quarters; 8 tests done, 10.32% of it;\n"
                             "  minimum 10%: 8 tests, met.\n"})
        EXPECT_NE(report.out.find(line), std::string::npos) << line << "\nin\n" << report.out;
}

TEST_F(YearReport, ADrawRecordWhoseLineEndsAnEditorChangedIsReportedWholeAndKeptAsItIs) {
    WriteYear({
        {"2025-02-10T09:00:00+00:00", TestKind::Drug, 60, Negatives(10)},
        {"2025-05-12T09:00:00+00:00", TestKind::Drug, 80, Negatives(10)},
        {"2025-08-11T09:00:00+00:00", TestKind::Alcohol, 100, Negatives(2)},
    });
    const Ran before = Roster({"report", "--year", "2025", "--program", "fmcsa"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    // As sed -i 's/\r$//' leaves them: every line ending in LF alone.
    for (const char* name : {DrawRecordFileName, TestRecordFileName}) {
        std::string text = FileBytes(name);
        std::erase(text, '\r');
        std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
    }
    auto names = [] {
        std::vector<std::string> there;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            there.push_back(entry.path().filename().string());
        std::sort(there.begin(), there.end());
        return there;
    };
    const std::vector<std::string> namesBefore = names();
    const std::string drawRecord = FileBytes(DrawRecordFileName);
    const Ran after = Roster({"report", "--year", "2025", "--program", "fmcsa"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
    EXPECT_NE(after.out.find("  2025-08-11 09:00  alcohol"), std::string::npos) << after.out;
    EXPECT_EQ(names(), namesBefore);
    EXPECT_EQ(FileBytes(DrawRecordFileName), drawRecord);
}

TEST_F(YearReport, APlannedListOfNoneRecordsThePoolOfAPeriodWithoutASelection) {
    WriteEmployeeFile(Employees(40, "01-01-2025"));
    const std::vector<std::string> planned = {"draw", "--drug", "planned", "--minimum",
                                              "drug=0,alcohol=0"};
    Ran drawn = Roster(planned);
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_NE(drawn.out.find("Its pool is recorded in DRAWS.CSV by a drug list of none"),
              std::string::npos)
        << drawn.out;
    Ran verify = Roster({"verify"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out;
    EXPECT_NE(verify.out.find(": drug, 0 drawn of 40 eligible: verified\n"), std::string::npos)
        << verify.out;
    Ran report = Roster({"report", "--minimum", "drug=0,alcohol=0"});
    EXPECT_NE(report.out.find("Average pool 40.00 over 1 quarter"), std::string::npos)
        << report.out;
    // Its pool known, the period needs no second one.
    const std::string draws = FileBytes(DrawRecordFileName);
    EXPECT_EQ(Roster(planned).exitCode, 0);
    EXPECT_EQ(FileBytes(DrawRecordFileName), draws);
}

TEST_F(YearReport, ThePlanOfThisPeriodIsDrawnOnceAndAKindNotTestedAtRandomIsRefused) {
    WriteEmployeeFile(Employees(120, "01-01-2025"));
    Ran plan = Roster({"plan", "--program", "fmcsa"});
    ASSERT_EQ(plan.exitCode, 0) << plan.err;
    // 50% and 10% of 120 over the four quarters: 15 and 3 this quarter.
    EXPECT_NE(plan.out.find("\nDrug: draw 15 now (draw --drug planned)\n"), std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("\nAlcohol: draw 3 now (draw --alcohol planned)\n"), std::string::npos)
        << plan.out;
    Ran drawn = Roster({"draw", "--drug", "planned", "--alcohol", "planned", "--program", "fmcsa"});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_NE(drawn.out.find("Drawn:  15\n"), std::string::npos) << drawn.out;
    EXPECT_NE(drawn.out.find("Drawn:  3\n"), std::string::npos) << drawn.out;
    // Asked again, the plan draws nothing more: the tests still to come count.
    Ran again = Roster({"draw", "--drug", "planned", "--program", "fmcsa"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "The plan asks for no drug tests this period: no drug list is drawn.\n");
    const std::string draws = FileBytes(DrawRecordFileName);
    Ran refused = Roster({"draw", "--alcohol", "3", "--program", "phmsa"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("PHMSA has no random alcohol testing"), std::string::npos)
        << refused.err;
    EXPECT_EQ(FileBytes(DrawRecordFileName), draws);
    Ran unplanned = Roster({"draw", "--drug", "planned"});
    EXPECT_EQ(unplanned.exitCode, 1);
    EXPECT_EQ(FileBytes(DrawRecordFileName), draws);
}

} // namespace
