// kelvorin-roster draw: a drug list and an alcohol list drawn apart from the
// whole pool, by count or by percentage, recorded with one pool copy and
// checked by verify; its refusals before anything changes.
#include "app_fixture.h"
#include "csv.h"
#include "dates.h"
#include "draw_history.h"
#include "draw_record.h"
#include "durable.h"
#include "employee_ids.h"
#include "journal.h"
#include "pool_copy.h"
#include "roster.h"
#include "run_program.h"
#include "selection.h"
#include "sha256.h"
#include "start_up.h"
#include "table_cases.h"
#include "test_record.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the built roster program as a child process and checks what it leaves behind: exit code,
// printed text, and the bytes of the employee file, DRAWS.CSV and the pool copies. A typical test
// writes the input files, runs draw, reads the rows back by column name, works out the expected
// selection in-process from the recorded or given seed, and then lets verify replay the draw. The
// files in the working directory are the state that the steps share, so their order matters:
// inputs come first, and whatever is compared later is read before the next run rewrites it. The
// last test instead draws inside a forked child, so that it can stop a generation halfway.
Ran Roster(std::vector<std::string> arguments, const std::function<void()>& inChild = {}) {
    return RunProgram(KELVORIN_ROSTER, std::move(arguments), "", inChild);
}

// 129 drivers, the fifth marked by an earlier generation, some tested lately.
std::vector<EmployeeRecord> Drivers() {
    // Record numbers are positions counted from 1, so driver i is record i. The date 03-15-2026
    // falls on the multiples of 4, which are 32 of the 129, leaving 97 last tested on 06-15-2025.
    // Expected counts further down rest on these numbers.
    std::vector<EmployeeRecord> records;
    for (int i = 1; i <= 129; ++i)
        records.push_back(MakeRecord("Driver " + std::to_string(i),
                                     i % 4 == 0 ? "03-15-2026" : "06-15-2025", "03-01-2010",
                                     i == 5 ? 1 : 0));
    return records;
}

// The bytes 0 to 31: the seed the lists below are worked out from.
const std::string GivenSeed = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// The rows of DRAWS.CSV below its header.
std::vector<std::vector<std::string>> DrawRows() {
    const std::string text = FileBytes(DrawRecordFileName);
    CsvReader reader{text};
    CsvRecord record;
    std::string problem;
    std::vector<std::vector<std::string>> rows;
    // Reading ends at the first result that is not a record, so malformed text ends the rows just
    // as the end of the file does. The tests therefore assert the number of rows before they index
    // them.
    while (ReadCsvRecord(reader, record, problem) == CsvResult::Record)
        rows.push_back(record.fields);
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}

std::string Field(const std::vector<std::string>& row, std::string_view column) {
    // Looking columns up by name keeps the tests independent of the column order. A row too short
    // for the column makes at() throw instead of reading past its end.
    return row.at(ColumnOf(column));
}

std::vector<std::string> PoolCopies() {
    // The names come in whatever order the directory yields them, so callers use the result as a
    // set of files, or index it only after asserting that there is exactly one.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (IsPoolCopyName(entry.path().filename().string()))
            names.push_back(entry.path().filename().string());
    return names;
}

// The record numbers whose Drawn field is set.
std::set<int32_t> Marked() {
    const std::string bytes = FileBytes(EmployeeFileName);
    std::set<int32_t> marked;
    // The mark is the two-byte field at offset 70 of a record, set when either byte is nonzero.
    // The loop bound skips a trailing piece shorter than a record, and dividing the offset by the
    // record length gives a zero-based position, hence the 1 added.
    for (size_t at = 0; at + RecordLength <= bytes.size(); at += RecordLength)
        if (bytes[at + 70] != 0 || bytes[at + 71] != 0)
            marked.insert(static_cast<int32_t>(at / RecordLength) + 1);
    return marked;
}

// Adds nothing to the shared fixture; it gives these tests their own suite name.
struct DrawCommand : AppTest {};

// Draws with the arguments in a folder without a draw record or pool copies.
Ran DrawAfresh(const std::vector<std::string>& arguments) {
    // With the old record gone, the rows of this draw start at index 0. EMPLOYEE.REC, the numbers
    // and TESTS.CSV stay as they are, so a caller that needs them fresh writes or removes them
    // itself.
    std::remove(DrawRecordFileName);
    for (const std::string& name : PoolCopies())
        std::remove(name.c_str());
    std::vector<std::string> draw = {"draw"};
    draw.insert(draw.end(), arguments.begin(), arguments.end());
    return Roster(draw);
}

