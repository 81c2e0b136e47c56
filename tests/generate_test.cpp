// The random list: the questions, the draws from the program's random
// source, the marks in the file, the results on the screen and the printer,
// and a check of the whole against the steps done one record at a time.
#include "app_fixture.h"
#include "cp437.h"
#include "dates.h"
#include "draw_record.h"
#include "generation.h"
#include "helpers.h"
#include "sha256.h"
#include "table_cases.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <random>
#include <tuple>
#include <unistd.h>

namespace {

// The characters of a frame's row from a column on, trailing blanks dropped.
std::string FrameRowFrom(const Frame& frame, int row, int from) {
    std::string text = FrameRowText(frame, row);
    return text.size() < static_cast<size_t>(from) ? ""
                                                   : text.substr(static_cast<size_t>(from - 1));
}

// The results pane of a frame: rows 1 to 23 from column 29.
std::vector<std::string> Pane(const Frame& frame) {
    std::vector<std::string> rows;
    for (int row = 1; row <= 23; ++row)
        rows.push_back(FrameRowFrom(frame, row, 29));
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

// The record numbers whose Drawn flag is set in the file, in file order.
std::vector<int> DrawnInFile() {
    std::string bytes = FileBytes("EMPLOYEE.REC");
    std::vector<int> drawn;
    for (size_t i = 0; i + 72 <= bytes.size(); i += 72)
        if (bytes[i + 70] != 0 || bytes[i + 71] != 0) drawn.push_back(static_cast<int>(i / 72) + 1);
    return drawn;
}

// One draw as the steps give it: the next state of the random source, and
// the record number of u = state / 2^24 as u × n rounded down, plus 1, in
// floating point.
int32_t StepDraw(uint32_t& state, double n) {
    state = static_cast<uint32_t>((state * 16598013ull + 12820163ull) % 16777216ull);
    double u = state / 16777216.0;
    return static_cast<int32_t>(std::floor(u * n)) + 1;
}

// Which record numbers the draws bring, in order, for an eligible set.
std::vector<int> DrawOrder(uint32_t& state, int n, const std::vector<bool>& eligible, int toDraw) {
    std::vector<int> order;
    std::vector<bool> drawn(static_cast<size_t>(n) + 1);
    while (static_cast<int>(order.size()) < toDraw) {
        int r = StepDraw(state, n);
        if (eligible[static_cast<size_t>(r)] && !drawn[static_cast<size_t>(r)]) {
            drawn[static_cast<size_t>(r)] = true;
            order.push_back(r);
        }
    }
    return order;
}

std::string Line(int employee) { return "01-01-2020 EMPLOYEE " + std::to_string(employee); }

// The printed report of employees drawn in order at the exemption date
// 01-01-2025: the heading, an empty line, a line each, two empty lines and
// the summary.
std::vector<std::string> PrintedReport(const std::vector<int>& order, int employees, int eligible,
                                       int percentEligible, int percentOfAll) {
    std::vector<std::string> printed = {"Last Test  Employee Name", ""};
    for (int employee : order)
        printed.push_back(Line(employee));
    printed.insert(printed.end(),
                   {"", "", "Number Of Employees " + std::to_string(employees) + " ",
                    "Number Of Employees Not Tested Since ",
                    "01-01-2025 Is " + std::to_string(eligible) + " ",
                    std::to_string(percentEligible) + " Percent Eligible Employees Generated...",
                    std::to_string(percentOfAll) + " Percent Of All Employees Generated..."});
    return printed;
}

struct Generation : AppTest {
    double laterAt = 0;

    void SetUp() override {
        AppTest::SetUp();
        device.keepFrames = true;
        laterAt = device.now;
    }
    // The three answers: the percentage, the exemption date, the destination key.
    void Answer(const std::string& percentage, const std::string& exemptionDate,
                const std::string& key) {
        device.Type(percentage + "\r");
        device.Type(exemptionDate + "\r");
        device.Key(key);
    }
    // A key that comes a second after the one before, so that the program
    // is seen waiting for it.
    void Later(const std::string& key = " ") {
        laterAt += 1;
        device.Key(key, laterAt);
    }
    void Generate() {
        OpenEmployeeFile(App.Employees);
        GenerateRandomList();
        CloseEmployeeFile(App.Employees);
    }
    std::vector<std::string> Printed() const { return device.PrinterLines(); }
};

TEST_F(Generation, TenAtThirtyPercentDrawEightSixAndThreeOnEveryFreshStart) {
    WriteEmployeeFile(Employees(10, "01-01-2020"));
    for (int start = 0; start < 2; ++start) {
        App = Application{};
        device.frames.clear();
        Answer("30", "01-01-2025", "S");
        Later();
        Generate();
        ASSERT_EQ(device.frames.size(), 1u);
        std::vector<std::string> expected = {
            " Last Test  Employee Name",
            " " + Line(8),
            " " + Line(6),
            " " + Line(3),
            "",
            " Number Of Employees 10",
            " Number Of Employees Not Tested Since",
            " 01-01-2025 Is 10",
            " 30 Percent Eligible Employees Generated...",
            " 30 Percent Of All Employees Generated...",
            "",
            " Press Any Key To Continue...",
        };
        EXPECT_EQ(Pane(device.frames[0].frame), expected);
        EXPECT_EQ(DrawnInFile(), (std::vector<int>{3, 6, 8}));
        // The buffer holds the last record drawn, as written.
        EXPECT_EQ(RecordBytes({App.WorkRecord}),
                  RecordBytes({MakeRecord("employee 3", "01-01-2020", "03-01-2010", 1)}));
        EXPECT_EQ(ScreenText(1, 30, 74), std::string(45, ' '));
    }
}

TEST_F(Generation, FromTheMainMenuAndBackToItWithGenerateHighlighted) {
    WriteEmployeeFile(Employees(10, "01-01-2020"));
    device.Key(Keys::End); // the last item, "Generate Random List"
    device.Key(Keys::Enter);
    Answer("30", "01-01-2025", "S");
    Later();          // after the summary
    Later(Keys::Esc); // in the menu again
    Later("C");       // "Continue" in the caution box
    Later(Keys::Enter);
    try {
        RunKelvorin();
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.exitCode, 0);
    }
    // The generation beside the menu, its summary waiting for a key; then
    // the menu on a cleared screen with "Generate Random List" highlighted.
    auto summary = std::find_if(device.frames.begin(), device.frames.end(), [](const auto& shown) {
        return FrameRowFrom(shown.frame, 12, 30) == "Press Any Key To Continue...";
    });
    ASSERT_NE(summary, device.frames.end());
    EXPECT_EQ(FrameRowFrom(summary->frame, 2, 30), Line(8));
    EXPECT_EQ(FrameRowText(summary->frame, 9).substr(0, 22),
              FrameRowText(device.frames[0].frame, 9).substr(0, 22));
    ASSERT_NE(summary + 1, device.frames.end());
    const Frame& menu = (summary + 1)->frame;
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(FrameRowFrom(menu, row, 30), "") << row;
    EXPECT_EQ(FrameRowFrom(menu, 9, 2).substr(0, 20), "Generate Random List");
    EXPECT_NE(menu.cells[CellIndexForTest(9, 2)].attribute,
              menu.cells[CellIndexForTest(4, 2)].attribute);
    EXPECT_EQ(DrawnInFile(), (std::vector<int>{3, 6, 8}));
}

TEST_F(Generation, ASecondGenerationInTheSameRunGoesOnWithTheSequence) {
    WriteEmployeeFile(Employees(10, "01-01-2020"));
    Answer("30", "01-01-2025", "P");
    Generate();
    device.printerOutput.clear();
    Answer("30", "01-01-2025", "P");
    Generate();
    std::vector<std::string> lines = Printed();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 5),
              (std::vector<std::string>{Line(4), Line(8), Line(1)}));
    EXPECT_EQ(DrawnInFile(), (std::vector<int>{1, 4, 8}));
}

