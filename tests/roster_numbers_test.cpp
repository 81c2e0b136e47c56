// Employee numbers and statuses through kelvorin-roster, as an HR clerk
// brings them from a payroll export: the columns read, the duplicates of
// number, the export's columns, `status`, and `import --replace` keeping
// what the sheet does not say better.
#include "app_fixture.h"
#include "dates.h"
#include "roster.h"
#include "run_program.h"
#include "table_cases.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the built kelvorin-roster as a process of its own, so a test sees just what a user would:
// the exit code, the two output streams and the files left behind. The tests name their files
// without a folder, and the program finds them under the same relative names.
Ran Roster(std::vector<std::string> arguments) {
    return RunProgram(KELVORIN_ROSTER, std::move(arguments));
}

// The sheet has one fixed name and is truncated first, so a second call in a test replaces the
// earlier sheet. Binary mode keeps the CR LF ends as written. The stream is a temporary, closed at
// the end of the statement, so the text is on file before the program is started.
void WriteSheet(const std::string& text) {
    std::ofstream("sheet.csv", std::ios::binary | std::ios::trunc) << text;
}

// The lines of standard error that are notes, and those that are not.
std::vector<std::string> LinesOf(const std::string& err, bool notes) {
    std::vector<std::string> lines;
    // A last line without a line feed still counts: end becomes the size of the text, and the next
    // start, one past it, ends the loop. An empty text gives no lines at all.
    for (size_t at = 0; at < err.size();) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(at, end - at);
        // One comparison serves both callers: with notes true the lines holding ": note: " are
        // taken, with false the others.
        if ((line.find(": note: ") != std::string::npos) == notes) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}
std::vector<std::string> NotesOf(const std::string& err) { return LinesOf(err, true); }
// Whatever is not a note lands here, so the closing "nothing imported" line of a refused import is
// in this list too, after the refusals of the rows.
std::vector<std::string> RefusalsOf(const std::string& err) { return LinesOf(err, false); }

struct RosterNumbers : AppTest {};

// A payroll export: two John Smiths hired the same day, told apart by their
// numbers; one on leave, one terminated.
const char* const Payroll = "Employee ID,Employee Name,Hire Date,Last Test,Status\r\n"
                            "1001,\"Smith, John\",3/1/2019,11/15/2024,Active\r\n"
                            "1002,\"Smith, John\",3/1/2019,,On Leave\r\n"
                            "1003,Ana Ruiz,7/22/2021,1/5/2025,Terminated\r\n";

// What the three rows of Payroll must become. MakeRecord takes the last test date before the hire
// date, the other way round from the sheet's columns, and the dates are in the stored form:
// 3/1/2019 becomes 03-01-2019.
const std::vector<EmployeeRecord> PayrollRecords = {
    MakeRecord("Smith, John", "11-15-2024", "03-01-2019"),
    MakeRecord("Smith, John", "", "03-01-2019"),
    MakeRecord("Ana Ruiz", "01-05-2025", "07-22-2021"),
};
// Goes with PayrollRecords by position: the first entry belongs to the first record, and so on. An
// entry made from a number alone is active, and none of the three has a date for its status, as
// the sheet gives none.
const std::vector<IdsRecord> PayrollIds = {
    MakeIds("1001"),
    MakeIds("1002", EmployeeStatus::Leave),
    MakeIds("1003", EmployeeStatus::Left),
};

