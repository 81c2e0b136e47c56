// kelvorin-roster: the employee file of a directory as CSV and back, for
// the spreadsheets a company keeps its staff in. No terminal is needed.
#pragma once

#include "employee_record.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The whole command: the arguments after the program's name; returns the
// exit code (0 done, 1 refused or failed, 2 a usage error). Messages go to
// standard error, the export to standard output unless -o names a file.
[[nodiscard]] int RunRoster(std::span<const std::string> arguments);

// The columns of the export, in order, and the names the import reads.
constexpr std::string_view NameColumn = "name";
constexpr std::string_view HireDateColumn = "hire_date";
constexpr std::string_view LastTestDateColumn = "last_test_date";
constexpr std::string_view DrawnColumn = "drawn";

// Writes the employee file of the current directory as CSV to the file
// descriptor; outputName names it in messages. Returns the exit code.
[[nodiscard]] int ExportRoster(int output, const std::string& outputName);
// The export's first line, and the row of one record: its fields without
// their padding, in UTF-8.
std::string RosterHeaderRow();
void AppendRosterRow(std::string& csv, const EmployeeRecord& record);

// Appends the employees of a CSV text to the employee file of the current
// directory, all of them or, when any row is refused, none; sourceName names
// the text in the refusals. Returns the exit code.
[[nodiscard]] int ImportRoster(std::string_view csv, const std::string& sourceName);

// Checks every generation the draw records of the current directory hold
// against its copy of the pool, a line each on standard output. Returns
// the exit code: 0 when every one is verified.
[[nodiscard]] int VerifyDraws();
// The generations of a year (YYYY; "" for the current one) with the names
// drawn and the year's figures, as text of 80 columns or as CSV, on
// standard output. Returns the exit code.
[[nodiscard]] int ReportDraws(const std::string& year, bool asCsv);

// What is said of a line of an imported text.
struct RosterMessage {
    int line = 0; // counted from 1
    std::string text;
};

// A CSV text checked whole for the import, before anything is written.
struct RosterCheck {
    std::vector<EmployeeRecord> employees; // every row's, when nothing is refused
    std::vector<RosterMessage> notes;      // columns the import does not read
    // The first refusals, as many as a screen shows: a file refused on
    // every row would otherwise bury them, and a large one fill the memory.
    std::vector<RosterMessage> refusals;
    int refusalCount = 0; // all of them
    static constexpr int ShownRefusals = 20;
};

// Reads the employees of a CSV text; every row is checked, so that one pass
// shows all that is wrong.
RosterCheck CheckRoster(std::string_view csv);

// The program's name, as its messages begin.
constexpr const char* RosterName = "kelvorin-roster";