TEST_F(Generation, AnExemptionDateTypedAnyWayCountsAsTheSameDay) {
    std::vector<EmployeeRecord> employees = Employees(10, "12-15-2025");
    for (const EmployeeRecord& tested : Employees(5, "01-15-2026"))
        employees.push_back(tested);
    WriteEmployeeFile(employees);
    for (const char* typed : {"01-01-2026", "1/1/2026", "1-1-2026", "01/01/2026", "2026-01-01"}) {
        SCOPED_TRACE(typed);
        App = Application{};
        device.printerOutput.clear();
        Answer("100", typed, "P");
        Generate();
        std::vector<std::string> printed = Printed();
        ASSERT_EQ(printed.size(), 2u + 10u + 7u);
        EXPECT_EQ(printed[16], "01-01-2026 Is 10 ");
        EXPECT_EQ(DrawnInFile().size(), 10u);
    }
}

TEST_F(Generation, AnExemptionDateThatIsNoDateIsAskedAgainWithTheReason) {
    WriteEmployeeFile(Employees(10, "01-01-2020"));
    device.Type("30\r");
    device.Type("xyz\r");
    Later(); // seen waiting for the second answer
    device.Type("1/1/26\r", laterAt);
    device.Type("01-01-2025\r", laterAt + 1);
    device.Key("P", laterAt + 1);
    Generate();
    // The reason below the answer, the answer cleared, the question kept.
    auto asked = std::find_if(device.frames.begin(), device.frames.end(), [](const auto& shown) {
        return FrameRowFrom(shown.frame, 6, 30) == "Not a date: type it as MM-DD-YYYY";
    });
    ASSERT_NE(asked, device.frames.end());
    EXPECT_EQ(FrameRowFrom(asked->frame, 4, 30), "Enter Exemption Date [MM-DD-YYYY]");
    EXPECT_EQ(FrameRowFrom(asked->frame, 5, 30), "?");
    EXPECT_TRUE(std::any_of(device.frames.begin(), device.frames.end(), [](const auto& shown) {
        return FrameRowFrom(shown.frame, 6, 30) == "The year needs four digits, as in 07-22-2021";
    }));
    std::vector<std::string> printed = Printed();
    ASSERT_EQ(printed.size(), 2u + 3u + 7u);
    EXPECT_EQ(printed[9], "01-01-2025 Is 10 ");
    EXPECT_EQ(DrawnInFile(), (std::vector<int>{3, 6, 8}));
}

TEST_F(Generation, OnlyEmployeesTestedBeforeTheExemptionDateAreEligible) {
    WriteEmployeeFile({
        MakeRecord("on the day", "01-01-2025", ""),
        MakeRecord("day before", "12-31-2024", ""),
        MakeRecord("day after", "01-02-2025", ""),
        MakeRecord("never tested", "", ""),
    });
    Answer("100", "01-01-2025", "P");
    Generate();
    EXPECT_EQ(DrawnInFile(), (std::vector<int>{2, 4}));
    EXPECT_EQ(Printed()[8], "01-01-2025 Is 2 ");
}

