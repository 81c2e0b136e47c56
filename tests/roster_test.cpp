// kelvorin-roster and the program's own command line, run as a user runs
// them: the real programs in the test's directory, their exit codes, their
// output and the bytes of "EMPLOYEE.REC" afterwards.
#include "app_fixture.h"
#include "cp437.h"
#include "durable.h"
#include "roster.h"
#include "run_program.h"
#include "table_cases.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the built program as its own process; the input, empty unless given, is what it reads
// where a test names "-" as the file.
Ran Roster(std::vector<std::string> arguments, const std::string& input = "") {
    return RunProgram(KELVORIN_ROSTER, std::move(arguments), input);
}

// Written in binary so that CR LF, lone LF and bytes that are not UTF-8 reach the program exactly
// as the test spells them. An earlier file of the name is replaced.
void WriteText(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

// Cuts the mode down to the nine permission bits, so that it can be compared with an octal number
// such as 0600.
mode_t Permissions(const char* name) {
    struct stat status {};
    stat(name, &status);
    return status.st_mode & 0777;
}

bool Exists(const char* name) { return access(name, F_OK) == 0; }

// The lines of a text without the notes among them.
std::string WithoutNotes(const std::string& text) {
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        // The end is one past the line feed. Where none follows, find gives the largest size_t and
        // min takes the last index instead: for "ab" that is 1, so the end is 2 and the loop
        // stops. The text is not empty here, so size() - 1 cannot wrap.
        size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        std::string line = text.substr(at, end - at);
        // The line feed stays with its line, so the result can be compared with a whole expected
        // text.
        if (line.find(": note: ") == std::string::npos) kept += line;
        at = end;
    }
    return kept;
}

struct RosterTool : AppTest {};

// Names as the screens store them, code page 437 bytes: accents, a comma and
// quotes, a leading blank, a name of the whole 50 bytes.
const std::vector<EmployeeRecord> Staff = {
    MakeRecord("Ann Able", "01-15-2025", "03-01-2010"),
    MakeRecord("Jos\x82 M\x81ller", "02-29-2024", "04-02-2011"),
    MakeRecord("Smith, \"Jo\"", "", "05-03-2012"),
    MakeRecord(" Cy Cole", "03-25-2025", ""),
    MakeRecord(std::string(50, 'N'), "", ""),
};

// The same five employees as the export must write them. The code page bytes \x82 and \x81 become
// the UTF-8 of their letters, the name with a comma and quotes is put in quotes with its own
// quotes doubled, and the leading blank of " Cy Cole" is kept. The hire date comes before the last
// test date here, unlike in MakeRecord.
const std::string StaffCsv = "name,hire_date,last_test_date,drawn\r\n"
                             "Ann Able,03-01-2010,01-15-2025,0\r\n"
                             "Jos\xC3\xA9 M\xC3\xBCller,04-02-2011,02-29-2024,0\r\n"
                             "\"Smith, \"\"Jo\"\"\",05-03-2012,,0\r\n"
                             " Cy Cole,,03-25-2025,0\r\n" +
                             std::string(50, 'N') + ",,,0\r\n";

TEST_F(RosterTool, ExportsEveryRecordAsUtf8CsvAndImportsItBackByteForByte) {
    WriteEmployeeFile(Staff);
    Ran exported = Roster({"export"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, StaffCsv);
    EXPECT_EQ(exported.err, "");

    Ran toFile = Roster({"export", "-o", "staff.csv"});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    // Writing with -o must give the very bytes that standard output gets.
    EXPECT_EQ(FileBytes("staff.csv"), StaffCsv);
    // The export holds the same personal data as EMPLOYEE.REC, so it too is for its owner alone.
    EXPECT_EQ(Permissions("staff.csv"), 0600u);

    // Into an empty folder, named with -C; the CSV is found where the
    // command runs.
    ASSERT_EQ(mkdir("empty", 0700), 0);
    Ran imported = Roster({"-C", "empty", "import", "staff.csv"});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "Imported 5 employees; EMPLOYEE.REC now holds 5.\n");
    // The whole way round: records to CSV to records, with accents, quotes, leading blank and the
    // name of 50 bytes unchanged.
    EXPECT_EQ(FileBytes("empty/EMPLOYEE.REC"), RecordBytes(Staff));
    EXPECT_EQ(Permissions("empty/EMPLOYEE.REC"), 0600u);
    EXPECT_FALSE(Exists("empty/EMPLOYEE.TMP"));
}

TEST_F(RosterTool, ExportsTheDrawnMarkAndDropsThePaddingAndNulBytes) {
    EmployeeRecord neverAnswered{}; // 72 NUL bytes, as Add without answers stores
    // Copies two bytes without a terminator, so NUL bytes and not blanks follow the name. The
    // export must end the name there, and read the zeroed dates as empty and the zeroed mark as 0.
    std::memcpy(neverAnswered.Name, "Di", 2);
    WriteEmployeeFile({MakeRecord("Ed Eng", "05-05-2025", "07-05-2014", 1), neverAnswered});
    EXPECT_EQ(Roster({"export"}).out, "name,hire_date,last_test_date,drawn\r\n"
                                      "Ed Eng,07-05-2014,05-05-2025,1\r\n"
                                      "Di,,,0\r\n");
}

// A folder without EMPLOYEE.REC counts as one without employees, not as an error. Reading must not
// create the file either.
TEST_F(RosterTool, ExportingWithoutAFileGivesTheHeaderAndCreatesNothing) {
    Ran exported = Roster({"export"});
    EXPECT_EQ(exported.exitCode, 0);
    EXPECT_EQ(exported.out, "name,hire_date,last_test_date,drawn\r\n");
    EXPECT_FALSE(Exists("EMPLOYEE.REC"));
}

TEST_F(RosterTool, ImportsASpreadsheetsCsvAndAppendsToTheFileKeepingItsMode) {
    WriteEmployeeFile({Staff[0]});
    // A mode other than the 0600 a new file gets, so that finding 0640 afterwards proves the
    // append left the mode alone.
    chmod("EMPLOYEE.REC", 0640);
    // As a spreadsheet saves "CSV UTF-8": a byte order mark, quoted headers
    // in its own order and case, a column of its own, CR LF, an empty line
    // at the end. Lines may also end with LF alone.
    WriteText("sheet.csv", "\xEF\xBB\xBF\"Last_Test_Date\",\"Name\",\"Dept\",\"Hire_Date\"\r\n"
                           "02-29-2024,\"Jos\xC3\xA9 M\xC3\xBCller\",Sales,04-02-2011\r\n"
                           ",\"Smith, \"\"Jo\"\"\",,05-03-2012\n"
                           " 01-15-2025 ,Zo\xC3\xAB   ,Plant,\r\n"
                           "\r\n");
    Ran imported = Roster({"import", "sheet.csv"});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "Imported 3 employees; EMPLOYEE.REC now holds 4.\n");
    // A column that is not known is no reason to refuse the sheet, but it is named once, at the
    // header's line, so that a misspelt one is noticed.
    EXPECT_EQ(imported.err, "sheet.csv:1: note: the column \"Dept\" is ignored; the columns read "
                            "are the name, the hire date, the last test date, the employee "
                            "number, the status and its date (kelvorin-roster --help lists the "
                            "headers known)\n");
    // The fields are taken by their headers, not their places. The blanks around 01-15-2025 and
    // after the third name are dropped, and the empty last line adds no employee: one record
    // before and three rows make four.
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"),
              RecordBytes({Staff[0], Staff[1], Staff[2], MakeRecord("Zo\x89", "01-15-2025", "")}));
    EXPECT_EQ(Permissions("EMPLOYEE.REC"), 0640u);
}

TEST_F(RosterTool, ASheetWithoutDatesStopsUnlessNoDatesIsGiven) {
    // The file name "-" stands for standard input, which the messages then call "(standard
    // input)".
    Ran refused = Roster({"import", "-"}, "Employee Name,Dept\nAnn Able,Plant\nBob,Sales\n");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
              "(standard input):1: no column gives the hire date or the last test date: every "
              "employee would count as never tested. Name the columns as --help lists them, or "
              "give --no-dates to import the employees without dates");
    EXPECT_FALSE(Exists("EMPLOYEE.REC"));

    // From standard input, with only a name column.
    Ran imported = Roster({"import", "--no-dates", "-"}, "name\nAnn Able\n  \"Bob\"\n");
    EXPECT_EQ(imported.exitCode, 1); // the quote after blanks is not a quoted field
    EXPECT_EQ(imported.err.substr(0, 20), "(standard input):3: ");
    // The option may also follow the file name, and the last row needs no line end: "Bob" is read
    // although the text stops right after it.
    imported = Roster({"import", "-", "--no-dates"}, "name\nAnn Able\nBob");
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"),
              RecordBytes({MakeRecord("Ann Able", "", ""), MakeRecord("Bob", "", "")}));
}

