// The records of EMPLOYEE.REC on any bytes. A record read and written back,
// through the one record buffer or a block, is the same 72 bytes; its fields
// read as text and stored again are too; a deletion leaves the others in
// order. The pick-list line and the result line of a record hold no byte the
// record did not (capitals aside, and the blanks between the fields), and
// never the bytes of the Drawn flag.
//
// Input: up to 16 records of 72 bytes, the last one completed with NUL
// bytes; the byte after the first record picks the record deleted.
#include "application.h"
#include "console.h"
#include "employee_file.h"
#include "employee_rewrite.h"
#include "fuzz_check.h"
#include "generation.h"
#include "helpers.h"
#include "pick_list.h"
#include "scripted.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MostRecordsTried = 16;

std::string Bytes(const EmployeeRecord& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}
std::string Bytes(const std::vector<EmployeeRecord>& records) {
    return std::string(reinterpret_cast<const char*>(records.data()),
                       records.size() * sizeof(EmployeeRecord));
}

// A directory of its own for the file every input writes, and a console.
void EnterScratchDirectory() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    ::EnterScratchDirectory("records");
    std::atexit([] { CloseEmployeeFile(App.Employees); });
    // A fatal error waits for a key the script does not have: it ends the
    // run there, with the input saved.
    static ScriptedDevice device;
    OPENCONSOLE(device);
}