// A file in which nobody is eligible on an exemption date.
struct BlinkCase {
    const char* name;
    std::vector<EmployeeRecord> records;
    std::string exemptionDate;
};

TEST_F(Generation, NothingEligibleBlinksTheMessageTenTimesAndShowsNoResults) {
    const BlinkCase cases[] = {
        {"an empty file", {}, "01-01-2025"},
        {"everyone tested on the exemption date", Employees(3, "01-01-2020", 1), "01-01-2020"},
        {"everyone tested since, the date typed short", Employees(3, "06-15-2020", 1), "1/1/2020"},
    };
    CheckEachCase(cases, [&](const BlinkCase& c) {
        WriteEmployeeFile(c.records);
        App = Application{};
        device.frames.clear();
        device.bells = 0;
        Answer("50", c.exemptionDate, "B");
        double start = device.now;
        Generate();

        // The cleared screen is shown as the beep sounds; then row 12 blinks.
        ASSERT_GE(device.frames.size(), 2u);
        for (int row = 1; row <= 24; ++row)
            EXPECT_EQ(FrameRowText(device.frames[0].frame, row), "") << row;
        EXPECT_EQ(FrameRowText(device.frames[1].frame, 12),
                  std::string(24, ' ') + "Sorry... Nothing To Generate...");
        // The row-12 text at each change, and when it changed.
        std::vector<std::pair<std::string, double>> changes;
        for (size_t i = 1; i < device.frames.size(); ++i) {
            std::string text = FrameRowFrom(device.frames[i].frame, 12, 25);
            if (changes.empty() || changes.back().first != text)
                changes.push_back({text, device.frames[i].at});
        }
        ASSERT_EQ(changes.size(), 20u);
        for (size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].first, i % 2 == 0 ? "Sorry... Nothing To Generate..." : "");
            EXPECT_NEAR(changes[i].second - changes[0].second, 0.2 * static_cast<double>(i), 0.02);
        }
        EXPECT_NEAR(device.now - start, 4.0, 0.05);
        EXPECT_EQ(device.bells, 1);
        EXPECT_EQ(device.printerOutput, "");
        // Every Drawn flag is reset all the same.
        EXPECT_EQ(DrawnInFile(), std::vector<int>{});
        if (!c.records.empty()) {
            EXPECT_EQ(DrawnFlag(App.WorkRecord), 0);
        }
    });
}

TEST_F(Generation, AbortingChangesNothing) {
    std::vector<EmployeeRecord> records = Employees(5, "01-01-2020", 1);
    WriteEmployeeFile(records);
    App.WorkRecord = MakeRecord("typed before", "x", "y");
    Answer("50", "01-01-2025", "A");
    Generate();
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(records));
    EXPECT_EQ(RecordBytes({App.WorkRecord}), RecordBytes({MakeRecord("typed before", "x", "y")}));
    EXPECT_EQ(App.RandomState, 327680u);
    EXPECT_EQ(device.printerOutput, "");
    // The questions as they were asked, beside the menu (the main loop
    // clears the screen next).
    const std::vector<std::string> questions = {
        "Enter The Percentage Of Employees", "To Be Tested",           "? 50",
        "Enter Exemption Date [MM-DD-YYYY]", "? 01-01-2025",           "Send Results to <S>creen",
        "Send Results to <P>rinter",         "Send Results to <B>oth", "<A>bort Printing"};
    for (int row = 1; row <= 9; ++row)
        EXPECT_EQ(RowText(row).substr(29), questions[static_cast<size_t>(row - 1)]) << row;
}

TEST_F(Generation, DestinationKeysInEitherCaseAndAsHalvesOfExtendedKeys) {
    // The key, and where the results go: "screen", "printer", "both" or "abort".
    const TableCase<std::string, std::string> cases[] = {
        {"s", "screen"},         {"p", "printer"},         {"b", "both"},
        {"a", "abort"},          {Keys::Delete, "screen"}, // its scan code reads as an S
        {Keys::Down, "printer"},                           // as a P
        {Keys::F8, "both"},                                // as a B
        {Keys::F7, "abort"},                               // as an A
    };
    CheckEachCase(cases, [&](const std::string& key, const std::string& what) {
        WriteEmployeeFile(Employees(1, "01-01-2020"));
        App = Application{};
        device.frames.clear();
        device.printerOutput.clear();
        device.bells = 0;
        device.Type("100\r01-01-2025\r");
        // Keys that mean nothing are passed over without a sound.
        device.Key("x");
        device.Key("\r");
        device.Key(Keys::Up);
        device.Key(key);
        if (what == "screen" || what == "both") Later();
        Generate();
        bool screen = !device.frames.empty() &&
                      FrameRowFrom(device.frames.back().frame, 1, 30) == "Last Test  Employee Name";
        EXPECT_EQ(screen, what == "screen" || what == "both");
        EXPECT_EQ(!device.printerOutput.empty(), what == "printer" || what == "both");
        EXPECT_EQ(DrawnInFile().size(), what == "abort" ? 0u : 1u);
        EXPECT_EQ(device.bells, 0);
    });
}