// That verify draws again the drug and the alcohol list of a draw of a
// given seed, drawn at `at`, with their counts of the eligible.
void ExpectBothVerified(const std::string& at, int drug, int alcohol, int eligible) {
    // The output is compared whole, so this fits only a folder whose draw record holds exactly
    // these two generations, drug first, both drawn with --seed at the same time.
    Ran verify = Roster({"verify"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out;
    const std::string of = " of " + std::to_string(eligible) + " eligible";
    EXPECT_EQ(verify.out, at + ": drug, " + std::to_string(drug) + " drawn" + of +
                              ": verified (its seed was given)\n" + at + ": alcohol, " +
                              std::to_string(alcohol) + " drawn" + of +
                              ": verified (its seed was given)\n");
}

// The expected lists come from calling the selection directly with the same seed, so the test
// checks that the command passes the right kind, pool size and count, and records the result
// unaltered.
TEST_F(DrawCommand, DrawsADrugAndAnAlcoholListFromOnePoolCopyAndVerifyDrawsThemAgain) {
    WriteEmployeeFile(Drivers());
    Ran ran = Roster({"draw", "--drug", "17", "--alcohol", "3", "--seed", GivenSeed});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    Seed seed;
    ASSERT_TRUE(ReadSeed(GivenSeed, seed));
    std::vector<int32_t> drug, alcohol;
    // One seed serves both lists; the kind's name is the other input that tells the two selections
    // apart.
    ASSERT_TRUE(SelectRecords(seed, "drug", 129, 17, drug));
    ASSERT_TRUE(SelectRecords(seed, "alcohol", 129, 3, alcohol));

    // 17 rows and 3, each list in its order, with one pool copy and hash.
    const auto rows = DrawRows();
    // An assertion that ends the test here protects the indexing below, which takes rows 0 to 16
    // as drug and 17 to 19 as alcohol.
    ASSERT_EQ(rows.size(), 20u);
    const std::vector<std::string> pools = PoolCopies();
    ASSERT_EQ(pools.size(), 1u);
    ASSERT_TRUE(Sha256Available());
    Sha256 hash;
    const std::string pool = FileBytes(pools[0].c_str());
    // The recorded hash covers the whole pool copy, byte for byte, so it is worked out again from
    // the file itself.
    AddToSha256(hash, pool.data(), pool.size());
    const std::string poolHash = Sha256Hex(hash);
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool isDrug = i < 17;
        // The order starts again at 1 for the second list: row 17 gives 17 - 17 = 0 and is
        // expected to hold "1".
        const size_t order = isDrug ? i : i - 17;
        const std::vector<std::string>& row = rows[i];
        EXPECT_EQ(Field(row, "kind"), isDrug ? "drug" : "alcohol");
        EXPECT_EQ(Field(row, "order"), std::to_string(order + 1));
        EXPECT_EQ(Field(row, "record"), std::to_string(isDrug ? drug[order] : alcohol[order]));
        EXPECT_EQ(Field(row, "to_draw"), isDrug ? "17" : "3");
        // The percentage is recorded only when one was asked for; a plain count leaves the cell
        // empty.
        EXPECT_EQ(Field(row, "percent"), "");
        EXPECT_EQ(Field(row, "exemption_date"), "");
        EXPECT_EQ(Field(row, "employees"), "129");
        EXPECT_EQ(Field(row, "eligible"), "129");
        EXPECT_EQ(Field(row, "equal_chance"), "yes");
        EXPECT_EQ(Field(row, "method"), "chacha20-rfc8439/1");
        EXPECT_EQ(Field(row, "seed"), GivenSeed);
        EXPECT_EQ(Field(row, "random_state"), "");
        EXPECT_EQ(Field(row, "random_source"), "given");
        EXPECT_EQ(Field(row, "pool_copy"), pools[0]);
        EXPECT_EQ(Field(row, "pool_sha256"), poolHash);
        // Both lists carry one time, which is how they are known to belong to the same draw.
        EXPECT_EQ(Field(row, "drawn_at"), Field(rows[0], "drawn_at"));
    }
    // Everyone drawn, of either kind, is marked as the latest selection.
    std::set<int32_t> drawn(drug.begin(), drug.end());
    // A driver may be on both lists, so the union can be smaller than 20. Comparing whole sets
    // also catches a mark left from before: record 5 may stay marked only if it was drawn now.
    drawn.insert(alcohol.begin(), alcohol.end());
    EXPECT_EQ(Marked(), drawn);
    // The lists on standard output, in their order, with their summaries.
    EXPECT_TRUE(ran.out.starts_with("Drug tests: drawn " + Field(rows[0], "drawn_at") + " from " +
                                    pools[0] + "\n"))
        << ran.out;
    // The position of the alcohol heading is kept so that later searches can start there;
    // otherwise a line of the drug list could satisfy a check meant for the alcohol list.
    const size_t alcoholList = ran.out.find("\nAlcohol tests: drawn ");
    ASSERT_NE(alcoholList, std::string::npos) << ran.out;
    // The space after the number matters: without it "Driver 1" would also be found in "Driver
    // 12".
    EXPECT_NE(ran.out.find("     1 Driver " + std::to_string(drug[0]) + " "), std::string::npos);
    EXPECT_NE(ran.out.find("    17 Driver " + std::to_string(drug[16]) + " "), std::string::npos);
    EXPECT_NE(ran.out.find("     3 Driver " + std::to_string(alcohol[2]) + " ", alcoholList),
              std::string::npos);
    EXPECT_NE(ran.out.find("Pool:   129 employees, every employee of EMPLOYEE.REC\n"
                           "Asked:  17 employees\nDrawn:  17\n"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("Asked:  3 employees\nDrawn:  3\n", alcoholList), std::string::npos);
    EXPECT_NE(
        ran.out.find("Method: chacha20-rfc8439/1, seed given (--seed):\n        " + GivenSeed),
        std::string::npos);

    ExpectBothVerified(Field(rows[0], "drawn_at"), 17, 3, 129);
}

TEST_F(DrawCommand, APercentageIsOfThePoolRoundedUpAndAnExemptionIsRecordedAsNoEqualChance) {
    // Numbers are kept as the text expected in the CSV cells. Rounding goes up to a whole person:
    // 12.5 percent of 129 is 16.125 and gives 17, and 0.01 percent is 0.0129 and gives 1. With an
    // exemption the percentage is taken of those left: 129 - 32 = 97, half of which is 48.5,
    // giving 49. An exemption date of 03-16-2026 leaves nobody out, so the chance stays equal.
    struct Case {
        std::vector<std::string> arguments;
        const char* toDraw;
        const char* eligible;
        const char* percent;
        const char* exemptionDate;
        const char* equalChance;
    };
    // 129 drivers, 32 of them tested on 03-15-2026.
    const Case cases[] = {
        {{"--drug", "12.5%"}, "17", "129", "12.5", "", "yes"},
        {{"--alcohol", "10%"}, "13", "129", "10", "", "yes"},
        {{"--drug", "100%"}, "129", "129", "100", "", "yes"},
        {{"--drug", "0.01%"}, "1", "129", "0.01", "", "yes"},
        {{"--drug", "129"}, "129", "129", "", "", "yes"},
        {{"--drug", "50%", "--exempt-tested-since", "3/15/2026"},
         "49",
         "97",
         "50",
         "03-15-2026",
         "no"},
        {{"--drug", "5", "--exempt-tested-since", "2026-03-16"},
         "5",
         "129",
         "",
         "03-16-2026",
         "yes"},
    };
    CheckEachCase(cases, [&](const Case& c) {
        // The draw before this one changed the marks in EMPLOYEE.REC, so each case writes the file
        // again.
        WriteEmployeeFile(Drivers());
        Ran ran = DrawAfresh(c.arguments);
        ASSERT_EQ(ran.exitCode, 0) << ran.err;
        const auto rows = DrawRows();
        // A failed assertion inside the lambda leaves only this case; it also keeps rows[0] from
        // being read when no rows were recorded.
        ASSERT_EQ(std::to_string(rows.size()), c.toDraw);
        EXPECT_EQ(Field(rows[0], "to_draw"), c.toDraw);
        EXPECT_EQ(Field(rows[0], "eligible"), c.eligible);
        EXPECT_EQ(Field(rows[0], "percent"), c.percent);
        EXPECT_EQ(Field(rows[0], "exemption_date"), c.exemptionDate);
        EXPECT_EQ(Field(rows[0], "equal_chance"), c.equalChance);
        EXPECT_EQ(Field(rows[0], "random_source"), "system");
        // A seed from the system differs on every run, so only its length can be checked: 32 bytes
        // as 64 hex digits. The selection itself is checked by verify below.
        EXPECT_EQ(Field(rows[0], "seed").size(), 64u);
        // Those tested on the exemption date are left out.
        if (std::string(c.exemptionDate) == "03-15-2026") {
            // No driver has a test later than 03-15-2026, so checking for that one date covers
            // everyone tested on or after it.
            for (const auto& row : rows)
                EXPECT_NE(Field(row, "last_test_date"), "03-15-2026");
        }
        Ran verify = Roster({"verify"});
        EXPECT_EQ(verify.exitCode, 0) << verify.out;
    });
}

// Each refusal must leave three things as they were: the employee file byte for byte, no draw
// record, and no pool copy. The file is compared with its marks included, so a draw that cleared
// the old mark before refusing would be noticed.
TEST_F(DrawCommand, RefusesBeforeAnythingChanges) {
    // The last member is filled in only by the case that needs a changed environment; the others
    // take the empty default.
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string said; // the first line on standard error
        std::function<void()> inChild = {};
    };
    // A library of the right name that holds none of the generator's calls.
    const std::string fakeLibraries = directory + "/libraries";
    std::filesystem::create_directory(fakeLibraries);
    // The copy is a real shared library, so the dynamic loader accepts the file and the failure
    // lies in the calls it lacks. The path is that of a Debian-style x86-64 system; where it does
    // not exist, copy_file throws and the test fails. The loader reads LD_LIBRARY_PATH when a
    // program starts, so the variable has to be set before the roster program begins.
    std::filesystem::copy_file("/lib/x86_64-linux-gnu/libutil.so.1",
                               fakeLibraries + "/" + Sha256Library);
    const std::string unchanged = "; nothing was changed";
    // Exit code 2 goes with arguments that cannot be accepted as written, and 1 with a request
    // this folder cannot meet; only the latter messages end by saying that nothing was changed. In
    // the case of 17 and 130 the drug list alone could be drawn, so it shows that both amounts are
    // checked before either list is recorded.
    const Case cases[] = {
        {{"draw"}, 2, "kelvorin-roster: draw needs --drug AMOUNT, --alcohol AMOUNT or both"},
        {{"draw", "--drug", "17.5"},
         2,
         "kelvorin-roster: --drug takes a whole count of employees, or a percentage with %, not "
         "\"17.5\""},
        {{"draw", "--alcohol", "0"},
         2,
         "kelvorin-roster: --alcohol takes a count of at least 1, not \"0\""},
        {{"draw", "--drug", "150%"},
         2,
         "kelvorin-roster: --drug takes a percentage of at most 100, not \"150%\""},
        {{"draw", "--drug", "3", "--seed", "abc"},
         2,
         "kelvorin-roster: --seed takes a seed of 64 hex digits, as DRAWS.CSV records it, not "
         "\"abc\""},
        {{"draw", "--drug", "3", "--exempt-tested-since", "13/1/2026"},
         2,
         "kelvorin-roster: --exempt-tested-since takes a date (MM-DD-YYYY, M-D-YYYY, MM/DD/YYYY, "
         "M/D/YYYY and YYYY-MM-DD), not \"13/1/2026\": there is no month 13 (the month comes "
         "first)"},
        {{"draw", "--drug", "17", "--alcohol", "130"},
         1,
         "kelvorin-roster: --alcohol 130 asks for more than the 129 employees of the pool" +
             unchanged},
        {{"draw", "--drug", "98", "--exempt-tested-since", "03-15-2026"},
         1,
         "kelvorin-roster: --drug 98 asks for more than the 97 employees of the pool" + unchanged},
        {{"draw", "--drug", "1", "--exempt-tested-since", "01-01-2020"},
         1,
         "kelvorin-roster: every employee was tested on or after 01-01-2020: nobody is left to "
         "draw" +
             unchanged},
        {{"draw", "--drug", "1"},
         1,
         std::string("kelvorin-roster: the selection cannot be drawn: its generator's library ") +
             Sha256Library + " cannot be loaded" + unchanged,
         [&] { setenv("LD_LIBRARY_PATH", fakeLibraries.c_str(), 1); }},
    };
    const std::vector<EmployeeRecord> drivers = Drivers();
    CheckEachCase(cases, [&](const Case& c) {
        WriteEmployeeFile(drivers);
        Ran ran = Roster(c.arguments, c.inChild);
        EXPECT_EQ(ran.exitCode, c.exitCode);
        // Only the first line is compared, so further lines may follow the message. Without a line
        // end, find returns npos and substr takes the whole text.
        EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), c.said);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(drivers));
        EXPECT_FALSE(std::filesystem::exists(DrawRecordFileName));
        EXPECT_EQ(PoolCopies(), std::vector<std::string>{});
    });
    // No employee file, or an empty one; a draw record whose last line is cut short.
    std::remove(EmployeeFileName);
    Ran none = Roster({"draw", "--drug", "1"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err,
              "kelvorin-roster: there is no EMPLOYEE.REC here to draw from" + unchanged + "\n");
    // The refusal must not create an empty employee file on its way.
    EXPECT_FALSE(std::filesystem::exists(EmployeeFileName));
    WriteEmployeeFile({});
    Ran empty = Roster({"draw", "--drug", "10%"});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err,
              "kelvorin-roster: EMPLOYEE.REC holds no employee to draw" + unchanged + "\n");
    WriteEmployeeFile(drivers);
    // The row stops in the middle of its time and has no line end, so rows appended to it would
    // run into it. The temporary stream is closed at the end of the statement, which puts the
    // bytes in the file before the program runs.
    std::ofstream(DrawRecordFileName, std::ios::binary) << DrawRecordHeader() << "2026-01-01T09";
    Ran unended = Roster({"draw", "--drug", "1"});
    EXPECT_EQ(unended.exitCode, 1);
    EXPECT_NE(unended.err.find("DRAWS.CSV cannot take the rows of another generation"),
              std::string::npos)
        << unended.err;
    // The refusal over the draw record also has to come before the marks are written and the pool
    // is copied.
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(drivers));
    EXPECT_EQ(PoolCopies(), std::vector<std::string>{});
}