TEST_F(RosterTool, ABadRowRefusesTheWholeImportWithItsLineAndLeavesTheFileAlone) {
    // The endings that many of the expected refusals share, kept in one place so that a change of
    // the wording is made once.
    const std::string forms =
        " (the forms read are MM-DD-YYYY, M-D-YYYY, MM/DD/YYYY, M/D/YYYY and YYYY-MM-DD)";
    const std::string names = "; the first line must name the columns, for example Employee "
                              "Name,Hire Date,Last Test Date";
    // The file imported, and the first line on standard error.
    const TableCase<std::string, std::string> cases[] = {
        {"", "staff.csv:1: the file is empty" + names},
        {"\r\n\n\r\n", "staff.csv:1: the file is empty" + names},
        {"hire_date,dept\r\n03-01-2010,A\r\n", "staff.csv:1: no column gives the name" + names},
        {"name,Full Name\r\nAnn,Ann\r\n",
         "staff.csv:1: two columns give the name: \"name\" and \"Full Name\""},
        {"name,hire_date,last_test_date\r\nAl Able,3/1/10,\r\n",
         "staff.csv:2: the hire_date \"3/1/10\" is not a date: the year needs four digits, as in "
         "07-22-2021" +
             forms},
        {"name,hire_date,last_test_date\r\nAl Able,,02-29-2023\r\n",
         "staff.csv:2: the last_test_date \"02-29-2023\" is not a date: February 2023 has no day "
         "29" +
             forms},
        {"Name,Hire Date\r\nAl Able,13-01-2010\r\n",
         "staff.csv:2: the Hire Date \"13-01-2010\" is not a date: there is no month 13 (the month "
         "comes first)" +
             forms},
        {"name,hire_date\r\nAl Able,xyz\r\n",
         "staff.csv:2: the hire_date \"xyz\" is not a date" + forms},
        {"name,hire_date,last_test_date\r\nAl Able,03-01-2010,\r\n,03-01-2010,\r\n",
         "staff.csv:3: the name is empty"},
        {"name\r\nAnn\r\n   \r\n", "staff.csv:3: the name is empty"},
        {"name\r\n"
         "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\r\n",
         "staff.csv:2: the name \"NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\" is 51 "
         "characters long; at most 50 fit"},
        // A name of two letters more than it has characters.
        {"name\r\n\xC5\x92" + std::string(49, 'n') + "\r\n",
         "staff.csv:2: the name \"\xC5\x92" + std::string(49, 'n') +
             "\" is 51 characters long; at most 50 fit"},
        {"name\r\nAnn\r\n\xD0\x98van\r\n",
         "staff.csv:3: the name \"\xD0\x98van\" holds \"\xD0\x98\" (U+0418), for which code page "
         "437 has no character and no near letter"},
        {"name\r\nAnn\tAble\r\n",
         "staff.csv:2: the name \"Ann\\tAble\" holds the control character U+0009, for which "
         "code page 437 has no character and no near letter"},
        {"name\r\nJos\xE9\r\n",
         "staff.csv:2: the name is not UTF-8 text; save the file as CSV in UTF-8"},
        // A field quoted in a refusal sends no control character of either
        // set and no byte that is not UTF-8 to the terminal: they are shown
        // as escapes.
        {"name,hire_date\r\nAnn,\xC2\x9B"
         "31m\xFF\r\n",
         "staff.csv:2: the hire_date \"\\u009B31m\\xFF\" is not a date" + forms},
        // A quoted line end belongs to its field: the lines after it count on.
        {"name,hire_date\r\n\"Ann\r\nAble\",\r\nBob,3-1-2010\r\n",
         "staff.csv:2: the name \"Ann\\r\\nAble\" holds the control character U+000D, for which "
         "code page 437 has no character and no near letter"},
        {"name,hire_date\r\n\"Ann, Able\",03-01-2010\r\n\"Bob,03-01-2010\r\nCy,\r\n",
         "staff.csv:3: a quoted field is not closed: its closing quote is missing"},
        {"name\r\nAnn \"Bo\" Able\r\n",
         "staff.csv:2: a quote inside a field that is not in quotes"},
        {"name\r\n\"Ann\" Able\r\n", "staff.csv:2: text follows the closing quote of a field"},
        {"name,hire_date,last_test_date\r\nAl Able,03-01-2010\r\n",
         "staff.csv:2: 2 fields, where the first line names 3 columns"},
        // The refusals in the order of their lines, a duplicate among them.
        {"name,hire_date\r\nAl,x\r\nAnn Able,3/1/2010\r\nBo,y\r\n",
         "staff.csv:2: the hire_date \"x\" is not a date" + forms},
    };
    // Ann Able is in the file and also in the last case's sheet, where she must not be reported:
    // the sheet is refused for its bad date alone, under both options used below.
    WriteEmployeeFile({Staff[0], Staff[1]});
    chmod("EMPLOYEE.REC", 0640);
    const std::string before = FileBytes("EMPLOYEE.REC");
    CheckEachCase(cases, [&](const std::string& csv, const std::string& refusal) {
        WriteText("staff.csv", csv);
        // An append and a replacement write the file in different ways, so every bad sheet is
        // tried with both. --no-dates lets the sheets that have only a name column get as far as
        // their bad row.
        for (const char* replace : {"--allow-duplicates", "--replace"}) {
            Ran ran = Roster({"import", "--no-dates", replace, "staff.csv"});
            // Notes, such as the one on a missing date column, may come before the refusals, so
            // they are taken out before the first line is compared.
            std::string refusals = WithoutNotes(ran.err);
            EXPECT_EQ(ran.exitCode, 1);
            EXPECT_EQ(refusals.substr(0, refusals.find('\n')), refusal);
            EXPECT_NE(
                ran.err.find("kelvorin-roster: nothing imported; EMPLOYEE.REC is unchanged\n"),
                std::string::npos);
            EXPECT_EQ(ran.out, "");
            // The refusal is for the whole sheet: good rows before the bad one must not be left in
            // the file, nor may its mode change or a temporary file stay.
            EXPECT_EQ(FileBytes("EMPLOYEE.REC"), before);
            EXPECT_EQ(Permissions("EMPLOYEE.REC"), 0640u);
            EXPECT_FALSE(Exists("EMPLOYEE.TMP"));
        }
    });
    // The reason for the quoted line end's file above: its bad date on line 5.
    WriteText("staff.csv", "name,hire_date\r\n\"Ann\",\r\n\"Bob\",\r\n\r\nCy,3-1-10\r\n");
    EXPECT_EQ(WithoutNotes(Roster({"import", "staff.csv"}).err).substr(0, 12), "staff.csv:5:");
    // The refusals in the order of their lines, a duplicate of the file among them.
    WriteText("staff.csv", "name,hire_date\r\nAl,x\r\nann able ,3/1/2010\r\nBo,y\r\n");
    EXPECT_EQ(WithoutNotes(Roster({"import", "staff.csv"}).err),
              "staff.csv:2: the hire_date \"x\" is not a date" + forms +
                  "\nstaff.csv:3: a duplicate: an employee of the same name and hire date is "
                  "already in EMPLOYEE.REC (--allow-duplicates imports it all the same)\n"
                  "staff.csv:4: the hire_date \"y\" is not a date" +
                  forms + "\nkelvorin-roster: nothing imported; EMPLOYEE.REC is unchanged\n");
}

TEST_F(RosterTool, ASheetAsAUsLocaleSpreadsheetSavesItImportsOnTheFirstTry) {
    // "CSV UTF-8" from a spreadsheet: a byte order mark, CR LF, the headers
    // as people write them, dates as the cells show them, a column of its
    // own, names with letters code page 437 lacks.
    WriteText("sheet.csv", "\xEF\xBB\xBF"
                           "Employee Name,Hire Date,Last Test,Dept\r\n"
                           "\"Nowak, Bart\xC5\x82omiej\",7/22/2021,1/5/2024,Plant\r\n"
                           "Nguy\xE1\xBB\x85n Van An,2021-07-22,,Sales\r\n"
                           "Ann Able,03/01/2010,01/15/2025,Office\r\n");
    // No option is given: the sheet as saved must be enough.
    Ran imported = Roster({"import", "sheet.csv"});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "Imported 3 employees; EMPLOYEE.REC now holds 3.\n");
    // A name is stored changed only with a note that shows both forms, so the clerk can see it.
    // The notes follow the lines of the sheet, and Ann Able, stored as written, has none.
    EXPECT_EQ(imported.err,
              "sheet.csv:1: note: the column \"Dept\" is ignored; the columns read are the name, "
              "the hire date, the last test date, the employee number, the status and its date "
              "(kelvorin-roster --help lists the headers known)\n"
              "sheet.csv:2: note: the name \"Nowak, Bart\xC5\x82omiej\" is imported as \"Nowak, "
              "Bartlomiej\"\n"
              "sheet.csv:3: note: the name \"Nguy\xE1\xBB\x85n Van An\" is imported as \"Nguyen "
              "Van An\"\n");
    // Letters that code page 437 lacks become their near letters, and the dates written as
    // 7/22/2021, 2021-07-22 and 03/01/2010 all end in the one stored form.
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"),
              RecordBytes({MakeRecord("Nowak, Bartlomiej", "01-05-2024", "07-22-2021"),
                           MakeRecord("Nguyen Van An", "", "07-22-2021"),
                           MakeRecord("Ann Able", "01-15-2025", "03-01-2010")}));
}