TEST_F(Generation, ScreenPagesHoldNineAndWaitForAKey) {
    for (int count : {9, 10}) {
        SCOPED_TRACE(count);
        WriteEmployeeFile(Employees(count, "01-01-2020"));
        App = Application{};
        device.frames.clear();
        Answer("100", "01-01-2025", "S");
        Later();
        Later();
        Generate();
        uint32_t state = 327680;
        std::vector<int> order =
            DrawOrder(state, count, std::vector<bool>(static_cast<size_t>(count) + 1, true), count);
        ASSERT_EQ(device.frames.size(), 2u);
        std::vector<std::string> first = {" Last Test  Employee Name"};
        for (int i = 0; i < 9; ++i)
            first.push_back(" " + Line(order[static_cast<size_t>(i)]));
        first.insert(first.end(), {"", " Press Any Key To Continue..."});
        EXPECT_EQ(Pane(device.frames[0].frame), first);

        // The summary starts two rows below the last line of the page.
        std::vector<std::string> second = {"", ""};
        if (count == 10) second = {" Last Test  Employee Name", " " + Line(order[9]), ""};
        std::string n = std::to_string(count);
        second.insert(second.end(),
                      {" Number Of Employees " + n, " Number Of Employees Not Tested Since",
                       " 01-01-2025 Is " + n, " 100 Percent Eligible Employees Generated...",
                       " 100 Percent Of All Employees Generated...", "",
                       " Press Any Key To Continue..."});
        EXPECT_EQ(Pane(device.frames[1].frame), second);
    }
}

TEST_F(Generation, AnExtendedKeyEndsAPageWaitWholeAndTheNextWaitWaits) {
    WriteEmployeeFile(Employees(10, "01-01-2020"));
    Answer("100", "01-01-2025", "S");
    Later(Keys::Down); // its scan code reads as a P
    EXPECT_THROW(Generate(), ScriptRanOut);
    ASSERT_EQ(device.frames.size(), 2u);
    EXPECT_EQ(Pane(device.frames[1].frame).back(), " Press Any Key To Continue...");
    EXPECT_EQ(device.printerOutput, "");
}

TEST_F(Generation, BothClearsAFullPageWithoutWaitingAndPrintsOneList) {
    WriteEmployeeFile(Employees(12, "01-01-2020"));
    Answer("100", "01-01-2025", "B");
    Later();
    Generate();
    uint32_t state = 327680;
    std::vector<int> order = DrawOrder(state, 12, std::vector<bool>(13, true), 12);
    ASSERT_EQ(device.frames.size(), 1u);
    std::vector<std::string> pane = {" Last Test  Employee Name",
                                     " " + Line(order[9]),
                                     " " + Line(order[10]),
                                     " " + Line(order[11]),
                                     "",
                                     " Number Of Employees 12",
                                     " Number Of Employees Not Tested Since",
                                     " 01-01-2025 Is 12",
                                     " 100 Percent Eligible Employees Generated...",
                                     " 100 Percent Of All Employees Generated...",
                                     "",
                                     " Press Any Key To Continue..."};
    EXPECT_EQ(Pane(device.frames[0].frame), pane);
    EXPECT_EQ(Printed(), PrintedReport(order, 12, 12, 100, 100));
}

TEST_F(Generation, PrinterOnlyPrintsTheListAndSummaryAndShowsNothing) {
    // 12 of 25 eligible at 50 percent: 6 drawn.
    std::vector<EmployeeRecord> records = Employees(25, "01-01-2020");
    for (size_t i = 12; i < 25; ++i)
        StoreAnswer(records[i].LastTestDate, 10, "06-01-2025");
    WriteEmployeeFile(records);
    Answer("50", "01-01-2025", "P");
    Generate();
    std::vector<bool> eligible(26, false);
    for (int i = 1; i <= 12; ++i)
        eligible[static_cast<size_t>(i)] = true;
    uint32_t state = 327680;
    std::vector<int> order = DrawOrder(state, 25, eligible, 6);
    // The numbers in their forms: " 25 " after the words, "50" first on its line.
    EXPECT_EQ(Printed(), PrintedReport(order, 25, 12, 50, 24));
    // The job is handed on once, after the summary.
    EXPECT_EQ(device.printerJobsFinished, 1);
    EXPECT_EQ(device.printerBytesAtLastFinish, device.printerOutput.size());
    EXPECT_TRUE(device.frames.empty());
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(ScreenText(row, 30, 74), std::string(45, ' ')) << row;
}

TEST_F(Generation, TheShareIsTheExactProductForTheTypedDecimalRoundedUp) {
    // The employees eligible and the percentage typed, and how many are drawn.
    const TableCase<std::tuple<int, std::string>, int> cases[] = {
        {{1000, "12.3"}, 123}, // 12.3 in single precision is a little more
        {{1000, "33.3"}, 333},
        {{7, "50"}, 4},
        {{50, "10"}, 5},
        {{10, "30"}, 3},
        {{3, "1"}, 1},
        {{1000, "0"}, 10}, // 0 or less is 1 percent
        {{1000, "-5"}, 10},
        {{1000, "1E-50"}, 10}, // 0 in single precision
        {{1000, "1E-30"}, 1},  // above 0: the least whole number above the product
        {{10, "150"}, 10},
        {{10, "100.000001"}, 10}, // 100 in single precision: held at everyone
        {{1000, "99.99999"}, 1000},
        {{1000, "0.1"}, 1},
        {{1000, "12.3E0"}, 123},
    };
    CheckEachCase(cases, [&](int eligible, const std::string& percentage, int drawn) {
        WriteEmployeeFile(Employees(eligible, "01-01-2020"));
        App = Application{};
        Answer(percentage, "01-01-2025", "P");
        Generate();
        EXPECT_EQ(static_cast<int>(DrawnInFile().size()), drawn);
    });
}