// The drivers' numbers, D-1 to D-129: three gone since 2020 (2, 5 and 9),
// one whose leaving begins in 2099 (7), two on leave (3 and 4) and one whose
// leave begins in 2099 (11).
std::vector<IdsRecord> DriverNumbers() {
    // The numbers are matched to the employees by position, so exactly one entry is added per
    // driver, in record order. Dates in 2099 stand for changes that have not begun on the day of
    // the draw: drivers 7 and 11 still count as active.
    std::vector<IdsRecord> ids;
    for (int i = 1; i <= 129; ++i) {
        const std::string number = "D-" + std::to_string(i);
        if (i == 2 || i == 5 || i == 9)
            ids.push_back(MakeIds(number, EmployeeStatus::Left, "01-02-2020"));
        else if (i == 7)
            ids.push_back(MakeIds(number, EmployeeStatus::Left, "12-01-2099"));
        else if (i == 3 || i == 4)
            ids.push_back(MakeIds(number, EmployeeStatus::Leave, "01-02-2020"));
        else if (i == 11)
            ids.push_back(MakeIds(number, EmployeeStatus::Leave, "12-01-2099"));
        else
            ids.push_back(MakeIds(number));
    }
    return ids;
}
// Must agree with DriverNumbers. Driver 7 is not in it, because that leaving lies ahead, and none
// of the three is a multiple of 4, so the 32 tested lately are all still in the pool.
const std::set<int32_t> Gone = {2, 5, 9};

