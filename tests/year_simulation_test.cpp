// A year of random testing lived through the files a thousand times over:
// drivers hired and leaving between quarters, some unavailable for a
// quarter, and every quarter each kind drawn as plan asks, its tests
// recorded with tested (the unavailable excused, some tests cancelled),
// the excused made up with draw --make-up, and plan asked again until it
// asks for nothing. Each year meets its program's minimum, and only tests
// done count. The clock is a seam, so that each quarter's draws are of
// that quarter, and the syncs are left out: what is tested here is the
// year's arithmetic on the records the commands write, not their
// durability (the writers' tables test that).
#include "app_fixture.h"
#include "dates.h"
#include "draw_history.h"
#include "draw_record.h"
#include "durable.h"
#include "roster.h"
#include "test_record.h"
#include "testing_program.h"
#include "year_figures.h"
#include "year_reading.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// The thousand years in four parts of 250, which run side by side.
struct YearSimulation : AppTest, ::testing::WithParamInterface<int> {
    void TearDown() override {
        LocalTimeGiven = nullptr;
        SyncLeftOut = nullptr;
        AppTest::TearDown();
    }
};

// The simulated clock: a quarter's day, a second on at every look.
int ClockMonth = 1;
int ClockSeconds = 0;
std::string SimulatedTime() {
    ++ClockSeconds;
    char text[40];
    std::snprintf(text, sizeof text, "2025-%02d-10T%02d:%02d:%02d+00:00", ClockMonth,
                  8 + ClockSeconds / 3600, ClockSeconds / 60 % 60, ClockSeconds % 60);
    return text;
}

int64_t Below(std::mt19937_64& random, int64_t n) {
    return static_cast<int64_t>(random() % static_cast<uint64_t>(n));
}

// A seed of the run's, so that every run draws the same lists each time.
Seed SeedOf(std::mt19937_64& random) {
    Seed seed;
    for (uint8_t& byte : seed.bytes)
        byte = static_cast<uint8_t>(random());
    return seed;
}

// What a run lived, as it counted it itself.
struct Lived {
    int64_t poolSum = 0;
    int64_t done[TestKindCount] = {};
    int64_t excused = 0, madeUp = 0, cancelled = 0;
};

// Records the outcomes of the latest generation of the kind (a make-up
// among them): the unavailable excused, a few cancelled, a few positive,
// the rest negative. Returns how many were excused.
int64_t RecordOutcomes(std::mt19937_64& random, TestKind kind,
                       const std::set<std::string>& unavailable, const std::string& day,
                       Lived& lived) {
    FoundGeneration generation;
    EXPECT_EQ(FindGeneration(kind, "", false, generation), "");
    NamedInTests named;
    int64_t excused = 0;
    EXPECT_EQ(ReadGenerationRows(generation,
                                 [&](const CsvRecord& row) {
                                     const std::string& name = row.fields[ColumnOf("name")];
                                     const int64_t chance = Below(random, 100);
                                     if (unavailable.contains(name)) {
                                         named.excused.push_back(name + "=on leave all quarter");
                                         ++excused;
                                     } else if (chance < 3) {
                                         named.results.push_back(name + "=cancelled:fatal flaw");
                                         ++lived.cancelled;
                                     } else {
                                         if (chance < 5)
                                             named.results.push_back(name + "=positive");
                                         ++lived.done[static_cast<size_t>(kind)];
                                     }
                                 }),
              "");
    OutputKeptAway said;
    EXPECT_EQ(RecordTests(day, named, kind), 0);
    lived.excused += excused;
    return excused;
}

