// A draw nobody can foresee and anybody can check: the random start from the
// system, the copy of each pool, `verify` drawing every recorded generation
// again from its copy, and the yearly `report`.
#include "app_fixture.h"
#include "csv.h"
#include "draw.h"
#include "draw_history.h"
#include "draw_record.h"
#include "durable.h"
#include "fatal_report.h"
#include "generation.h"
#include "generation_files.h"
#include "pool_copy.h"
#include "random_stream.h"
#include "roster.h"
#include "sha256.h"
#include "table_cases.h"
#include "test_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <pty.h>
#include <random>
#include <regex>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 120 employees, all last tested in 2025.
std::vector<EmployeeRecord> Drivers() {
    // Driver i is pushed as the i-th record, and the draws number records from 1, so a report such
    // as "record 75 (Driver 75)" can be checked by eye. The shared test date decides who is
    // eligible: with an exemption date of 01-01-2026 it lies before the date and 120 are eligible,
    // with 01-01-2020 it lies after and nobody is.
    std::vector<EmployeeRecord> records;
    for (int i = 1; i <= 120; ++i)
        records.push_back(MakeRecord("Driver " + std::to_string(i), "06-15-2025", "03-01-2010"));
    return records;
}

TEST(RandomStart, FreshStartsOnTheSameFileAndAnswersDrawDifferentLists) {
    const std::vector<EmployeeRecord> pool = Drivers();
    std::set<std::vector<int32_t>> lists;
    // The pool, percentage and date stay the same in the twenty rounds, so the start state is the
    // one thing that can make two lists differ. Among the 16,777,216 states that ReadRandomState
    // accepts, twenty fair picks make 190 pairs, so two of them coincide about once in 88,000
    // runs.
    for (int start = 0; start < 20; ++start) {
        uint32_t state = 0;
        ASSERT_TRUE(SystemRandomState(state));
        EXPECT_LT(state, RandomPeriod);
        DrawOutcome draw = DrawFromPool(pool, "12.5", "01-01-2026", state);
        // 12.5 percent of 120 is 15. The size is asserted before the list goes into the set, since
        // twenty different lists of a wrong length would still satisfy the count at the end.
        ASSERT_EQ(draw.drawn.size(), 15u);
        lists.insert(draw.drawn);
    }
    // A set keeps equal lists once, so one repeated draw would bring this below 20. The lists are
    // compared in the order drawn: the same employees in another order count as a different list.
    EXPECT_EQ(lists.size(), 20u);
}

TEST(RandomStart, TheFixedStartOfOldDrawsEightSixAndThree) {
    // 30 percent of 10 makes three draws. The comparison covers the order too, because the order
    // drawn is recorded; the run of the real program further down expects the same 8, 6, 3 from
    // this state, as "863".
    std::vector<EmployeeRecord> pool(Employees(10, "01-01-2020"));
    DrawOutcome draw = DrawFromPool(pool, "30", "01-01-2025", 327680);
    EXPECT_EQ(draw.drawn, (std::vector<int32_t>{8, 6, 3}));
}

TEST(RandomStart, EveryEligibleEmployeeHasAnEqualChance) {
    // 12,000 start states spread over the whole range, a draw of 15 of 120
    // from each: every employee is expected 1,500 times.
    const std::vector<EmployeeRecord> pool = Drivers();
    // The start states are computed and not taken from the system, so this test gives the same
    // statistic in each run and cannot fail by bad luck.
    constexpr int Starts = 12000;
    // There are 121 slots so that record numbers 1 to 120 index directly; slot 0 stays unused and
    // the sum below starts at 1.
    std::vector<int> times(121);
    for (int i = 0; i < Starts; ++i) {
        // The product is formed in 64 bits, as the period times 11,999 does not fit in 32. With a
        // period of 16,777,216 the states lie about 1,398 apart. The offset carries the last ones
        // past the end: i = 11,999 gives 16,775,817 + 12,345 = 16,788,162, which the remainder in
        // the next line brings back to 10,946, a state in range.
        uint32_t state = static_cast<uint32_t>((uint64_t{RandomPeriod} * i) / Starts + 12345);
        for (int32_t r : DrawFromPool(pool, "12.5", "01-01-2026", state % RandomPeriod).drawn)
            ++times[static_cast<size_t>(r)];
    }
    // 12,000 draws of 15 are 180,000 picks, shared among 120 employees: 1,500 for each.
    const double expected = Starts * 15.0 / 120.0;
    // Squaring makes too many and too few picks count alike. An employee drawn 1,600 times adds
    // 100 * 100 / 1,500, about 6.7, so a few such outliers pass, while a lean that runs through
    // the whole pool goes over the limit.
    double chiSquare = 0;
    for (int r = 1; r <= 120; ++r)
        chiSquare += std::pow(times[static_cast<size_t>(r)] - expected, 2) / expected;
    // 119 degrees of freedom: 0.1% of fair draws lie above 173.
    EXPECT_LT(chiSquare, 173.0);
}

TEST(RandomStart, AGivenStateIsReadOnlyInItsRange) {
    // The text must be a number in full and lie below 16777216. The largest state accepted and the
    // first one refused are both tried, so that a limit moved by one shows.
    uint32_t state = 0;
    EXPECT_TRUE(ReadRandomState("327680", state));
    EXPECT_EQ(state, 327680u);
    EXPECT_TRUE(ReadRandomState("16777215", state));
    // The refused texts cover one past the end, nothing at all, a sign, a letter behind digits, a
    // blank in front and a number of nine digits. The last two matter because a lenient number
    // parser would skip the blank, or let a long number wrap round into the range.
    for (const char* wrong : {"16777216", "", "-1", "12a", " 5", "123456789"})
        EXPECT_FALSE(ReadRandomState(wrong, state)) << wrong;
}

// ---- Checking the recorded draws ----