// Drawing 100 percent puts every eligible driver on the drug list, so the drivers with a special
// status are certain to appear, whatever the seed selects first.
TEST_F(DrawCommand, LeavesOutWhoHaveLeftMarksWhoAreOnLeaveAndRecordsTheirNumbers) {
    WriteEmployeeFile(Drivers());
    WriteIdsFile(DriverNumbers());
    Ran ran = Roster({"draw", "--drug", "100%", "--alcohol", "3", "--seed", GivenSeed});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    const auto rows = DrawRows();
    // 129 less the 3 gone is 126 for the drug list, followed by the 3 alcohol rows.
    ASSERT_EQ(rows.size(), 126u + 3u);
    std::set<int32_t> drug;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const int32_t record = std::stoi(Field(row, "record"));
        EXPECT_FALSE(Gone.contains(record)) << record;
        // Collected in a set so that its size, checked after the loop, shows that 126 different
        // people were drawn and nobody twice.
        if (i < 126) drug.insert(record);
        // Each row with the number, and the status on the day of the draw.
        EXPECT_EQ(Field(row, "employee_number"), "D-" + std::to_string(record));
        EXPECT_EQ(Field(row, "status"), record == 3 || record == 4 ? "leave" : "active");
        // The count of employees still includes those who have left; only the eligible count
        // drops. Leaving them out does not cost the rest their equal chance.
        EXPECT_EQ(Field(row, "employees"), "129");
        EXPECT_EQ(Field(row, "eligible"), "126");
        EXPECT_EQ(Field(row, "equal_chance"), "yes");
    }
    EXPECT_EQ(drug.size(), 126u);
    // The pool copy keeps the numbers beside the records.
    const std::string pool = Field(rows[0], "pool_copy");
    // The numbers' copy has the pool copy's name with the four characters of its extension
    // replaced.
    const std::string poolIds = pool.substr(0, pool.size() - 4) + ".IDS";
    EXPECT_EQ(FileBytes(poolIds.c_str()), IdsBytes(DriverNumbers()));
    // The lists show the numbers, in columns as wide as the widest, and
    // mark those on leave.
    EXPECT_NE(ran.out.find("\n Order Number Name       Hired      Last test\n"), std::string::npos)
        << ran.out;
    // Each line starts after the order column, since the order depends on the selection. The line
    // end directly after the date shows that drivers 7 and 11 carry no leave mark.
    const std::vector<std::string> lines = {
        " D-3    Driver 3   03-01-2010 06-15-2025  (on leave)\n",
        " D-4    Driver 4   03-01-2010 03-15-2026  (on leave)\n",
        " D-7    Driver 7   03-01-2010 06-15-2025\n",
        " D-11   Driver 11  03-01-2010 06-15-2025\n",
        " D-129  Driver 129 03-01-2010 06-15-2025\n",
    };
    for (const std::string& line : lines)
        EXPECT_NE(ran.out.find(line), std::string::npos) << line;
    // The trailing space keeps "Driver 20" and the like from matching.
    EXPECT_EQ(ran.out.find("Driver 2 "), std::string::npos);
    EXPECT_NE(ran.out.find("Pool:   126 employees, every employee of EMPLOYEE.REC, but the 3 who "
                           "have left\nAsked:  100 percent of the pool, 126 employees\n"),
              std::string::npos)
        << ran.out;

    // verify draws both again from the pool copy less those gone on its day.
    ExpectBothVerified(Field(rows[0], "drawn_at"), 126, 3, 126);
}

