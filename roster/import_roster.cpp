// The import: a CSV text checked whole, then appended to the employee file
// in one step, or refused row by row with nothing written.
#include "roster.h"

#include "application.h"
#include "cp437.h"
#include "csv.h"
#include "dates.h"
#include "employee_file.h"
#include "helpers.h"

#include <cstdio>
#include <vector>

namespace {

// Where the columns the import reads stand in a row (-1: not there).
struct Columns {
    int name = -1;
    int hireDate = -1;
    int lastTestDate = -1;
    size_t count = 0;
};

// The refusals so far, shown as FILE:LINE: reason as they are found. A file
// refused on every row would bury the first refusals: after a screenful
// they are only counted.
struct Refusals {
    std::string sourceName;
    int count = 0;
    static constexpr int Shown = 20;

    void Add(int line, const std::string& reason) {
        if (++count <= Shown)
            std::fprintf(stderr, "%s:%d: %s\n", sourceName.c_str(), line, reason.c_str());
    }
};

// A text of the file as a message quotes it, control characters as blanks
// so that a line end in a field cannot break the message.
std::string Quoted(std::string_view text) {
    std::string shown = "\"";
    for (char c : text)
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    return shown + "\"";
}

// A character as a message names it: itself and its code, or only the code
// for a control character, which shows nothing.
std::string CharacterName(char32_t character) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    if (character < 0x20 || (character >= 0x7F && character < 0xA0))
        return std::string("the control character ") + code;
    return "\"" + Utf8(character) + "\" (" + code + ")";
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Finds the columns in the header line; false when the import cannot go on.
bool ReadHeader(const CsvRecord& header, Columns& columns, Refusals& refusals) {
    columns.count = header.fields.size();
    std::vector<std::string> ignored;
    for (size_t i = 0; i < header.fields.size(); ++i) {
        std::string key = LowerCase(TrimmedBlanks(header.fields[i]));
        int* column = key == NameColumn           ? &columns.name
                      : key == HireDateColumn     ? &columns.hireDate
                      : key == LastTestDateColumn ? &columns.lastTestDate
                                                  : nullptr;
        if (column == nullptr) {
            // The drawn marks of an export are the latest draw's, not the
            // new employees'.
            if (key != DrawnColumn) ignored.push_back(header.fields[i]);
            continue;
        }
        if (*column >= 0) {
            refusals.Add(header.line, "two columns are called " + key);
            return false;
        }
        *column = static_cast<int>(i);
    }
    if (columns.name < 0) {
        refusals.Add(header.line,
                     "no column is called name; the first line must name the columns, for "
                     "example name,hire_date,last_test_date");
        return false;
    }
    for (const std::string& column : ignored)
        std::fprintf(stderr,
                     "%s:%d: note: the column %s is ignored (the columns read are %s, %s and "
                     "%s)\n",
                     refusals.sourceName.c_str(), header.line, Quoted(column).c_str(),
                     NameColumn.data(), HireDateColumn.data(), LastTestDateColumn.data());
    return true;
}

// Stores the name into the record; false, with the refusal, when it cannot be.
bool TakeName(const std::string& field, int line, EmployeeRecord& record, Refusals& refusals) {
    std::string text;
    char32_t refused = 0;
    if (!Cp437FromUtf8(field, text, refused)) {
        if (refused == NotUtf8)
            refusals.Add(line, "the name is not UTF-8 text; save the file as CSV in UTF-8");
        else
            refusals.Add(line, "the name " + Quoted(field) + " holds " + CharacterName(refused) +
                                   ", which code page 437 has no character for");
        return false;
    }
    // Trailing blanks are what padding adds anyway.
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty()) {
        refusals.Add(line, "the name is empty");
        return false;
    }
    if (text.size() > sizeof record.Name) {
        refusals.Add(line, "the name " + Quoted(field) + " is " + std::to_string(text.size()) +
                               " characters long; at most " + std::to_string(sizeof record.Name) +
                               " fit");
        return false;
    }
    StoreAnswer(record.Name, sizeof record.Name, text);
    return true;
}

// Stores a date into its field, blanks when the column is missing or the
// cell empty; false, with the refusal, when it is not a date.
template <size_t N>
bool TakeDate(const CsvRecord& row, int column, std::string_view columnName, char (&field)[N],
              Refusals& refusals) {
    std::string_view date =
        column >= 0 ? TrimmedBlanks(row.fields[static_cast<size_t>(column)]) : std::string_view();
    if (!date.empty() && !IsCalendarDate(date)) {
        refusals.Add(row.line, "the " + std::string(columnName) + " " + Quoted(date) +
                                   " is not a real date in the form MM-DD-YYYY");
        return false;
    }
    StoreAnswer(field, N, std::string(date));
    return true;
}

} // namespace

int ImportRoster(std::string_view csv, const std::string& sourceName) {
    Refusals refusals{sourceName};
    // Spreadsheets saving "CSV UTF-8" put a byte order mark in front.
    if (csv.starts_with("\xEF\xBB\xBF")) csv.remove_prefix(3);

    CsvReader reader{csv};
    CsvRecord row;
    std::string problem;
    Columns columns;
    std::vector<EmployeeRecord> employees;
    CsvResult result = ReadCsvRecord(reader, row, problem);
    if (result == CsvResult::End)
        refusals.Add(row.line, "the file is empty; its first line must name the columns, for "
                               "example name,hire_date,last_test_date");
    else if (result == CsvResult::Malformed)
        refusals.Add(row.line, problem);
    else if (ReadHeader(row, columns, refusals))
        for (;;) {
            result = ReadCsvRecord(reader, row, problem);
            if (result == CsvResult::End) break;
            if (result == CsvResult::Malformed) {
                refusals.Add(row.line, problem);
                break;
            }
            if (row.fields.size() != columns.count) {
                refusals.Add(row.line, std::to_string(row.fields.size()) +
                                           " fields, where the first line names " +
                                           std::to_string(columns.count) + " columns");
                continue;
            }
            EmployeeRecord employee{};
            // Every field is checked, so that one pass shows all that is wrong.
            bool taken = TakeName(row.fields[static_cast<size_t>(columns.name)], row.line, employee,
                                  refusals);
            taken &= TakeDate(row, columns.hireDate, HireDateColumn, employee.HireDate, refusals);
            taken &= TakeDate(row, columns.lastTestDate, LastTestDateColumn, employee.LastTestDate,
                              refusals);
            SetDrawnFlag(employee, 0);
            if (taken) employees.push_back(employee);
        }

    if (refusals.count > 0) {
        if (refusals.count > Refusals::Shown)
            std::fprintf(stderr, "%s: and %d more refusals\n", RosterName,
                         refusals.count - Refusals::Shown);
        std::fprintf(stderr, "%s: nothing imported; EMPLOYEE.REC is unchanged\n", RosterName);
        return 1;
    }
    OpenEmployeeFile();
    if (!employees.empty()) AppendRecords(employees);
    int32_t total = RecordNumber(RecordCount());
    std::printf("Imported %zu employee%s; EMPLOYEE.REC now holds %d.\n", employees.size(),
                employees.size() == 1 ? "" : "s", total);
    return 0;
}