// What fails: the printer before it starts, the printer as it prints, or the
// writes to the file (with this error).
struct Failure {
    const char* name;
    std::string readyError;
    std::string printerError;
    int fileError;
};

// The report on the screen, and whether the file is left as it was.
struct FailureOutcome {
    std::string report;
    bool fileUntouched;
};

int failingError = 0;
int FailWrites(FileStep step) { return step == FileStep::Write ? failingError : 0; }

TEST_F(Generation, FailuresEndTheProgramWithTheirReport) {
    const TableCase<Failure, FailureOutcome> cases[] = {
        {{"no print queue", "Device fault", "", 0}, {"Device fault", true}},
        {{"out of paper", "", "Out of paper", 0}, {"Out of paper", false}},
        {{"disk full", "", "", ENOSPC}, {"Disk full", true}},
    };
    std::vector<EmployeeRecord> records = Employees(10, "01-01-2020", 1);
    CheckEachCase(cases, [&](const Failure& c, const FailureOutcome& expected) {
        WriteEmployeeFile(records);
        OPENCONSOLE(device);
        device.printerOutput.clear();
        device.printerReadyError = c.readyError;
        device.printerError = c.printerError;
        failingError = c.fileError;
        FileFault = c.fileError ? FailWrites : nullptr;
        Answer("30", "01-01-2025", "B");
        Later("x");
        EXPECT_THROW(Generate(), ProgramEnded);
        FileFault = nullptr;
        CloseEmployeeFile(App.Employees);
        bool reported = false;
        for (int row = 1; row <= 24; ++row)
            reported = reported || RowText(row) == expected.report;
        EXPECT_TRUE(reported);
        EXPECT_EQ(FileBytes("EMPLOYEE.REC") == RecordBytes(records), expected.fileUntouched);
        EXPECT_EQ(device.printerOutput, "");
    });
}

std::vector<FileStep> stepsTaken;
int NoteStep(FileStep step) {
    stepsTaken.push_back(step);
    return 0;
}

// Notes how many file steps had been taken when the screen was first shown.
struct StepWatcher : ScriptedDevice {
    size_t stepsWhenShown = 0;
    void Present(const Frame& frame) override {
        if (presents == 0) stepsWhenShown = stepsTaken.size();
        ScriptedDevice::Present(frame);
    }
};

TEST_F(Generation, TheMarksAreDurableBeforeAnyResultIsShown) {
    WriteEmployeeFile(Employees(10, "01-01-2020", 1));
    StepWatcher watcher;
    OPENCONSOLE(watcher);
    watcher.Type("30\r01-01-2025\rS");
    watcher.Key(" ", watcher.now + 1);
    stepsTaken.clear();
    FileFault = NoteStep;
    Generate();
    ASSERT_EQ(watcher.presents, 1);
    std::vector<FileStep> before(stepsTaken.begin(),
                                 stepsTaken.begin() + static_cast<long>(watcher.stepsWhenShown));
    auto lastWrite = std::find(before.rbegin(), before.rend(), FileStep::Write);
    auto lastSync = std::find(before.rbegin(), before.rend(), FileStep::Sync);
    ASSERT_NE(lastWrite, before.rend());
    ASSERT_NE(lastSync, before.rend());
    EXPECT_LT(lastSync, lastWrite); // counted from the end: the sync comes after the last write
}

TEST_F(Generation, StopsWhenAWholePeriodOfTheSourceBringsNoNewEmployee) {
    // More records than the source has values: some record numbers never
    // come up, here the last one. The file is sparse: NUL records, which
    // are not eligible for an exemption date without digits, and three
    // employees tested "before" it.
    constexpr int32_t n = (1 << 24) + 100;
    const std::vector<int32_t> eligible = {1, 5000000, n};
    {
        std::ofstream file("EMPLOYEE.REC", std::ios::binary);
        for (int32_t r : eligible) {
            EmployeeRecord record = MakeRecord("employee " + std::to_string(r), "00--1-0000", "");
            file.seekp(static_cast<std::streamoff>(r - 1) * 72);
            file.write(reinterpret_cast<const char*>(&record), 72);
        }
    }
    ASSERT_EQ(truncate("EMPLOYEE.REC", static_cast<off_t>(n) * 72), 0);

    // The employees that one period of the source brings, in order.
    std::vector<std::string> expected;
    uint32_t state = 327680;
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        int32_t r = StepDraw(state, n);
        if (std::find(eligible.begin(), eligible.end(), r) == eligible.end()) continue;
        std::string line = "00--1-0000 EMPLOYEE " + std::to_string(r);
        if (std::find(expected.begin(), expected.end(), line) == expected.end())
            expected.push_back(line);
    }
    ASSERT_EQ(expected.size(), 2u);

    // From answers no question takes: an exemption date without digits,
    // before which the never filled records have not been tested.
    GenerationValues answers;
    answers.Destination = ResultsTo::Printer;
    answers.PercentageTyped = "100";
    OpenEmployeeFile(App.Employees);
    GenerateFromAnswers(answers, GenerationTuning{});
    CloseEmployeeFile(App.Employees);
    std::vector<std::string> printed = Printed();
    ASSERT_EQ(printed.size(), 2u + 2u + 7u);
    EXPECT_EQ(std::vector<std::string>(printed.begin() + 2, printed.begin() + 4), expected);
    EXPECT_EQ(printed[6], "Number Of Employees 16777316 ");
    EXPECT_EQ(printed[8], " Is 3 ");
    EXPECT_EQ(printed[9], "66 Percent Eligible Employees Generated...");
    EXPECT_EQ(printed[10], "0 Percent Of All Employees Generated...");
    // The last draw, a whole period after the last employee drawn, comes
    // back to that employee: the buffer holds that record, marked.
    EXPECT_EQ("00--1-0000 " + Capitals(TrimBlanks(FieldText(App.WorkRecord.Name))),
              expected.back());
    EXPECT_EQ(DrawnFlag(App.WorkRecord), 1);
}