TEST_F(RosterNumbers, APayrollSheetBringsItsNumbersAndStatusesAndTheExportWritesThem) {
    WriteSheet(Payroll);
    Ran imported = Roster({"import", "sheet.csv"});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(PayrollRecords));
    // EMPLOYEE.IDS is compared as whole bytes, so a missing, additional or misplaced entry fails
    // here even where the numbers themselves are right.
    EXPECT_EQ(FileBytes(IdsFileName), IdsBytes(PayrollIds));
    struct stat status {};
    ASSERT_EQ(stat(IdsFileName, &status), 0);
    // The file of numbers must be readable and writable by its owner alone; 0777 masks away the
    // file type, which st_mode holds as well.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The three columns after drawn are there because the folder has numbers. The statuses come
    // out in the program's own words, not the sheet's: "On Leave" as leave and "Terminated" as
    // left. The last field is empty, since no date of the status was given.
    EXPECT_EQ(Roster({"export"}).out,
              "name,hire_date,last_test_date,drawn,employee_number,status,status_since\r\n"
              "\"Smith, John\",03-01-2019,11-15-2024,0,1001,active,\r\n"
              "\"Smith, John\",03-01-2019,,0,1002,leave,\r\n"
              "Ana Ruiz,07-22-2021,01-05-2025,0,1003,left,\r\n");
    // An append of employees without numbers gives them none, and active.
    WriteSheet("name,hire date\r\nBo Berg,2020-02-02\r\n");
    EXPECT_EQ(Roster({"import", "sheet.csv"}).exitCode, 0);
    std::vector<IdsRecord> ids = PayrollIds;
    // The entries go with the records by position, so the fourth employee needs a fourth entry
    // even without a number.
    ids.push_back(NoNumberActive());
    EXPECT_EQ(FileBytes(IdsFileName), IdsBytes(ids));
}

// Numbers are optional: neither an append nor a --replace of a sheet without them may create
// EMPLOYEE.IDS, and the export then keeps to its four columns. Whoever reads those four columns
// must not find new ones merely because the program knows of numbers.
TEST_F(RosterNumbers, AFolderThatNeverUsesNumbersGetsNoIdsFileAndTheExportItAlwaysHad) {
    WriteSheet("name,hire date,dept\r\nBo Berg,2020-02-02,Plant\r\n");
    EXPECT_EQ(Roster({"import", "sheet.csv"}).exitCode, 0);
    EXPECT_EQ(Roster({"import", "--replace", "sheet.csv"}).exitCode, 0);
    EXPECT_EQ(Roster({"export"}).out,
              "name,hire_date,last_test_date,drawn\r\nBo Berg,02-02-2020,,0\r\n");
    EXPECT_EQ(access(IdsFileName, F_OK), -1);
}

TEST_F(RosterNumbers, ANumberIsADuplicateOfTheSameNumberAloneEvenWithDuplicatesAllowed) {
    WriteEmployeeFile(PayrollRecords);
    WriteIdsFile(PayrollIds);
    // Taken once for all the cases, since each of them must be refused and so leave the same bytes
    // for the next one.
    const std::string before = FileBytes(EmployeeFileName);
    // The arguments, the sheet, and the refusals shown.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string sheet;
        std::string refusal;
        std::string refusedBefore = ""; // a refusal of another row, shown first
    };
    const Case cases[] = {
        {"a number of the file",
         {"import", "--allow-duplicates", "sheet.csv"},
         "id,name,hired\r\n2001,Ed Eng,2014-07-05\r\n1002,Ed Eng,2014-07-05\r\n",
         "sheet.csv:3: a duplicate: an employee of the same employee number is already in "
         "EMPLOYEE.REC (an employee number belongs to one employee alone)"},
        {"a number of two rows",
         {"import", "sheet.csv"},
         "badge,name,hired\r\n 77 ,Ed Eng,2014-07-05\r\n77,Flo Fox,2015-08-06\r\n",
         "sheet.csv:3: a duplicate: the same employee number as line 2 (an employee number "
         "belongs to one employee alone)"},
        {"a name and hire date without a number",
         {"import", "sheet.csv"},
         "payroll id,name,hired\r\n,\"smith, john\",03-01-2019\r\n",
         "sheet.csv:2: a duplicate: an employee of the same name and hire date is already in "
         "EMPLOYEE.REC (--allow-duplicates imports it all the same)"},
        // The rows that are the file's records in order, then one of theirs.
        {"a number of a row in the file's order",
         {"import", "--replace", "sheet.csv"},
         "id,name,hired\r\n1001,\"Smith, John\",03-01-2019\r\n\r\n1002,\"Smith, John\","
         "03-01-2019\r\n1002,Ed Eng,2014-07-05\r\n",
         "sheet.csv:5: a duplicate: the same employee number as line 4 (an employee number "
         "belongs to one employee alone)"},
        {"the same after a row refused",
         {"import", "--replace", "sheet.csv"},
         "id,name,hired\r\n1001,\"Smith, John\",03-01-2019\r\n1002,,03-01-2019\r\n"
         "1001,Ed Eng,2014-07-05\r\n",
         "sheet.csv:4: a duplicate: the same employee number as line 2 (an employee number "
         "belongs to one employee alone)",
         "sheet.csv:3: the name is empty"},
    };
    CheckEachCase(cases, [&](const Case& c) {
        WriteSheet(c.sheet);
        Ran ran = Roster(c.arguments);
        EXPECT_EQ(ran.exitCode, 1);
        std::vector<std::string> refusals = {
            c.refusal, "kelvorin-roster: nothing imported; EMPLOYEE.REC is unchanged"};
        if (!c.refusedBefore.empty()) refusals.insert(refusals.begin(), c.refusedBefore);
        EXPECT_EQ(RefusalsOf(ran.err), refusals);
        EXPECT_EQ(FileBytes(EmployeeFileName), before);
    });
    // The same name and hire date with another number is another employee.
    WriteSheet("employee number,name,hire date\r\n1004,\"Smith, John\",03-01-2019\r\n");
    // A John Smith with the hire date of two others goes in without --allow-duplicates, because
    // his number 1004 is nobody else's.
    Ran third = Roster({"import", "sheet.csv"});
    EXPECT_EQ(third.exitCode, 0) << third.err;
    std::vector<IdsRecord> ids = PayrollIds;
    ids.push_back(MakeIds("1004"));
    EXPECT_EQ(FileBytes(IdsFileName), IdsBytes(ids));
}

