// One employee's number and status as "EMPLOYEE.IDS" holds them, beside
// EMPLOYEE.REC: a record of 32 bytes for each employee record, in the same
// order. A folder without the file has no numbers, and every employee is
// active.
//
// The file comes into being the first time a writer stores numbers or
// statuses: an import of a sheet with a column of employee numbers or of
// statuses, or the roster tool's `status`. From then on every writer keeps
// it in step with EMPLOYEE.REC (an employee added gets an empty number and
// `active`), so that a folder that never uses numbers keeps the files it
// always had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr const char* IdsFileName = "EMPLOYEE.IDS";
// The file that replaces it, while a deletion or an import writes both
// files anew (replacement_file.h).
constexpr const char* IdsTemporaryFileName = "EMPLOYEE.IDT";

// The statuses an employee may have, as the Status field holds them.
enum class EmployeeStatus : int16_t { Active = 0, Leave = 1, Left = 2 };

struct IdsRecord {
    char Number[20];      // the employee number, code page 437, blank-padded; blanks: none
    uint8_t Status[2];    // signed 16-bit little-endian: an EmployeeStatus
    char StatusSince[10]; // "MM-DD-YYYY" the status took effect; blanks: it always held
};
constexpr size_t IdsRecordLength = 32;
static_assert(sizeof(IdsRecord) == IdsRecordLength, "the numbers' record is 32 bytes");

// The most characters of an employee number.
constexpr size_t MostNumberCharacters = sizeof(IdsRecord::Number);

// The record of an employee with no number, active since always: what
// every record is where the folder has no EMPLOYEE.IDS.
IdsRecord NoNumberActive();

// The number without its padding (blanks and NUL bytes); "" for none.
std::string_view NumberOf(const IdsRecord& ids);
// The status stored; a value no program writes reads as active.
EmployeeStatus StatusOf(const IdsRecord& ids);
// The date the status took effect, "" when it always held.
std::string_view StatusSinceOf(const IdsRecord& ids);
// The status on the day of a Julian Day Number: the one stored from its
// date on; before it, an employee now on leave or gone was active, and one
// now active was away (on leave).
EmployeeStatus StatusOn(const IdsRecord& ids, int32_t dayNumber);

// The words of the statuses, as the roster tool reads and writes them:
// "active", "leave", "left".
std::string_view StatusWord(EmployeeStatus status);
// The status a text names, in any case, blanks or _ between its words:
// active; leave or on leave; left, terminated or inactive; an empty text
// is active. False when it names none.
[[nodiscard]] bool StatusNamed(std::string_view text, EmployeeStatus& status);

// Stores a number (at most MostNumberCharacters of code page 437), a
// status and its date ("" or MM-DD-YYYY).
void StoreNumber(IdsRecord& ids, std::string_view number);
void StoreStatus(IdsRecord& ids, EmployeeStatus status, std::string_view since);