std::string FileBytes() {
    std::string bytes;
    int file = open("EMPLOYEE.REC", O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t got; file >= 0 && (got = read(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(got));
    if (file >= 0) close(file);
    return bytes;
}

void WriteFile(const std::string& bytes) {
    int file = open("EMPLOYEE.REC", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(file >= 0 &&
                   write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
               "cannot write the scratch file");
    close(file);
}

// How many times each byte occurs.
using ByteCounts = std::array<size_t, 256>;
ByteCounts Counts(std::string_view text) {
    ByteCounts counts{};
    for (unsigned char c : text)
        ++counts[c];
    return counts;
}
std::string Capitalised(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// Every byte of the line comes from the fields given (as capitals where
// capitalised is set), each no more often than there, apart from the
// blanks that separate the fields.
void CheckLineBytes(std::string_view line, std::string_view fields, size_t separators,
                    const std::string& detail) {
    ByteCounts have = Counts(fields), used = Counts(line);
    for (size_t c = 0; c < 256; ++c) {
        size_t allowed = have[c] + (c == ' ' ? separators : 0);
        FUZZ_CHECK(used[c] <= allowed, detail + ": byte " + std::to_string(c) + " " +
                                           std::to_string(used[c]) + " times, the record has " +
                                           std::to_string(have[c]));
    }
}

void CheckFields(const EmployeeRecord& record) {
    std::string detail = Shown(Bytes(record));
    // Read as text and stored again: the same bytes.
    EmployeeRecord again{};
    StoreAnswer(again.Name, sizeof again.Name, FieldText(record.Name));
    StoreAnswer(again.LastTestDate, sizeof again.LastTestDate, FieldText(record.LastTestDate));
    StoreAnswer(again.HireDate, sizeof again.HireDate, FieldText(record.HireDate));
    SetDrawnFlag(again, DrawnFlag(record));
    FUZZ_CHECK(Bytes(again) == Bytes(record), detail + " stored again as " + Shown(Bytes(again)));
    int16_t drawn = static_cast<int16_t>(record.Drawn[0] | record.Drawn[1] << 8);
    FUZZ_CHECK(DrawnFlag(record) == drawn, detail);

    std::string name = FieldText(record.Name), lastTest = FieldText(record.LastTestDate),
                hire = FieldText(record.HireDate);
    std::string pickLine = PickListLine(record);
    CheckLineBytes(pickLine, Capitalised(lastTest + hire + name), 2,
                   detail + " pick-list line " + Shown(pickLine));
    for (char c : pickLine)
        FUZZ_CHECK(!(c >= 'a' && c <= 'z'), detail + " pick-list line " + Shown(pickLine));

    // The result line is appended to what the caller has.
    std::string resultLine = "kept";
    AppendResultLine(resultLine, record);
    FUZZ_CHECK(resultLine.starts_with("kept"), detail + " result line " + Shown(resultLine));
    std::string_view appended = std::string_view(resultLine).substr(4);
    CheckLineBytes(appended, lastTest + Capitalised(name), 1,
                   detail + " result line " + Shown(resultLine));
    // The date as typed begins it, the name in capitals ends it.
    std::string_view date = TrimmedBlanks(lastTest);
    FUZZ_CHECK(appended.starts_with(date), detail + " result line " + Shown(resultLine));
    FUZZ_CHECK(appended.ends_with(Capitalised(TrimmedBlanks(name))),
               detail + " result line " + Shown(resultLine));
}

// Through the file: every way of reading gives the bytes written, every
// way of writing back leaves them, and a deletion leaves the others.
void CheckFile(const std::vector<EmployeeRecord>& records, size_t deleted) {
    const std::string original = Bytes(records);
    const std::string detail = Shown(original);
    const int32_t n = static_cast<int32_t>(records.size());
    WriteFile(original);
    OpenEmployeeFile(App.Employees);
    FUZZ_CHECK(RecordCount(App.Employees) == n, detail);

    for (int32_t i = 1; i <= n; ++i) {
        ReadRecord(App.Employees, i, App.WorkRecord);
        FUZZ_CHECK(Bytes(App.WorkRecord) == Bytes(records[static_cast<size_t>(i - 1)]),
                   detail + " record " + std::to_string(i));
        WriteRecord(App.Employees, i, App.WorkRecord);
    }
    std::vector<EmployeeRecord> block(records.size() + 1);
    ReadRecords(App.Employees, 1, block);
    FUZZ_CHECK(Bytes(block) == original + std::string(sizeof(EmployeeRecord), '\0'), detail);
    WriteRecords(App.Employees, 1, std::span(block).first(records.size()));
    std::vector<int32_t> numbers;
    for (int32_t i = n; i >= 1; --i)
        numbers.push_back(i);
    std::vector<EmployeeRecord> scattered(numbers.size());
    ReadScatteredRecords(App.Employees, numbers, scattered);
    std::reverse(scattered.begin(), scattered.end());
    FUZZ_CHECK(Bytes(scattered) == original, detail);
    SyncEmployeeFile(App.Employees);
    FUZZ_CHECK(FileBytes() == original, detail + " became " + Shown(FileBytes()));

    // Added and taken away again.
    App.WorkRecord = records[0];
    AppendRecord(App.Employees, App.WorkRecord);
    FUZZ_CHECK(RecordCount(App.Employees) == n + 1, detail);
    DeleteRecord(App.Employees, n + 1, App.WorkRecord);
    FUZZ_CHECK(FileBytes() == original, detail + " became " + Shown(FileBytes()));
    FUZZ_CHECK(Bytes(App.WorkRecord) == Bytes(records.back()), detail);

    std::vector<EmployeeRecord> others = records;
    others.erase(others.begin() + static_cast<long>(deleted));
    DeleteRecord(App.Employees, static_cast<int32_t>(deleted) + 1, App.WorkRecord);
    FUZZ_CHECK(FileBytes() == Bytes(others), detail + " without record " +
                                                 std::to_string(deleted + 1) + " became " +
                                                 Shown(FileBytes()));
    CloseEmployeeFile(App.Employees);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    EnterScratchDirectory();
    size_t count =
        std::min(MostRecordsTried, (size + sizeof(EmployeeRecord) - 1) / sizeof(EmployeeRecord));
    std::vector<EmployeeRecord> records(count);
    std::memcpy(records.data(), data, std::min(size, count * sizeof(EmployeeRecord)));
    for (const EmployeeRecord& record : records)
        CheckFields(record);
    size_t deleted = size > sizeof(EmployeeRecord) ? data[sizeof(EmployeeRecord)] % count : 0;
    CheckFile(records, deleted);
    return 0;
}