TEST_F(RosterTool, ADuplicateOfARowOrOfAnEmployeeIsRefusedUnlessAllowed) {
    WriteEmployeeFile({Staff[0]}); // Ann Able, hired 03-01-2010
    // The same name in any case and with blanks around it, the same hire
    // date in any form; without a hire date, or another, it is someone else.
    WriteText("staff.csv", "name,hire_date\r\n"
                           "Bo Bell,05-06-2019\r\n"
                           "ANN ABLE,3/1/2010\r\n"
                           " bo bell ,5/6/2019\r\n"
                           "Bo Bell,\r\n"
                           "Ann Able,3/2/2010\r\n");
    Ran refused = Roster({"import", "staff.csv"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(WithoutNotes(refused.err),
              "staff.csv:3: a duplicate: an employee of the same name and hire date is already in "
              "EMPLOYEE.REC (--allow-duplicates imports it all the same)\n"
              "staff.csv:4: a duplicate: the same name and hire date as line 2 "
              "(--allow-duplicates imports it all the same)\n"
              "kelvorin-roster: nothing imported; EMPLOYEE.REC is unchanged\n");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes({Staff[0]}));

    Ran allowed = Roster({"import", "--allow-duplicates", "staff.csv"});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    // With the option all five rows go in, the two refused before among them: one and five make
    // six.
    EXPECT_EQ(allowed.out, "Imported 5 employees; EMPLOYEE.REC now holds 6.\n");
}

// The refusals of a sheet checked as the import checks it, the file's
// employees looked at after its rows, with at most mostHeld keys in memory.
std::vector<std::string> DuplicateRefusals(const std::string& csv,
                                           const std::vector<EmployeeRecord>& file, size_t mostHeld,
                                           size_t& runsSetAside) {
    RosterCheck check;
    // The limit decides when keys are set aside in runs; it may change how the duplicates are
    // found but never which.
    check.keys.mostHeld = mostHeld;
    // Tells the check before the first row that employees of a file will be looked at later, as
    // their keys are to be compared with those of the rows.
    check.keys.fileToCheck = true;
    CsvStream sheet = CsvTextStream(csv);
    // The header has to be read first, since it settles which column gives which field of the
    // rows.
    EXPECT_TRUE(ReadRosterHeader(sheet, check));
    CsvRecord row;
    EmployeeRecord employee;
    IdsRecord ids;
    // Goes on to the end of the sheet whatever a row turns out to be. Bad rows are collected in
    // check, so the body has nothing to do.
    while (ReadRosterRow(sheet, check, row, employee, ids) != RosterRow::End) {
    }
    // Record numbers begin at 1, the index at 0.
    for (size_t i = 0; i < file.size(); ++i)
        KnowFileEmployee(file[i], static_cast<int32_t>(i + 1), check);
    // Counted before RefuseDuplicates is called, so it tells what was set aside while the rows and
    // employees were taken in.
    runsSetAside = check.keys.runs.size();
    RefuseDuplicates(check);
    std::vector<std::string> refusals;
    for (const RosterMessage& refusal : check.refusals)
        refusals.push_back(std::to_string(refusal.line) + ": " + refusal.text);
    // The total goes in as a last entry, so comparing two results also compares the refusals that
    // are counted but not shown.
    refusals.push_back("of " + std::to_string(check.refusalCount));
    return refusals;
}

TEST_F(RosterTool, DuplicatesSetAsideInRunsAreFoundAsInMemoryAndTheFirstLinesShown) {
    // 300 rows: every tenth the same as an employee of the file, every
    // seventh the same as the row before it, every 25th no date.
    std::vector<EmployeeRecord> file = Employees(40, "01-01-2020");
    std::string csv = "name,hire_date\r\n";
    for (int row = 1; row <= 300; ++row) {
        if (row % 25 == 0)
            csv += "someone " + std::to_string(row) + ",13/01/2010\r\n";
        else if (row % 10 == 0)
            csv += "EMPLOYEE " + std::to_string(row / 10) + ",3/1/2010\r\n";
        else if (row % 7 == 0)
            csv += "row " + std::to_string(row - 1) + ",01-01-2001\r\n";
        else
            csv += "row " + std::to_string(row) + ",01-01-2001\r\n";
    }
    size_t inMemory = 0, setAside = 0;
    // Room for more than a million keys, far above the 300 rows, so nothing is set aside and this
    // result is the measure for the others.
    const std::vector<std::string> expected = DuplicateRefusals(csv, file, 1 << 20, inMemory);
    EXPECT_EQ(inMemory, 0u);
    // The first twenty in the order of the lines, the refused dates among them.
    ASSERT_EQ(expected.size(), 21u);
    EXPECT_EQ(expected[0].substr(0, 35), "8: a duplicate: the same name and h");
    EXPECT_EQ(expected[1].substr(0, 21), "11: a duplicate: an e");
    EXPECT_EQ(expected[4].substr(0, 18), "26: the hire_date ");
    // 12 dates, 24 employees of the file, and 32 rows after their like
    // (those after a row of the file's employees or without a date are not).
    EXPECT_EQ(expected[20], "of " + std::to_string(12 + 24 + 32));
    // All three limits lie below the number of rows: a single key, a few, and a larger part of the
    // sheet.
    for (size_t mostHeld : {1, 7, 64}) {
        SCOPED_TRACE(mostHeld);
        EXPECT_EQ(DuplicateRefusals(csv, file, mostHeld, setAside), expected);
        // More than one run, or the merging of runs would not have been tried at all.
        EXPECT_GT(setAside, 1u);
    }
}

TEST_F(RosterTool, AnEmployeeOfTheFileIsFoundByItsNameHoweverItIsPaddedOrLong) {
    // Names as other programs leave them, looked for through the filter of
    // the rows' names: NUL bytes after the name and blanks before it, and
    // a name of all 50 bytes with a last test date right behind it.
    EmployeeRecord padded{};
    // Ten bytes: two blanks and the name. The rest of the field keeps the NUL bytes the record
    // began with.
    std::memcpy(padded.Name, "  Ann Able", 10);
    std::memcpy(padded.HireDate, "03-01-2010", 10);
    const std::vector<EmployeeRecord> file = {
        padded, MakeRecord(std::string(49, 'n') + "x", "12-31-2024", "05-06-2019")};
    const std::string csv = "name,hire_date\r\n"
                            "ann able,3/1/2010\r\n" +
                            std::string(49, 'N') + "X,2019-05-06\r\n" + std::string(49, 'N') +
                            "Y,2019-05-06\r\n";
    size_t runs = 0;
    const std::string already = ": a duplicate: an employee of the same name and hire date is "
                                "already in EMPLOYEE.REC (--allow-duplicates imports it all the "
                                "same)";
    EXPECT_EQ(DuplicateRefusals(csv, file, 1 << 20, runs),
              (std::vector<std::string>{"2" + already, "3" + already, "of 2"}));
}

TEST_F(RosterTool, ALargeFileIsLookedAtForDuplicatesInPartsAtOnceAndNoneIsMissed) {
    // More employees than one thread looks at alone, all their names
    // beginning alike; one in the middle padded as other programs leave
    // names, in front with blanks and behind with NUL bytes.
    std::vector<EmployeeRecord> file = Employees(4 * LeastRecordsAThread + 7, "01-01-2020");
    const std::string last = "employee " + std::to_string(file.size());
    // A reference into the vector: emptying and filling it changes the employee in the middle of
    // the file that is written below.
    EmployeeRecord& padded = file[file.size() / 2];
    padded = EmployeeRecord{};
    std::memcpy(padded.Name, "  zed zane", 10);
    std::memcpy(padded.HireDate, "03-01-2010", 10);
    WriteEmployeeFile(file);
    // The first, the middle and the last employee of the file, so that both ends and the inside of
    // the parts are covered. The other two rows only begin like names of the file: "employee
    // 100000000" is beyond its count, and "Zed Zanex" is one letter longer than a name in it.
    WriteText("staff.csv", "name,hire_date\r\n"
                           "Employee 1,3/1/2010\r\n"
                           "ZED ZANE,03-01-2010\r\n"
                           "employee 100000000,3/1/2010\r\n" +
                               last +
                               ",2010-03-01\r\n"
                               "Zed Zanex,3/1/2010\r\n");
    const std::string already = ": a duplicate: an employee of the same name and hire date is "
                                "already in EMPLOYEE.REC (--allow-duplicates imports it all the "
                                "same)\n";
    Ran refused = Roster({"import", "staff.csv"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(WithoutNotes(refused.err),
              "staff.csv:2" + already + "staff.csv:3" + already + "staff.csv:5" + already +
                  "kelvorin-roster: nothing imported; EMPLOYEE.REC is unchanged\n");

    // Names that begin as the file's do, but are no one's of it.
    WriteText("staff.csv", "name,hire_date\r\n"
                           "employee 100000000,3/1/2010\r\n"
                           "Zed Zanex,3/1/2010\r\n");
    // The two names refused nothing above; alone they must go in, which shows that a likeness at
    // the beginning of a name is not taken for a duplicate.
    Ran taken = Roster({"import", "staff.csv"});
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
    EXPECT_EQ(taken.out, "Imported 2 employees; EMPLOYEE.REC now holds " +
                             std::to_string(file.size() + 2) + ".\n");
}

TEST_F(RosterTool, AnAppendThatWouldPassTheLimitAfterItsFirstRowsLeavesTheFileAsItWas) {
    // A file 4,500 records short of the most there may be, as a hole: the
    // first block of rows fits, the second would not.
    const off_t length = (MostRecords - 4500) * off_t{RecordLength};
    int file = open(EmployeeFileName, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // Lengthening the file writes no data, so a file of nearly two thousand million records is
    // there at once and without filling the disk.
    ASSERT_EQ(ftruncate(file, length), 0);
    close(file);
    std::string csv = "name\r\n";
    // With 4,500 places left, 5,000 rows are 500 too many.
    for (int row = 0; row < 5000; ++row)
        csv += "employee " + std::to_string(row) + "\r\n";
    // The rows come through standard input, so their number is not known before they are read, and
    // the limit is met only on the way.
    Ran ran = Roster({"import", "--no-dates", "--allow-duplicates", "-"}, csv);
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_EQ(ran.err, "kelvorin-roster: EMPLOYEE.REC would hold more than 2,000,000,000 "
                       "employees: nothing was changed\n");
    struct stat status {};
    ASSERT_EQ(stat(EmployeeFileName, &status), 0);
    // The rows that did fit must be gone again: the length is that of before, and no journal is
    // left to be undone.
    EXPECT_EQ(status.st_size, length);
    EXPECT_FALSE(Exists(JournalFileName));
}

TEST_F(RosterTool, ReplaceMakesTheFileTheSheetsEmployeesKeepingTheMarksOfTheSameOnes) {
    const std::vector<EmployeeRecord> before = {
        MakeRecord("Ann Able", "01-15-2025", "03-01-2010", 1),
        MakeRecord("Bob Baker", "02-20-2025", "04-02-2011", 1),
        MakeRecord("Cy Cole", "03-25-2025", "05-03-2012"),
    };
    WriteEmployeeFile(before);
    chmod("EMPLOYEE.REC", 0640);
    // Ann is the same employee; Bob is hired on another day, so another.
    WriteText("staff.csv", "Employee Name,Hire Date,Last Test Date\r\n"
                           "ann able,3/1/2010,01/15/2025\r\n"
                           "Bob Baker,04-02-2012,\r\n"
                           "Di Dunn,06-04-2013,\r\n");
    Ran replaced = Roster({"import", "--replace", "staff.csv"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    // Only Ann is the same by name and hire date, and she had a mark, so one is counted.
    EXPECT_EQ(replaced.out, "Imported 3 employees in place of the 3 before; 1 kept the mark of "
                            "the latest draw.\n");
    // Ann is stored as the sheet writes her, in small letters, with her mark kept. Bob, hired in
    // 2012 and not 2011, begins without mark or test date. Cy is not in the sheet and is gone.
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"),
              RecordBytes({MakeRecord("ann able", "01-15-2025", "03-01-2010", 1),
                           MakeRecord("Bob Baker", "", "04-02-2012"),
                           MakeRecord("Di Dunn", "", "06-04-2013")}));
    EXPECT_EQ(Permissions("EMPLOYEE.REC"), 0640u);
    EXPECT_FALSE(Exists("EMPLOYEE.TMP"));

    // A sheet without employees would empty the file: refused.
    const std::string after = FileBytes("EMPLOYEE.REC");
    WriteText("empty.csv", "name,hire_date\r\n");
    // A replacement by a sheet with a header and no rows is taken for a mistake, not for the wish
    // to remove everyone.
    Ran emptied = Roster({"import", "--replace", "empty.csv"});
    EXPECT_EQ(emptied.exitCode, 1);
    EXPECT_EQ(WithoutNotes(emptied.err),
              "kelvorin-roster: empty.csv holds no employees; --replace would leave "
              "EMPLOYEE.REC empty, so nothing is changed\n");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), after);
    // Appending none changes nothing either, and says so.
    Ran none = Roster({"import", "empty.csv"});
    // The same sheet appended takes nothing away, so it succeeds with a count of 0.
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "Imported 0 employees; EMPLOYEE.REC now holds 3.\n");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), after);
}

