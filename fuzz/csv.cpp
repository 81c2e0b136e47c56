// The CSV reader and writer, and the roster import's checking of rows, on
// any bytes. The reader keeps every record within the text, moves on with
// every record and counts the lines as a person counts them; fields written
// as rows read back the same; an import refuses with reasons on lines the
// text has, in short text that cannot upset a terminal, at most twenty of
// each kind, or gives employees whose names and dates are what the screens
// store (a ' that guards a formula taken off): each name as written or,
// with a note, in near letters, each date in the form MM-DD-YYYY; an export
// of any records holds no field a spreadsheet would run, and imports back
// as the same records, their dates in that form; and the readers of a draw
// record, report and verify, show any text as DRAWS.CSV in plain lines.
//
// Input, read four ways: as a CSV text for the reader; as rows to write,
// rows parted by byte 0xFE and their fields by 0xFF; as a file to import;
// and as records to export and import again, each a name length byte, the
// name's bytes, then a hire date and a last test date, each a choice byte
// (blank, a real date made of the next three bytes, or the next ten bytes
// as they are) and its bytes.
#include "csv.h"
#include "cp437.h"
#include "dates.h"
#include "employee_record.h"
#include "fuzz_check.h"
#include "helpers.h"
#include "roster.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The line a place in the text is on, counted from 1 by its line feeds.
int LineAt(std::string_view text, size_t at) {
    return 1 +
           static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// The lines the text has, as an editor shows them; an empty text has one.
int LineCount(std::string_view text) {
    int lines = LineAt(text, text.size());
    if (!text.empty() && text.back() == '\n') --lines;
    return std::max(lines, 1);
}

std::string ShownRows(const Rows& rows) {
    std::string shown;
    for (const std::vector<std::string>& row : rows) {
        shown += "[";
        for (const std::string& field : row)
            shown += Shown(field) + " ";
        shown += "]";
    }
    return shown;
}

// Every record of the text, checked on its way: its place and lines. The
// result is whether the text read to its end without a malformed record.
bool ReadChecked(std::string_view text, Rows& rows, std::vector<int>& lines) {
    CsvReader reader{text};
    CsvRecord record;
    std::string problem;
    int lastLine = 0;
    // Every record takes at least a byte: more reads than bytes is a loop.
    for (size_t reads = 0; reads <= text.size() + 1; ++reads) {
        size_t before = reader.at;
        // Where the record begins: the empty lines before it are passed over.
        size_t start = before;
        for (;;) {
            if (text.substr(start).starts_with("\n"))
                start += 1;
            else if (text.substr(start).starts_with("\r\n"))
                start += 2;
            else
                break;
        }
        CsvResult result = ReadCsvRecord(reader, record, problem);
        std::string detail = Shown(text) + " read from " + std::to_string(before);
        if (result == CsvResult::End) {
            FUZZ_CHECK(start == text.size() && reader.at == text.size(), detail);
            FUZZ_CHECK(record.line == LineAt(text, text.size()), detail);
            return true;
        }
        FUZZ_CHECK(record.line == LineAt(text, start) && record.line > lastLine,
                   detail + ": line " + std::to_string(record.line));
        if (result == CsvResult::Malformed) {
            FUZZ_CHECK(!problem.empty(), detail);
            return false;
        }
        FUZZ_CHECK(reader.at > start && reader.at <= text.size(),
                   detail + " up to " + std::to_string(reader.at));
        FUZZ_CHECK(reader.line == LineAt(text, reader.at), detail);
        // The fields, with their commas, are no longer than their bytes.
        size_t bytes = record.fields.size() - 1;
        for (const std::string& field : record.fields)
            bytes += field.size();
        FUZZ_CHECK(!record.fields.empty() && bytes <= reader.at - start, detail);
        lastLine = record.line;
        rows.push_back(record.fields);
        lines.push_back(record.line);
    }
    FuzzFailure("progress", Shown(text) + ": more records than bytes", __FILE__, __LINE__);
}

void CheckReader(std::string_view text) {
    Rows rows;
    std::vector<int> lines;
    ReadChecked(text, rows, lines);
    // What was read, written again, reads the same.
    std::string written;
    for (const std::vector<std::string>& row : rows)
        written += CsvRow(row);
    Rows again;
    std::vector<int> againLines;
    FUZZ_CHECK(ReadChecked(written, again, againLines) && again == rows,
               Shown(text) + " written again as " + Shown(written));
}

// Rows written with CsvRow read back as the same fields, each on the line
// its row began on.
void CheckWriter(std::string_view input) {
    Rows rows(1, std::vector<std::string>(1));
    for (char c : input) {
        if (c == '\xFE')
            rows.emplace_back(1);
        else if (c == '\xFF')
            rows.back().emplace_back();
        else
            rows.back().back() += c;
    }
    std::string text;
    std::vector<int> expectedLines;
    for (const std::vector<std::string>& row : rows) {
        expectedLines.push_back(LineAt(text, text.size()));
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += ',';
            std::string field = CsvField(row[i]);
            AppendCsvField(line, row[i]);
            FUZZ_CHECK(line.ends_with(field), Shown(row[i]));
        }
        // A lone empty field is quoted, or the row would be an empty line.
        if (line.empty()) line = "\"\"";
        std::string written = CsvRow(row);
        FUZZ_CHECK(written == line + "\r\n", ShownRows({row}) + " as " + Shown(written));
        text += written;
    }
    Rows read;
    std::vector<int> lines;
    FUZZ_CHECK(ReadChecked(text, read, lines) && read == rows && lines == expectedLines,
               ShownRows(rows) + " written as " + Shown(text) + " read as " + ShownRows(read));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A date of the calendar written MM-DD-YYYY, from year 1 on.
bool IsRealDate(std::string_view date) {
    if (date.size() != 10 || date[2] != '-' || date[5] != '-') return false;
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!IsDigit(date[i])) return false;
    auto number = [&](size_t at, size_t length) {
        int value = 0;
        for (size_t i = at; i < at + length; ++i)
            value = value * 10 + (date[i] - '0');
        return value;
    };
    int month = number(0, 2), day = number(3, 2), year = number(6, 4);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    return day <= Days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Without the blanks at its end.
std::string_view WithoutTrailingBlanks(std::string_view text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// Whether text shown on a terminal is only what it says: UTF-8 without a
// control character of either set, nor one that reorders the text around
// it (the bidi controls) or breaks its line.
bool PlainText(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        size_t length = DecodeUtf8(text.substr(at), c);
        if (length == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E ||
            c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            return false;
        at += length;
    }
    return true;
}

// The longest message the import may say of a line: a field is quoted at
// most 60 characters long, each at most an escape of 8 bytes.
constexpr size_t MostMessageBytes = 800;

// Whether a field begins as a formula would for a spreadsheet, after any '.
bool LooksLikeFormula(std::string_view field) {
    size_t first = field.find_first_not_of('\'');
    return first != std::string_view::npos &&
           std::string_view("=+-@\t\r").find(field[first]) != std::string_view::npos;
}

// A field of a sheet as the import takes it: one ' that guards a formula off.
std::string_view Unguarded(std::string_view field) {
    if (field.starts_with('\'') && LooksLikeFormula(field)) field.remove_prefix(1);
    return field;
}

template <size_t N> std::string_view Field(const char (&field)[N]) {
    return std::string_view(field, N);
}

// An employee as the import makes one: a name of 1 to 50 characters padded
// with blanks, dates blank or real, not drawn.
void CheckEmployee(const EmployeeRecord& employee, const std::string& detail) {
    std::string_view name = WithoutTrailingBlanks(Field(employee.Name));
    FUZZ_CHECK(!name.empty() && name.find('\0') == std::string_view::npos, detail);
    for (std::string_view date : {Field(employee.HireDate), Field(employee.LastTestDate)})
        FUZZ_CHECK(date == std::string(10, ' ') || IsRealDate(date), detail + Shown(date));
    FUZZ_CHECK(employee.Drawn[0] == 0 && employee.Drawn[1] == 0, detail);
}

// The column the import reads for one of the headers, -1 when none is: a
// header's words in small letters, an underscore as a blank.
int ColumnOf(const std::vector<std::string>& header, std::vector<std::string_view> names) {
    for (size_t i = 0; i < header.size(); ++i) {
        std::string key;
        for (char c : header[i]) {
            char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            if (lower == '_' || lower == '\t') lower = ' ';
            if (lower != ' ' || (!key.empty() && key.back() != ' ')) key += lower;
        }
        if (!key.empty() && key.back() == ' ') key.pop_back();
        if (std::find(names.begin(), names.end(), key) != names.end()) return static_cast<int>(i);
    }
    return -1;
}

// The import of any text: refusals on lines the text has, or employees as
// the rows give them: the name as written or, with a note on its line, put
// in near letters; the dates in the form MM-DD-YYYY.
void CheckImport(std::string_view text, const ImportOptions& options) {
    RosterCheck check = CheckRoster(text, options);
    std::string detail = Shown(text);
    const int lines = LineCount(text);
    std::vector<int> noted;
    for (const std::vector<RosterMessage>* messages : {&check.notes, &check.refusals})
        for (const RosterMessage& message : *messages) {
            std::string said =
                detail + " line " + std::to_string(message.line) + ": " + Shown(message.text);
            FUZZ_CHECK(message.line >= 1 && message.line <= lines, said);
            FUZZ_CHECK(!message.text.empty() && PlainText(message.text), said);
            FUZZ_CHECK(message.text.size() <= MostMessageBytes, said);
            if (messages == &check.notes) noted.push_back(message.line);
        }
    FUZZ_CHECK(check.refusals.size() ==
                   static_cast<size_t>(std::min(check.refusalCount, RosterCheck::ShownRefusals)),
               detail);
    FUZZ_CHECK(check.notes.size() ==
                   static_cast<size_t>(std::min(check.noteCount, RosterCheck::ShownMessages)),
               detail);
    if (check.refusalCount > 0) return;

    // Accepted: the text reads whole, and each row after the header is an
    // employee, its name the row's name in code page 437.
    std::string_view csv = text;
    if (csv.starts_with("\xEF\xBB\xBF")) csv.remove_prefix(3);
    Rows rows;
    std::vector<int> rowLines;
    FUZZ_CHECK(ReadChecked(csv, rows, rowLines) && !rows.empty(), detail);
    FUZZ_CHECK(check.employees.size() == rows.size() - 1,
               detail + " gave " + std::to_string(check.employees.size()) + " employees");
    int name = ColumnOf(rows[0], {"name", "employee name", "employee", "full name"});
    int hireDate = ColumnOf(rows[0], {"hire date", "date of hire", "hired", "start date"});
    int lastTestDate =
        ColumnOf(rows[0], {"last test date", "last test", "last tested", "date of last test"});
    FUZZ_CHECK(name >= 0, detail);
    FUZZ_CHECK(hireDate >= 0 || lastTestDate >= 0 || options.noDates, detail);
    for (size_t i = 0; i < check.employees.size(); ++i) {
        const EmployeeRecord& employee = check.employees[i];
        const std::vector<std::string>& row = rows[i + 1];
        std::string said = detail + " employee " + std::to_string(i + 1);
        CheckEmployee(employee, said);
        std::string stored = Utf8FromCp437(WithoutTrailingBlanks(Field(employee.Name)));
        bool putOtherwise = std::find(noted.begin(), noted.end(), rowLines[i + 1]) != noted.end();
        if (!putOtherwise)
            FUZZ_CHECK(stored == WithoutTrailingBlanks(Unguarded(row[static_cast<size_t>(name)])),
                       said + " named " + Shown(stored));
        for (auto [column, date] : {std::pair(hireDate, Field(employee.HireDate)),
                                    std::pair(lastTestDate, Field(employee.LastTestDate))}) {
            std::string given =
                column >= 0 ? TrimBlanks(std::string(Unguarded(row[static_cast<size_t>(column)])))
                            : std::string();
            if (!given.empty()) given = ReadDate(given).date;
            FUZZ_CHECK(WithoutTrailingBlanks(date) == given, said + " dated " + Shown(date));
        }
    }
}

// Takes the next byte of the input, 0 once it is used up.
struct Bytes {
    std::string_view input;
    size_t at = 0;
    uint8_t Next() { return at < input.size() ? static_cast<uint8_t>(input[at++]) : 0; }
    bool Left() const { return at < input.size(); }
};

// A stored field blank-padded as the screens leave one: NUL bytes of the
// input are blanks there.
template <size_t N> void Store(char (&field)[N], std::string text) {
    std::replace(text.begin(), text.end(), '\0', ' ');
    StoreAnswer(field, N, text);
}

template <size_t N> void MakeDate(char (&field)[N], Bytes& bytes) {
    uint8_t choice = bytes.Next() % 3;
    std::string date;
    if (choice == 1) {
        int month = bytes.Next() % 12 + 1, day = bytes.Next() % 31 + 1;
        int year = (bytes.Next() << 8 | bytes.Next()) % 9999 + 1;
        char text[16];
        std::snprintf(text, sizeof text, "%02d-%02d-%04d", month, day, year);
        date = text;
    } else if (choice == 2) {
        for (int i = 0; i < 10; ++i)
            date += static_cast<char>(bytes.Next());
    }
    Store(field, date);
}

// Records exported and imported again: the same records, not drawn, when
// every one can be imported; else refused on the lines of those that cannot.
void CheckExportedRecords(std::string_view input) {
    constexpr size_t MostRecords = 30;
    Bytes bytes{input};
    std::vector<EmployeeRecord> records;
    while (bytes.Left() && records.size() < MostRecords) {
        EmployeeRecord record{};
        size_t length = bytes.Next() % 51;
        std::string name;
        for (size_t i = 0; i < length; ++i)
            name += static_cast<char>(bytes.Next());
        Store(record.Name, name);
        MakeDate(record.HireDate, bytes);
        MakeDate(record.LastTestDate, bytes);
        SetDrawnFlag(record, static_cast<int16_t>(bytes.Next() | bytes.Next() << 8));
        records.push_back(record);
    }
    std::string csv = RosterHeaderRow();
    std::vector<int> refusedLines;
    for (size_t i = 0; i < records.size(); ++i) {
        AppendRosterRow(csv, records[i]);
        EmployeeRecord& record = records[i];
        SetDrawnFlag(record, 0);
        bool importable = !WithoutTrailingBlanks(Field(record.Name)).empty();
        // A date in another form of the reader's comes back in the full one.
        for (char* date : {record.HireDate, record.LastTestDate}) {
            std::string text = TrimBlanks(std::string_view(date, 10));
            DateReading reading = ReadDate(text);
            importable &= text.empty() || reading.read;
            if (reading.read) StoreAnswer(date, 10, reading.date);
        }
        if (!importable) refusedLines.push_back(static_cast<int>(i) + 2);
    }
    // No field of the export is one a spreadsheet would run.
    Rows exported;
    std::vector<int> exportedLines;
    FUZZ_CHECK(ReadChecked(csv, exported, exportedLines), Shown(csv));
    for (const std::vector<std::string>& row : exported)
        for (const std::string& field : row)
            FUZZ_CHECK(!LooksLikeFormula(field) || field.starts_with('\''),
                       Shown(csv) + ": " + Shown(field));
    RosterCheck check = CheckRoster(csv, {.allowDuplicates = true});
    std::string detail = Shown(csv);
    std::vector<int> lines;
    for (const RosterMessage& refusal : check.refusals)
        lines.push_back(refusal.line);
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    // Beyond the refusals shown, only the first lines are known.
    if (check.refusalCount > RosterCheck::ShownRefusals)
        refusedLines.resize(std::min(refusedLines.size(), lines.size()));
    FUZZ_CHECK(lines == refusedLines && check.notes.empty(), detail);
    if (check.refusalCount > 0) return;
    FUZZ_CHECK(check.employees.size() == records.size(), detail);
    for (size_t i = 0; i < records.size(); ++i) {
        const EmployeeRecord& employee = check.employees[i];
        FUZZ_CHECK(
            std::memcmp(&employee, &records[i], sizeof employee) == 0,
            detail + " record " + std::to_string(i + 1) + " came back as " +
                Shown(std::string_view(reinterpret_cast<const char*>(&employee), sizeof employee)));
    }
}

// What the code run writes on standard output and standard error.
std::string Said(const std::function<void()>& run) {
    int said = open("said.txt", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(said >= 0, "cannot make said.txt");
    WithOutputsInto(said, run);
    std::string text;
    char block[4096];
    for (ssize_t got;
         (got = pread(said, block, sizeof block, static_cast<off_t>(text.size()))) > 0;)
        text.append(block, static_cast<size_t>(got));
    close(said);
    return text;
}

// The readers of a draw record, report and verify, on any text as
// DRAWS.CSV: every line they show is plain text, whatever the fields hold.
void CheckReaders(std::string_view text) {
    static bool entered = false;
    if (!entered) EnterScratchDirectory("csv");
    entered = true;
    {
        std::FILE* draws = std::fopen("DRAWS.CSV", "wb");
        FUZZ_CHECK(draws && std::fwrite(text.data(), 1, text.size(), draws) == text.size() &&
                       std::fclose(draws) == 0,
                   "cannot write DRAWS.CSV");
    }
    // The year of the first row, so that its generation is reported.
    size_t second = text.find('\n');
    std::string year = "2026";
    if (second != std::string_view::npos && text.size() >= second + 5) {
        std::string_view first = text.substr(second + 1, 4);
        if (first.find_first_not_of("0123456789") == std::string_view::npos) year = first;
    }
    for (auto [what, run] : {std::pair<const char*, std::function<void()>>{
                                 "report", [&] { (void)ReportDraws(year, false); }},
                             {"verify", [] { (void)VerifyDraws(); }}}) {
        const std::string said = Said(run);
        for (size_t at = 0; at < said.size();) {
            size_t end = std::min(said.find('\n', at), said.size());
            std::string_view line = std::string_view(said).substr(at, end - at);
            FUZZ_CHECK(PlainText(line), Shown(text) + ": " + what + " says " + Shown(line));
            at = end + 1;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckReader(input);
    CheckWriter(input);
    CheckImport(input, {});
    CheckImport(input, {.allowDuplicates = true, .noDates = true});
    CheckExportedRecords(input);
    CheckReaders(input);
    return 0;
}