TEST_F(RosterNumbers, ANumberOrAStatusTheFileCannotKeepRefusesTheRowByItsColumn) {
    // The refusals name the column as the sheet's own header does, "Employee ID" or "Status". The
    // euro sign's bytes and the 1 after them are separate literals because a hex escape takes
    // every hex digit that follows: "\xAC1" would be read as one character. The date 31/12/2025
    // fails as the month is read first.
    const TableCase<std::string, std::string> cases[] = {
        {"123456789012345678901,Ed,,", "sheet.csv:2: the Employee ID \"123456789012345678901\" "
                                       "is 21 characters long; at most 20 fit\n"},
        {"E\xE2\x82\xAC"
         "1,Ed,,",
         "sheet.csv:2: the Employee ID \"E\xE2\x82\xAC"
         "1\" holds "
         "\"\xE2\x82\xAC\" (U+20AC), for which code page 437 has no "
         "character\n"},
        {"7,Ed,retired,", "sheet.csv:2: the Status \"retired\" is not a status; the statuses read "
                          "are active, leave (or on leave) and left (or terminated, inactive)\n"},
        {"7,Ed,left,31/12/2025", "sheet.csv:2: the Status Since \"31/12/2025\" is not a date: "
                                 "there is no month 31 (the month comes first) (the forms read "
                                 "are MM-DD-YYYY, M-D-YYYY, MM/DD/YYYY, M/D/YYYY and "
                                 "YYYY-MM-DD)\n"},
    };
    CheckEachCase(cases, [&](const std::string& row, const std::string& refusal) {
        WriteSheet("Employee ID,Name,Status,Status Since\r\n" + row + "\r\n");
        // The sheet has neither a hire date nor a last test date, so without --no-dates it would
        // be refused at its header and the row never judged.
        Ran ran = Roster({"import", "--no-dates", "sheet.csv"});
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_NE(ran.err.find(refusal), std::string::npos) << ran.err;
        // The folder was empty of both files, and a refused import must not leave even an empty
        // one.
        EXPECT_EQ(access(IdsFileName, F_OK), -1);
        EXPECT_EQ(access(EmployeeFileName, F_OK), -1);
    });
}