TEST_F(RosterTool, ReplaceKeepsTheSameMarksWhetherMatchedRowByRowOrAfterTheRows) {
    // Marks of every kind; the fourth employee has the first one's name and
    // hire date: the first row of them keeps the first's mark, the second
    // row the fourth's.
    const std::vector<EmployeeRecord> before = {
        MakeRecord("Ann Able", "", "03-01-2010", 1), MakeRecord("Bob Baker", "", "04-02-2011", 256),
        MakeRecord("Cy Cole", "", "05-03-2012"),     MakeRecord("ann able", "", "3/1/2010", -1),
        MakeRecord("Di Dunn", "", "06-04-2013", 1),
    };
    const std::string sheet = "name,hire_date\r\n"
                              "Di Dunn,06-04-2013\r\n"
                              "ANN ABLE,03-01-2010\r\n"
                              "Cy Cole,05-03-2012\r\n"
                              "Bob Baker,4/2/2011\r\n"
                              "Ed Eng,07-05-2014\r\n"
                              "Ann Able,2010-03-01\r\n";
    // The sheet's order with the file's marks. The two Anns are given out in turn: the first row
    // gets the 1 of the first record, the last row the -1 of the fourth, although that one is
    // spelt in small letters and hired on "3/1/2010". Marks such as 256 and -1 are carried over as
    // they are.
    const std::string after = RecordBytes({
        MakeRecord("Di Dunn", "", "06-04-2013", 1),
        MakeRecord("ANN ABLE", "", "03-01-2010", 1),
        MakeRecord("Cy Cole", "", "05-03-2012"),
        MakeRecord("Bob Baker", "", "04-02-2011", 256),
        MakeRecord("Ed Eng", "", "07-05-2014"),
        MakeRecord("Ann Able", "", "03-01-2010", -1),
    });
    // The sheet names Ann twice, which needs allowDuplicates, and has no column of last test
    // dates, hence noDates.
    const ImportOptions options{.replace = true, .allowDuplicates = true, .noDates = true};
    // Once with the usual limits, then with limits so low that the six rows pass both. The file
    // and the messages must be the same.
    for (const ImportTuning& tuning :
         {ImportTuning{}, ImportTuning{.mostHeldKeys = 2, .mostHeldMatches = 1}}) {
        SCOPED_TRACE(tuning.mostHeldMatches);
        WriteEmployeeFile(before);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ImportRoster(sheet, "staff.csv", options, tuning), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("no column gives the last test"),
                  std::string::npos);
        // Four marks were kept: 1, 1, 256 and -1. Cy is matched as well but had no mark, so he is
        // not counted.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Imported 6 employees in place of the 5 before; 4 kept the mark of the latest "
                  "draw.\n");
        // The import ran inside this process, so its open employee file is closed before the bytes
        // are read and the next round writes the file anew.
        CloseEmployeeFile(App.Employees);
        EXPECT_EQ(FileBytes(EmployeeFileName), after);
    }
}

// Fails the unnamed file the import's keys would first be set aside in, or
// every unnamed file the probe makes, as a file system without them does.
int unnamedKeysFailed = 0;
int NoUnnamedFileForTheKeys(FileStep step) {
    // The counter lets only the first such step fail, and later ones go through. It has to be set
    // to 0 before each import that is to meet the failure.
    if (step == FileStep::SpillKeys && unnamedKeysFailed++ == 0) return EOPNOTSUPP;
    return 0;
}
int NoUnnamedFileAtAll(FileStep step) {
    // Fails the probe each time it is made, so the import learns from the start that it has to do
    // without unnamed files.
    return step == FileStep::ProbeUnnamedFile ? EOPNOTSUPP : 0;
}

TEST_F(RosterTool, WithoutUnnamedFilesAnImportSetsItsKeysAsideInANamedFileNothingLeaves) {
    std::string sheet = "name,hire_date\r\n";
    for (int i = 0; i < 30; ++i)
        sheet += "Employee " + std::to_string(i) + ",01-02-2020\r\n";
    struct Case {
        const char* what;
        // The function put in as FileFault; it is asked at a step and gives an errno to fail it,
        // or 0 to let it go on.
        int (*fault)(FileStep);
        bool fileThere; // an append in place, else a new file made by the rewrite
    };
    const Case cases[] = {
        {"the unnamed file fails, an append", NoUnnamedFileForTheKeys, true},
        {"the probe finds none, an append", NoUnnamedFileAtAll, true},
        {"the probe finds none, no file yet", NoUnnamedFileAtAll, false},
    };
    CheckEachCase(cases, [&](const Case& c) {
        // The third case needs a folder without the file, so what the case before it left is
        // removed.
        std::remove(EmployeeFileName);
        if (c.fileThere) WriteEmployeeFile(FiveEmployees);
        // The fault is set in a child process, so that it and whatever the import changes in
        // memory end with the child and the later cases and tests do not see them.
        pid_t child = fork();
        if (child == 0) {
            // The child begins with a copy of this process's memory, where an answer of an earlier
            // probe may be kept. It has to be forgotten, or the probe would not be made and could
            // not fail.
            ForgetUnnamedFilesProbe();
            unnamedKeysFailed = 0;
            FileFault = c.fault;
            if (!freopen("/dev/null", "w", stdout)) _exit(126);
            // Four keys at most for 30 rows forces them to be set aside. _exit ends the child at
            // once, without going back into the test runner it was copied from.
            _exit(ImportRoster(sheet, "staff.csv", {}, ImportTuning{.mostHeldKeys = 4}));
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // Five employees and 30 rows make 35 in an append; a new file holds just the 30.
        EXPECT_EQ(FileBytes(EmployeeFileName).size(), (c.fileThere ? 35u : 30u) * RecordLength);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            left.push_back(entry.path().filename().string());
        // The whole folder is listed, so a leftover is found whatever name the import chose for
        // it.
        EXPECT_EQ(left, std::vector<std::string>{EmployeeFileName});
    });
}

// Five employees, three of them drawn in the latest generation.
const std::vector<EmployeeRecord> DrawnStaff = {
    MakeRecord("Ann Able", "01-15-2025", "03-01-2010"),
    MakeRecord("bob baker", "02-20-2025", "04-02-2011", 1),
    MakeRecord("Cy Cole", "03-25-2025", "05-03-2012", 1),
    MakeRecord(" Lukasz Dunn ", "", "06-04-2013", 1),
    MakeRecord("Ed Eng", "05-05-2025", "07-05-2014"),
};

// Writes the staff with its latest drug generation recorded in DRAWS.CSV.
void WriteDrawnStaff() {
    WriteEmployeeFile(DrawnStaff);
    // Both records of earlier runs are removed, so that the generation written next is the only
    // one and none of its employees has an outcome yet. A test may therefore call this again to
    // begin anew.
    std::remove("DRAWS.CSV");
    std::remove("TESTS.CSV");
    RecordTheMarkedAsDrawn(DrawnStaff);
}

// How the program speaks of the generation WriteDrawnStaff records, a drug one of this time.
const std::string Generation = "the drug generation drawn at 2026-07-01T09:00:00+00:00";

TEST_F(RosterTool, TestedSetsTheDateOfTheDrawnEmployeesButTheExceptedOnes) {
    WriteDrawnStaff();
    Ran all = Roster({"tested", "7/22/2026"});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    // The names are shown in capitals and without the blanks around them: " Lukasz Dunn " appears
    // as LUKASZ DUNN. With no outcome given, each of the three is recorded as negative.
    EXPECT_EQ(all.out, "Last test date 07-22-2026 set for 3 employees of " + Generation +
                           ":\n  BOB BAKER\n  CY COLE\n  LUKASZ DUNN\n"
                           "Recorded in TESTS.CSV: 3 negative.\n");
    std::vector<EmployeeRecord> expected = DrawnStaff;
    // The records with the mark, counted from 0: Bob, Cy and Lukasz. Only their dates change; the
    // marks stay, and so do Ann and Ed.
    for (size_t i : {1, 2, 3})
        StoreAnswer(expected[i].LastTestDate, 10, "07-22-2026");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(expected));

    // Named as the lists show them, or as typed with the letter it lacks.
    WriteDrawnStaff();
    // The option may be repeated and takes its value after a blank or after "=". The second name
    // has a letter the stored name could not keep, and it is matched through its near letter.
    Ran excepting =
        Roster({"tested", "2026-07-23", "--except", "BOB BAKER", "--except=\xC5\x81ukasz dunn"});
    EXPECT_EQ(excepting.exitCode, 0) << excepting.err;
    EXPECT_EQ(excepting.out, "Last test date 07-23-2026 set for 1 employee of " + Generation +
                                 ":\n  CY COLE\n"
                                 "Left as they were (--except):\n  BOB BAKER\n  LUKASZ DUNN\n"
                                 "Recorded in TESTS.CSV: 1 negative.\n");
    // Starts again from the staff as written, since WriteDrawnStaff undid the first run. Only Cy
    // is left to be given the date.
    expected = DrawnStaff;
    StoreAnswer(expected[2].LastTestDate, 10, "07-23-2026");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(expected));
    EXPECT_FALSE(Exists("EMPLOYEE.TMP"));
}

