// An export imported again in place of its file gives the same file: for
// any employee file the programs can make (names never filled, empty or of
// blanks, dates never filled or empty, Drawn fields of any value, employees
// of the same name and hire date), with or without EMPLOYEE.IDS (numbers,
// statuses and their dates), `export` then `import --replace` of it leaves
// the same EMPLOYEE.REC and EMPLOYEE.IDS byte for byte, but that a field
// never filled (NUL bytes) comes back as blanks.
//
// Input: a first byte whose low bit says whether the folder keeps numbers;
// then up to 12 employees, each a name (a length byte: 0 never filled, 1
// empty, else up to 50 of the bytes that follow, as a name can be typed),
// a hire date and a last test date (a choice byte: never filled, empty, or
// a date made of the next three bytes), two bytes of the Drawn field, and
// with numbers a number (a length byte, up to 20 of the bytes that follow),
// a status byte and its date as the dates.
#include "employee_file.h"
#include "employee_ids.h"
#include "employee_record.h"
#include "fatal_report.h"
#include "fuzz_check.h"
#include "helpers.h"
#include "roster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MostEmployees = 12;

// The input, read a byte at a time; 0 past its end.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
    bool More() const { return at < size; }
};

// A byte of text as the screens and the import can store it: a printable
// character of code page 437 (no control code is a typed key).
char Typed(uint8_t byte) {
    if (byte < 0x20) return static_cast<char>(byte + 0x40);
    if (byte == 0x7F) return '~';
    return static_cast<char>(byte);
}

// A date field: never filled, empty, or a real date.
template <size_t N> void FillDate(char (&field)[N], Input& input) {
    switch (input.Next() % 3) {
    case 0:
        std::memset(field, 0, N);
        break;
    case 1:
        StoreAnswer(field, N, "");
        break;
    default: {
        char date[16];
        std::snprintf(date, sizeof date, "%02d-%02d-%04d", 1 + input.Next() % 12,
                      1 + input.Next() % 28, 1990 + input.Next() % 60);
        StoreAnswer(field, N, date);
    }
    }
}

std::string Bytes(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

std::string FileBytes(const char* name) {
    std::string bytes;
    int file = open(name, O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t got; file >= 0 && (got = read(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(got));
    if (file >= 0) close(file);
    return bytes;
}

void WriteFile(const char* name, const std::string& bytes) {
    int file = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(file >= 0 &&
                   write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
               "cannot write the scratch file");
    close(file);
}

// A fatal error of the files layer is a finding here.
[[noreturn]] void FailOnFileError(std::string_view errorText, std::string_view place) {
    FUZZ_CHECK(false, std::string(errorText) + " in " + std::string(place));
    std::abort();
}

// The records as the import gives them back: a field never filled is blanks.
std::vector<EmployeeRecord> AsImported(std::vector<EmployeeRecord> records) {
    auto blanked = [](char* field, size_t length) {
        if (std::all_of(field, field + length, [](char c) { return c == '\0'; }))
            std::memset(field, ' ', length);
    };
    for (EmployeeRecord& record : records) {
        blanked(record.Name, sizeof record.Name);
        blanked(record.LastTestDate, sizeof record.LastTestDate);
        blanked(record.HireDate, sizeof record.HireDate);
    }
    return records;
}

// Runs the call with standard output and standard error on /dev/null: the
// import's notes and summary are not the property.
template <typename Call> int Quietly(Call call) {
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int code = WithOutputsInto(nothing, call);
    close(nothing);
    return code;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool entered = false;
    if (!entered) {
        entered = true;
        EnterScratchDirectory("round_trip");
        SetFatalFileReport(FailOnFileError);
    }
    Input input{data, size};
    const bool withIds = (input.Next() & 1) != 0;
    std::vector<EmployeeRecord> records;
    std::vector<IdsRecord> ids;
    std::set<std::string> numbers;
    while (input.More() && records.size() < MostEmployees) {
        EmployeeRecord record{};
        const uint8_t length = input.Next() % 52;
        if (length == 0) {
            std::memset(record.Name, 0, sizeof record.Name);
        } else {
            std::string name;
            for (uint8_t i = 1; i < length; ++i)
                name += Typed(input.Next());
            StoreAnswer(record.Name, sizeof record.Name, name);
        }
        FillDate(record.HireDate, input);
        FillDate(record.LastTestDate, input);
        record.Drawn[0] = input.Next();
        record.Drawn[1] = input.Next();
        records.push_back(record);
        if (!withIds) continue;
        // A number as the import takes one: trimmed, one employee's alone.
        std::string number;
        for (uint8_t i = 0, count = input.Next() % 21; i < count; ++i)
            number += static_cast<char>(std::max<uint8_t>(input.Next(), 1));
        number = std::string(TrimmedBlanks(number));
        if (!numbers.insert(number).second) number.clear();
        IdsRecord one = NoNumberActive();
        StoreNumber(one, number);
        char since[10];
        FillDate(since, input);
        if (since[0] == '\0') StoreAnswer(since, sizeof since, "");
        StoreStatus(one, static_cast<EmployeeStatus>(input.Next() % 3),
                    std::string_view(since, sizeof since));
        ids.push_back(one);
    }
    // --replace takes no sheet without employees.
    if (records.empty()) return 0;
    unlink(IdsFileName);
    WriteFile(EmployeeFileName, Bytes(records.data(), records.size() * sizeof records[0]));
    if (withIds) WriteFile(IdsFileName, Bytes(ids.data(), ids.size() * sizeof ids[0]));
    const std::string detail = Shown(FileBytes(EmployeeFileName)) + " beside " +
                               (withIds ? Shown(FileBytes(IdsFileName)) : "no EMPLOYEE.IDS");

    int sheet = open("rt.csv", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(sheet >= 0, "cannot make rt.csv");
    FUZZ_CHECK(Quietly([&] { return ExportRoster(sheet, "rt.csv"); }) == 0, detail);
    close(sheet);
    const std::string exported = FileBytes("rt.csv");
    const int code =
        Quietly([&] { return ImportRoster(exported, "rt.csv", ImportOptions{.replace = true}); });
    FUZZ_CHECK(code == 0, detail + " exported as " + Shown(exported) + " is refused");

    const std::vector<EmployeeRecord> expected = AsImported(records);
    FUZZ_CHECK(FileBytes(EmployeeFileName) ==
                   Bytes(expected.data(), expected.size() * sizeof expected[0]),
               detail + " comes back as " + Shown(FileBytes(EmployeeFileName)));
    if (withIds)
        FUZZ_CHECK(FileBytes(IdsFileName) == Bytes(ids.data(), ids.size() * sizeof ids[0]),
                   detail + " comes back beside " + Shown(FileBytes(IdsFileName)));
    else
        FUZZ_CHECK(access(IdsFileName, F_OK) != 0, detail + " comes back with EMPLOYEE.IDS");
    return 0;
}
