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
    // Of each kind of message, the first ones, as many as a screen shows: a
    // file refused on every row or of a million columns would otherwise
    // bury them, and a large one fill the memory.
    static constexpr int ShownMessages = 20;
    std::vector<RosterMessage> notes; // columns the import does not read
    int noteCount = 0;                // all of them
    std::vector<RosterMessage> refusals;
    int refusalCount = 0; // all of them
    static constexpr int ShownRefusals = ShownMessages;
};

// Reads the employees of a CSV text; every row is checked, so that one pass
// shows all that is wrong.
RosterCheck CheckRoster(std::string_view csv);

// The most bytes an import reads: a larger file is refused unread.
constexpr size_t MostImportBytes = 100'000'000;

// A text of the file as a message quotes it: in quotes, its first 60
// characters and "..." after them, a byte that is not UTF-8, a control
// character or one that changes how text shows (bidi controls, joiners,
// line separators) as an escape (\x9B, \t, \u202E, and \\ for \).
std::string Quoted(std::string_view text);
// A character as a message names it: itself and its code, or only the code
// for one that shows nothing itself.
std::string CharacterName(char32_t character);
// Notes a column or a row; the first ShownMessages keep their line and text.
void AddNote(RosterCheck& check, int line, std::string text);
// Writes the notes and refusals on standard error as FILE:LINE: text, each
// kind followed by the count of those not shown.
void SayRosterMessages(const RosterCheck& check, const std::string& sourceName);

// The program's name, as its messages begin.
constexpr const char* RosterName = "kelvorin-roster";