TEST_F(RosterTool, TestedTakesTheGenerationOfItsKindFromTheDrawRecordNotTheMarks) {
    // A drug generation of Bob and Cy, then an alcohol one of Ann and Ed,
    // whose marks the file holds now.
    std::vector<EmployeeRecord> alcohol = DrawnStaff;
    // Marks Ann and Ed alone, as a later alcohol draw would leave the file.
    for (size_t i = 0; i < alcohol.size(); ++i)
        SetDrawnFlag(alcohol[i], i == 0 || i == 4 ? 1 : 0);
    std::vector<EmployeeRecord> drug = DrawnStaff;
    SetDrawnFlag(drug[3], 0);
    std::remove("DRAWS.CSV");
    // Two generations have the same time and differ by their kind. The June one is written last,
    // so the latest generation cannot be found by taking the last rows of DRAWS.CSV.
    RecordTheMarkedAsDrawn(drug, "2026-07-01T09:00:00+00:00", TestKind::Drug);
    RecordTheMarkedAsDrawn(alcohol, "2026-07-01T09:00:00+00:00", TestKind::Alcohol);
    RecordTheMarkedAsDrawn(DrawnStaff, "2026-06-01T09:00:00+00:00", TestKind::Drug);
    WriteEmployeeFile(alcohol);
    const std::string before = FileBytes("EMPLOYEE.REC");

    // An alcohol test changes no field.
    Ran alcoholTests = Roster({"tested", "07-22-2026", "--kind", "alcohol"});
    EXPECT_EQ(alcoholTests.exitCode, 0) << alcoholTests.err;
    EXPECT_EQ(alcoholTests.out,
              "Alcohol tests of 07-22-2026 for 2 employees of the alcohol generation drawn at "
              "2026-07-01T09:00:00+00:00:\n  ANN ABLE\n  ED ENG\nEMPLOYEE.REC keeps their last "
              "test dates: the last test date is that of the drug tests.\n"
              "Recorded in TESTS.CSV: 2 negative.\n");
    // The file has one last test date for an employee, and it belongs to the drug tests. An
    // alcohol test is recorded in TESTS.CSV only, so not a byte changes here.
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), before);
    EXPECT_FALSE(Exists("EMPLOYEE.JNL"));

    // The latest drug generation, not the marks; or the one drawn at a time.
    Ran drugTests = Roster({"tested", "07-22-2026"});
    EXPECT_EQ(drugTests.exitCode, 0) << drugTests.err;
    // Bob and Cy come from DRAWS.CSV. Going by the marks in the file would have given Ann and Ed.
    EXPECT_EQ(drugTests.out, "Last test date 07-22-2026 set for 2 employees of " + Generation +
                                 ":\n  BOB BAKER\n  CY COLE\nRecorded in TESTS.CSV: 2 negative.\n");
    // The time may be typed shorter than it is recorded: "2026-06-01 09:00" finds
    // 2026-06-01T09:00:00+00:00.
    Ran earlier = Roster({"tested", "07-23-2026", "--drawn-at", "2026-06-01 09:00"});
    EXPECT_EQ(earlier.exitCode, 0) << earlier.err;
    EXPECT_TRUE(earlier.out.starts_with("Last test date 07-23-2026 set for 3 employees of the drug "
                                        "generation drawn at 2026-06-01T09:00:00+00:00:\n"))
        << earlier.out;
    // The marks are still those of the alcohol draw. Bob and Cy were given 07-22 before and now
    // have 07-23, as their June tests are outcomes of another generation.
    std::vector<EmployeeRecord> expected = alcohol;
    for (size_t i : {1, 2, 3})
        StoreAnswer(expected[i].LastTestDate, 10, "07-23-2026");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(expected));
}

TEST_F(RosterTool, TestedFindsTheEmployeesDrawnWhereTheFileHasMovedThem) {
    WriteDrawnStaff();
    // Ann leaves: the others move up by a record.
    WriteEmployeeFile({DrawnStaff.begin() + 1, DrawnStaff.end()});
    Ran moved = Roster({"tested", "07-22-2026"});
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    std::vector<EmployeeRecord> expected(DrawnStaff.begin() + 1, DrawnStaff.end());
    // The three drawn are now at 0, 1 and 2, one place before their records in the draw, so the
    // recorded place alone would have given Ed a date and left Bob out.
    for (size_t i : {0, 1, 2})
        StoreAnswer(expected[i].LastTestDate, 10, "07-22-2026");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(expected));

    // Cy leaves too: refused, naming him, until he is excepted.
    std::vector<EmployeeRecord> without = {DrawnStaff[0], DrawnStaff[1], DrawnStaff[3],
                                           DrawnStaff[4]};
    WriteEmployeeFile(without);
    // The first run recorded an outcome for all three. Without removing it the next run would be
    // refused for that reason and not for the missing Cy.
    std::remove("TESTS.CSV");
    Ran gone = Roster({"tested", "07-22-2026"});
    EXPECT_EQ(gone.exitCode, 1);
    // Bob and Lukasz are still there, yet nothing is recorded for them either. Number 2 is Cy's
    // place in the order of the draw; his record was the third.
    EXPECT_EQ(gone.err, "kelvorin-roster: employees of the generation cannot be found:\n"
                        "  \"Cy Cole\" (hired \"05-03-2012\"), number 2: no longer in "
                        "EMPLOYEE.REC\n"
                        "Leave them out with --except NAME, or put EMPLOYEE.REC back as it was\n"
                        "kelvorin-roster: nothing changed; EMPLOYEE.REC and TESTS.CSV are "
                        "unchanged\n");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(without));
    // Leaving him out by name works although the file no longer has him, because the names are
    // looked up among those drawn.
    Ran excepted = Roster({"tested", "07-22-2026", "--except", "cy cole"});
    EXPECT_EQ(excepted.exitCode, 0) << excepted.err;
}

TEST_F(RosterTool, TestedTellsApartByNumberTheEmployeesOfOneNameAndHireDate) {
    // Two John Smiths hired the same day, both drawn, and Ann.
    const std::vector<EmployeeRecord> staff = {
        MakeRecord("John Smith", "01-15-2025", "03-01-2010", 1),
        MakeRecord("Ann Able", "01-15-2025", "03-01-2010", 1),
        MakeRecord("John Smith", "01-15-2025", "03-01-2010", 1),
    };
    const std::vector<IdsRecord> ids = {MakeIds("E-1"), MakeIds("A-7"), MakeIds("E-2")};
    std::remove("DRAWS.CSV");
    RecordTheMarkedAsDrawn(staff, "2026-07-01T09:00:00+00:00", TestKind::Drug, ids);
    // Writes both files together: the numbers belong to the records by position, so one without
    // the other would give an employee somebody else's number.
    auto write = [](const std::vector<EmployeeRecord>& records,
                    const std::vector<IdsRecord>& numbers) {
        WriteEmployeeFile(records);
        WriteIdsFile(numbers);
    };
    write(staff, ids);

    // The name alone is refused, the numbers said; a number is the one meant.
    Ran byName = Roster({"tested", "07-22-2026", "--except", "john smith"});
    EXPECT_EQ(byName.exitCode, 1);
    // Two of the three drawn fit the name, so the program asks for the number and does not choose.
    EXPECT_EQ(byName.err,
              "kelvorin-roster: nothing was recorded, as the names given do not fit " + Generation +
                  ":\n  --except \"john smith\": 2 employees of that name were drawn (numbers "
                  "E-1, E-2): give the number of the one meant\n"
                  "kelvorin-roster: nothing changed; EMPLOYEE.REC and TESTS.CSV are unchanged\n");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(staff));

    // The file has the Smiths the other way round since: each is found by
    // their number, not by their record.
    const std::vector<IdsRecord> swapped = {ids[2], ids[1], ids[0]};
    write(staff, swapped);
    Ran byNumber = Roster({"tested", "07-22-2026", "--except", "E-2"});
    EXPECT_EQ(byNumber.exitCode, 0) << byNumber.err;
    // Listed in the order of the draw, with the numbers from it, although E-1 now stands last in
    // the file.
    EXPECT_EQ(byNumber.out, "Last test date 07-22-2026 set for 2 employees of " + Generation +
                                ":\n  JOHN SMITH (E-1)\n  ANN ABLE (A-7)\n"
                                "Left as they were (--except):\n  JOHN SMITH (E-2)\n"
                                "Recorded in TESTS.CSV: 2 negative.\n");
    std::vector<EmployeeRecord> expected = staff;
    // E-1 is the third record now and Ann the second. The first is E-2, who was excepted and keeps
    // his old date.
    for (size_t i : {1, 2})
        StoreAnswer(expected[i].LastTestDate, 10, "07-22-2026");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(expected));
    EXPECT_EQ(FileBytes("EMPLOYEE.IDS"), IdsBytes(swapped));

    // A drawn number no longer in the file is named with it.
    write(staff, {ids[0], ids[1], MakeIds("E-9")});
    Ran gone = Roster({"tested", "07-22-2026"});
    EXPECT_EQ(gone.exitCode, 1);
    // The third record still has John Smith's name and hire date, but under E-9. The number
    // decides, so he is not taken for the one drawn.
    EXPECT_NE(gone.err.find("\"John Smith\" (hired \"03-01-2010\", employee number \"E-2\"), "
                            "number 3: "),
              std::string::npos)
        << gone.err;
}

TEST_F(RosterTool, TestedRefusesWhatCannotBeRecordedAndChangesNothing) {
    // The last line of these refusals; it promises that neither the employees nor the record of
    // tests were touched.
    const std::string unchanged =
        "kelvorin-roster: nothing changed; EMPLOYEE.REC and TESTS.CSV are unchanged\n";
    // The arguments, and standard error.
    const TableCase<std::vector<std::string>, std::string> cases[] = {
        {{"tested", "07-22-2026", "--except", "Ann Able", "--except", "Cy Cole"},
         "kelvorin-roster: nothing was recorded, as the names given do not fit " + Generation +
             ":\n  --except \"Ann Able\": no employee of that name was drawn\n" + unchanged},
        {{"tested", "22/07/2026"},
         "kelvorin-roster: \"22/07/2026\" is not a date: there is no month 22 (the month comes "
         "first) (the forms read are MM-DD-YYYY, M-D-YYYY, MM/DD/YYYY, M/D/YYYY and "
         "YYYY-MM-DD); nothing changed\n"},
        {{"tested", "06-30-2026"},
         "kelvorin-roster: 06-30-2026 is before " + Generation + "\n" + unchanged},
        {{"tested", "01-01-2999"}, "kelvorin-roster: 01-01-2999 is after today\n" + unchanged},
        {{"tested", "07-22-2026", "--kind", "alcohol"},
         "kelvorin-roster: no alcohol generation is recorded in DRAWS.CSV\n" + unchanged},
        {{"tested", "07-22-2026", "--drawn-at", "2026-07-02 09:00"},
         "kelvorin-roster: no drug generation drawn at \"2026-07-02 09:00\" is recorded\n" +
             unchanged},
    };
    WriteDrawnStaff();
    // In the first case Cy Cole is a proper exception and only Ann Able is named as not fitting,
    // yet the whole command is refused. Every case leaves the files alone, so they can share the
    // staff written once above.
    CheckEachCase(cases, [&](const std::vector<std::string>& arguments, const std::string& err) {
        Ran ran = Roster(arguments);
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_EQ(ran.err, err);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(DrawnStaff));
    });
    // A generation that drew nobody, and no draw record at all.
    WriteEmployeeFile({Staff[0], Staff[1]});
    // Neither of the two has a mark, so this records a draw without employees. It is a day later
    // than the other generation and so becomes the latest, which the command must not pass over in
    // favour of the older one.
    RecordTheMarkedAsDrawn({Staff[0], Staff[1]}, "2026-07-02T09:00:00+00:00");
    Ran nobody = Roster({"tested", "07-22-2026"});
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_EQ(nobody.err, "kelvorin-roster: the drug generation drawn at "
                          "2026-07-02T09:00:00+00:00 drew nobody\n" +
                              unchanged);
    // A missing DRAWS.CSV is answered in the same words as one without a generation of the kind
    // asked for.
    std::remove("DRAWS.CSV");
    Ran none = Roster({"tested", "07-22-2026"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err,
              "kelvorin-roster: no drug generation is recorded in DRAWS.CSV\n" + unchanged);
}