// ---- The whole against the steps done one record at a time ----

// The share as the steps give it, in 128-bit integers for the decimals the
// random answers use.
__extension__ typedef __int128 Wide;

int64_t StepShare(int64_t eligible, float& percentage, const TypedDecimal& typed) {
    Wide digits = 1, scale = 100;
    int exponent = 0;
    if (percentage > 100) {
        percentage = 100;
        digits = 100;
    } else if (percentage <= 0) {
        percentage = 1;
    } else {
        digits = 0;
        for (char d : typed.digits)
            digits = digits * 10 + (d - '0');
        exponent = typed.exponent;
    }
    for (; exponent > 0; --exponent)
        digits *= 10;
    for (; exponent < 0; ++exponent)
        scale *= 10;
    Wide share = (eligible * digits + scale - 1) / scale;
    return static_cast<int64_t>(std::min<Wide>(share, eligible));
}

// A field of the draw record as the literal steps write it: the PC text
// without the blanks (and NULs, which show as blanks) around it, each byte
// as its glyph in UTF-8, a ' in front when (after any ' of its own) it
// begins with =, +, -, @, a tab or a CR, in quotes with quotes doubled
// where it holds a comma or a quote.
std::string LiteralField(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0'))
        text.erase(0, 1);
    std::string utf8;
    for (char c : text)
        utf8 += Cp437Glyph(static_cast<uint8_t>(c));
    size_t first = utf8.find_first_not_of('\'');
    if (first != std::string::npos &&
        std::string("=+-@\t\r").find(utf8[first]) != std::string::npos)
        utf8.insert(0, "'");
    if (utf8.find_first_of(",\"") == std::string::npos) return utf8;
    std::string quoted = "\"";
    for (char c : utf8)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The SHA-256 of the employee file as it stands, every Drawn field 0: the
// pool the draws are made from.
std::string literalPoolSha256;

// Appends the draw record's row for an employee, or for nobody; the pool
// copy's name and the chain's fields are left out, as WithoutTimes leaves
// them out.
void LiteralRow(std::string& rows, const GenerationValues& generation, uint32_t state,
                int64_t order, int32_t r, const EmployeeRecord* record) {
    rows += "," + LiteralField(generation.PercentageTyped) + "," +
            LiteralField(generation.ExemptionDate) + "," +
            std::to_string(generation.EmployeeCount) + "," +
            std::to_string(generation.EligibleCount) + "," + std::to_string(generation.ToDraw) +
            ",";
    if (record)
        rows += std::to_string(order) + "," + std::to_string(r) + "," +
                LiteralField(FieldText(record->Name)) + "," +
                LiteralField(FieldText(record->HireDate)) + "," +
                LiteralField(FieldText(record->LastTestDate));
    else
        rows += ",,,,";
    rows += "," + std::to_string(state) + ",system," + literalPoolSha256 + ",,drug,lcg24/1,," +
            (generation.EligibleCount == generation.EmployeeCount ? "yes" : "no") +
            (record ? ",,active" : ",,") + ",,\r\n";
}

// The draw record's rows as the literal steps make them, times left out.
std::string literalRows;

// The generation read literally: every record read and written through
// WorkRecord, one record read for each draw, the draw as u × n in floating
// point; the draw record's rows are gathered in literalRows.
void GenerationByTheSteps() {
    GenerationValues generation;
    SETCURSOR(1, 30);
    PRINTLINE("Enter The Percentage Of Employees");
    SETCURSOR(2, 30);
    PRINTLINE("To Be Tested");
    SETCURSOR(3, 30);
    float percentage = 0;
    TypedDecimal typed;
    INPUTNUMBER(percentage, &typed);
    generation.PercentageTyped = typed.text;
    SETCURSOR(4, 30);
    PRINTLINE("Enter Exemption Date [MM-DD-YYYY]");
    SETCURSOR(5, 30);
    std::string exemptionDate;
    INPUTTEXT(exemptionDate);
    // The cases type only dates; one typed another way is shown as kept.
    generation.ExemptionDate = ReadDate(exemptionDate).date;
    if (generation.ExemptionDate != exemptionDate) {
        SETCURSOR(5, 30);
        std::string shown = "? " + generation.ExemptionDate;
        PRINTTEXT(shown + std::string(exemptionDate.size() + 2 -
                                          std::min(shown.size(), exemptionDate.size() + 2),
                                      ' '));
    }
    SETCURSOR(6, 30);
    PRINTLINE("Send Results to <S>creen");
    SETCURSOR(7, 30);
    PRINTLINE("Send Results to <P>rinter");
    SETCURSOR(8, 30);
    PRINTLINE("Send Results to <B>oth");
    SETCURSOR(9, 30);
    PRINTLINE("<A>bort Printing");
    for (;;) {
        std::string k = Capitals(WAITKEY());
        if (k == "A") return;
        if (k == "S") generation.Destination = ResultsTo::Screen;
        if (k == "P") generation.Destination = ResultsTo::Printer;
        if (k == "B") generation.Destination = ResultsTo::Both;
        if (k == "S" || k == "P" || k == "B") break;
    }
    ClearRightPane();
    double n = RecordCount(App.Employees);
    int32_t x = DayNumber(generation.ExemptionDate);
    Sha256 pool;
    for (int32_t i = 1; i <= n; ++i) {
        ReadRecord(App.Employees, i, App.WorkRecord);
        SetDrawnFlag(App.WorkRecord, 0);
        AddToSha256(pool, &App.WorkRecord, sizeof App.WorkRecord);
    }
    literalPoolSha256 = Sha256Hex(pool);
    for (int32_t i = 1; i <= n; ++i) {
        ReadRecord(App.Employees, i, App.WorkRecord);
        if (DayNumber(FieldText(App.WorkRecord.LastTestDate)) < x) ++generation.EligibleCount;
        SetDrawnFlag(App.WorkRecord, 0);
        WriteRecord(App.Employees, i, App.WorkRecord);
    }
    generation.EmployeeCount = static_cast<int64_t>(n);
    generation.ToDraw = StepShare(generation.EligibleCount, percentage, typed);
    literalRows = DrawRecordHeader();
    const uint32_t state = App.RandomState;
    if (generation.EligibleCount == 0) {
        LiteralRow(literalRows, generation, state, 0, 0, nullptr);
        NothingToGenerate();
        return;
    }
    while (generation.DrawnCount < generation.ToDraw) {
        int32_t r = StepDraw(App.RandomState, n);
        ReadRecord(App.Employees, r, App.WorkRecord);
        if (DrawnFlag(App.WorkRecord) == 0 &&
            DayNumber(FieldText(App.WorkRecord.LastTestDate)) < x) {
            LiteralRow(literalRows, generation, state, generation.DrawnCount + 1, r,
                       &App.WorkRecord);
            std::string line;
            AppendResultLine(line, App.WorkRecord);
            ShowResultLine(generation, line);
            SetDrawnFlag(App.WorkRecord, 1);
            WriteRecord(App.Employees, r, App.WorkRecord);
            ++generation.DrawnCount;
            ++generation.LineNo;
        }
        PagingStep(generation);
    }
    ShowSummary(generation, generation.DrawnCount * 100 / generation.EligibleCount,
                generation.DrawnCount * 100 / generation.EmployeeCount);
    ClearRightPane();
}

// Everything a generation leaves behind.
struct Outcome {
    std::string screen; // characters and attributes of every cell
    std::vector<std::string> printed;
    int printerJobs = 0;
    std::string file;
    std::string workRecord;
    uint32_t randomState = 0;
    int bells = 0;
    size_t keysLeft = 0;
    std::string drawRecord; // times left out; "" when there is none
};

struct RandomCase {
    std::vector<EmployeeRecord> records;
    EmployeeRecord workRecord{};
    uint32_t randomState = 0;
    std::string percentage, exemptionDate;
    std::vector<std::string> keys;
    size_t batch = GenerationTuning{}.drawBatchRecords; // drawn employees fetched at once
    // The step of setting the drawn records aside that fails, counted from
    // 1; 0 for none. Every batch must then come from the employee file.
    int setAsideFailsAt = 0;
};

int setAsideSteps = 0, setAsideFailsAt = 0;
int FailSettingAside(FileStep step) {
    return step == FileStep::SetAside && ++setAsideSteps == setAsideFailsAt ? ENOSPC : 0;
}

// Which generation a case runs: the program's, or the literal steps.
enum class Run { Fast, ByTheSteps };

Outcome RunCase(const RandomCase& c, Run run) {
    WriteEmployeeFile(c.records);
    std::remove(DrawRecordFileName);
    literalRows.clear();
    App = Application{};
    App.WorkRecord = c.workRecord;
    App.RandomState = c.randomState;
    ScriptedDevice device;
    OPENCONSOLE(device);
    device.Type(c.percentage + "\r");
    device.Type(c.exemptionDate + "\r");
    for (const std::string& key : c.keys)
        device.Key(key);
    OpenEmployeeFile(App.Employees);
    setAsideSteps = 0;
    setAsideFailsAt = c.setAsideFailsAt;
    FileFault = c.setAsideFailsAt != 0 ? FailSettingAside : nullptr;
    if (run == Run::Fast)
        RunGeneration(GenerationTuning{.drawBatchRecords = c.batch});
    else
        GenerationByTheSteps();
    FileFault = nullptr;
    CloseEmployeeFile(App.Employees);
    Outcome outcome;
    outcome.drawRecord = run == Run::ByTheSteps ? WithoutTimes(literalRows)
                                                : WithoutTimes(FileBytes(DrawRecordFileName));
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            outcome.screen += static_cast<char>(CHARAT(row, col));
            outcome.screen += static_cast<char>(ATTRAT(row, col));
        }
    outcome.printed = device.PrinterLines();
    outcome.printerJobs = device.printerJobsFinished;
    outcome.file = FileBytes("EMPLOYEE.REC");
    outcome.workRecord = RecordBytes({App.WorkRecord});
    outcome.randomState = App.RandomState;
    outcome.bells = device.bells;
    outcome.keysLeft = device.PendingEvents();
    return outcome;
}