TEST_F(RosterNumbers, StatusSetsOneEmployeeByNumberOrByANameNoOtherHas) {
    WriteEmployeeFile(PayrollRecords);
    // Without EMPLOYEE.IDS: made, every other employee active without a number.
    Ran ana = Roster({"status", "ANA RUIZ", "leave", "--since", "2026-03-01"});
    EXPECT_EQ(ana.exitCode, 0) << ana.err;
    // The name is found in any case of letters, and it is shown in the answer in capitals. The
    // date given as 2026-03-01 is stored and shown as 03-01-2026.
    EXPECT_EQ(ana.out, "ANA RUIZ: on leave since 03-01-2026, was active.\n");
    EXPECT_EQ(FileBytes(IdsFileName), IdsBytes({NoNumberActive(), NoNumberActive(),
                                                MakeIds("", EmployeeStatus::Leave, "03-01-2026")}));
    // Puts the payroll numbers in place of the file the first command made, so that 1002 can be
    // looked up.
    WriteIdsFile(PayrollIds);
    Ran second = Roster({"status", "1002", "active"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // Without --since a changed status begins today, and the number stands beside the name because
    // two employees share it.
    EXPECT_EQ(second.out,
              "SMITH, JOHN (number 1002): active since " + TodayDate() + ", was on leave.\n");
    std::vector<IdsRecord> ids = PayrollIds;
    ids[1] = MakeIds("1002", EmployeeStatus::Active, TodayDate());
    EXPECT_EQ(FileBytes(IdsFileName), IdsBytes(ids));
    // Setting the status an employee has already is no error and must not write a new beginning.
    Ran again = Roster({"status", "1002", "active"});
    EXPECT_EQ(again.out, "SMITH, JOHN (number 1002): active since " + TodayDate() +
                             " already; nothing changed.\n");

    const std::string kept = FileBytes(IdsFileName);
    // A name that two employees have is never guessed at: the numbers of both are given instead.
    // The last case also uses the glued form --since=DATE. All of these are refusals with exit
    // code 1, with nothing written.
    const TableCase<std::vector<std::string>, std::string> refused[] = {
        {{"status", "smith, john", "left"},
         "kelvorin-roster: 2 employees are named \"smith, john\" (number 1001, number 1002): "
         "give the number of the one meant (one without a number gets it from an import "
         "--replace of a sheet with numbers); nothing changed\n"},
        {{"status", "1009", "left"},
         "kelvorin-roster: no employee has the number or the name \"1009\"; nothing changed\n"},
        {{"status", "1001", "gone"},
         "kelvorin-roster: the status \"gone\" is none of active, leave (or on leave) and left "
         "(or terminated, inactive); nothing changed\n"},
        {{"status", "1001", "left", "--since=13/1/2026"},
         "kelvorin-roster: --since \"13/1/2026\" is not a date: there is no month 13 (the month "
         "comes first) (the forms read are MM-DD-YYYY, M-D-YYYY, MM/DD/YYYY, M/D/YYYY and "
         "YYYY-MM-DD); nothing changed\n"},
    };
    CheckEachCase(refused, [&](const std::vector<std::string>& arguments, const std::string& err) {
        Ran ran = Roster(arguments);
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_EQ(ran.err, err);
        EXPECT_EQ(FileBytes(IdsFileName), kept);
    });
}

// Three employees with numbers, the second drawn and tested on 01-20-2026.
const std::vector<EmployeeRecord> Tested = {
    MakeRecord("Ann Able", "05-07-2025", "03-01-2010"),
    MakeRecord("Bob Baker", "01-20-2026", "04-02-2011", 1),
    MakeRecord("Cy Cole", "", "05-03-2012"),
};
// Bob's leave has a date of its own, so a test can tell a status that goes on from one that begins
// anew.
const std::vector<IdsRecord> TestedIds = {
    MakeIds("E-1"),
    MakeIds("E-2", EmployeeStatus::Leave, "12-01-2025"),
    MakeIds("E-3"),
};

TEST_F(RosterNumbers, ReplaceNeverMovesATestDateBackUnlessTheSheetsDatesAreAsked) {
    // HR's new sheet: Bob renamed and with an older test date, Ann tested
    // since, Cy's date gone, in another order and with Di new.
    const std::string sheet = "Employee Number,Name,Hire Date,Last Test,Status\r\n"
                              "E-3,Cy Cole,05-03-2012,,active\r\n"
                              "E-2,Robert Baker,04-02-2011,05-07-2025,leave\r\n"
                              "E-4,Di Dunn,06-04-2013,,left\r\n"
                              "E-1,Ann Able,03-01-2010,02-02-2026,\r\n";
    // The import must give the same result whether its keys and matches all stay in memory or not.
    // The command line has no option for these limits, so ImportRoster is called directly and its
    // output captured.
    for (bool small : {false, true}) {
        SCOPED_TRACE(small ? "matched after the rows, runs set aside" : "matched after the rows");
        WriteEmployeeFile(Tested);
        WriteIdsFile(TestedIds);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ImportTuning tuning;
        // Four rows are more than two keys and one match, so both limits are passed.
        if (small) tuning = {.mostHeldKeys = 2, .mostHeldMatches = 1};
        EXPECT_EQ(ImportRoster(sheet, "sheet.csv", {.replace = true}, tuning), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Imported 4 employees in place of the 3 before; 1 kept the mark of the latest "
                  "draw.\n1 kept a last test date later than the sheet's (--sheet-dates takes "
                  "the sheet's).\n");
        // Bob alone gets a note. Ann's date in the sheet, 02-02-2026, is later than the file's
        // 05-07-2025 and is taken without a word.
        EXPECT_EQ(err, "sheet.csv:3: note: the last test date 01-20-2026 of EMPLOYEE.REC is kept "
                       "over the sheet's 05-07-2025 (--sheet-dates takes the sheet's)\n");
        // The records follow the sheet's order. Robert Baker has Bob's number E-2, so he keeps
        // Bob's later date and his mark of the draw although the name has changed.
        EXPECT_EQ(FileBytes(EmployeeFileName),
                  RecordBytes({Tested[2], MakeRecord("Robert Baker", "01-20-2026", "04-02-2011", 1),
                               MakeRecord("Di Dunn", "", "06-04-2013"),
                               MakeRecord("Ann Able", "02-02-2026", "03-01-2010")}));
        // Bob's leave goes on since its date; Di is new, and gone since always.
        EXPECT_EQ(FileBytes(IdsFileName),
                  IdsBytes({TestedIds[2], TestedIds[1], MakeIds("E-4", EmployeeStatus::Left),
                            TestedIds[0]}));
    }
    // Asked for, the sheet's dates stand.
    WriteEmployeeFile(Tested);
    WriteIdsFile(TestedIds);
    WriteSheet(sheet);
    Ran sheetDates = Roster({"import", "--replace", "--sheet-dates", "sheet.csv"});
    EXPECT_EQ(sheetDates.exitCode, 0) << sheetDates.err;
    EXPECT_EQ(sheetDates.err, "");
    // Looks at the second record alone, which is Bob's. His older date from the sheet is now
    // taken, yet his mark stays: --sheet-dates decides about dates only.
    EXPECT_EQ(FileBytes(EmployeeFileName).substr(RecordLength, RecordLength),
              RecordBytes({MakeRecord("Robert Baker", "05-07-2025", "04-02-2011", 1)}));
}

TEST_F(RosterNumbers, ReplaceWithoutNumbersKeepsEachEmployeesNumberAndAChangedStatusBeginsToday) {
    // Row by row in the file's order, then one row out of it, matched after.
    WriteEmployeeFile(Tested);
    WriteIdsFile(TestedIds);
    WriteSheet("name,hire date,last test,status\r\n"
               "Ann Able,03-01-2010,,active\r\n"
               "Cy Cole,05-03-2012,,active\r\n"
               "Bob Baker,04-02-2011,,active\r\n");
    Ran ran = Roster({"import", "--replace", "sheet.csv"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    // Cy has no date in the file to keep, so his empty cell calls for no note.
    EXPECT_EQ(NotesOf(ran.err).size(), 2u) << ran.err; // Ann's and Bob's dates
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes({Tested[0], Tested[2], Tested[1]}));
    // The sheet names no numbers, so the employees are found by name and hire date and their
    // numbers go with them into the new order. Bob was on leave since 12-01-2025; the sheet says
    // active and gives no date, so that begins today.
    EXPECT_EQ(FileBytes(IdsFileName),
              IdsBytes({TestedIds[0], TestedIds[2],
                        MakeIds("E-2", EmployeeStatus::Active, TodayDate())}));
}

TEST_F(RosterNumbers, AFirstSheetOfNumbersKeepsTheMarksAndDatesOfTheEmployeesByName) {
    WriteEmployeeFile(Tested);
    WriteSheet("Employee ID,Name,Hire Date,Last Test\r\n"
               "E-2,Bob Baker,04-02-2011,\r\n"
               "E-1,Ann Able,03-01-2010,05-07-2025\r\n");
    Ran ran = Roster({"import", "--replace", "sheet.csv"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    // There is no EMPLOYEE.IDS yet, so the rows can only be matched by name and hire date. Bob's
    // cell is empty, but he keeps 01-20-2026 and his mark. Cy is not in the sheet and is gone.
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes({Tested[1], Tested[0]}));
    EXPECT_EQ(FileBytes(IdsFileName), IdsBytes({MakeIds("E-2"), MakeIds("E-1")}));
}

TEST_F(RosterNumbers, AnExportImportsAgainInPlaceOfItsFileToTheSameFile) {
    EmployeeRecord neverFilled{}; // Add's Save Record with nothing answered
    // Records that a sheet typed by hand would hardly hold: names that are empty, a name and a
    // number beginning with a sign, Drawn values other than 0 and 1, and two employees alike. Each
    // must come back as it was.
    std::vector<EmployeeRecord> records = {
        neverFilled,
        MakeRecord("", "", "03-01-2010", 1),           // a name of blanks, drawn
        MakeRecord("Ann Able", "", "03-01-2010"),      // twice the same name and hire date,
        MakeRecord("Ann Able", "", "03-01-2010", 256), // an odd Drawn value on the second
        MakeRecord("=Bob", "01-20-2026", "", -1),
    };
    std::vector<IdsRecord> ids = {NoNumberActive(), MakeIds("-7"),
                                  MakeIds("", EmployeeStatus::Left, "02-01-2026"),
                                  MakeIds("A 1", EmployeeStatus::Leave), NoNumberActive()};
    // The round without EMPLOYEE.IDS has to be first, since nothing here removes that file once it
    // is written.
    for (bool withIds : {false, true}) {
        SCOPED_TRACE(withIds ? "beside EMPLOYEE.IDS" : "without EMPLOYEE.IDS");
        WriteEmployeeFile(records);
        if (withIds) WriteIdsFile(ids);
        EXPECT_EQ(Roster({"export", "-o", "rt.csv"}).exitCode, 0);
        Ran again = Roster({"import", "--replace", "rt.csv"});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        std::vector<EmployeeRecord> blanked = records;
        // The one change allowed: a record of NUL bytes comes back filled with blanks, because
        // both export as empty fields.
        blanked[0] = MakeRecord("", "", "");
        EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(blanked));
        EXPECT_EQ(FileBytes(IdsFileName), withIds ? IdsBytes(ids) : "");
        // A missing file and an empty one both compare equal to "" above, so its presence is asked
        // for separately.
        EXPECT_EQ(access(IdsFileName, F_OK) == 0, withIds);
    }
    // A sheet of HR's own with an empty name is refused as it always was.
    WriteSheet("name,hire date\r\n,03-01-2010\r\n");
    Ran hr = Roster({"import", "--replace", "sheet.csv"});
    EXPECT_EQ(hr.exitCode, 1);
    EXPECT_NE(hr.err.find("sheet.csv:2: the name is empty"), std::string::npos) << hr.err;
}

} // namespace
