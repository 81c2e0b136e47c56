// One employee as "EMPLOYEE.REC" holds it: the record layout every reader
// and writer of the file shares, the menu's screens and the roster tool alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One employee: 72 bytes, the same in "EMPLOYEE.REC" and in memory. The last
// test date comes before the hire date, although the screens ask for the hire
// date first.
struct EmployeeRecord {
    char Name[50];         // as typed, case kept, blank-padded, cut to 50
    char LastTestDate[10]; // "MM-DD-YYYY" as typed, blank-padded, cut to 10
    char HireDate[10];     // the same
    uint8_t Drawn[2];      // signed 16-bit little-endian: 1 = drawn in the latest generation
};
constexpr size_t RecordLength = 72;
static_assert(sizeof(EmployeeRecord) == RecordLength, "the file's record is 72 bytes");

// Where each field lies in the record, as other programs reading the file count it.
constexpr size_t NameOffset = offsetof(EmployeeRecord, Name);
constexpr size_t LastTestDateOffset = offsetof(EmployeeRecord, LastTestDate);
constexpr size_t HireDateOffset = offsetof(EmployeeRecord, HireDate);
constexpr size_t DrawnOffset = offsetof(EmployeeRecord, Drawn);
static_assert(NameOffset == 0 && LastTestDateOffset == 50 && HireDateOffset == 60 &&
              DrawnOffset == 70);

int16_t DrawnFlag(const EmployeeRecord& record);
void SetDrawnFlag(EmployeeRecord& record, int16_t drawn);
// Whether the Drawn field is 0 or 1, the only values a generation leaves.
inline bool UsualDrawnFlag(const EmployeeRecord& record) {
    return record.Drawn[1] == 0 && record.Drawn[0] <= 1;
}

// A field as the PC shows it and the lists and the draw record give it:
// NUL bytes and blanks at either end are both blanks there, and both go.
std::string_view TrimmedField(std::string_view field);
template <size_t N> std::string_view TrimmedField(const char (&field)[N]) {
    return TrimmedField(std::string_view(field, N));
}

// A field of a record as text, all of its bytes.
template <size_t N> std::string FieldText(const char (&field)[N]) { return std::string(field, N); }

// Stores an answer into a field: cut to the field's length, padded with blanks.
void StoreAnswer(char* field, size_t length, const std::string& answer);