struct DrawCheck : AppTest {
    // A generation of the program on this directory's file.
    void Generate(const std::string& percentage, const std::string& exemptionDate) {
        // The keys are queued before the generation starts, as RunGeneration reads them from the
        // scripted device while it runs: the percentage and Enter, the date and Enter, then P for
        // the printer. The employee file is open just for the run, so a test may rewrite or delete
        // it between two calls.
        device.Type(percentage + "\r" + exemptionDate + "\rP");
        OpenEmployeeFile(App.Employees);
        RunGeneration(GenerationTuning{});
        CloseEmployeeFile(App.Employees);
    }
    // What verify says, and its exit code.
    std::pair<int, std::string> Verify(const VerifyTuning& tuning = VerifyTuning{}) {
        // GoogleTest allows one capture of standard output at a time, so Verify must not be called
        // while a test has a capture of its own open. The call comes first and the captured text
        // is fetched after it, which also ends the capture.
        testing::internal::CaptureStdout();
        int code = VerifyDraws(tuning);
        return {code, testing::internal::GetCapturedStdout()};
    }
    // Generations at 12.5, 50 and 10 percent of the 120 drivers, from
    // whatever files they are recorded in, are verified and reported.
    void ExpectThreeVerifiedAndReported(const std::string& year) {
        // The three lines are looked for in any order and place, and the count of line ends then
        // shows that nothing else was said: a broken chain or an unrecorded copy would add a
        // fourth line.
        auto [code, said] = Verify();
        EXPECT_EQ(code, 0) << said;
        for (const char* line : {": drug, 15 drawn of 120 eligible: verified\n",
                                 ": drug, 60 drawn of 120 eligible: verified\n",
                                 ": drug, 12 drawn of 120 eligible: verified\n"})
            EXPECT_NE(said.find(line), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
        // The report is captured separately from verify's text. The year comes from the caller,
        // who takes it from a recorded row and not from the clock, so the rows looked for are
        // those that were drawn. The 87 expected below is 15 + 60 + 12.
        testing::internal::CaptureStdout();
        ASSERT_EQ(ReportDraws(year, true), 0);
        const std::string report = testing::internal::GetCapturedStdout();
        // Three selections of the drug kind, 87 drawn, in the year's row.
        EXPECT_NE(report.find("\r\ndrug,year,120.00,3,87,"), std::string::npos) << report;
    }
    // The pool copies in the directory.
    std::vector<std::string> PoolCopies() {
        // The directory is listed in no fixed order, so the names are sorted; callers that take
        // the first name get the same file each time. The copy of the employees' numbers kept
        // beside a pool does not count here, as the test with numbers shows by expecting one name.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (IsPoolCopyName(entry.path().filename().string()))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Stops the process at the first mark a generation writes.
int DieAtTheFirstMark(FileStep step) {
    // FileFault is asked at the steps of the file work: 0 lets a step go on, another value is the
    // error it fails with. This one does neither at a write. It ends the process by _exit, which
    // runs no destructors and flushes no streams, so the files stay as a killed program would
    // leave them.
    if (step == FileStep::Write) _exit(9);
    return 0;
}

TEST_F(DrawCheck, EveryGenerationOfARealRunIsVerified) {
    // The five recorded generations draw 15, 60, nobody, 2 and 12. The 2 comes from one percent of
    // 120, which is 1.2 and is made up to a whole employee. The killed generation at 25 percent
    // would have drawn 30, a number that appears in none of the expected lines.
    WriteEmployeeFile(Drivers());
    App.RandomState = 4242;
    Generate("12.5", "01-01-2026"); // two in one run
    Generate("50", "01-01-2026");
    Generate("30", "01-01-2020"); // nobody eligible: one row, drawn nobody
    Generate("-5", "01-01-2026"); // one percent, recorded behind a formula guard
    // A generation killed half-way, then a new start, then one more.
    pid_t child = fork();
    if (child == 0) {
        FileFault = DieAtTheFirstMark;
        Generate("25", "01-01-2026");
        // Reached when the fault never struck. The parent then reads 0 and not 9, and the
        // assertion below fails instead of the test going on with a generation that was in fact
        // completed.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 9);
    // Claiming the directory stands for the next start of the program and has to come before the
    // next generation. The five lines and five pool copies counted below show that nothing of the
    // killed generation is left, neither rows nor copy.
    ASSERT_EQ(ClaimDirectory().refusal, "");
    App.RandomState = 99;
    Generate("10", "01-01-2026");

    auto [code, said] = Verify();
    EXPECT_EQ(code, 0) << said;
    // One line for each recorded generation. The exact count matters as much as the lines
    // themselves: a remark on the chain, or on a copy that no row names, would make a sixth.
    EXPECT_EQ(Lines(said), 5) << said;
    EXPECT_NE(said.find(": drug, 2 drawn of 120 eligible: verified\n"), std::string::npos) << said;
    EXPECT_NE(said.find(": drug, 15 drawn of 120 eligible: verified\n"), std::string::npos) << said;
    EXPECT_NE(said.find(": drug, 60 drawn of 120 eligible: verified\n"), std::string::npos) << said;
    EXPECT_NE(said.find(": drug, 0 drawn of 0 eligible: verified\n"), std::string::npos) << said;
    EXPECT_NE(said.find(": drug, 12 drawn of 120 eligible: verified\n"), std::string::npos) << said;
    EXPECT_EQ(PoolCopies().size(), 5u);
}

TEST_F(DrawCheck, AChangedRowOrCopyAMissingCopyOrARowAddedByHandIsNamed) {
    struct Tampering {
        const char* what;
        std::function<void(DrawCheck&)> change;
        const char* said;
    };
    const Tampering cases[] = {
        {"a name changed",
         [](DrawCheck&) {
             // The search for the name starts behind the header's line end, so the first employee
             // row is changed. "Rider" is padded with two blanks to the seven characters of
             // "Driver ", which leaves the fields and bytes behind it where they were.
             std::string text = FileBytes(DrawRecordFileName);
             size_t at = text.find("Driver ", text.find("\r\n"));
             text.replace(at, 7, "Rider  ");
             std::ofstream(DrawRecordFileName, std::ios::binary) << text;
         },
         "; the replay draws record"},
        {"a byte of the copy changed",
         [](DrawCheck& test) {
             // Opening for reading and writing keeps the file's contents; opening for writing
             // alone would empty it. One byte is overwritten in place, so the size stays right and
             // just the hash can tell.
             std::fstream copy(test.PoolCopies()[0],
                               std::ios::in | std::ios::out | std::ios::binary);
             copy.seekp(5);
             copy.put('X');
         },
         "has changed: its SHA-256 is not the one recorded"},
        {"the copy removed", [](DrawCheck& test) { std::remove(test.PoolCopies()[0].c_str()); },
         " is missing"},
        {"a row added by hand",
         [](DrawCheck&) {
             std::string text = FileBytes(DrawRecordFileName);
             // The text ends in a line end that starts at size - 2, so the backward search begins
             // at size - 3 to find the one before it. What follows that is the last row together
             // with its own line end, ready to be appended.
             size_t last = text.rfind("\r\n", text.size() - 3) + 2;
             std::string row = text.substr(last);
             size_t order = 0;
             // Six commas lead to the seventh field, the number in the order drawn. Counting plain
             // commas is enough, as none of the fields before it is a quoted text. The forged row
             // claims to be number 16 of a draw of 15.
             for (int comma = 0; comma < 6; ++comma)
                 order = row.find(',', order) + 1;
             row.replace(order, row.find(',', order) - order, "16");
             std::ofstream(DrawRecordFileName, std::ios::binary | std::ios::app) << row;
         },
         "but the replay draws nothing more"},
    };
    // Each case starts from an emptied directory. Rows and pool copies left by the case before
    // would be verified too, and PoolCopies()[0] could then be a copy of another generation.
    CheckEachCase(cases, [&](const Tampering& c) {
        for (const auto& entry : std::filesystem::directory_iterator("."))
            std::filesystem::remove_all(entry.path());
        WriteEmployeeFile(Drivers());
        App.RandomState = 4242;
        Generate("12.5", "01-01-2026");
        // The draw must verify before it is tampered with; otherwise the refusal expected
        // afterwards might have another cause than the change.
        ASSERT_EQ(Verify().first, 0);
        c.change(*this);
        auto [code, said] = Verify();
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    });
}

TEST_F(DrawCheck, BesideNumbersThePoolKeepsTheirCopyInItsHashAndVerifyChecksIt) {
    const std::vector<EmployeeRecord> drivers = Drivers();
    std::vector<IdsRecord> numbers;
    // Two statuses are mixed, one employee in seven being on leave, beginning with record 4. All
    // 120 still count as the pool, and the copy compared below has to carry the statuses as well
    // as the numbers.
    for (size_t i = 0; i < drivers.size(); ++i)
        numbers.push_back(MakeIds("D" + std::to_string(i + 1),
                                  i % 7 == 3 ? EmployeeStatus::Leave : EmployeeStatus::Active));
    struct Change {
        const char* what;
        std::function<void(const std::string& copy)> change;
        const char* said; // "" when verify still verifies
    };
    // A copy that was altered and one that is gone are reported alike: in both cases the bytes
    // hashed are no longer those that were recorded. The copy cut to 64 bytes gets a message of
    // its own, as it is too small for 120 employees.
    const Change cases[] = {
        {"nothing", [](const std::string&) {}, ""},
        {"a number changed",
         [](const std::string& copy) {
             std::fstream ids(copy, std::ios::in | std::ios::out | std::ios::binary);
             ids.seekp(1);
             ids.put('X');
         },
         "has changed: its SHA-256 is not the one recorded"},
        {"the copy of the numbers removed",
         [](const std::string& copy) { std::remove(copy.c_str()); },
         "has changed: its SHA-256 is not the one recorded"},
        {"the copy of the numbers cut short",
         [](const std::string& copy) { std::filesystem::resize_file(copy, 64); },
         "does not hold 120 employees' numbers"},
    };
    CheckEachCase(cases, [&](const Change& c) {
        for (const auto& entry : std::filesystem::directory_iterator("."))
            std::filesystem::remove_all(entry.path());
        WriteEmployeeFile(drivers);
        WriteIdsFile(numbers);
        App.RandomState = 4242;
        Generate("12.5", "01-01-2026");
        // Two files belong to this pool, the employees and their numbers, yet PoolCopies counts
        // one. The name of the second is derived from the first by PoolIdsNameOf, so the draw
        // record needs to name just the pool copy.
        ASSERT_EQ(PoolCopies().size(), 1u);
        const std::string copy = PoolIdsNameOf(PoolCopies()[0]);
        // The copy is EMPLOYEE.IDS as it stood, and in the pool's hash
        // behind the employees' bytes.
        EXPECT_EQ(FileBytes(copy.c_str()), IdsBytes(numbers));
        // The hash is built here by hand, to pin what the recorded value covers and in which
        // order: the bytes of the employees, then those of the numbers. Swapping the two additions
        // would give another value, and records already written would no longer verify.
        Sha256 pool;
        const std::string employees = FileBytes(PoolCopies()[0].c_str()),
                          ids = FileBytes(copy.c_str());
        AddToSha256(pool, employees.data(), employees.size());
        AddToSha256(pool, ids.data(), ids.size());
        // The record is searched for the value as text, so the test does not depend on the column
        // it stands in.
        EXPECT_NE(FileBytes(DrawRecordFileName).find(Sha256Hex(pool)), std::string::npos);
        c.change(copy);
        auto [code, said] = Verify();
        // An empty expectation means that verify goes through: its first character is then the
        // terminating zero, which counts as false and gives exit code 0.
        EXPECT_EQ(code, *c.said ? 1 : 0) << said;
        if (*c.said) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
    });
}

TEST_F(DrawCheck, ADrawRecordWhoseLastLineLostItsLineEndIsRefusedAtStartAndNamedByVerify) {
    WriteEmployeeFile(Drivers());
    App.RandomState = 4242;
    Generate("12.5", "01-01-2026");
    Generate("10", "01-01-2026");
    const std::string whole = FileBytes(DrawRecordFileName);
    const std::string line = std::to_string(Lines(whole));
    const std::string said = "its last line, line " + line +
                             ", does not end in a line end: the file was cut short there, or "
                             "something other than Kelvorin wrote it";
    // Its line end alone, or the end of its last field too.
    for (size_t cut : {2, 30}) {
        SCOPED_TRACE(cut);
        // Both cuts are made from the undamaged text and not from each other's result. Two bytes
        // take the line end away and leave the fields complete; thirty also take the end of the
        // chain value, which is the last field.
        const std::string cutShort = whole.substr(0, whole.size() - cut);
        std::ofstream(DrawRecordFileName, std::ios::binary | std::ios::trunc) << cutShort;
        const std::string employees = FileBytes(EmployeeFileName);

        // The refusal comes from claiming the directory, before a generation can run. The two
        // comparisons below show that the claim left both the draw record and the employee file
        // byte for byte as they were.
        std::string refusal = ClaimDirectory().refusal;
        EXPECT_TRUE(
            refusal.starts_with("DRAWS.CSV cannot take the rows of another generation: " + said +
                                ". The next generation's first row would run on "
                                "in that line. Kelvorin has not changed anything."))
            << refusal;
        EXPECT_EQ(FileBytes(DrawRecordFileName), cutShort);
        EXPECT_EQ(FileBytes(EmployeeFileName), employees);

        // The roster tool appends no rows: it goes on, and verify says so.
        {
            // The claim is held in a block of its own, so that it ends before Verify runs.
            DirectoryClaim claim = ClaimDirectory(Claimant::Roster);
            ASSERT_EQ(claim.refusal, "");
        }
        // The damage is confined to the last line, so the first generation is still drawn again
        // and verified, while the exit code is 1 for the file as a whole.
        auto [code, verified] = Verify();
        EXPECT_EQ(code, 1);
        EXPECT_NE(verified.find(": drug, 15 drawn of 120 eligible: verified\n"), std::string::npos)
            << verified;
        EXPECT_NE(verified.find("DRAWS.CSV: " + said + "\n"), std::string::npos) << verified;
    }
}

// A draw record as rows of fields, to be changed and written back.
using CsvRows = std::vector<std::vector<std::string>>;

CsvRows ReadCsvRows(const std::string& text) {
    CsvRows rows;
    CsvReader reader{text};
    CsvRecord record;
    std::string problem;
    // The loop ends at the first answer that is not a record, be it the end of the text or a row
    // that cannot be read. A damaged text therefore gives fewer rows and no error, so callers
    // check the number of rows, or write the rows back and compare.
    while (ReadCsvRecord(reader, record, problem) == CsvResult::Record)
        rows.push_back(record.fields);
    return rows;
}

std::string CsvText(const CsvRows& rows) {
    // CsvRow puts the quotes and line end back. The tests rely on reading and writing being exact
    // inverses, which one of them asserts on a record with quoted names: otherwise a case meant to
    // change nothing would already alter bytes.
    std::string text;
    for (const std::vector<std::string>& row : rows)
        text += CsvRow(row);
    return text;
}

// The places in rows (0 the header) of the rows of the generation-th
// generation, counted from 1: each begins with a row drawn first or one
// without an employee.
std::vector<size_t> GenerationRows(const CsvRows& rows, int generation) {
    // After draws of 15, 60, nobody and 120 the places are 1-15, 16-75, 76 and 77-196; a place is
    // the line number less one. Field 6 is the order number, so rows must have at least seven
    // fields. A draw of both kinds counts as two generations, since each list starts again at 1.
    std::vector<size_t> places;
    int at = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i][6] == "1" || rows[i][6].empty()) ++at;
        if (at == generation) places.push_back(i);
    }
    return places;
}

// Changes a field in every row of a generation.
std::function<void(CsvRows&)> InEveryRow(int generation,
                                         std::function<void(std::vector<std::string>&)> change) {
    // The captures are copies, because the returned function is called long after InEveryRow has
    // ended. The places are worked out once, before the first row is changed, so a change to the
    // order number cannot upset which rows are visited.
    return [=](CsvRows& rows) {
        for (size_t i : GenerationRows(rows, generation))
            change(rows[i]);
    };
}

// What verify said, each generation's time as "@".
std::string WithoutGenerationTimes(const std::string& said) {
    // The time of a draw differs from run to run, so the expected texts hold "@" instead. The
    // pattern needs a four-digit year first and a zone at the end; dates such as 06-15-2025 in the
    // same lines are left alone. The expression is compiled once, as many cases use it.
    static const std::regex time("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d");
    return std::regex_replace(said, time, "@");
}

// Fails the setting aside of drawn records, so that every batch is read
// from the pool copy itself.
int NoSettingAside(FileStep step) { return step == FileStep::SetAside ? EIO : 0; }

TEST_F(DrawCheck, TheProgramsGenerationDrawsFromEveryRecordThoseWhoHaveLeftToo) {
    const std::vector<EmployeeRecord> drivers = Drivers();
    std::vector<IdsRecord> numbers;
    // Every third employee, from record 1 on, has left: 40 of the 120. A draw of 100 percent puts
    // each record in the file, so the status of each one can be looked up in its row.
    for (size_t i = 0; i < drivers.size(); ++i)
        numbers.push_back(MakeIds("D" + std::to_string(i + 1),
                                  i % 3 == 0 ? EmployeeStatus::Left : EmployeeStatus::Active));
    WriteEmployeeFile(drivers);
    WriteIdsFile(numbers);
    App.RandomState = 4242;
    Generate("100", "01-01-2026");
    // Its pool is the seed's, every record; its rows say who has left.
    const CsvRows rows = ReadCsvRows(FileBytes(DrawRecordFileName));
    // The header and 120 rows. Were those who have left taken out of the pool, there would be 81.
    ASSERT_EQ(rows.size(), drivers.size() + 1);
    for (size_t i = 1; i < rows.size(); ++i) {
        // The rows stand in the order drawn and not in the order of the file, so the record number
        // has to be read from the row before its employee number and status can be worked out.
        // Record 4, for example, had index 3 above and must say "left".
        const size_t record = std::stoul(rows[i].at(ColumnOf("record")));
        EXPECT_EQ(rows[i].at(ColumnOf("eligible")), std::to_string(drivers.size()));
        EXPECT_EQ(rows[i].at(ColumnOf("employee_number")), "D" + std::to_string(record));
        EXPECT_EQ(rows[i].at(ColumnOf("status")), (record - 1) % 3 == 0 ? "left" : "active");
    }
    auto [code, said] = Verify();
    EXPECT_EQ(code, 0) << said;
}

TEST_F(DrawCheck, EveryDifferenceIsNamedTheSameWhateverTheBlocksAndBatchesItIsReadIn) {
    // Names the rows quote, write in UTF-8, and guard against formulas.
    std::vector<EmployeeRecord> employees = Drivers();
    // Index 4 is record 5. The odd names sit at records 5, 7 and 9, and as the last draw takes the
    // whole pool, each is sure to be written, read back and compared at least once.
    employees[4] = MakeRecord("Smith, \"Jo\"", "06-15-2025", "03-01-2010");
    employees[6] = MakeRecord("M\x81ller", "06-15-2025", "03-01-2010");
    employees[8] = MakeRecord("=SUM(A1)", "06-15-2025", "03-01-2010");
    WriteEmployeeFile(employees);
    App.RandomState = 4242;
    Generate("12.5", "01-01-2026");
    Generate("50", "01-01-2026");
    Generate("30", "01-01-2020"); // nobody eligible
    Generate("100", "01-01-2026");
    const std::string recorded = FileBytes(DrawRecordFileName);
    const CsvRows written = ReadCsvRows(recorded);
    // Without this the cases would prove little: a difference between the text the program writes
    // and the text made from its rows would be found in each case, also in the one that changes
    // nothing.
    ASSERT_EQ(CsvText(written), recorded);
    // Field 14 names the pool copy. The name is kept from the unchanged rows, since the cases edit
    // copies of them.
    const std::string firstPool = written[1][14];

    struct Difference {
        const char* what;
        std::function<void(CsvRows&)> change;
        std::string said;
        bool poolChanged = false; // a byte of the first generation's pool copy, too
    };
    // What the chain says besides of a generation edited, and where it
    // breaks first.
    const std::string edited = "; and its rows were changed after they were written: they are "
                               "not the rows its chain value was made of";
    auto brokenAt = [](int line, const std::string& kind) {
        return "DRAWS.CSV: the chain is broken first at line " + std::to_string(line) +
               ", the generation drawn at @: " + kind + "\n";
    };
    // The chain's verdict comes in two places: at the end of the generation's own line, and once
    // for the file, naming the first line of the generation where the chain breaks first. The
    // first kind is left out where the last row holds no chain value to compare with.
    const std::string wasEdited = "that generation was edited after it was written";
    // A row of the second generation set apart as a generation of its own:
    // what is said of the rows before it and of those after it.
    const std::pair<std::string, std::string> oneRowApart{
        "@: drug, 15 drawn of 120 eligible: verified\n"
        "@: after line 26: no row recorded, but the replay draws record 104 (Driver 104) as "
        "number 11; and its last row, line 26, holds no chain value\n",
        "@: line 28: recorded record 20 (Driver 20) as number 12, hired 03-01-2010, last "
        "tested 06-15-2025; the replay draws record 16 (Driver 16) as number 1, hired "
        "03-01-2010, last tested 06-15-2025" +
            edited +
            "\n"
            "@: drug, 0 drawn of 0 eligible: verified\n"
            "@: drug, 120 drawn of 120 eligible: verified\n" +
            brokenAt(17, wasEdited)};
    // The generation-th generation's last row.
    auto last = [](CsvRows& rows, int generation) -> std::vector<std::string>& {
        // The return type is spelled out as a reference, since a lambda without it would return a
        // copy of the row.
        return rows[GenerationRows(rows, generation).back()];
    };
    const Difference differences[] = {
        {"nothing", [](CsvRows&) {},
         "@: drug, 15 drawn of 120 eligible: verified\n"
         "@: drug, 60 drawn of 120 eligible: verified\n"
         "@: drug, 0 drawn of 0 eligible: verified\n"
         "@: drug, 120 drawn of 120 eligible: verified\n"},
        {"a name", [](CsvRows& rows) { rows[3][8] = "Rider"; },
         "@: line 4: recorded record 75 (Rider) as number 3, hired 03-01-2010, last tested "
         "06-15-2025; the replay draws record 75 (Driver 75) as number 3, hired 03-01-2010, "
         "last tested 06-15-2025" +
             edited +
             "\n"
             "@: drug, 60 drawn of 120 eligible: verified\n"
             "@: drug, 0 drawn of 0 eligible: verified\n"
             "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(2, wasEdited)},
        {"a hire date", [](CsvRows& rows) { rows[20][9] = "03-01-2011"; },
         "@: drug, 15 drawn of 120 eligible: verified\n"
         "@: line 21: recorded record 73 (Driver 73) as number 5, hired 03-01-2011, last "
         "tested 06-15-2025; the replay draws record 73 (Driver 73) as number 5, hired "
         "03-01-2010, last tested 06-15-2025" +
             edited +
             "\n"
             "@: drug, 0 drawn of 0 eligible: verified\n"
             "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(17, wasEdited)},
        {"a record number", [](CsvRows& rows) { rows[5][7] = "999"; },
         "@: line 6: recorded record 999 (Driver 110) as number 5, hired 03-01-2010, last "
         "tested 06-15-2025; the replay draws record 110 (Driver 110) as number 5, hired "
         "03-01-2010, last tested 06-15-2025" +
             edited +
             "\n"
             "@: drug, 60 drawn of 120 eligible: verified\n"
             "@: drug, 0 drawn of 0 eligible: verified\n"
             "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(2, wasEdited)},
        {"two rows swapped", [](CsvRows& rows) { std::swap(rows[2], rows[3]); },
         "@: line 3: recorded record 75 (Driver 75) as number 3, hired 03-01-2010, last "
         "tested 06-15-2025; the replay draws record 41 (Driver 41) as number 2, hired "
         "03-01-2010, last tested 06-15-2025" +
             edited +
             "\n"
             "@: drug, 60 drawn of 120 eligible: verified\n"
             "@: drug, 0 drawn of 0 eligible: verified\n"
             "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(2, wasEdited)},
        {"the last row gone",
         [](CsvRows& rows) { rows.erase(rows.begin() + GenerationRows(rows, 2).back()); },
         "@: drug, 15 drawn of 120 eligible: verified\n"
         "@: after line 75: no row recorded, but the replay draws record 8 (Driver 8) as "
         "number 60; and its last row, line 75, holds no chain value\n"
         "@: drug, 0 drawn of 0 eligible: drawn again alike, but it does not go on from the "
         "generation before it, at line 17\n"
         "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(17, wasEdited)},
        {"a row added",
         [&](CsvRows& rows) {
             std::vector<std::string> row = last(rows, 1);
             row[6] = "16";
             rows.insert(rows.begin() + GenerationRows(rows, 1).back() + 1, row);
         },
         "@: line 17: recorded record 5 (Smith, \"Jo\") as number 16, but the replay draws "
         "nothing more; and line 16 holds a chain value, which only a generation's last row "
         "holds\n"
         "@: drug, 60 drawn of 120 eligible: verified\n"
         "@: drug, 0 drawn of 0 eligible: verified\n"
         "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(2, wasEdited)},
        {"the employees counted",
         InEveryRow(1, [](std::vector<std::string>& row) { row[3] = "121"; }),
         "@: line 2: recorded 121 employees, 120 eligible, 15 to draw; the replay counts 120 "
         "employees, 120 eligible, 15 to draw" +
             edited +
             "\n"
             "@: drug, 60 drawn of 120 eligible: verified\n"
             "@: drug, 0 drawn of 0 eligible: verified\n"
             "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(2, wasEdited)},
        {"the percentage", InEveryRow(1, [](std::vector<std::string>& row) { row[1] = "abc"; }),
         "@: line 2: the percentage \"abc\" is no number" + edited +
             "\n"
             "@: drug, 60 drawn of 120 eligible: verified\n"
             "@: drug, 0 drawn of 0 eligible: verified\n"
             "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(2, wasEdited)},
        {"the random state", InEveryRow(2, [](std::vector<std::string>& row) { row[11] = "x"; }),
         "@: drug, 15 drawn of 120 eligible: verified\n"
         "@: line 17: its percentage, exemption date or random state cannot be read" +
             edited +
             "\n"
             "@: drug, 0 drawn of 0 eligible: verified\n"
             "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(17, wasEdited)},
        // A row that differs from the rows around it only in a field of the
        // generation, after the fields of the employee or before them.
        {"the random state of one row",
         [](CsvRows& rows) {
             // As long as it was, so that the fields after it stand where they stood.
             std::string& state = rows[GenerationRows(rows, 2)[10]][11];
             state.back() = state.back() == '9' ? '8' : '9';
         },
         oneRowApart.first +
             "@: line 27: recorded record 104 (Driver 104) as number 11, hired 03-01-2010, last "
             "tested 06-15-2025; the replay draws record 8 (Driver 8) as number 1, hired "
             "03-01-2010, last tested 06-15-2025; and its last row, line 27, holds no chain "
             "value\n" +
             oneRowApart.second},
        {"the amount of one row",
         [](CsvRows& rows) { rows[GenerationRows(rows, 2)[10]][5] = "61"; },
         oneRowApart.first +
             "@: line 27: recorded 120 employees, 120 eligible, 61 to draw; the replay counts 120 "
             "employees, 120 eligible, 60 to draw; and its last row, line 27, holds no chain "
             "value\n" +
             oneRowApart.second},
        {"a field less", InEveryRow(2, [](std::vector<std::string>& row) { row.pop_back(); }),
         "@: drug, 15 drawn of 120 eligible: verified\n"
         "@: line 17 has 22 fields, not 23; and its last row, line 76, holds no chain value\n"
         "@: drug, 0 drawn of 0 eligible: drawn again alike, but it does not go on from the "
         "generation before it, at line 17\n"
         "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(17, wasEdited)},
        {"employees in a draw of nobody",
         [](CsvRows& rows) {
             // The place is worked out while the order field is still empty, which is what marks
             // this row as a generation. The row is filled in first and then doubled, so the
             // second one differs in its order number alone and also repeats the chain value.
             const size_t first = GenerationRows(rows, 3)[0];
             rows[first][6] = "1";
             rows[first][7] = "5";
             rows[first][8] = "Driver 5";
             rows.insert(rows.begin() + first + 1, rows[first]);
             rows[first + 1][6] = "2";
         },
         "@: drug, 15 drawn of 120 eligible: verified\n"
         "@: drug, 60 drawn of 120 eligible: verified\n"
         "@: line 77: the replay draws nobody, but 2 row(s) are recorded; and line 77 holds a "
         "chain value, which only a generation's last row holds\n"
         "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(77, wasEdited)},
        {"a row that is no CSV", [](CsvRows& rows) { rows[40][8] = "Dri\"ver"; },
         "@: drug, 15 drawn of 120 eligible: verified\n"
         "DRAWS.CSV: line 41: a quote inside a field that is not in quotes\n"},
        {"the pool copy", [](CsvRows&) {},
         "@: its pool copy {pool} has changed: its SHA-256 is not the one recorded\n"
         "@: drug, 60 drawn of 120 eligible: verified\n"
         "@: drug, 0 drawn of 0 eligible: verified\n"
         "@: drug, 120 drawn of 120 eligible: verified\n",
         true},
        {"the pool copy and a name", [](CsvRows& rows) { rows[3][8] = "Rider"; },
         "@: its pool copy {pool} has changed: its SHA-256 is not the one recorded" + edited +
             "\n"
             "@: drug, 60 drawn of 120 eligible: verified\n"
             "@: drug, 0 drawn of 0 eligible: verified\n"
             "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(2, wasEdited),
         true},
        {"the pool copy and the percentage",
         InEveryRow(1, [](std::vector<std::string>& row) { row[1] = "abc"; }),
         "@: its pool copy {pool} has changed: its SHA-256 is not the one recorded" + edited +
             "\n"
             "@: drug, 60 drawn of 120 eligible: verified\n"
             "@: drug, 0 drawn of 0 eligible: verified\n"
             "@: drug, 120 drawn of 120 eligible: verified\n" +
             brokenAt(2, wasEdited),
         true},
    };
    CheckEachCase(differences, [&](const Difference& difference) {
        // Each case edits a fresh copy of the rows as written, so the cases do not add up and can
        // be reordered.
        CsvRows changed = written;
        difference.change(changed);
        // CsvRow would write the name Dri"ver properly as "Dri""ver", ten characters that read
        // back without complaint. The loop below turns that into the bare seven characters, which
        // a reader must refuse.
        std::string text = CsvText(changed);
        // The row that is no CSV, as an editor may leave it.
        for (size_t at; (at = text.find("\"Dri\"\"ver\"")) != std::string::npos;)
            text.replace(at, 10, "Dri\"ver");
        std::ofstream(DrawRecordFileName, std::ios::binary | std::ios::trunc) << text;
        // The bytes are saved before a case may overwrite one of them, and written back at the end
        // of each case, as the pool copy is shared by all the cases.
        const std::string pool = FileBytes(firstPool.c_str());
        if (difference.poolChanged) {
            // The stream lives in the inner block, so it is closed and its byte is on disk before
            // Verify opens the copy.
            std::fstream copy(firstPool, std::ios::in | std::ios::out | std::ios::binary);
            copy.seekp(100);
            copy.put('Q');
        }
        auto [code, said] = Verify();
        std::string meant = difference.said;
        if (size_t at = meant.find("{pool}"); at != std::string::npos)
            meant.replace(at, 6, firstPool);
        // The whole output is compared and not searched, so an extra line, a missing one or
        // another order of lines fails as well.
        EXPECT_EQ(WithoutGenerationTimes(said), meant);
        // The name of the case is a plain character pointer; making one side a std::string
        // compares the text and not the addresses.
        EXPECT_EQ(code, difference.what == std::string("nothing") ? 0 : 1);
        // Tiny blocks split rows, quotes and the two bytes of a line end in the most awkward
        // places, and small batches end in the middle of a draw. The result is compared with what
        // verify said at its usual sizes, times included, so the sizes can affect speed and memory
        // but not a single character.
        for (VerifyTuning tuning : {VerifyTuning{7, 4}, VerifyTuning{1, 1}})
            EXPECT_EQ(Verify(tuning), std::pair(code, said))
                << tuning.blockBytes << " bytes, " << tuning.replayBatchRecords << " records";
        FileFault = NoSettingAside;
        EXPECT_EQ(Verify(VerifyTuning{13, 4}), std::pair(code, said)) << "nothing set aside";
        // The fault is taken away before the next case, which would otherwise run its first Verify
        // with it.
        FileFault = nullptr;
        std::ofstream(firstPool, std::ios::binary | std::ios::trunc) << pool;
    });
}

TEST_F(DrawCheck, ASelectionIsDrawnAgainFromItsSeedAndItsEqualChanceChecked) {
    // 120 drivers, 30 of them tested since 03-15-2026: a selection of both
    // kinds from everyone, then one for drugs leaving those 30 out.
    std::vector<EmployeeRecord> employees = Drivers();
    // Every fourth employee gets the later date: indices 0, 4 and so on to 116, which makes 30. An
    // exemption date of 03-15-2026 then leaves 90 of 120 eligible, the numbers that the expected
    // texts below rest on.
    for (size_t i = 0; i < employees.size(); i += 4)
        StoreAnswer(employees[i].LastTestDate, 10, "03-20-2026");
    WriteEmployeeFile(employees);
    auto draw = [](std::vector<std::pair<TestKind, std::string>> lists, std::string exemption) {
        SelectionAnswers selection;
        for (const auto& [kind, amount] : lists) {
            // The list is added first and its amount read into it in place. An empty answer from
            // ReadDrawAmount means that the text was understood.
            selection.lists.push_back({kind, {}});
            EXPECT_EQ(ReadDrawAmount(amount, selection.lists.back().amount), "");
        }
        selection.exemptionDate = std::move(exemption);
        OutputKeptAway shown;
        EXPECT_EQ(DrawSelection(selection), 0);
    };
    draw({{TestKind::Drug, "12.5%"}, {TestKind::Alcohol, "3"}}, "");
    draw({{TestKind::Drug, "5"}}, "03-15-2026");
    const CsvRows written = ReadCsvRows(FileBytes(DrawRecordFileName));
    // The columns are looked up by their names, so these cases still hold when columns are added
    // or moved.
    const size_t seed = ColumnOf("seed"), equal = ColumnOf("equal_chance"),
                 method = ColumnOf("method"), kind = ColumnOf("kind"), toDraw = ColumnOf("to_draw"),
                 percent = ColumnOf("percent");
    const std::string verified = "@: drug, 15 drawn of 120 eligible: verified\n"
                                 "@: alcohol, 3 drawn of 120 eligible: verified\n";
    const std::string exemptVerified = "@: drug, 5 drawn of 90 eligible: verified\n";
    struct Difference {
        const char* what;
        std::function<void(CsvRows&)> change;
        std::string said;
    };
    // The seed is a new one in each run, so the people drawn cannot be written into the expected
    // texts; they are taken from the rows just recorded. For the same reason the text for a
    // changed seed stops before what the replay draws instead. In the last case 10 percent of 120
    // is 12, against the 15 that were recorded.
    const Difference differences[] = {
        {"nothing", [](CsvRows&) {}, verified + exemptVerified},
        {"the seed",
         InEveryRow(2,
                    [&](std::vector<std::string>& row) { row[seed] = std::string(63, '0') + "1"; }),
         "@: drug, 15 drawn of 120 eligible: verified\n@: line 17: recorded record " +
             written[16][7] + " (" + written[16][8] + ") as number 1"},
        {"an equal chance of everyone after an exemption",
         InEveryRow(3, [&](std::vector<std::string>& row) { row[equal] = "yes"; }),
         verified + "@: line 20: recorded an equal chance for every employee, but 30 of the 120 "
                    "employees were left out by the exemption date\n"},
        {"employees left out of a draw of everyone",
         InEveryRow(1, [&](std::vector<std::string>& row) { row[equal] = "no"; }),
         "@: line 2: recorded employees left out, but every employee was eligible\n"},
        {"an equal chance not recorded",
         InEveryRow(1, [&](std::vector<std::string>& row) { row[equal] = ""; }),
         "@: line 2: its equal_chance \"\" is neither yes nor no\n"},
        {"a method of another build",
         InEveryRow(2, [&](std::vector<std::string>& row) { row[method] = "chacha20-rfc8439/2"; }),
         "@: drug, 15 drawn of 120 eligible: verified\n@: line 17: its method "
         "\"chacha20-rfc8439/2\" is not one this build can draw again\n"},
        {"a kind", InEveryRow(2, [&](std::vector<std::string>& row) { row[kind] = "beer"; }),
         "@: drug, 15 drawn of 120 eligible: verified\n@: line 17: its kind \"beer\" is neither "
         "drug nor alcohol\n"},
        {"a count drawn", InEveryRow(2, [&](std::vector<std::string>& row) { row[toDraw] = "2"; }),
         "@: drug, 15 drawn of 120 eligible: verified\n@: line 19: recorded record " +
             written[18][7] + " (" + written[18][8] +
             ") as number 3, but the replay draws nothing "
             "more\n"},
        {"a percentage", InEveryRow(1, [&](std::vector<std::string>& row) { row[percent] = "10"; }),
         "@: line 2: recorded 120 employees, 120 eligible, 15 to draw; the replay counts 120 "
         "employees, 120 eligible, 12 to draw\n"},
    };
    CheckEachCase(differences, [&](const Difference& difference) {
        CsvRows changed = written;
        difference.change(changed);
        // The chain made again over the change, as a careful forger would:
        // the replay still finds it.
        std::ofstream(DrawRecordFileName, std::ios::binary | std::ios::trunc)
            << WithTheChainMadeAgain(CsvText(changed));
        auto [code, said] = Verify();
        // Just the beginning is compared: the generations after the damaged one follow in the
        // output, and a text that ends early says nothing about them.
        EXPECT_TRUE(WithoutGenerationTimes(said).starts_with(difference.said))
            << WithoutGenerationTimes(said);
        EXPECT_EQ(code, difference.what == std::string("nothing") ? 0 : 1);
    });
}

// The SHA-256 of a file's bytes, in hex.
std::string FileSha256(const std::string& name) {
    const std::string bytes = FileBytes(name.c_str());
    Sha256 hash;
    AddToSha256(hash, bytes.data(), bytes.size());
    return Sha256Hex(hash);
}

TEST_F(DrawCheck, EachEditBreaksTheChainWhereItIsMadeAndAPinnedValueEvenWithTheChainMadeAgain) {
    // Two generations of the program, then a draw of both kinds from a seed
    // given: lines 2-16, 17-28, 29-33 and 34-36.
    WriteEmployeeFile(Drivers());
    // No random state is set for these two draws, so nothing below may depend on who is drawn; the
    // cases use line numbers, times and hashes taken from the record itself.
    Generate("12.5", "01-01-2026");
    Generate("10", "01-01-2026");
    {
        SelectionAnswers selection;
        selection.lists = {{TestKind::Drug, {}}, {TestKind::Alcohol, {}}};
        ASSERT_EQ(ReadDrawAmount("5", selection.lists[0].amount), "");
        ASSERT_EQ(ReadDrawAmount("3", selection.lists[1].amount), "");
        // A seed is 64 hex digits, here sixty-three zeros and a 7. It is given on purpose: one of
        // the edits claims that it came from the system, and the chain has to tell the two apart.
        ASSERT_TRUE(ReadSeed(std::string(63, '0') + "7", selection.seed));
        selection.seedGiven = true;
        OutputKeptAway shown;
        ASSERT_EQ(DrawSelection(selection), 0);
    }
    const std::string written = FileBytes(DrawRecordFileName);
    const CsvRows recorded = ReadCsvRows(written);
    // The header and 15 + 12 + 5 + 3 rows. The line numbers in the edits below depend on this sum.
    ASSERT_EQ(recorded.size(), 36u);
    // The last chain value, as printed and kept elsewhere.
    testing::internal::CaptureStdout();
    ASSERT_EQ(
        VerifyDraws(VerifyTuning{}, VerifyAsk{.lastValue = true, .through = "", .readable = {}}),
        0);
    std::string kept = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(kept.ends_with("\n")) << kept;
    // The value is printed with a line end, which is taken off so that it can be compared with the
    // field and handed back as an argument.
    kept.pop_back();
    ASSERT_EQ(kept, recorded.back()[ChainValueColumn()]);
    // Asks verify whether the chain holds a given value. This is the check that a value kept
    // outside the directory makes possible, and it answers a question that the record alone
    // cannot: whether the whole chain was made anew.
    auto verifyThrough = [&](const std::string& value) {
        testing::internal::CaptureStdout();
        const int code = VerifyDraws(
            VerifyTuning{}, VerifyAsk{.lastValue = false, .through = value, .readable = {}});
        return std::pair(code, testing::internal::GetCapturedStdout());
    };
    {
        auto [code, said] = verifyThrough(kept);
        EXPECT_EQ(code, 0) << said;
        EXPECT_NE(said.find("the chain passes through " + kept + " at the generation drawn at " +
                            recorded[34][0] + ", line 34 of DRAWS.CSV\n"),
                  std::string::npos)
            << said;
        // Also an earlier value, that of the first generation.
        EXPECT_EQ(verifyThrough(recorded[15][ChainValueColumn()]).first, 0);
    }

    const size_t source = ColumnOf("random_source"), poolSha = ColumnOf("pool_sha256"),
                 poolCopy = ColumnOf("pool_copy");
    const std::string secondPool = recorded[16][poolCopy];
    auto without = [](CsvRows& rows, int generation) {
        const std::vector<size_t> places = GenerationRows(rows, generation);
        // The rows of a generation lie next to each other, so one range takes them out. The end of
        // the range is one past the last row.
        rows.erase(rows.begin() + places.front(), rows.begin() + places.back() + 1);
    };
    struct Edit {
        const char* what;
        std::function<void(CsvRows&)> change;
        std::string said; // where the chain breaks first and how
    };
    const std::string brokenAt = "DRAWS.CSV: the chain is broken first at line ";
    const Edit edits[] = {
        {"a whole generation deleted, its pool copy too",
         [&](CsvRows& rows) {
             without(rows, 2);
             std::remove(secondPool.c_str());
         },
         brokenAt + "17, the generation drawn at @: a generation before it was deleted: it goes "
                    "on from one that the file no longer holds\n"},
        {"a generation's rows deleted, its pool copy left",
         [&](CsvRows& rows) { without(rows, 2); },
         brokenAt +
             "17, the generation drawn at @: a generation before it was deleted: it goes "
             "on from one that the file no longer holds\n"
             "not recorded: " +
             secondPool +
             " (a copy of a pool that no generation of the draw records names: its "
             "generation's rows were deleted)\n"},
        {"a time backdated",
         InEveryRow(4, [](std::vector<std::string>& row) { row[0] = "2026-01-15T09:00:00+00:00"; }),
         brokenAt + "34, the generation drawn at @: that generation was edited after it was "
                    "written; its time is earlier than that of the generation before it; its "
                    "time was changed: its pool copy is named after another\n"},
        {"a pool copy changed, its new SHA-256 recorded",
         [&](CsvRows& rows) {
             std::fstream copy(secondPool, std::ios::in | std::ios::out | std::ios::binary);
             copy.seekp(5);
             copy.put('X');
             // The stream has to be closed before the file is hashed, or the changed byte might
             // still be in its buffer and the old hash would be recorded. The copy and its
             // recorded hash then agree, which leaves the chain as the witness of the edit.
             copy.close();
             for (size_t i : GenerationRows(rows, 2))
                 rows[i][poolSha] = FileSha256(secondPool);
         },
         brokenAt + "17, the generation drawn at @: that generation was edited after it was "
                    "written\n"},
        {"a seed given recorded as the system's",
         InEveryRow(3, [&](std::vector<std::string>& row) { row[source] = "system"; }),
         brokenAt + "29, the generation drawn at @: its seed was given, and is recorded as the "
                    "system's since\n"},
        {"two generations swapped",
         [&](CsvRows& rows) {
             const std::vector<size_t> first = GenerationRows(rows, 1);
             const CsvRows moved(rows.begin() + first.front(), rows.begin() + first.back() + 1);
             rows.erase(rows.begin() + first.front(), rows.begin() + first.back() + 1);
             const size_t behind = GenerationRows(rows, 1).back() + 1;
             rows.insert(rows.begin() + behind, moved.begin(), moved.end());
         },
         brokenAt + "2, the generation drawn at @: the generations were moved: it goes on from "
                    "the generation at line 14, which comes after it\n"},
        {"a generation copied in again",
         [&](CsvRows& rows) {
             const std::vector<size_t> first = GenerationRows(rows, 1);
             const CsvRows copy(rows.begin() + first.front(), rows.begin() + first.back() + 1);
             const size_t behind = GenerationRows(rows, 2).back() + 1;
             rows.insert(rows.begin() + behind, copy.begin(), copy.end());
         },
         brokenAt + "29, the generation drawn at @: it was put in: it is a copy of the "
                    "generation at line 2\n"},
    };
    const std::vector<std::string> pools = PoolCopies();
    // One edit deletes a pool copy and another changes one, so the bytes of all copies are kept
    // here and written back before each case, which also creates a deleted file again.
    std::map<std::string, std::string> poolBytes;
    for (const std::string& pool : pools)
        poolBytes[pool] = FileBytes(pool.c_str());
    CheckEachCase(edits, [&](const Edit& edit) {
        for (const auto& [pool, bytes] : poolBytes)
            std::ofstream(pool, std::ios::binary | std::ios::trunc) << bytes;
        CsvRows changed = recorded;
        edit.change(changed);
        const std::string text = CsvText(changed);
        std::ofstream(DrawRecordFileName, std::ios::binary | std::ios::trunc) << text;
        auto [code, said] = Verify();
        EXPECT_EQ(code, 1) << said;
        EXPECT_NE(WithoutGenerationTimes(said).find(edit.said), std::string::npos)
            << WithoutGenerationTimes(said);
        // Made with the chain made again, the record no longer holds the
        // value kept from before.
        std::ofstream(DrawRecordFileName, std::ios::binary | std::ios::trunc)
            << WithTheChainMadeAgain(text);
        // Making the chain again repairs the links between the generations but changes the last
        // value. That is why the value kept earlier no longer occurs, for each of the edits in the
        // list.
        auto [through, saidThrough] = verifyThrough(kept);
        EXPECT_EQ(through, 1) << saidThrough;
        EXPECT_NE(saidThrough.find("the chain does not pass through " + kept), std::string::npos)
            << saidThrough;
    });
}

TEST_F(DrawCheck, AnEditADeletionOrAMoveOfTestsCsvRowsBreaksItsChainWhereItIsMade) {
    // A selection of five, its tests recorded in three runs of tested: lines
    // 2-3, 4 and 5-6 of TESTS.CSV.
    WriteEmployeeFile(Drivers());
    SelectionAnswers selection;
    selection.lists = {{TestKind::Drug, {}}};
    ASSERT_EQ(ReadDrawAmount("5", selection.lists[0].amount), "");
    {
        OutputKeptAway shown;
        ASSERT_EQ(DrawSelection(selection), 0);
    }
    const CsvRows drawn = ReadCsvRows(FileBytes(DrawRecordFileName));
    ASSERT_EQ(drawn.size(), 6u);
    const std::string drawnAt = drawn[1][0];
    // The time of the draw begins with year, month and day, while the tests are entered month
    // first: a time starting 2026-01-15 gives 01-15-2026. Taking the day from the record and not
    // from the clock keeps the tests on the day of the draw even when the run crosses midnight.
    const std::string date =
        drawnAt.substr(5, 2) + "-" + drawnAt.substr(8, 2) + "-" + drawnAt.substr(0, 4);
    const size_t name = ColumnOf("name");
    auto names = [&](size_t from) {
        std::vector<std::string> them;
        // Gives the names drawn as number `from` to number 5. The header is at place 0, so the
        // place of a row is its number in the order.
        for (size_t i = from; i <= 5; ++i)
            them.push_back(drawn[i][name]);
        return them;
    };
    {
        OutputKeptAway shown;
        // The names in the first list are left out of the recording. Leaving out numbers 3 to 5
        // records the first two, leaving out 4 and 5 then records the third, and the empty answer
        // records the remaining two: runs of two, one and two rows.
        ASSERT_EQ(RecordTests(date, {names(3), {}, {}}), 0);
        ASSERT_EQ(RecordTests(date, {names(4), {}, {}}), 0);
        ASSERT_EQ(RecordTests(date, {}), 0);
    }
    const std::string written = FileBytes(TestRecordFileName);
    std::vector<std::string> lines; // each with its line end
    for (size_t at = 0, end; (end = written.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(written.substr(at, end + 2 - at));
    // The header and one row for each of the five drawn. The edits below work on whole lines, so
    // that a row keeps its own quoting and line end wherever it is moved.
    ASSERT_EQ(lines.size(), 6u) << written;
    {
        auto [code, said] = Verify();
        EXPECT_EQ(code, 0) << said;
        EXPECT_NE(said.find("\nTESTS.CSV: 3 runs of tested: verified\n"), std::string::npos)
            << said;
        // Both last values, each named; and either passes.
        testing::internal::CaptureStdout();
        EXPECT_EQ(VerifyDraws(VerifyTuning{},
                              VerifyAsk{.lastValue = true, .through = "", .readable = {}}),
                  0);
        const std::string last = lines.back().substr(lines.back().size() - 66, 64);
        // With tests recorded there are two chains, and each value is printed behind the name of
        // its file. A directory with draws alone gives the bare value, as the test before this one
        // expects.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "DRAWS.CSV " + drawn.back()[ChainValueColumn()] + "\nTESTS.CSV " + last + "\n");
        const std::string first = lines[2].substr(lines[2].size() - 66, 64);
        testing::internal::CaptureStdout();
        EXPECT_EQ(VerifyDraws(VerifyTuning{},
                              VerifyAsk{.lastValue = false, .through = first, .readable = {}}),
                  0);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("the chain passes through " + first +
                                                              " at the tests recorded at "),
                  std::string::npos);
    }
    const std::string brokenAt = "TESTS.CSV: the chain is broken first at line ";
    struct Edit {
        const char* what;
        std::function<void(std::vector<std::string>&)> change;
        std::string said; // where the chain breaks first and how
    };
    const Edit edits[] = {
        {"an outcome changed",
         [](std::vector<std::string>& rows) {
             rows[3].replace(rows[3].find(",negative,"), 10, ",positive,");
         },
         brokenAt + "4, the tests recorded at @: those rows were edited after they were written\n"},
        {"a run deleted", [](std::vector<std::string>& rows) { rows.erase(rows.begin() + 3); },
         brokenAt + "4, the tests recorded at @: a run of tested before it was deleted: it goes on "
                    "from one that the file no longer holds\n"},
        {"two runs swapped",
         [](std::vector<std::string>& rows) {
             std::rotate(rows.begin() + 1, rows.begin() + 3, rows.begin() + 4);
         },
         brokenAt + "2, the tests recorded at @: the runs of tested were moved: it goes on from "
                    "the run of tested at line 3, which comes after it\n"},
    };
    CheckEachCase(edits, [&](const Edit& edit) {
        std::vector<std::string> changed = lines;
        edit.change(changed);
        std::string text;
        for (const std::string& line : changed)
            text += line;
        std::ofstream(TestRecordFileName, std::ios::binary | std::ios::trunc) << text;
        auto [code, said] = Verify();
        EXPECT_EQ(code, 1) << said;
        EXPECT_NE(WithoutGenerationTimes(said).find(edit.said), std::string::npos)
            << WithoutGenerationTimes(said);
    });
}

TEST_F(DrawCheck, ARecordLeftAloneVerifiesWholeAfterTwoHundredGenerationsOfBothPrograms) {
    // Small pools, a generation of the program then a draw of both kinds,
    // 67 times over: 201 links.
    std::vector<EmployeeRecord> employees = Employees(12, "01-01-2020");
    WriteEmployeeFile(employees);
    // Each round adds three generations, one from the program and two from the selection, so the
    // chain has to pass between the two ways of drawing 134 times or more without a break. The
    // amount alternates between a count and a percentage, so both forms are recorded.
    for (int run = 0; run < 67; ++run) {
        Generate("25", "01-01-2026");
        SelectionAnswers selection;
        selection.lists = {{TestKind::Drug, {}}, {TestKind::Alcohol, {}}};
        ASSERT_EQ(ReadDrawAmount(run % 2 ? "50%" : "2", selection.lists[0].amount), "");
        ASSERT_EQ(ReadDrawAmount("1", selection.lists[1].amount), "");
        OutputKeptAway shown;
        ASSERT_EQ(DrawSelection(selection), 0);
    }
    const CsvRows rows = ReadCsvRows(FileBytes(DrawRecordFileName));
    // Read in small blocks too, so that rows cross from one to the next.
    for (size_t blockBytes : {size_t{0}, size_t{200}}) {
        auto [code, said] = Verify(VerifyTuning{blockBytes, 4});
        EXPECT_EQ(code, 0) << said;
        EXPECT_EQ(Lines(said), 201) << said;
        EXPECT_EQ(said.find("but"), std::string::npos) << said;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        VerifyDraws(VerifyTuning{}, VerifyAsk{.lastValue = true, .through = "", .readable = {}}),
        0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), rows.back()[ChainValueColumn()] + "\n");
}

TEST_F(DrawCheck, RowsOfAnOlderLayoutAreNamedAsNotCheckable) {
    std::ofstream("DRAWS-2026-01-01.CSV", std::ios::binary)
        << "drawn_at,percent,exemption_date,employees,eligible,to_draw,order,record,name,"
           "hire_date,last_test_date,random_state\r\n"
           "2025-03-01T09:00:00+00:00,10,01-01-2025,10,10,1,1,8,employee 8,03-01-2010,"
           "01-01-2020,327680\r\n";
    WriteEmployeeFile(Drivers());
    // A generation in the present layout stands beside the old file, which shows that verify goes
    // on past rows it cannot check. Such rows are named but do not make the exit code 1.
    Generate("12.5", "01-01-2026");
    auto [code, said] = Verify();
    EXPECT_EQ(code, 0) << said;
    EXPECT_NE(said.find("DRAWS-2026-01-01.CSV: 1 generation of an older layout of the draw record, "
                        "without a copy of the pool: not checkable"),
              std::string::npos)
        << said;
}

// A draw record as an earlier build wrote it: without the columns added
// since, behind the others, and the chain's start value in the header.
std::string AsAnEarlierLayout(const std::string& text, size_t columns) {
    // The number of columns to take off the end of each row. This works because a layout differs
    // from the present one by columns added at the end, the same order being kept for the rest.
    const size_t added = DrawColumnCount() - columns;
    std::string before = LayoutHeader(columns) + "\r\n";
    for (size_t at = text.find("\r\n") + 2, end; (end = text.find("\r\n", at)) != std::string::npos;
         at = end + 2) {
        std::string line = text.substr(at, end - at);
        // Each round cuts from the last comma to the end of the line, one field at a time. The
        // fields taken off must hold no comma of their own, as a quoted one would be cut in the
        // middle.
        for (size_t i = 0; i < added; ++i)
            line.erase(line.rfind(','));
        before += line + "\r\n";
    }
    return before;
}

TEST_F(DrawCheck, RowsOfAnEarlierLayoutAreSetAsideAndStillVerifiedAndReported) {
    for (size_t columns : LayoutsBefore()) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        // The files of the layout tried before are removed first. Left in place they would be
        // verified and reported too, and the search for the one file set aside could find an older
        // one.
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (entry.path().filename().string().starts_with("DRAWS") ||
                entry.path().filename().string().starts_with("POOL-"))
                std::filesystem::remove(entry.path());
        WriteEmployeeFile(Drivers());
        App.RandomState = 4242;
        Generate("12.5", "01-01-2026");
        Generate("50", "01-01-2026");
        const std::string before = AsAnEarlierLayout(FileBytes(DrawRecordFileName), columns);
        std::ofstream(DrawRecordFileName, std::ios::binary | std::ios::trunc) << before;
        // Read where it is, as the commands that only read leave it...
        auto [inPlace, saidInPlace] = Verify();
        EXPECT_EQ(inPlace, 0) << saidInPlace;
        EXPECT_EQ(Lines(saidInPlace), 2) << saidInPlace;
        // ...and once a start has kept it apart.
        {
            // The claim moves the record to a name beginning with "DRAWS-" and mentions it in its
            // note. It ends with the block, before the next generation is run.
            DirectoryClaim claim = ClaimDirectory();
            ASSERT_EQ(claim.refusal, "");
            EXPECT_NE(claim.note.find("older layout"), std::string::npos) << claim.note;
        }
        std::string kept;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (entry.path().filename().string().starts_with("DRAWS-"))
                kept = entry.path().filename().string();
        ASSERT_NE(kept, "");
        // The file is set aside unchanged, not converted, so what was once written can still be
        // compared byte for byte.
        EXPECT_EQ(FileBytes(kept.c_str()), before);
        Generate("10", "01-01-2026");

        // Both generations set aside are drawn again as the program's drug tests.
        ExpectThreeVerifiedAndReported(before.substr(before.find("\r\n") + 2, 4));

        // And checked: a name changed there is named.
        std::string changed = before;
        // The header holds no text "Driver ", so the first find is in a row. The replacement has
        // the same length, and the pool copy is still there to contradict it.
        const size_t name = changed.find("Driver ");
        changed.replace(name, 7, "Rider  ");
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << changed;
        auto [code, said] = Verify();
        EXPECT_EQ(code, 1);
        EXPECT_NE(said.find("recorded record"), std::string::npos) << said;
    }
}

TEST_F(DrawCheck, ARecordSavedWithLfLineEndsStaysInPlaceTakesRowsAndIsReadWhole) {
    WriteEmployeeFile(Drivers());
    Generate("12.5", "01-01-2026");
    Generate("50", "01-01-2026");
    // As an editor saving Unix line ends leaves it.
    std::string lf = FileBytes(DrawRecordFileName);
    // Taking out the first byte of each pair leaves the line feed. The search starts from the
    // beginning each time and ends when no pair is left.
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;)
        lf.erase(at, 1);
    std::ofstream(DrawRecordFileName, std::ios::binary) << lf;

    {
        DirectoryClaim claim = ClaimDirectory();
        EXPECT_EQ(claim.refusal, "");
        EXPECT_EQ(claim.note, "");
    }
    EXPECT_EQ(FileBytes(DrawRecordFileName), lf);
    Generate("10", "01-01-2026");
    const std::string text = FileBytes(DrawRecordFileName);
    // The old rows keep the line ends that the editor gave them and the new ones are added behind,
    // so the file now mixes both kinds. The last step has to read it across that boundary.
    EXPECT_TRUE(text.starts_with(lf));
    EXPECT_TRUE(text.ends_with("\r\n")) << "the rows added end as the program writes them";
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_FALSE(entry.path().filename().string().starts_with("DRAWS-")) << entry.path();

    // The year is taken from the first row, behind the first line feed, as this text has no pairs
    // to search for.
    ExpectThreeVerifiedAndReported(lf.substr(lf.find('\n') + 1, 4));
}

// Keeps every frame the console presents.
struct FrameKeeper : ScriptedDevice {
    std::vector<Frame> frames;
    void Present(const Frame& frame) override {
        // The frame is stored as a copy before the base class handles it, so a message that is
        // overwritten a moment later can still be found after the run.
        frames.push_back(frame);
        ScriptedDevice::Present(frame);
    }
    // Whether some frame showed the text on the row.
    bool Showed(int row, const std::string& text) const {
        // Looks through the frames from the first to the last, as a refusal is shown for a while
        // and then cleared. The text may stand anywhere in the row.
        for (const Frame& frame : frames)
            if (FrameRowText(frame, row).find(text) != std::string::npos) return true;
        return false;
    }
};

// A generation at 30 percent to the printer, on a console that keeps its
// frames, with the key a refusal's message waits for.
void GenerateOn(FrameKeeper& keeper) {
    OPENCONSOLE(keeper);
    keeper.Type("30\r01-01-2025\rP");
    // The space is given a time of its own, 100 after the console's present moment, apart from the
    // typed keys. Tests then expect no pending events, which shows that the message did wait and
    // that this key ended it.
    keeper.Key(" ", keeper.now + 100);
    OpenEmployeeFile(App.Employees);
    RunGeneration(GenerationTuning{});
    CloseEmployeeFile(App.Employees);
}

// The names in the current directory.
std::vector<std::string> NamesHere() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    return names;
}

// A file system of 256 KB of its own, the current directory while the
// test runs; false when none can be mounted.
struct SmallDisk {
    bool mounted = false;
    SmallDisk() {
        std::filesystem::create_directory("small");
        // The directory is entered only after the mount has worked, and the flag is set when both
        // did. Mounting needs rights that a test run may not have, so the tests ask the flag and
        // skip themselves when it is false.
        mounted = mount("tmpfs", "small", "tmpfs", 0, "size=256k") == 0 && chdir("small") == 0;
    }
    ~SmallDisk() {
        if (!mounted) return;
        // The working directory has to leave the file system before it is taken away. The
        // detaching form of the unmount also succeeds while a file there is still open, and lets
        // the kernel finish later.
        EXPECT_EQ(chdir(".."), 0);
        umount2("small", MNT_DETACH);
    }
    // Fills the disk but for about `room` bytes.
    static void LeaveRoom(uint64_t room) {
        struct statvfs disk {};
        ASSERT_EQ(statvfs(".", &disk), 0);
        // The room that an ordinary user may fill: free blocks times their size, computed in 64
        // bits. The assertion comes before the subtraction because the values are unsigned, and
        // too small a disk would wrap round to an enormous filler.
        const uint64_t free = uint64_t{disk.f_bavail} * disk.f_frsize;
        ASSERT_GT(free, room);
        std::ofstream("FILLER", std::ios::binary) << std::string(free - room, 'x');
    }
};

TEST_F(DrawCheck, AGenerationNeedsRoomForWhatItWritesNotAFixedSpare) {
    // 56 records: a file of 4 KB, on a disk of 256 KB.
    SmallDisk small;
    if (!small.mounted) GTEST_SKIP() << "no small file system can be mounted here";
    std::vector<EmployeeRecord> records = Employees(56, "01-01-2020", 1);
    WriteEmployeeFile(records);
    Generate("100", "01-01-2025");
    const CsvRows rows = ReadCsvRows(FileBytes(DrawRecordFileName));
    // The header and one row for each of the 56. That the journal is gone afterwards shows that
    // the generation was completed and not just begun.
    EXPECT_EQ(rows.size(), 57u);
    EXPECT_EQ(access(JournalFileName, F_OK), -1);
}

TEST_F(DrawCheck, WithoutRoomForThePoolCopyTheGenerationStopsBeforeAnythingChanges) {
    SmallDisk small;
    if (!small.mounted) GTEST_SKIP() << "no small file system can be mounted here";
    std::vector<EmployeeRecord> records = Employees(56, "01-01-2020", 1);
    WriteEmployeeFile(records);
    // 8 << 10 is 8,192 bytes. The number shown on the screen must therefore exceed 8 KB, and being
    // under 256 KB shows that it is worked out from this pool and not a fixed reserve.
    SmallDisk::LeaveRoom(8 << 10); // the copy of 4 KB alone would fit
    FrameKeeper keeper;
    GenerateOn(keeper);
    CloseEmployeeFile(App.Employees);
    EXPECT_TRUE(keeper.Showed(1, "Not Enough Room On The Disk For A Copy"));
    // What it needs: more than the copy, less than the whole disk.
    std::smatch needed;
    std::string second;
    // The row is searched for in the kept frames, and the last match wins. The number is then
    // taken from the text on the screen, because that is what the user is told.
    for (const Frame& frame : keeper.frames)
        if (FrameRowText(frame, 2).find("KB Needed") != std::string::npos)
            second = FrameRowText(frame, 2);
    ASSERT_TRUE(std::regex_search(second, needed, std::regex("Of The Employees: (\\d+) KB Needed")))
        << second;
    EXPECT_GT(std::stoi(needed[1]), 8);
    EXPECT_LT(std::stoi(needed[1]), 256);
    EXPECT_TRUE(keeper.Showed(3, "Nothing Has Been Changed"));
    EXPECT_EQ(keeper.PendingEvents(), 0u);
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(records));
    // The filler is the test's own file. Once it is removed the employee file must be the one name
    // left: no draw record, no journal and no half-made copy.
    std::remove("FILLER");
    EXPECT_EQ(NamesHere(), std::vector<std::string>{EmployeeFileName});
}

// Makes the steps fail with their errors.
std::vector<std::pair<FileStep, int>> failingSteps;
int FailTheSteps(FileStep step) {
    // The function is given nothing but the step, so the errors come from the list above, which a
    // test fills before it sets FileFault. A step that is not in the list goes on normally.
    for (const auto& [failing, error] : failingSteps)
        if (failing == step) return error;
    return 0;
}

TEST_F(DrawCheck, WithoutUnnamedFilesOrAWayToNameThemTheGenerationStopsBeforeAnythingChanges) {
    struct Case {
        const char* what;
        std::vector<std::pair<FileStep, int>> failing;
        std::string first, second; // what the right pane says
    };
    // Each failure is set for two steps, the trial made beforehand and the real work, so that the
    // same obstacle is met whichever of them the program reaches.
    const Case cases[] = {
        {"no unnamed files (a FUSE file system)",
         {{FileStep::ProbeUnnamedFile, EOPNOTSUPP}, {FileStep::CreatePoolCopy, EOPNOTSUPP}},
         "This Disk Cannot Keep A Copy Of The",
         "Employees: It Has No Unnamed Files"},
        {"no /proc, and no other way to name one",
         {{FileStep::ProbeNaming, ENOENT}, {FileStep::NamePoolCopy, ENOENT}},
         "The Copy Of The Employees Cannot Be",
         "Given A Name Here: /proc Is Not Mounted"},
        {"a file system that refuses the link",
         {{FileStep::ProbeNaming, EPERM}, {FileStep::NamePoolCopy, EPERM}},
         "The Copy Of The Employees Cannot Be",
         "Given A Name Here: Permission denied"},
    };
    const std::vector<EmployeeRecord> records = Employees(10, "01-01-2020", 1);
    CheckEachCase(cases, [&](const Case& c) {
        WriteEmployeeFile(records);
        // The result of the trial is remembered, so it is forgotten before each case to have it
        // made again under the fault. It is forgotten once more afterwards, or later tests would
        // go on believing in a disk that cannot do this.
        ForgetUnnamedFilesProbe();
        failingSteps = c.failing;
        FileFault = FailTheSteps;
        FrameKeeper keeper;
        GenerateOn(keeper);
        FileFault = nullptr;
        ForgetUnnamedFilesProbe();
        EXPECT_TRUE(keeper.Showed(1, c.first));
        EXPECT_TRUE(keeper.Showed(2, c.second));
        EXPECT_TRUE(keeper.Showed(3, "Nothing Has Been Changed"));
        EXPECT_EQ(keeper.PendingEvents(), 0u);
        EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(records));
        EXPECT_EQ(NamesHere(), std::vector<std::string>{EmployeeFileName});
    });
}

TEST_F(DrawCheck, WithProcHiddenAGenerationNamesItsPoolCopyByItsDescriptor) {
    // /proc hidden in a mount namespace of the child's own; the kernel lets
    // the one who opened an unnamed file (or root) link the descriptor.
    const std::vector<EmployeeRecord> records = Employees(10, "01-01-2020");
    WriteEmployeeFile(records);
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        // The child tells the parent by its exit code and a text through the pipe: 3 for a setting
        // that cannot be made here, 4 for a refused generation, 7 from the fatal report below and
        // 0 for success. It leaves by _exit, so the test framework copied into it does not run on.
        auto tell = [&](const std::string& what, int code) {
            (void)!write(said[1], what.data(), what.size());
            _exit(code);
        };
        // The mounts are made private before /proc is covered, as a shared mount would pass the
        // change on to the namespace of the parent. An empty file system over /proc then hides the
        // descriptors under it.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            tell(std::strerror(errno), 3);
        if (access("/proc/self/fd", F_OK) == 0) tell("/proc is still there", 3);
        // A fatal file error must end the child with a code of its own, so that the parent reads
        // it as a failure and neither as success nor as a reason to skip.
        SetFatalFileReport([](std::string_view text, std::string_view place) {
            std::fprintf(stderr, "%.*s in %.*s\n", static_cast<int>(text.size()), text.data(),
                         static_cast<int>(place.size()), place.data());
            _exit(7);
        });
        EmployeeFile employees;
        OpenEmployeeFile(employees);
        Generation generation;
        uint64_t bytesNeeded = 0;
        if (StartGeneration(generation, employees, {"50", "01-01-2025", 4242, true}, {},
                            bytesNeeded) != PoolCopyRefusal::None)
            tell("refused", 4);
        DrawAndCommit(generation);
        _exit(0);
    }
    // The parent closes its writing end before it reads. As long as any writing end is open the
    // pipe does not end, and the loop below would wait for ever.
    close(said[1]);
    std::string why;
    char block[512];
    for (ssize_t got; (got = read(said[0], block, sizeof block)) > 0;)
        why.append(block, static_cast<size_t>(got));
    close(said[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit code, so it gets 128 plus the signal, which cannot be
    // mistaken for the 3 that skips the test.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == 3) GTEST_SKIP() << "/proc cannot be hidden in a mount namespace here: " << why;
    ASSERT_EQ(code, 0) << why;
    EXPECT_EQ(access(JournalFileName, F_OK), -1);
    const CsvRows rows = ReadCsvRows(FileBytes(DrawRecordFileName));
    // 50 percent of 10 is five rows, behind the header.
    ASSERT_EQ(rows.size(), 6u);
    const auto column = std::find(rows[0].begin(), rows[0].end(), "pool_copy");
    ASSERT_NE(column, rows[0].end());
    const std::string pool = rows[1][static_cast<size_t>(column - rows[0].begin())];
    EXPECT_TRUE(IsPoolCopyName(pool)) << pool;
    EXPECT_EQ(FileBytes(pool.c_str()), RecordBytes(records));
}

// ---- The program's own command line ----

#ifdef KELVORIN_PROGRAM
// Runs the program on a pseudo-terminal of 80x25 in the current directory:
// types each key once the screen shows the text that goes with it, then,
// once the screen shows `last`, ends the program with SIGTERM as a closed
// window would. True when the program showed everything and ended so.
bool RunTheProgram(const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& shownThenKey,
                   const std::string& last) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        // The terminal type is fixed, so that the output waited for does not depend on where the
        // tests are run.
        setenv("TERM", "xterm-256color", 1);
        // execv takes pointers to non-constant characters, hence the casts; the strings themselves
        // stay alive in the arguments until the child is replaced. The list has to end in a null
        // pointer.
        std::vector<char*> argv = {const_cast<char*>(KELVORIN_PROGRAM)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(KELVORIN_PROGRAM, argv.data());
        // Reached when the program could not be started. The parent then waits in vain for the
        // first text and reports what little output there was.
        _exit(127);
    }
    std::string output;
    // Reads the output until it holds the text (from `from` on), for at most 20 s.
    auto awaitText = [&](const std::string& text, size_t& from) {
        char buffer[65536];
        pollfd ready{master, POLLIN, 0};
        for (int wait = 0; wait < 200; ++wait) {
            // The output already read is searched before more is waited for, as one read may bring
            // several texts at once. On a match `from` moves behind it, so a text that occurs
            // twice, such as the summary of the second generation, has to be drawn again and is
            // not found in its first place.
            size_t found = output.find(text, from);
            if (found != std::string::npos) {
                from = found + text.size();
                return true;
            }
            if (poll(&ready, 1, 100) > 0) {
                ssize_t got = read(master, buffer, sizeof buffer);
                // On Linux, reading the terminal fails once the program has gone, so an early end
                // stops the waiting at once instead of after the full time.
                if (got <= 0) return false;
                output.append(buffer, static_cast<size_t>(got));
            }
        }
        return false;
    };
    size_t from = 0;
    bool shown = true;
    for (const auto& [text, key] : shownThenKey) {
        shown = shown && awaitText(text, from);
        if (!shown) break;
        EXPECT_EQ(write(master, key.data(), key.size()), static_cast<ssize_t>(key.size()));
    }
    shown = shown && awaitText(last, from);
    // The signal is sent also when a text never came, so that the wait below does not hang on a
    // program that is still sitting at a question.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    EXPECT_TRUE(shown) << output;
    // Just an exit of its own counts: a program that was killed by the signal, and so did not
    // handle it, gives false here.
    return shown && WIFEXITED(status);
}

TEST_F(DrawCheck, EveryGenerationOfARunStartsFromTheSystemUnlessAStateIsGiven) {
    // Two generations at 30 percent of 10 to the screen in one run, up to
    // the second one's summary.
    const std::string summary = "Percent Of All Employees Generated...";
    const std::vector<std::pair<std::string, std::string>> generation = {
        {"Generate Random List", "G\r"},
        {"To Be Tested", "30\r"},
        {"Enter Exemption Date", "01-01-2025\r"},
        {"<A>bort Printing", "S"}};
    // The key after the first summary, then Enter in the menu, where the
    // generation is highlighted again (the menu stays on the screen, so
    // nothing of it is drawn anew to wait for).
    std::vector<std::pair<std::string, std::string>> keys = generation;
    keys.emplace_back(summary, " \r");
    // The first step is left out for the second generation, as the menu text it waits for is not
    // drawn again and the wait would run out.
    keys.insert(keys.end(), generation.begin() + 1, generation.end());
    const std::vector<EmployeeRecord> pool = Employees(10, "01-01-2020");
    WriteEmployeeFile(pool);
    ASSERT_TRUE(RunTheProgram({"--random-state=327680"}, keys, summary));
    ASSERT_TRUE(RunTheProgram({}, keys, summary));
    std::vector<std::vector<std::string>> rows;
    std::string text = FileBytes(DrawRecordFileName);
    CsvReader reader{text};
    CsvRecord record;
    std::string problem;
    while (ReadCsvRecord(reader, record, problem) == CsvResult::Record)
        rows.push_back(record.fields);
    // The first rows of the four generations are therefore at 1, 4, 7 and 10, the places used
    // below. The first two come from the run with a given state, the last two from the run
    // without.
    ASSERT_EQ(rows.size(), 13u); // the header and four generations of three
    const size_t recordColumn = ColumnOf("record"), state = ColumnOf("random_state"),
                 source = ColumnOf("random_source");
    auto records = [&](size_t first) {
        // The three record numbers are joined without a separator, so 8, 6 and 3 give "863".
        return rows[first][recordColumn] + rows[first + 1][recordColumn] +
               rows[first + 2][recordColumn];
    };
    auto stateOf = [&](size_t first) {
        uint32_t read = 0;
        EXPECT_TRUE(ReadRandomState(rows[first][state], read)) << rows[first][state];
        return read;
    };
    auto endOf = [&](size_t first) {
        // Draws the generation again from its recorded state and gives the state it stops in,
        // which is where a second generation of the same run would go on if nothing new were
        // taken.
        return DrawFromPool(pool, "30", "01-01-2025", stateOf(first)).endState;
    };
    // Given, the second generation goes on where the first stopped.
    EXPECT_EQ(records(1), "863");
    EXPECT_EQ(stateOf(1), 327680u);
    // With a given state the whole run can be foreseen: the second generation starts exactly where
    // the first one ended, and its three records are fixed too.
    EXPECT_EQ(stateOf(4), endOf(1));
    EXPECT_EQ(records(4), "481");
    EXPECT_EQ(rows[1][source], "given");
    EXPECT_EQ(rows[4][source], "given");
    // Without, each takes a state of its own, which the first one's row
    // tells nothing of.
    EXPECT_EQ(rows[7][source], "system");
    EXPECT_EQ(rows[10][source], "system");
    // A state from the system must differ from the first one's, and must also not be the one that
    // follows from it. The second comparison matters more, since a reader of the first row could
    // work that state out.
    EXPECT_NE(stateOf(10), stateOf(7));
    EXPECT_NE(stateOf(10), endOf(7));
    EXPECT_EQ(Verify().first, 0);
}
#endif

} // namespace