// One year of the program: false once something went wrong (reported).
bool LiveAYear(std::mt19937_64& random, const TestingProgram& program, Lived& lived) {
    for (const auto& entry : std::filesystem::directory_iterator("."))
        std::filesystem::remove(entry.path());
    ChosenMinimums chosen;
    chosen.program = &program;
    chosen.minimums = program.minimums;
    chosen.named = std::string(program.name);
    std::vector<int> drivers;
    int nextDriver = 1;
    for (int64_t i = 5 + Below(random, 60); i > 0; --i)
        drivers.push_back(nextDriver++);
    const int64_t unavailablePerThousand = Below(random, 150);
    for (int quarter = 0; quarter < Quarters; ++quarter) {
        if (quarter > 0) {
            const auto pool = static_cast<int64_t>(drivers.size());
            for (int64_t hired = Below(random, pool / 5 + 3); hired > 0; --hired)
                drivers.push_back(nextDriver++);
            for (int64_t left = std::min<int64_t>(pool - 2, Below(random, pool / 5 + 1)); left > 0;
                 --left)
                drivers.erase(drivers.begin() + Below(random, std::ssize(drivers)));
        }
        std::vector<EmployeeRecord> records;
        std::set<std::string> unavailable;
        for (int driver : drivers) {
            const std::string name = "Driver " + std::to_string(driver);
            records.push_back(MakeRecord(name, "", "01-01-2020"));
            if (Below(random, 1000) < unavailablePerThousand) unavailable.insert(name);
        }
        // Someone can be tested.
        unavailable.erase(
            "Driver " +
            std::to_string(drivers[static_cast<size_t>(Below(random, std::ssize(drivers)))]));
        WriteEmployeeFile(records);
        lived.poolSum += std::ssize(drivers);
        ClockMonth = 3 * quarter + 2;
        ClockSeconds = 0;
        char day[16];
        std::snprintf(day, sizeof day, "%02d-10-2025", ClockMonth);
        const Today today{2025, ClockMonth, DayNumber(day)};
        for (TestKind kind : TestKinds) {
            for (int asked = 0;; ++asked) {
                PeriodPlan plan;
                int64_t pool = 0;
                EXPECT_EQ(PlanNow(chosen, Quarters, plan, pool, today), "");
                const int64_t toDraw = plan.of(kind).toDrawNow;
                // As draw planned does: a list of none where the period has
                // no pool recorded yet, and nothing more.
                if (toDraw == 0 && (asked > 0 || plan.poolRecorded)) break;
                if (asked == 50) {
                    ADD_FAILURE() << "quarter " << quarter << " still asks for " << toDraw;
                    return false;
                }
                SelectionAnswers selection;
                selection.lists = {{kind, {}}};
                selection.lists[0].amount.count = toDraw;
                selection.seed = SeedOf(random);
                selection.seedGiven = true;
                {
                    OutputKeptAway list;
                    if (DrawSelection(selection) != 0) return false;
                }
                if (toDraw == 0) break;
                int64_t excused = RecordOutcomes(random, kind, unavailable, day, lived);
                // The excused made up from the same pool, the make-ups' own
                // excused too, as long as the pool has someone not drawn.
                while (excused > 0) {
                    int madeUp = 0;
                    std::string refused;
                    {
                        OutputKeptAway list;
                        testing::internal::CaptureStderr();
                        const Seed seed = SeedOf(random);
                        madeUp = DrawMakeUp(kind, &seed);
                        refused = testing::internal::GetCapturedStderr();
                    }
                    if (madeUp != 0) {
                        EXPECT_NE(refused.find("were not drawn from it"), std::string::npos)
                            << refused;
                        break;
                    }
                    lived.madeUp += excused;
                    excused = RecordOutcomes(random, kind, unavailable, day, lived);
                }
            }
        }
    }
    return true;
}

constexpr int YearsAPart = 250;

TEST_P(YearSimulation, YearsFollowingPlanAndMakeUpsAlwaysMeetTheMinimum) {
    LocalTimeGiven = SimulatedTime;
    SyncLeftOut = [](FileStep) { return true; };
    std::span<const TestingProgram> programs = TestingPrograms();
    Lived all;
    for (int run = GetParam() * YearsAPart; run < (GetParam() + 1) * YearsAPart; ++run) {
        std::mt19937_64 random(20250101 + static_cast<uint64_t>(run));
        const TestingProgram& program = programs[static_cast<size_t>(run) % programs.size()];
        SCOPED_TRACE("run " + std::to_string(run) + ", " + std::string(program.name));
        Lived lived;
        ASSERT_TRUE(LiveAYear(random, program, lived));
        YearReading reading;
        ASSERT_EQ(ReadYearOfTesting(2025, Quarters, reading), "");
        const YearFigures figures = FiguresOfYear(reading.record, program.minimums, Quarters);
        for (TestKind kind : TestKinds) {
            const KindFigures& of = figures.of(kind);
            // Cancelled and excused tests never count.
            ASSERT_EQ(of.testsDone, lived.done[static_cast<size_t>(kind)]) << TestKindName(kind);
            if (of.minimum.testing != RandomTesting::Minimum) continue;
            // Against the year's own pools, every quarter's counted.
            const int64_t percent = of.minimum.millionths / 10000;
            ASSERT_GE(of.testsDone * 100 * Quarters, percent * lived.poolSum) << TestKindName(kind);
            ASSERT_EQ(of.shortfall, 0) << TestKindName(kind);
        }
        // Now and then the year's draws and make-ups are drawn again.
        if (run % 100 == 0) {
            testing::internal::CaptureStdout();
            const int verified = VerifyDraws();
            const std::string said = testing::internal::GetCapturedStdout();
            ASSERT_EQ(verified, 0) << said;
        }
        all.excused += lived.excused;
        all.madeUp += lived.madeUp;
        all.cancelled += lived.cancelled;
    }
    // The years lived had excusals, make-ups and cancelled tests to meet.
    EXPECT_GT(all.excused, 250);
    EXPECT_GT(all.madeUp, all.excused / 2);
    EXPECT_GT(all.cancelled, 25);
}

INSTANTIATE_TEST_SUITE_P(AThousandYears, YearSimulation, ::testing::Range(0, 4));

} // namespace