RandomCase MakeRandomCase(std::mt19937& random) {
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(1, 100)(random) <= percent;
    };
    const std::vector<std::string> dates = {
        "01-01-2020", "12-31-2019", "06-15-2021", "01-01-2021", "",
        "  ",         "1-5-1999",   "01-01-95",   "13-45-2020", std::string(10, '\0')};
    const std::vector<std::string> names = {
        "john smith", "  Mary Jones  ", "O'BRIEN", "", std::string(60, 'x'),
        std::string(3, '\0') + "nul", "lower case name",
        // lines that just fit beside the menu, or just do not
        std::string(34, 'k'), std::string(35, 'm'), std::string(39, 'w'), std::string(40, 'v'),
        // for the draw record: a comma, quotes, code page 437 letters and a control code
        "Smith, \"J\x82r\x93me\"", "tab\tand bell\x07"};
    const std::vector<std::string> percentages = {"30",    "12.3",       "0",     "-5",    "150",
                                                  "100",   "100.000001", "1E-30", "1e-50", "0.5",
                                                  "99.99", "50",         "33.3",  "",      "2.5E1"};
    RandomCase c;
    int n = chance(10) ? 0 : std::uniform_int_distribution<int>(1, 60)(random);
    for (int i = 0; i < n; ++i) {
        EmployeeRecord record = MakeRecord(pick(names), pick(dates), pick(dates));
        const int16_t flags[] = {0, 0, 1, 256, 257, -1};
        SetDrawnFlag(record, flags[std::uniform_int_distribution<int>(0, 5)(random)]);
        c.records.push_back(record);
    }
    c.workRecord = MakeRecord(pick(names), pick(dates), pick(dates), 1);
    c.randomState =
        chance(30) ? 327680u : std::uniform_int_distribution<uint32_t>(0, 16777215)(random);
    c.percentage =
        chance(70) ? pick(percentages)
                   : std::to_string(std::uniform_int_distribution<int>(1, 999)(random)) + "." +
                         std::to_string(std::uniform_int_distribution<int>(0, 99)(random)) + "E-1";
    c.exemptionDate =
        pick({"01-01-2021", "6/15/2021", "12-31-2019", "2021-01-01", "01-01-2100", " 01-01-2021"});
    const size_t batches[] = {1, 2, 9, 10, 27, GenerationTuning{}.drawBatchRecords};
    c.batch = batches[std::uniform_int_distribution<size_t>(0, 5)(random)];
    if (chance(30)) c.keys.push_back("x");
    if (chance(20)) c.keys.push_back(Keys::Up);
    c.keys.push_back(pick({"S", "P", "B", "s", "p", "b", "a", Keys::Delete, Keys::F8}));
    for (int i = 0; i < 12; ++i)
        c.keys.push_back(i % 4 == 3 ? Keys::Down : " ");
    c.setAsideFailsAt = chance(30) ? std::uniform_int_distribution<int>(1, 8)(random) : 0;
    return c;
}