// Those gone are taken off before anything else is counted: 126 are left, and exempting the 32
// tested on 03-15-2026 leaves 94. Only the exemption makes the chance unequal. Asking for 127 is
// refused although the file holds 129 records.
TEST_F(DrawCommand, TheEligibleAndTheirEqualChanceAreCountedWithoutThoseWhoHaveLeft) {
    // For a refused case the two cells stay empty and are not looked at.
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* eligible;
        const char* equalChance;
        std::string said; // the pool's line, or the refusal
    };
    // 129 drivers, 32 tested on 03-15-2026 (none of them gone), 3 gone.
    const Case cases[] = {
        {{"--drug", "126"},
         0,
         "126",
         "yes",
         "Pool:   126 employees, every employee of EMPLOYEE.REC, but the 3 who have left\n"},
        {{"--drug", "100%", "--exempt-tested-since", "3/15/2026"},
         0,
         "94",
         "no",
         "Pool:   94 of the 126 employees, those not tested since 03-15-2026 (the 3 who have "
         "left not counted) (not an equal chance)\n"},
        {{"--drug", "100%", "--exempt-tested-since", "3/16/2026"},
         0,
         "126",
         "yes",
         "Pool:   126 of the 126 employees, those not tested since 03-16-2026 (the 3 who have "
         "left not counted)\n"},
        {{"--drug", "127"},
         1,
         "",
         "",
         "kelvorin-roster: --drug 127 asks for more than the 126 employees of the pool; nothing "
         "was changed\n"},
    };
    CheckEachCase(cases, [&](const Case& c) {
        WriteEmployeeFile(Drivers());
        WriteIdsFile(DriverNumbers());
        Ran ran = DrawAfresh(c.arguments);
        ASSERT_EQ(ran.exitCode, c.exitCode) << ran.err;
        // A refused draw has no rows to read, so the case ends here; the return leaves the lambda,
        // not the test.
        if (c.exitCode != 0) {
            EXPECT_EQ(ran.err, c.said);
            EXPECT_FALSE(std::filesystem::exists(DrawRecordFileName));
            return;
        }
        EXPECT_NE(ran.out.find(c.said), std::string::npos) << ran.out;
        const auto rows = DrawRows();
        // The accepted cases ask for everyone eligible, so the number of rows equals the eligible
        // count.
        ASSERT_EQ(std::to_string(rows.size()), c.eligible);
        EXPECT_EQ(Field(rows[0], "eligible"), c.eligible);
        EXPECT_EQ(Field(rows[0], "equal_chance"), c.equalChance);
        for (const auto& row : rows)
            EXPECT_FALSE(Gone.contains(std::stoi(Field(row, "record"))));
        Ran verify = Roster({"verify"});
        EXPECT_EQ(verify.exitCode, 0) << verify.out;
    });
}

// The employee's number and status are not part of what the seed selects, so replaying the
// selection cannot notice a change to them. Verify has to compare them with the copy of the
// numbers kept beside the pool copy.
TEST_F(DrawCommand, VerifyFindsARowWhoseNumberOrStatusIsNotThePoolCopys) {
    WriteEmployeeFile(Drivers());
    WriteIdsFile(DriverNumbers());
    // At 100 percent record 3 is certain to be among the rows, and the search for it below relies
    // on that to end.
    ASSERT_EQ(Roster({"draw", "--drug", "100%", "--seed", GivenSeed}).exitCode, 0);
    const std::string recorded = FileBytes(DrawRecordFileName);
    const auto rows = DrawRows();
    // The row of record 3, on leave, its line in the file.
    size_t row3 = 0;
    while (Field(rows[row3], "record") != "3")
        ++row3;
    const std::string line = std::to_string(row3 + 2);
    struct Case {
        const char* from;
        const char* to;
        std::string said;
    };
    // One case changes only the number and the other only the status, yet both messages give the
    // pair, so a reader sees the whole recorded and expected value.
    const Case cases[] = {
        {",D-3,leave,", ",D-33,leave,",
         "line " + line +
             ": recorded record 3 (Driver 3) with the number \"D-33\" and the status \"leave\"; "
             "the pool's copy of the numbers holds \"D-3\" and leave"},
        {",D-3,leave,", ",D-3,active,",
         "line " + line +
             ": recorded record 3 (Driver 3) with the number \"D-3\" and the status \"active\"; "
             "the pool's copy of the numbers holds \"D-3\" and leave"},
    };
    CheckEachCase(cases, [&](const Case& c) {
        // Every case starts from the bytes as recorded, so one edit does not carry over into the
        // next.
        std::string changed = recorded;
        const size_t at = changed.find(c.from);
        ASSERT_NE(at, std::string::npos);
        changed.replace(at, std::string(c.from).size(), c.to);
        std::ofstream(DrawRecordFileName, std::ios::binary | std::ios::trunc) << changed;
        Ran verify = Roster({"verify"});
        EXPECT_EQ(verify.exitCode, 1);
        // The edit breaks the generation's link in the chain too.
        const std::string drawnAt = Field(rows[0], "drawn_at");
        EXPECT_EQ(verify.out,
                  drawnAt + ": " + c.said +
                      "; and its rows were changed after they were written: they are not the "
                      "rows its chain value was made of\nDRAWS.CSV: the chain is broken first at "
                      "line 2, the generation drawn at " +
                      drawnAt + ": that generation was edited after it was written\n");
    });
}

// The numbers are optional. Without them the number cell stays empty, everyone counts as active,
// and the printed list has no number column.
TEST_F(DrawCommand, AFolderWithoutNumbersRecordsRowsOfNoNumberAndActive) {
    WriteEmployeeFile(Drivers());
    Ran ran = Roster({"draw", "--drug", "3", "--seed", GivenSeed});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    for (const auto& row : DrawRows()) {
        EXPECT_EQ(Field(row, "employee_number"), "");
        EXPECT_EQ(Field(row, "status"), "active");
    }
    // The name column keeps a wide fixed width here: "Name" and 47 spaces make 51 characters,
    // though no name drawn is longer than 10.
    EXPECT_NE(ran.out.find("\n Order Name" + std::string(47, ' ') + "Hired      Last test\n"),
              std::string::npos);
    // Drawing must not create the numbers file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(IdsFileName));
    EXPECT_EQ(Roster({"verify"}).exitCode, 0);
}