TEST_F(RosterTool, TestedRecordsEveryOutcomeOnceInTestsCsv) {
    WriteDrawnStaff();
    Ran first = Roster({"tested", "07-22-2026", "--result", "bob baker=positive", "--excused",
                        "Cy Cole=long-term leave, back in October", "--except", "Lukasz Dunn"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    // A positive test is a test, so Bob gets the date; Cy, excused, and Lukasz, excepted, do not.
    // An excused employee has an outcome recorded, an excepted one has none and can still be given
    // one later.
    EXPECT_EQ(first.out, "Last test date 07-22-2026 set for 1 employee of " + Generation +
                             ":\n  BOB BAKER (positive)\n"
                             "Not tested, their dates left as they were:\n"
                             "  CY COLE: excused (long-term leave, back in October)\n"
                             "Left as they were (--except):\n  LUKASZ DUNN\n"
                             "Recorded in TESTS.CSV: 1 positive, 1 excused.\n");
    std::vector<EmployeeRecord> expected = DrawnStaff;
    StoreAnswer(expected[1].LastTestDate, 10, "07-22-2026");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(expected));
    // Lukasz later, his test cancelled: no date, a reason.
    Ran later = Roster({"tested", "07-24-2026", "--result", "lukasz dunn=cancelled:fatal flaw"});
    EXPECT_EQ(later.exitCode, 0) << later.err;
    // Compared with the state after the first run: a cancelled test does not count as one, so
    // Lukasz keeps his empty date.
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(expected));
    // One row each, matched with its row of DRAWS.CSV by its time, kind,
    // order and record, and named as it names them.
    std::string rows = FileBytes("TESTS.CSV");
    // Stops the test if it fails, since the lines below cut the text at the end of the header. The
    // value after "chain_start=" is not compared.
    ASSERT_TRUE(rows.starts_with("recorded_at,drawn_at,kind,order,record,name,hire_date,"
                                 "employee_number,outcome,collected,reason,chain_from,chain,"
                                 "chain_start="))
        << rows;
    // The time of recording and the chain values differ from run to run, so they are replaced by
    // "@" and "#" before comparing. A time such as 2026-07-01T09:00:00+00:00 has 25 characters and
    // a chain value 64 hex digits.
    std::regex recordedAt("\n[0-9T:+-]{25},"), chainValue("[0-9a-f]{64}");
    // The header is cut off but its line feed kept, so the first row also begins with the "\n" the
    // pattern asks for. Only the first field of a row matches; the time of the draw after it
    // stays.
    rows = std::regex_replace(rows.substr(rows.find('\n')), recordedAt, "\n@,");
    rows = std::regex_replace(rows, chainValue, "#");
    // Each run of tested one link of the chain: the value it goes on from
    // in its first row, its own in its last.
    EXPECT_EQ(rows, "\n@,2026-07-01T09:00:00+00:00,drug,1,2,bob baker,04-02-2011,,positive,"
                    "07-22-2026,,#,\r"
                    "\n@,2026-07-01T09:00:00+00:00,drug,2,3,Cy Cole,05-03-2012,,excused,,"
                    "\"long-term leave, back in October\",,#\r"
                    "\n@,2026-07-01T09:00:00+00:00,drug,3,4,Lukasz Dunn,06-04-2013,,cancelled,"
                    "07-24-2026,fatal flaw,#,#\r\n");
    // A second outcome is refused, naming them; and once everyone has one,
    // so is another tested.
    const std::string before = FileBytes("TESTS.CSV");
    // A recorded outcome is final: even one given expressly with --result does not take its place,
    // and the name is found in any case of letters.
    Ran second = Roster({"tested", "07-25-2026", "--result", "BOB BAKER=negative"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "kelvorin-roster: nothing was recorded, as the names given do not fit " +
                              Generation +
                              ":\n  --result \"BOB BAKER\": BOB BAKER has an outcome recorded "
                              "already (positive, collected 07-22-2026), and a second is refused\n"
                              "kelvorin-roster: nothing changed; EMPLOYEE.REC and TESTS.CSV are "
                              "unchanged\n");
    // Bob, Cy and Lukasz each have an outcome by now, so nobody is left for this run, which is
    // refused and not counted as a run with no employees.
    Ran again = Roster({"tested", "07-25-2026"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(
        again.err.find("every employee of " + Generation + " has an outcome in TESTS.CSV already"),
        std::string::npos)
        << again.err;
    EXPECT_EQ(FileBytes("TESTS.CSV"), before);
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(expected));
}

TEST_F(RosterTool, ARecordOfTestsWithoutTheChainIsKeptApartByTheNextTested) {
    WriteDrawnStaff();
    // A record of tests whose header ends at reason, without the three columns of the chain that
    // the program writes now. Its one row gives Bob an outcome.
    WriteText("TESTS.CSV", "recorded_at,drawn_at,kind,order,record,name,hire_date,"
                           "employee_number,outcome,collected,reason\r\n"
                           "2026-07-22T10:00:00+00:00,2026-07-01T09:00:00+00:00,drug,1,2,"
                           "bob baker,04-02-2011,,negative,07-22-2026,\r\n");
    const std::string unchained = FileBytes("TESTS.CSV");
    // Where it stands, verify finds no chain in it.
    Ran before = Roster({"verify"});
    // Rows that cannot be checked must not pass as verified, so the exit code is 1.
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_NE(before.out.find("TESTS.CSV: its header holds no start value of the chain"),
              std::string::npos)
        << before.out;
    Ran tested = Roster({"tested", "07-23-2026"});
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
    // Rows with and without the chain are not mixed in one file: the old file gets another name,
    // and the new rows begin a TESTS.CSV of their own.
    EXPECT_NE(tested.err.find("TESTS.CSV held rows of an older layout of the record of tests; "
                              "they are kept whole in TESTS-"),
              std::string::npos)
        << tested.err;
    // Bob's outcome kept apart still counts: the others are recorded.
    EXPECT_NE(tested.out.find("1 recorded already"), std::string::npos) << tested.out;
    std::string keptApart;
    // The message gives only the beginning of the new name, so the folder is searched for it.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().starts_with("TESTS-"))
            keptApart = entry.path().filename().string();
    ASSERT_FALSE(keptApart.empty());
    // Moved aside as it was, without a byte added or rewritten.
    EXPECT_EQ(FileBytes(keptApart.c_str()), unchained);
    Ran after = Roster({"verify"});
    // The new file is verified by itself. The one kept apart is named as not checkable, so that
    // nobody takes the silence for a check.
    EXPECT_NE(after.out.find("TESTS.CSV: 1 run of tested: verified\n" + keptApart +
                             ": a record of tests kept apart, of a layout without a chain: not "
                             "checkable\n"),
              std::string::npos)
        << after.out;
}

TEST_F(RosterTool, TestedRefusesAnOutcomeItCannotRecord) {
    // Begins with the line feed that ends the reason, so that each case can give its reason
    // without one.
    const std::string unchanged =
        "\nkelvorin-roster: nothing changed; EMPLOYEE.REC and TESTS.CSV are unchanged\n";
    const TableCase<std::vector<std::string>, std::string> cases[] = {
        {{"--result", "bob baker"}, "--result \"bob baker\" is not NAME=OUTCOME"},
        {{"--result", "bob baker=fine"},
         "--result \"bob baker=fine\": \"fine\" is none of negative, positive, refusal, "
         "cancelled, excused and not tested"},
        {{"--result", "bob baker=cancelled"},
         "--result \"bob baker=cancelled\": cancelled needs its reason: --result "
         "NAME=cancelled:REASON"},
        {{"--result", "bob baker=negative:why"},
         "--result \"bob baker=negative:why\": a test result takes no reason"},
        {{"--excused", "bob baker"},
         "--excused \"bob baker\" is not NAME=REASON, the employee and why they are excused"},
        {{"--excused", "bob baker=a\tb"},
         "--excused \"a\\tb\": the reason holds a control character or bytes that are not UTF-8"},
        {{"--excused", "bob baker=" + std::string(201, 'x')},
         "--excused: the reason is longer than 200 bytes"},
        {{"--excused", "bob baker=leave", "--except", "BOB BAKER"},
         "\"bob baker\" is named twice (--except and --excused)"},
        {{"--result", "ann able=positive"},
         "nothing was recorded, as the names given do not fit " + Generation +
             ":\n  --result \"ann able\": no employee of that name was drawn"},
    };
    WriteDrawnStaff();
    CheckEachCase(cases, [&](const std::vector<std::string>& options, const std::string& why) {
        std::vector<std::string> arguments = {"tested", "07-22-2026"};
        // The options of the case follow the command and its date, which are the same for all.
        arguments.insert(arguments.end(), options.begin(), options.end());
        Ran ran = Roster(arguments);
        // These count as refusals with exit code 1, not as a wrong command line, which would show
        // the usage and end with 2.
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_EQ(ran.err, "kelvorin-roster: " + why + unchanged);
        // A refused first outcome must not leave a record of tests with only a header.
        EXPECT_FALSE(Exists("TESTS.CSV"));
        EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(DrawnStaff));
    });
}

TEST_F(RosterTool, EveryRefusedRowIsShownUpToTwentyThenCounted) {
    std::string csv = "name,hire_date\r\n";
    for (int row = 0; row < 25; ++row)
        csv += "Ann,x\r\n";
    Ran ran = Roster({"import", "-"}, csv);
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_NE(ran.err.find("(standard input):21: "), std::string::npos);
    EXPECT_EQ(ran.err.find("(standard input):22: "), std::string::npos);
    EXPECT_NE(ran.err.find("kelvorin-roster: and 5 more refusals\n"), std::string::npos);
    EXPECT_FALSE(Exists("EMPLOYEE.REC"));
}

TEST_F(RosterTool, EveryCodePageCharacterComesBackFromItsGlyph) {
    std::string everyCode;
    // All codes but 0, the control codes and line drawing included.
    for (int code = 1; code < 256; ++code)
        everyCode += static_cast<char>(code);
    std::string back;
    char32_t refused = 0;
    // The two conversions must undo each other for each code. If two codes had the same glyph, one
    // of them would come back as the other and a name would change on its way through an export
    // and an import.
    ASSERT_TRUE(Cp437FromUtf8(Utf8FromCp437(everyCode), back, refused));
    EXPECT_EQ(back, everyCode);
}

TEST_F(RosterTool, RefusesWhileTheProgramRunsInTheDirectory) {
    WriteEmployeeFile({MakeRecord("Ann Able", "01-15-2025", "03-01-2010", 1)});
    WriteText("staff.csv", "name,hire_date\r\nBob,\r\n");
    // The running program: another process holding the directory.
    int ready[2], finish[2];
    // Two pipes keep the processes in step: over the first the child says that it holds the
    // directory, over the second the parent tells it to end.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    pid_t program = fork();
    if (program == 0) {
        DirectoryLock lock;
        // An empty answer means that the claim was granted. The lock is held as long as the child
        // lives, and the child waits in its read until the parent writes.
        char byte = ClaimEmployeeFile(lock).empty() ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        (void)!read(finish[0], &byte, 1);
        _exit(0);
    }
    char claimed = 0;
    // Waits until the child has made its claim; without this the commands below might be quicker
    // and find the directory free.
    ASSERT_EQ(read(ready[0], &claimed, 1), 1);
    ASSERT_EQ(claimed, 'y');
    const std::string before = FileBytes("EMPLOYEE.REC");
    // One command for each way of changing the file: an append, a replacement and the dates of
    // tests.
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"import", "staff.csv"},
          std::vector<std::string>{"import", "--replace", "staff.csv"},
          std::vector<std::string>{"tested", "07-22-2026"}}) {
        Ran ran = Roster(arguments);
        EXPECT_EQ(ran.exitCode, 1) << arguments[0];
        EXPECT_NE(ran.err.find("kelvorin-roster: Kelvorin is already running in this directory"),
                  std::string::npos)
            << ran.err;
        EXPECT_EQ(ran.out, "");
    }
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), before);
    // A reader goes on beside it: no change of it is under way.
    Ran exported = Roster({"export"});
    // An export only reads, so it does not need the directory for itself.
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("Ann Able"), std::string::npos);
    (void)!write(finish[1], "x", 1);
    // Waits for the child to end and so to give up its lock, or the import that follows could
    // still be refused.
    waitpid(program, nullptr, 0);
    // Once it has ended the import goes through.
    EXPECT_EQ(Roster({"import", "staff.csv"}).exitCode, 0);
}

