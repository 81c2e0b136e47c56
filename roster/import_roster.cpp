// The import: a CSV text checked whole, then appended to the employee file
// in one step, or refused row by row with nothing written.
#include "roster.h"

#include "cp437.h"
#include "csv.h"
#include "dates.h"
#include "employee_file.h"
#include "employee_record.h"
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

// Counts a refusal; the first ones keep their line and reason.
void Refuse(RosterCheck& check, int line, const std::string& reason) {
    if (++check.refusalCount <= RosterCheck::ShownRefusals)
        check.refusals.push_back({line, reason});
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Finds the columns in the header line; false when the import cannot go on.
bool ReadHeader(const CsvRecord& header, Columns& columns, RosterCheck& check) {
    columns.count = header.fields.size();
    std::vector<size_t> ignored;
    for (size_t i = 0; i < header.fields.size(); ++i) {
        std::string key = LowerCase(TrimmedBlanks(header.fields[i]));
        int* column = key == NameColumn           ? &columns.name
                      : key == HireDateColumn     ? &columns.hireDate
                      : key == LastTestDateColumn ? &columns.lastTestDate
                                                  : nullptr;
        if (column == nullptr) {
            // The drawn marks of an export are the latest draw's, not the
            // new employees'.
            if (key != DrawnColumn) ignored.push_back(i);
            continue;
        }
        if (*column >= 0) {
            Refuse(check, header.line, "two columns are called " + key);
            return false;
        }
        *column = static_cast<int>(i);
    }
    if (columns.name < 0) {
        Refuse(check, header.line,
               "no column is called name; the first line must name the columns, for "
               "example name,hire_date,last_test_date");
        return false;
    }
    for (size_t column : ignored)
        AddNote(check, header.line,
                "the column " + Quoted(header.fields[column]) +
                    " is ignored (the columns read are " + std::string(NameColumn) + ", " +
                    std::string(HireDateColumn) + " and " + std::string(LastTestDateColumn) + ")");
    return true;
}

// Stores the name into the record; false, with the refusal, when it cannot be.
bool TakeName(const std::string& field, int line, EmployeeRecord& record, RosterCheck& check) {
    std::string text;
    char32_t refused = 0;
    if (!Cp437FromUtf8(field, text, refused)) {
        if (refused == NotUtf8)
            Refuse(check, line, "the name is not UTF-8 text; save the file as CSV in UTF-8");
        else
            Refuse(check, line,
                   "the name " + Quoted(field) + " holds " + CharacterName(refused) +
                       ", which code page 437 has no character for");
        return false;
    }
    // Trailing blanks are what padding adds anyway.
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty()) {
        Refuse(check, line, "the name is empty");
        return false;
    }
    if (text.size() > sizeof record.Name) {
        Refuse(check, line,
               "the name " + Quoted(field) + " is " + std::to_string(text.size()) +
                   " characters long; at most " + std::to_string(sizeof record.Name) + " fit");
        return false;
    }
    StoreAnswer(record.Name, sizeof record.Name, text);
    return true;
}

// Stores a date into its field, blanks when the column is missing or the
// cell empty; false, with the refusal, when it is not a date.
template <size_t N>
bool TakeDate(const CsvRecord& row, int column, std::string_view columnName, char (&field)[N],
              RosterCheck& check) {
    std::string_view date =
        column >= 0 ? TrimmedBlanks(row.fields[static_cast<size_t>(column)]) : std::string_view();
    if (!date.empty() && !IsCalendarDate(date)) {
        Refuse(check, row.line,
               "the " + std::string(columnName) + " " + Quoted(date) +
                   " is not a real date in the form MM-DD-YYYY");
        return false;
    }
    StoreAnswer(field, N, std::string(date));
    return true;
}

} // namespace

RosterCheck CheckRoster(std::string_view csv) {
    RosterCheck check;
    // Spreadsheets saving "CSV UTF-8" put a byte order mark in front.
    if (csv.starts_with("\xEF\xBB\xBF")) csv.remove_prefix(3);

    CsvReader reader{csv};
    CsvRecord row;
    std::string problem;
    Columns columns;
    CsvResult result = ReadCsvRecord(reader, row, problem);
    if (result == CsvResult::End) {
        // Blank lines are all there is: the line that should name the
        // columns is the first.
        Refuse(check, 1,
               "the file is empty; its first line must name the columns, for "
               "example name,hire_date,last_test_date");
        return check;
    }
    if (result == CsvResult::Malformed) {
        Refuse(check, row.line, problem);
        return check;
    }
    if (!ReadHeader(row, columns, check)) return check;
    for (;;) {
        result = ReadCsvRecord(reader, row, problem);
        if (result == CsvResult::End) break;
        if (result == CsvResult::Malformed) {
            Refuse(check, row.line, problem);
            break;
        }
        if (row.fields.size() != columns.count) {
            Refuse(check, row.line,
                   std::to_string(row.fields.size()) + " fields, where the first line names " +
                       std::to_string(columns.count) + " columns");
            continue;
        }
        // A field that an export guarded against formulas comes back as it was.
        for (std::string& field : row.fields)
            field.erase(0, field.size() - WithoutFormulaGuard(field).size());
        EmployeeRecord employee{};
        // Every field is checked, so that one pass shows all that is wrong.
        bool taken =
            TakeName(row.fields[static_cast<size_t>(columns.name)], row.line, employee, check);
        taken &= TakeDate(row, columns.hireDate, HireDateColumn, employee.HireDate, check);
        taken &=
            TakeDate(row, columns.lastTestDate, LastTestDateColumn, employee.LastTestDate, check);
        SetDrawnFlag(employee, 0);
        if (taken) check.employees.push_back(employee);
    }
    return check;
}

int ImportRoster(std::string_view csv, const std::string& sourceName) {
    RosterCheck check = CheckRoster(csv);
    SayRosterMessages(check, sourceName);
    if (check.refusalCount > 0) {
        std::fprintf(stderr, "%s: nothing imported; EMPLOYEE.REC is unchanged\n", RosterName);
        return 1;
    }
    const std::vector<EmployeeRecord>& employees = check.employees;
    OpenEmployeeFile();
    if (!employees.empty()) AppendRecords(employees);
    int32_t total = RecordNumber(RecordCount());
    std::printf("Imported %zu employee%s; EMPLOYEE.REC now holds %d.\n", employees.size(),
                employees.size() == 1 ? "" : "s", total);
    return 0;
}