TEST_F(DrawCommand, ADrawRecordOfTheLayoutWithoutNumbersIsStillVerified) {
    WriteEmployeeFile(Drivers());
    ASSERT_EQ(Roster({"draw", "--drug", "10", "--alcohol", "2", "--seed", GivenSeed}).exitCode, 0);
    // As the draw command wrote it before the rows carried a number and a
    // status: every row without its last four columns (the number, the
    // status and the chain's two), the header without the chain's start
    // cell too.
    const std::string recorded = FileBytes(DrawRecordFileName);
    // Read while the file still has the present layout; the rewritten file below is only handed to
    // verify.
    const std::string at = Field(DrawRows()[0], "drawn_at");
    std::string before;
    // Goes through the text line by line: end is the position of the CR LF pair, and the next line
    // starts two characters after it. Text after the last line end would be left out.
    for (size_t from = 0, end; (end = recorded.find("\r\n", from)) != std::string::npos;
         from = end + 2) {
        std::string line = recorded.substr(from, end - from);
        // Each pass drops the last cell by erasing from the last comma on, so "a,b,c" becomes
        // "a,b". This works only while the cells removed hold no comma themselves. The header is
        // the line that starts at 0 and loses one cell more.
        for (int cut = from == 0 ? 5 : 4; cut > 0; --cut)
            line.erase(line.rfind(','));
        before += line + "\r\n";
    }
    // Guards the cutting above: if columns were added at the end, the cut would leave the wrong
    // ones, and the test stops here instead of verifying a layout that was never written.
    ASSERT_TRUE(before.starts_with(
        "drawn_at,percent,exemption_date,employees,eligible,to_draw,order,record,name,hire_date,"
        "last_test_date,random_state,random_source,pool_sha256,pool_copy,kind,method,seed,"
        "equal_chance\r\n"));
    std::ofstream(DrawRecordFileName, std::ios::binary | std::ios::trunc) << before;
    // The output is matched whole, so no complaint about a missing number, status or chain value
    // may appear.
    ExpectBothVerified(at, 10, 2, 129);
}

} // namespace

// A drug list of six drawn from the 129 drivers by the given seed, the
// first two of it excused (TESTS.CSV), the others tested: what a make-up
// of it starts from. The records drawn, in their order.
std::vector<int32_t> SixDrawnTwoExcused() {
    // A value-returning function cannot use the ASSERT macros, which return nothing, so failures
    // are recorded with EXPECT and the callers go on.
    WriteEmployeeFile(Drivers());
    EXPECT_EQ(DrawAfresh({"--drug", "6", "--seed", GivenSeed}).exitCode, 0);
    Seed seed;
    EXPECT_TRUE(ReadSeed(GivenSeed, seed));
    std::vector<int32_t> drawn;
    EXPECT_TRUE(SelectRecords(seed, "drug", 129, 6, drawn));
    // Tests recorded by an earlier step would count towards this generation's excuses, so the file
    // is removed after the draw and before the new results are entered.
    std::remove(TestRecordFileName);
    // Only the exceptions are named, as name=reason; the four others drawn are recorded as tested
    // without being listed.
    Ran tested = Roster({"tested", TodayDate(), "--excused",
                         "Driver " + std::to_string(drawn[0]) + "=long-term leave", "--excused",
                         "Driver " + std::to_string(drawn[1]) + "=on leave"});
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
    return drawn;
}