TEST_F(RosterTool, RefusesToExportOverTheEmployeeFile) {
    WriteEmployeeFile(Staff);
    Ran ran = Roster({"export", "-o", "EMPLOYEE.REC"});
    EXPECT_EQ(ran.exitCode, 1);
    // The refusal covers the program's other files as well, and comes before anything is opened
    // for writing, so the records below are whole.
    EXPECT_EQ(ran.err, "kelvorin-roster: cannot write EMPLOYEE.REC: Kelvorin keeps its own files "
                       "under that name (EMPLOYEE.*, DRAWS*.CSV, TESTS.CSV, POOL-*). Nothing was "
                       "written; export to a file of another name.\n");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(Staff));
}

// The import of three employees into a file of two, in a child process that
// stops at the step: killed there, or failing there with a system error.
FileStep stopStep;
int KillHere(FileStep step) {
    // SIGKILL cannot be caught, so the process stops right there without any tidying up of its
    // own. What is on disk is what the next start has to deal with.
    if (step == stopStep) kill(getpid(), SIGKILL);
    return 0;
}
// The process lives on after this error, so here its own handling of a failed step is tried.
int FailHere(FileStep step) { return step == stopStep ? EIO : 0; }

TEST_F(RosterTool, AnInterruptedImportLeavesTheOldFileOrTheWholeNewOne) {
    const std::vector<EmployeeRecord> newcomers = {Staff[2], Staff[3], Staff[4]};
    const std::string before = RecordBytes({Staff[0], Staff[1]});
    const std::string after = RecordBytes({Staff[0], Staff[1], Staff[2], Staff[3], Staff[4]});
    // The rows of newcomers as a sheet, so that a full import gives exactly the bytes of after.
    WriteText("new.csv", "name,hire_date,last_test_date\r\n"
                         "\"Smith, \"\"Jo\"\"\",05-03-2012,\r\n"
                         " Cy Cole,,03-25-2025\r\n" +
                             std::string(50, 'N') + ",,\r\n");
    // The steps of the append in place, in the order it takes them.
    const FileStep steps[] = {
        FileStep::Open,         FileStep::Read,        FileStep::CreateJournal,
        FileStep::WriteJournal, FileStep::SyncJournal, FileStep::SyncDirectory,
        FileStep::Write,        FileStep::Sync,        FileStep::RemoveJournal};
    // Each of the nine steps is tried twice, killed and failing, and begins with a file of two
    // employees written anew.
    for (bool killed : {true, false}) {
        for (FileStep step : steps) {
            WriteEmployeeFile({Staff[0], Staff[1]});
            pid_t child = fork();
            if (child == 0) {
                // A failing step ends in the fatal error report, which waits for a key. The child
                // gets a device of its own that presses one and then lets the process exit, so the
                // test does not hang.
                ScriptedDevice childDevice;
                childDevice.exitProcess = true;
                childDevice.Key("x", childDevice.now + 1); // the fatal error report's key
                OPENCONSOLE(childDevice);
                stopStep = step;
                FileFault = killed ? KillHere : FailHere;
                std::vector<std::string> arguments = {"import", "new.csv"};
                if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
                    _exit(4);
                try {
                    // Success and an ordinary refusal are turned into 0 and 3, and an exception
                    // into 4, so that the 1 expected below can come only from the fatal error's
                    // own exit.
                    _exit(RunRoster(arguments) == 0 ? 0 : 3);
                } catch (...) {
                    _exit(4); // never back into the test runner in the child
                }
            }
            int status = 0;
            waitpid(child, &status, 0);
            std::string bytes = FileBytes("EMPLOYEE.REC");
            std::string how = std::string(killed ? "killed" : "failed") + " at step " +
                              std::to_string(static_cast<int>(step));
            // Looked at before the next start: the file is either untouched or holds all five
            // employees, never some of the new ones.
            EXPECT_TRUE(bytes == before || bytes == after) << how << ": " << bytes.size();
            if (killed)
                EXPECT_TRUE(WIFSIGNALED(status)) << how;
            else
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << how;
            // The next start takes back what did not reach its commit.
            EXPECT_EQ(ClaimDirectory().refusal, "") << how;
            // Even at the last step, with all rows written and synced, the old file comes back:
            // the import counts as done only once its journal is removed.
            EXPECT_EQ(FileBytes("EMPLOYEE.REC"), before) << how;
            EXPECT_FALSE(Exists(JournalFileName)) << how;
        }
    }
    WriteEmployeeFile({Staff[0], Staff[1]});
    // The same import without a fault goes through after all those interrupted ones, so they left
    // nothing behind that blocks it.
    EXPECT_EQ(Roster({"import", "new.csv"}).exitCode, 0);
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), after);
}

// Imports a sheet that is refused after rows went in, in a child killed
// and then failing at each of the steps; after each, the next start leaves
// the file with the bytes it had before, and no journal.
void ExpectEachStepOfARefusalLeavesTheFile(const std::string& sheet,
                                           std::initializer_list<FileStep> steps,
                                           const std::string& before) {
    // The steps are those of taking the rows back, so the import is interrupted while it is
    // already undoing its own work.
    for (bool killed : {true, false}) {
        for (FileStep step : steps) {
            std::string how = std::string(killed ? "killed" : "failed") + " at step " +
                              std::to_string(static_cast<int>(step));
            pid_t child = fork();
            if (child == 0) {
                stopStep = step;
                FileFault = killed ? KillHere : FailHere;
                std::vector<std::string> arguments = {"import", sheet};
                if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
                    _exit(126);
                // The exit code is passed on as it is. A refusal gives 1, and 126 stands apart for
                // a child that could not silence its output.
                _exit(RunRoster(arguments));
            }
            int status = 0;
            waitpid(child, &status, 0);
            // A killed child must have ended by the signal, which proves that the step was
            // reached. A failing one must still end in an orderly way with 1.
            EXPECT_EQ(killed ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 1,
                      true)
                << how;
            // Claims the directory as the next start does, which is what undoes an unfinished
            // import. The two checks after it depend on that.
            EXPECT_EQ(ClaimDirectory().refusal, "") << how;
            // A file of many employees is too long to show.
            EXPECT_TRUE(FileBytes("EMPLOYEE.REC") == before) << how;
            EXPECT_FALSE(Exists(JournalFileName)) << how;
        }
    }
}

TEST_F(RosterTool, ARowRefusedAfterManyWrittenLeavesTheFileAsItWasWhateverHappens) {
    // Refused only after the first rows are appended, which are then cut
    // away again; killed or failing at each step of that, the next start
    // cuts them away.
    std::string csv = "name,hire_date\r\n";
    for (int row = 0; row < 10000; ++row)
        csv += "employee " + std::to_string(row) + ",03-01-2010\r\n";
    csv += "Al Able,13-01-2010\r\n";
    WriteText("big.csv", csv);
    const std::string before = RecordBytes({Staff[0], Staff[1]});
    WriteEmployeeFile({Staff[0], Staff[1]});
    Ran refused = Roster({"import", "big.csv"});
    EXPECT_EQ(refused.exitCode, 1);
    // Sixteen characters hold the name, the line and the first letter of the reason.
    EXPECT_EQ(WithoutNotes(refused.err).substr(0, 16), "big.csv:10002: t");
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), before);
    EXPECT_FALSE(Exists("EMPLOYEE.TMP"));
    EXPECT_FALSE(Exists(JournalFileName));
    // The refusal has left the file as it was, so the same import can be tried again at each step
    // without writing the file anew.
    ExpectEachStepOfARefusalLeavesTheFile(
        "big.csv", {FileStep::CutBack, FileStep::Sync, FileStep::RemoveJournal}, before);
}

TEST_F(RosterTool, ADuplicateFoundWhileTheLastRowsGoInLeavesTheFileAsItWasWhateverHappens) {
    // A file large enough to be looked at on other threads, while the rows
    // are appended under the journal: the row that duplicates its last
    // employee is found only after they went in, and they are cut away
    // again, also when the import is killed or fails at a step of that.
    std::vector<EmployeeRecord> file = Employees(4 * LeastRecordsAThread + 7, "01-01-2020");
    WriteEmployeeFile(file);
    const std::string before = FileBytes("EMPLOYEE.REC");
    WriteText("one.csv", "name,hire_date\r\n"
                         "Bo Bell,05-06-2019\r\n"
                         "employee " +
                             std::to_string(file.size()) + ",3/1/2010\r\n");
    Ran refused = Roster({"import", "one.csv"});
    EXPECT_EQ(refused.exitCode, 1);
    // The file is named as the source of the duplicate, not another row: "an" begins "an employee
    // of the same name and hire date".
    EXPECT_EQ(WithoutNotes(refused.err).substr(0, 26), "one.csv:3: a duplicate: an");
    EXPECT_TRUE(FileBytes("EMPLOYEE.REC") == before); // too long to show
    EXPECT_FALSE(Exists(JournalFileName));
    // Read is among the steps here, as the file is read to look for duplicates.
    ExpectEachStepOfARefusalLeavesTheFile(
        "one.csv", {FileStep::Read, FileStep::CutBack, FileStep::Sync, FileStep::RemoveJournal},
        before);
}

