// kelvorin-roster: the employee file of a directory as CSV and back, for
// the spreadsheets a company keeps its staff in. No terminal is needed.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The whole command: the arguments after the program's name; returns the
// exit code (0 done, 1 refused or failed, 2 a usage error). Messages go to
// standard error, the export to standard output unless -o names a file.
int RunRoster(std::span<const std::string> arguments);

// The columns of the export, in order, and the names the import reads.
constexpr std::string_view NameColumn = "name";
constexpr std::string_view HireDateColumn = "hire_date";
constexpr std::string_view LastTestDateColumn = "last_test_date";
constexpr std::string_view DrawnColumn = "drawn";

// Writes the employee file of the current directory as CSV to the file
// descriptor; outputName names it in messages. Returns the exit code.
int ExportRoster(int output, const std::string& outputName);

// Appends the employees of a CSV text to the employee file of the current
// directory, all of them or, when any row is refused, none; sourceName names
// the text in the refusals. Returns the exit code.
int ImportRoster(std::string_view csv, const std::string& sourceName);

// The program's name, as its messages begin.
constexpr const char* RosterName = "kelvorin-roster";