TEST_F(DrawCommand, AMakeUpDrawsAsManyAsWereExcusedFromThePoolCopyWithEveryoneDrawnLeftOut) {
    const std::vector<int32_t> drawn = SixDrawnTwoExcused();
    // Taken after the first draw, so it holds that generation's marks, which the make-up must
    // leave alone.
    const std::string before = FileBytes(EmployeeFileName);
    Ran ran = Roster({"draw", "--make-up"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    // Two rows behind the six: a generation of its own, of a fresh seed,
    // from the same pool copy, its pool the 123 not drawn.
    const auto rows = DrawRows();
    ASSERT_EQ(rows.size(), 8u);
    const std::vector<std::string>& first = rows[0];
    // Row 6 is the first of the make-up, and its order starts again at 1: 6 - 5 = 1.
    for (size_t i = 6; i < 8; ++i) {
        const std::vector<std::string>& row = rows[i];
        EXPECT_EQ(Field(row, "kind"), "drug");
        EXPECT_EQ(Field(row, "order"), std::to_string(i - 5));
        EXPECT_EQ(Field(row, "pool_copy"), Field(first, "pool_copy"));
        EXPECT_EQ(Field(row, "pool_sha256"), Field(first, "pool_sha256"));
        EXPECT_EQ(Field(row, "employees"), "129");
        // 129 less all six drawn, the four tested as well as the two excused. The chance counts as
        // unequal because those six could not be drawn.
        EXPECT_EQ(Field(row, "eligible"), "123");
        EXPECT_EQ(Field(row, "to_draw"), "2");
        EXPECT_EQ(Field(row, "equal_chance"), "no");
        EXPECT_EQ(Field(row, "random_source"), "system");
        EXPECT_NE(Field(row, "seed"), GivenSeed);
        // The times are compared as text, which follows their order in time because the year comes
        // first and the fields have fixed widths.
        EXPECT_GT(Field(row, "drawn_at"), Field(first, "drawn_at"));
    }
    // Exactly the selection of its seed from the pool less the six.
    Eligibility pool{129, 0, NoRecords(129), 123, false};
    // Builds the pool the make-up should have used: every record number from 1 to 129 that is not
    // among the six. The selection from it by the recorded seed must give the same two people in
    // the same order.
    for (int32_t r = 1; r <= 129; ++r)
        if (std::find(drawn.begin(), drawn.end(), r) == drawn.end())
            Add(pool.eligible, static_cast<size_t>(r));
    Seed seed;
    ASSERT_TRUE(ReadSeed(Field(rows[6], "seed"), seed));
    std::vector<int32_t> madeUp;
    ASSERT_TRUE(SelectRecords(seed, "drug", pool, 2, madeUp));
    EXPECT_EQ(Field(rows[6], "record"), std::to_string(madeUp[0]));
    EXPECT_EQ(Field(rows[7], "record"), std::to_string(madeUp[1]));
    EXPECT_NE(ran.out.find("     1 Driver " + std::to_string(madeUp[0]) + " "), std::string::npos)
        << ran.out;
    // EMPLOYEE.REC keeps the generation's marks.
    EXPECT_EQ(FileBytes(EmployeeFileName), before);
    Ran verify = Roster({"verify"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out;
    EXPECT_NE(verify.out.find(Field(rows[6], "drawn_at") + ": drug make-up of " +
                              Field(first, "drawn_at") + ", 2 drawn of 123 eligible: verified\n"),
              std::string::npos)
        << verify.out;
    // Once both are made up, nothing more is; one of the make-up excused
    // is made up by a second, with the eight drawn left out.
    const std::string drawRecord = FileBytes(DrawRecordFileName);
    // Both excuses are covered by now, so a third person must not be drawn; the record is compared
    // whole to show that no row was added.
    Ran again = Roster({"draw", "--make-up"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("the 2 excused of the drug generation drawn at " +
                             Field(first, "drawn_at") + " are made up already"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(FileBytes(DrawRecordFileName), drawRecord);
    // Excusing someone from the make-up opens one new place. The second make-up then draws one
    // row, the ninth, from 129 - 8 = 121.
    ASSERT_EQ(Roster({"tested", TodayDate(), "--excused",
                      "Driver " + std::to_string(madeUp[1]) + "=on leave"})
                  .exitCode,
              0);
    ASSERT_EQ(Roster({"draw", "--make-up"}).exitCode, 0);
    const auto more = DrawRows();
    ASSERT_EQ(more.size(), 9u);
    EXPECT_EQ(Field(more[8], "eligible"), "121");
    EXPECT_EQ(Roster({"verify"}).exitCode, 0);
}

// Covers both sorts of refusal: code 1 where the recorded generations or the program's rules leave
// nothing to make up, and 2 where options are combined that do not go together.
TEST_F(DrawCommand, AMakeUpIsRefusedWithNothingChangedWhereThereIsNothingToMakeUp) {
    struct Case {
        const char* what;
        bool tested; // every employee of the list recorded negative first
        std::vector<std::string> draw;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {"nobody excused", true, {"--make-up"}, 1, "was excused (TESTS.CSV)"},
        {"no tests recorded", false, {"--make-up"}, 1, "was excused (TESTS.CSV)"},
        {"no alcohol list",
         true,
         {"--make-up", "--kind", "alcohol"},
         1,
         "no alcohol generation is recorded"},
        {"no random alcohol tests",
         false,
         {"--make-up", "--kind", "alcohol", "--program", "phmsa"},
         1,
         "alcohol"},
        {"with an amount",
         false,
         {"--make-up", "--drug", "3"},
         2,
         "draw --make-up takes no --drug"},
        {"a kind alone", false, {"--kind", "drug"}, 2, "--kind is for draw --make-up"},
    };
    CheckEachCase(cases, [&](const Case& c) {
        WriteEmployeeFile(Drivers());
        // Without this, results recorded by an earlier case would still stand when this one draws.
        std::remove(TestRecordFileName);
        ASSERT_EQ(DrawAfresh({"--drug", "6", "--seed", GivenSeed}).exitCode, 0);
        if (c.tested) {
            ASSERT_EQ(Roster({"tested", TodayDate()}).exitCode, 0);
        }
        // Taken after the draw and the recorded tests, since these change the files themselves;
        // only the run that follows must leave them alone.
        const std::string drawRecord = FileBytes(DrawRecordFileName);
        const std::string employees = FileBytes(EmployeeFileName);
        // The command is put together here rather than by DrawAfresh, which would delete the
        // generation that is to be made up.
        std::vector<std::string> draw = {"draw"};
        draw.insert(draw.end(), c.draw.begin(), c.draw.end());
        Ran ran = Roster(draw);
        EXPECT_EQ(ran.exitCode, c.exitCode) << c.what;
        EXPECT_NE(ran.err.find(c.said), std::string::npos) << c.what << ": " << ran.err;
        EXPECT_EQ(FileBytes(DrawRecordFileName), drawRecord) << c.what;
        EXPECT_EQ(FileBytes(EmployeeFileName), employees) << c.what;
        // A journal left behind would mean that the refused command had already begun to change
        // files.
        EXPECT_NE(access(JournalFileName, F_OK), 0) << c.what;
    });
}

// The replay of a make-up has to leave out those drawn before it. The edited row names driver
// drawn[2], a real employee with a matching name, so only the replayed selection shows that the
// row is wrong.
TEST_F(DrawCommand, VerifyFailsAMakeUpRowThatNamesAnEmployeeItLeftOut) {
    const std::vector<int32_t> drawn = SixDrawnTwoExcused();
    ASSERT_EQ(Roster({"draw", "--make-up"}).exitCode, 0);
    const auto rows = DrawRows();
    ASSERT_EQ(rows.size(), 8u);
    // The make-up's first row made to name the third employee of the
    // generation, one it left out.
    const std::string was = Field(rows[6], "record");
    // The third of the six was tested, not excused, which shows that the make-up leaves out more
    // than the excused.
    const std::string now = std::to_string(drawn[2]);
    std::string text = FileBytes(DrawRecordFileName);
    // The time is the first column, so this finds the start of the make-up's first row. Searching
    // from there keeps the edit out of the six rows before it.
    const size_t row = text.find(Field(rows[6], "drawn_at"));
    ASSERT_NE(row, std::string::npos);
    // Order, record and name stand side by side in the row. Replacing record and name together
    // keeps them in agreement with each other.
    const std::string from = ",1," + was + ",Driver " + was + ",";
    const size_t at = text.find(from, row);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), ",1," + now + ",Driver " + now + ",");
    std::ofstream(DrawRecordFileName, std::ios::binary | std::ios::trunc) << text;
    Ran verify = Roster({"verify"});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.out.find(Field(rows[6], "drawn_at") + ": line 8: recorded record " + now +
                              " (Driver " + now + ") as number 1"),
              std::string::npos)
        << verify.out;
    EXPECT_NE(verify.out.find("the replay draws record " + was + " (Driver " + was + ")"),
              std::string::npos)
        << verify.out;
}

// The ends of the pipes by which a generation under way says it has paused,
// and is told to go on.
int PausedEnd = -1, GoOnEnd = -1;

// Pauses the generation once its rows are written, before they are made
// durable: its journal sealed, its pool copy named.
int PauseBeforeTheRowsAreDurable(FileStep step) {
    // Called for each file step; the other steps go ahead at once, zero meaning that the step is
    // not made to fail.
    if (step != FileStep::SyncDrawRecord) return 0;
    // The hook is removed before waiting, so the generation pauses once and runs through to its
    // end afterwards. The byte written tells the parent that the pause is reached, and the read
    // blocks until the parent answers.
    FileFault = nullptr;
    char byte = 'p';
    (void)!write(PausedEnd, &byte, 1);
    (void)!read(GoOnEnd, &byte, 1);
    return 0;
}

// The parent plays the readers and a forked child the writer. Two pipes put them in a fixed order,
// without sleeps: the child reports that its rows are written, the parent runs the readers, and
// then the child is told to finish.
TEST_F(DrawCommand, ReadersBesideAGenerationUnderWaySeeOnlyTheFinishedOnesAndChangeNothing) {
    WriteEmployeeFile(Drivers());
    ASSERT_EQ(DrawAfresh({"--drug", "6", "--seed", GivenSeed}).exitCode, 0);
    const std::vector<std::string> report = {"report", "--minimum", "drug=50,alcohol=10"};
    // The output with only the first generation recorded; the readers must print exactly the same
    // while the second is under way.
    const Ran reportBefore = Roster(report);
    const Ran verifyBefore = Roster({"verify"});
    ASSERT_EQ(verifyBefore.exitCode, 0) << verifyBefore.out;
    int paused[2], goOn[2];
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(goOn), 0);
    // The draw runs in a fork of the test and not as the built program, because the pause is set
    // through a variable that must be in the same process.
    pid_t drawing = fork();
    if (drawing == 0) {
        int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, STDOUT_FILENO);
        // The child claims the directory as the roster program does, and holds the claim through
        // the pause; the commands that are refused below run into it. A refused claim ends the
        // child with code 2, apart from a failed draw's 1.
        DirectoryClaim claim = ClaimDirectory(Claimant::Roster);
        if (!claim.refusal.empty()) _exit(2);
        // The child keeps the writing end of one pipe and the reading end of the other, both set
        // before the hook that uses them.
        PausedEnd = paused[1];
        GoOnEnd = goOn[0];
        FileFault = PauseBeforeTheRowsAreDurable;
        SelectionAnswers selection;
        selection.lists = {{TestKind::Drug, {}}};
        (void)ReadDrawAmount("9", selection.lists[0].amount);
        // _exit ends the child at once, without running the test program's exit handlers or
        // flushing buffers copied by the fork, which would print its output twice.
        _exit(DrawSelection(selection) == 0 ? 0 : 1);
    }
    char byte = 0;
    // Blocks until the child has reached the pause, so everything below happens between the
    // writing of the rows and their being made durable.
    ASSERT_EQ(read(paused[0], &byte, 1), 1);
    // The second generation's rows stand in DRAWS.CSV under its journal.
    ASSERT_EQ(access(JournalFileName, F_OK), 0);
    // Six rows of the first generation and nine of the second. DrawRows reads the plain file and
    // knows nothing of the journal, so it sees the unfinished ones that the readers must leave
    // out.
    EXPECT_EQ(DrawRows().size(), 15u);
    // The results are only gathered here and compared once the child has ended, which keeps the
    // time it is held up short.
    const Ran reportDuring = Roster(report);
    const Ran verifyDuring = Roster({"verify"});
    const Ran planDuring = Roster({"plan", "--program", "fmcsa"});
    const Ran certificateDuring = Roster({"certificate"});
    EXPECT_EQ(access(JournalFileName, F_OK), 0); // never undone by a reader
    (void)!write(goOn[1], "g", 1);
    int status = 0;
    waitpid(drawing, &status, 0);
    for (int end : {paused[0], paused[1], goOn[0], goOn[1]})
        close(end);
    // Exit code 0 shows that the held-up generation still completed after four other commands had
    // run beside it.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(reportDuring.exitCode, 0) << reportDuring.err;
    EXPECT_EQ(reportDuring.out, reportBefore.out);
    EXPECT_EQ(verifyDuring.exitCode, 0) << verifyDuring.out;
    EXPECT_EQ(verifyDuring.out, verifyBefore.out);
    // Unlike report and verify, these two do not work around a generation under way; they refuse
    // while another process holds the claim.
    EXPECT_EQ(planDuring.exitCode, 1);
    EXPECT_NE(planDuring.err.find("is changing the files"), std::string::npos) << planDuring.err;
    EXPECT_EQ(certificateDuring.exitCode, 1);
    EXPECT_NE(certificateDuring.err.find("is changing the files"), std::string::npos)
        << certificateDuring.err;
    // Once it is done, both are seen.
    const Ran verifyAfter = Roster({"verify"});
    EXPECT_EQ(verifyAfter.exitCode, 0) << verifyAfter.out;
    EXPECT_NE(verifyAfter.out.find(", 9 drawn of 129 eligible: verified\n"), std::string::npos)
        << verifyAfter.out;
}