TEST_F(RosterTool, AWrongCommandLineShowsTheUsageAndExitsWithTwo) {
    // The arguments, and the first line on standard error.
    const TableCase<std::vector<std::string>, std::string> cases[] = {
        {{}, "kelvorin-roster: no command given"},
        {{"-x", "export"}, "kelvorin-roster: unknown option '-x'"},
        {{"export", "--output"}, "kelvorin-roster: unknown option '--output'"},
        {{"print"}, "kelvorin-roster: unknown command 'print'"},
        {{"import"}, "kelvorin-roster: import needs a file (- for standard input)"},
        {{"import", "a.csv", "b.csv"}, "kelvorin-roster: unexpected argument 'b.csv'"},
        {{"export", "-o"}, "kelvorin-roster: -o needs a file"},
        {{"-C"}, "kelvorin-roster: -C needs a directory"},
        {{"tested"}, "kelvorin-roster: tested needs the date of the tests"},
        {{"tested", "07-22-2026", "--except"},
         "kelvorin-roster: --except needs the name of an employee"},
        {{"tested", "07-22-2026", "08-22-2026"},
         "kelvorin-roster: unexpected argument '08-22-2026'"},
        {{"tested", "07-22-2026", "--kind", "beer"},
         "kelvorin-roster: --kind takes drug or alcohol, not 'beer'"},
        {{"export", "--replace"}, "kelvorin-roster: unknown option '--replace'"},
        {{"import", "--except", "Ann", "a.csv"}, "kelvorin-roster: unknown option '--except'"},
        {{"tested", "07-22-2026", "--except="},
         "kelvorin-roster: --except needs the name of an employee"},
        {{"verify", "all"}, "kelvorin-roster: unexpected argument 'all'"},
        {{"verify", "--through"}, "kelvorin-roster: --through needs a chain value"},
        {{"verify", "--through=abc"},
         "kelvorin-roster: --through needs a chain value of 64 hex digits, not 'abc'"},
        {{"report", "--year"}, "kelvorin-roster: --year needs a year"},
        {{"report", "--year", "26"},
         "kelvorin-roster: --year needs a year of four digits, not '26'"},
        {{"report", "--year=2026"}, "kelvorin-roster: unknown option '--year=2026'"},
        {{"status"}, "kelvorin-roster: status needs the employee's number or name"},
        {{"status", "1001"}, "kelvorin-roster: status needs the status: active, leave or left"},
        {{"status", "1001", "left", "--since"}, "kelvorin-roster: --since needs a date"},
        {{"status", "1001", "left", "now"}, "kelvorin-roster: unexpected argument 'now'"},
    };
    CheckEachCase(cases,
                  [&](const std::vector<std::string>& arguments, const std::string& firstLine) {
                      Ran ran = Roster(arguments);
                      // Exit code 2 tells a script that the command was written wrongly, while 1
                      // means that it was understood and refused.
                      EXPECT_EQ(ran.exitCode, 2);
                      // Only the first line is compared in full, since the usage after it is the
                      // same for all and has a test of its own.
                      EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), firstLine);
                      EXPECT_NE(ran.err.find("usage: kelvorin-roster [-C DIR] export [-o FILE]"),
                                std::string::npos);
                      EXPECT_EQ(ran.out, "");
                  });
    // A wrong command line must end before the folder is touched.
    EXPECT_FALSE(Exists("EMPLOYEE.REC"));
}

TEST_F(RosterTool, TheUsageNamesEveryCommandWithItsOptions) {
    // Compared as a whole, so a command or option that is added, renamed or removed has to be
    // changed here too.
    EXPECT_EQ(
        Roster({}).err,
        "kelvorin-roster: no command given\n"
        "usage: kelvorin-roster [-C DIR] export [-o FILE]\n"
        "       kelvorin-roster [-C DIR] import [--replace [--sheet-dates]] [--allow-duplicates] "
        "[--no-dates] FILE\n"
        "       kelvorin-roster [-C DIR] draw [--drug AMOUNT] [--alcohol AMOUNT] "
        "[--exempt-tested-since DATE] [--seed HEX] [--print[=QUEUE]] [--program NAME] "
        "[--minimum drug=P,alcohol=P] [--periods 4|12] [--make-up [--kind drug|alcohol]]\n"
        "       kelvorin-roster [-C DIR] tested DATE [--kind drug|alcohol] [--drawn-at TIME] "
        "[--result NAME=OUTCOME]... [--excused NAME=REASON]... [--except NAME]...\n"
        "       kelvorin-roster [-C DIR] status NUMBER-OR-NAME active|leave|left [--since DATE]\n"
        "       kelvorin-roster [-C DIR] verify [--chain] [--through VALUE]\n"
        "       kelvorin-roster [-C DIR] certificate [--drawn-at TIME] [--kind drug|alcohol] "
        "[--organisation NAME] [--program NAME] [--html FILE] [--print[=QUEUE]]\n"
        "       kelvorin-roster [-C DIR] plan [--program NAME] [--minimum drug=P,alcohol=P] "
        "[--periods 4|12]\n"
        "       kelvorin-roster [-C DIR] report [--year YYYY] [--program NAME] "
        "[--minimum drug=P,alcohol=P] [--csv] [--html FILE]\n"
        "       kelvorin-roster --help | --version\n");
}

TEST_F(RosterTool, AValueMayBeGluedToItsShortOption) {
    WriteEmployeeFile(Staff);
    ASSERT_EQ(mkdir("copy", 0700), 0);
    // Moved away, so that the export can find the employees only by following -C.
    ASSERT_EQ(rename("EMPLOYEE.REC", "copy/EMPLOYEE.REC"), 0);
    Ran exported = Roster({"-Ccopy", "export", "-ostaff.csv"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    // The CSV is written where the command was started, not in the folder of -C, just as an
    // imported sheet is read from there.
    EXPECT_EQ(FileBytes("staff.csv"), StaffCsv);
}

TEST_F(RosterTool, HelpAndVersion) {
    Ran help = Roster({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("name,hire_date,last_test_date,drawn"), std::string::npos);
    // Only phrases are looked for, so the help can be reworded around them, but none of these
    // options and forms may drop out of it.
    for (const char* part :
         {"FILE:LINE: reason", "employee name", "date of hire", "last tested", "M/D/YYYY",
          "YYYY-MM-DD", "--replace", "--allow-duplicates", "--no-dates", "tested DATE",
          "--except NAME", "--kind KIND", "--drawn-at TIME",
          "draw [--drug AMOUNT] [--alcohol AMOUNT]", "--exempt-tested-since DATE", "--seed HEX",
          "--print[=QUEUE]", "For a DOT program, draw with",
          "draw --make-up [--kind drug|alcohol]"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    Ran version = Roster({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version comes from the build, so a new one needs no change here.
    EXPECT_EQ(version.out, std::string("kelvorin-roster ") + KELVORIN_VERSION + "\n");
    EXPECT_FALSE(Exists("EMPLOYEE.REC"));
}

TEST_F(RosterTool, AFolderThatIsNotThereIsRefused) {
    Ran ran = Roster({"-C", "nowhere", "export"});
    EXPECT_EQ(ran.exitCode, 1);
    // The folder is named with the system's reason, and it is not created.
    EXPECT_EQ(ran.err, "kelvorin-roster: cannot work in nowhere: No such file or directory\n");
    ran = Roster({"import", "missing.csv"});
    EXPECT_EQ(ran.exitCode, 1);
    // Here the folder is there and the sheet is missing; the sheet's name is given, and no empty
    // EMPLOYEE.REC is left.
    EXPECT_EQ(ran.err, "kelvorin-roster: cannot read missing.csv: No such file or directory\n");
    EXPECT_FALSE(Exists("EMPLOYEE.REC"));
}

#ifdef KELVORIN_PROGRAM
// The program's own command line: it prints and ends without a terminal
// (the test gives it none) and without touching the directory.
TEST_F(RosterTool, TheProgramsHelpAndVersionNeedNoTerminalAndNoFile) {
    Ran help = RunProgram(KELVORIN_PROGRAM, {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    // The keys, files, settings and exit codes that a user can look up nowhere else on the command
    // line; the first one missing from the help is named by the failure.
    for (const char* part :
         {"EMPLOYEE.REC", "DRAWS.CSV", "Esc", "Continue", "PRINTER", "LPDEST", "TERM", "ESCDELAY",
          "NO_COLOR", "COLORTERM", "LANG", "Name Begins With (<Enter> For All)", "251",
          "--random-state=N", "POOL-*.REC", "kelvorin-roster verify", "130 after Ctrl+C",
          "Esc or q on the", "dropped with a bell"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    EXPECT_EQ(help.err, "");
    Ran version = RunProgram(KELVORIN_PROGRAM, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("kelvorin ") + KELVORIN_VERSION + "\n");
    // A shortened or misspelt option, a file name, and a random state that is too large, empty or
    // not a number. 16777216 is made of digits only, so it is refused for its size.
    for (const char* wrong : {"-h", "--helps", "EMPLOYEE.REC", "--random-state=16777216",
                              "--random-state=", "--random-state=x"}) {
        Ran ran = RunProgram(KELVORIN_PROGRAM, {wrong});
        EXPECT_EQ(ran.exitCode, 2) << wrong;
        EXPECT_NE(ran.err.find("usage: kelvorin [--random-state=N] | --help | --version"),
                  std::string::npos);
        EXPECT_EQ(ran.out, "");
    }
    // Each option is good alone; together they are a wrong command line.
    EXPECT_EQ(RunProgram(KELVORIN_PROGRAM, {"--help", "--version"}).exitCode, 2);
    EXPECT_FALSE(Exists("EMPLOYEE.REC"));
    // Without arguments it is the program, which finds no terminal here.
    EXPECT_EQ(RunProgram(KELVORIN_PROGRAM, {}).exitCode, 1);
}
#endif

} // namespace