TEST_F(Generation, LeavesEverythingAsTheStepsOneRecordAtATimeWould) {
    std::mt19937 random(20261222);
    for (int i = 0; i < 300; ++i) {
        RandomCase c = MakeRandomCase(random);
        Outcome fast = RunCase(c, Run::Fast);
        Outcome steps = RunCase(c, Run::ByTheSteps);
        SCOPED_TRACE("case " + std::to_string(i) + ": " + std::to_string(c.records.size()) +
                     " records at " + c.percentage + " percent, " + c.exemptionDate +
                     ", setting aside fails at step " + std::to_string(c.setAsideFailsAt));
        ASSERT_EQ(fast.file, steps.file);
        ASSERT_EQ(fast.screen, steps.screen);
        ASSERT_EQ(fast.printed, steps.printed);
        ASSERT_EQ(fast.printerJobs, steps.printerJobs);
        ASSERT_EQ(fast.workRecord, steps.workRecord);
        ASSERT_EQ(fast.randomState, steps.randomState);
        ASSERT_EQ(fast.bells, steps.bells);
        ASSERT_EQ(fast.keysLeft, steps.keysLeft);
        ASSERT_EQ(fast.drawRecord, steps.drawRecord);
    }
    // Beyond the records fetched at once, with a long name here and there
    // that keeps its page on the screen.
    RandomCase big;
    for (int i = 1; i <= 40000; ++i)
        big.records.push_back(MakeRecord(
            (i % 997 == 0 ? std::string(45, 'n') : "employee ") + std::to_string(i),
            i % 50 == 0 ? "01-01-2030" : "01-01-2020", "", static_cast<int16_t>(i % 3 == 0)));
    big.randomState = 327680;
    big.percentage = "100";
    big.exemptionDate = "01-01-2025";
    big.keys = {"B", " "};
    big.batch = 9000; // five batches
    Outcome fast = RunCase(big, Run::Fast);
    Outcome steps = RunCase(big, Run::ByTheSteps);
    EXPECT_EQ(fast.printed.size(), 39200u + 9u);
    EXPECT_TRUE(fast.file == steps.file);
    EXPECT_TRUE(fast.screen == steps.screen);
    EXPECT_TRUE(fast.printed == steps.printed);
    EXPECT_EQ(fast.workRecord, steps.workRecord);
    EXPECT_EQ(fast.randomState, steps.randomState);
    EXPECT_TRUE(fast.drawRecord == steps.drawRecord);
    OPENCONSOLE(device);
}

} // namespace
