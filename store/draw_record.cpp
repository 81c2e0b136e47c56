// The draw record: CSV rows appended by every generation that reaches its
// draws, written in large pieces on their way to the disk at once, and made
// durable before the generation shows anything. The journal of the
// generation holds the file's length before it, so that rows of a
// generation that did not complete are cut away at the next start. The
// rows are hashed for the chain as they are written, on a thread of its
// own, each piece handed on whole rather than copied.
#include "draw_record.h"

#include "dates.h"

#include "cp437.h"
#include "csv.h"
#include "draw.h"
#include "durable.h"
#include "fatal_report.h"
#include "replacement_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Puts a whole number in decimal at `out`; returns where it ends.
char* PutWhole(char* out, int64_t value) { return std::to_chars(out, out + 24, value).ptr; }

// Appends a whole number in decimal.
void AppendWhole(std::string& text, int64_t value) {
    char digits[24];
    text.append(digits, PutWhole(digits, value));
}

} // namespace

int32_t DayOfDrawnAt(std::string_view drawnAt) {
    if (drawnAt.size() < 10) return 0;
    return DayNumber(std::string(drawnAt.substr(5, 2)) + "-" + std::string(drawnAt.substr(8, 2)) +
                     "-" + std::string(drawnAt.substr(0, 4)));
}

std::string (*LocalTimeGiven)() = nullptr;

std::string LocalTimeText() {
    if (LocalTimeGiven) return LocalTimeGiven();
    tzset();
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[64];
    size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    long offset = local.tm_gmtoff;
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld", sign, offset / 3600,
                  offset / 60 % 60);
    return text;
}

namespace {

// Whether a trimmed field of the PC character set goes into a row as it is:
// plain ASCII without a comma or a quote, as nearly every stored name and
// date is, that no spreadsheet takes for a formula.
bool GoesAsItIs(std::string_view trimmed) {
    return std::all_of(trimmed.begin(), trimmed.end(),
                       [](char c) { return c >= ' ' && c <= '~' && c != ',' && c != '"'; }) &&
           !NeedsFormulaGuard(trimmed);
}

} // namespace

void AppendPcField(std::string& line, std::string_view pcText) {
    pcText = TrimmedField(pcText);
    if (GoesAsItIs(pcText)) {
        line += pcText;
        return;
    }
    std::string utf8;
    AppendUtf8FromCp437(utf8, pcText);
    AppendSpreadsheetField(line, utf8);
}

namespace {

// The most bytes a stored field of `length` bytes can take in a row: every
// byte three bytes of UTF-8, the guard against formulas and the quotes
// around them.
constexpr size_t MostFieldBytes(size_t length) { return 3 * length + 3; }

// Puts a stored field at `out`, as AppendPcField would append it; returns
// where the field ends. Rows are made by the million, so the plain field is
// copied as it is checked.
template <size_t N> char* PutStoredField(char* out, const char (&field)[N]) {
    std::string_view text = TrimmedField(std::string_view(field, N));
    char* to = out;
    bool guarded = NeedsFormulaGuard(text);
    for (char c : text) {
        if (guarded || c < ' ' || c > '~' || c == ',' || c == '"') {
            std::string line;
            AppendPcField(line, text);
            return std::copy(line.begin(), line.end(), out);
        }
        *to++ = c;
    }
    return to;
}

char* PutText(char* out, const std::string& text) {
    return std::copy(text.begin(), text.end(), out);
}

// Which end of the generation's link in the chain a column holds, if any.
enum class ChainEnd { None, From, Value };

// Writes the first `bytes` of the rows gathered behind those written.
void WriteRows(DrawRecord& log, size_t bytes, const char* place) {
    if (!WriteAt(log.file, log.rows.data(), bytes, log.at, FileStep::WriteDrawRecord))
        FatalFileError(errno, place);
    // On its way to the disk while the next rows are made; nothing depends
    // on it, a failure shows again at the sync.
    StartWriteback(log.file, log.at, static_cast<off_t>(bytes));
    log.at += static_cast<int64_t>(bytes);
}

// Writes the rows gathered but the one appended last, which may be the
// generation's last and take its chain value, and hands them on to the
// chain, which reads them back from the file on its own thread; that row
// begins the rows gathered next.
void WritePending(DrawRecord& log, const char* place) {
    const size_t written = log.lastRowAt;
    if (written == 0) return;
    WriteRows(log, written, place);
    if (written > log.rowsFrom)
        AddFileBytesToChainLink(log.chain, log.file,
                                log.at - static_cast<off_t>(written - log.rowsFrom), log.at);
    std::copy(log.rows.data() + written, log.rows.data() + log.used, log.rows.data());
    log.used -= written;
    log.rowsFrom = 0;
    log.lastRowAt = 0;
}

// Makes room for one more row; returns where it begins.
char* RowPlace(DrawRecord& log, const char* place) {
    if (log.rows.size() - log.used < log.mostRowBytes) WritePending(log, place);
    log.lastRowAt = log.used;
    return log.rows.data() + log.used;
}

void PutIntoLastRow(DrawRecord& log, ChainEnd end, const std::string& text);

void RowEnds(DrawRecord& log, char* end, const char* place) {
    log.used = static_cast<size_t>(end - log.rows.data());
    if (log.rowsAppended++ == 0) PutIntoLastRow(log, ChainEnd::From, log.chainFrom);
    if (log.used >= log.writeBytes) WritePending(log, place);
}

// The employee a row is about, and the day its status is told of.
struct DrawnEmployee {
    int64_t order;
    int32_t recordNumber;
    const EmployeeRecord& record;
    const IdsRecord& ids;
    int32_t day;
};

// A column of the draw record: its name, and how a row fills it. A column
// of the generation has the same text in each of its rows; a column of the
// employee drawn is put at most mostBytes long, and is empty in the row of
// a generation that drew nobody; a column of the chain is empty but in the
// generation's first row (From) or its last (Value). A column added since
// an earlier layout says what the rows of that layout stand for in it
// (added behind the others, so that each earlier layout is the first
// columns of this one).
struct DrawColumn {
    std::string_view name;
    void (*generationText)(std::string& row, const DrawFacts& facts) = nullptr;
    char* (*employeeText)(char* out, const DrawnEmployee& drawn) = nullptr;
    size_t mostBytes = 0;
    const char* inRowsBefore = nullptr; // nullptr: a column of the earliest layout read too
    ChainEnd chain = ChainEnd::None;
};

// Room for a whole number of 64 bits in decimal, its sign too.
constexpr size_t MostWholeBytes = 24;

constexpr DrawColumn DrawColumns[] = {
    {.name = "drawn_at",
     .generationText = [](std::string& row, const DrawFacts& facts) { row += facts.drawnAt; }},
    {.name = "percent",
     .generationText = [](std::string& row,
                          const DrawFacts& facts) { AppendPcField(row, facts.percentTyped); }},
    {.name = "exemption_date",
     .generationText = [](std::string& row,
                          const DrawFacts& facts) { AppendPcField(row, facts.exemptionDate); }},
    {.name = "employees",
     .generationText = [](std::string& row,
                          const DrawFacts& facts) { AppendWhole(row, facts.employees); }},
    {.name = "eligible",
     .generationText = [](std::string& row,
                          const DrawFacts& facts) { AppendWhole(row, facts.eligible); }},
    {.name = "to_draw",
     .generationText = [](std::string& row,
                          const DrawFacts& facts) { AppendWhole(row, facts.toDraw); }},
    {.name = "order",
     .employeeText = [](char* out,
                        const DrawnEmployee& drawn) { return PutWhole(out, drawn.order); },
     .mostBytes = MostWholeBytes},
    {.name = "record",
     .employeeText = [](char* out,
                        const DrawnEmployee& drawn) { return PutWhole(out, drawn.recordNumber); },
     .mostBytes = MostWholeBytes},
    {.name = "name",
     .employeeText =
         [](char* out, const DrawnEmployee& drawn) {
             return PutStoredField(out, drawn.record.Name);
         },
     .mostBytes = MostFieldBytes(sizeof EmployeeRecord::Name)},
    {.name = "hire_date",
     .employeeText =
         [](char* out, const DrawnEmployee& drawn) {
             return PutStoredField(out, drawn.record.HireDate);
         },
     .mostBytes = MostFieldBytes(sizeof EmployeeRecord::HireDate)},
    {.name = "last_test_date",
     .employeeText =
         [](char* out, const DrawnEmployee& drawn) {
             return PutStoredField(out, drawn.record.LastTestDate);
         },
     .mostBytes = MostFieldBytes(sizeof EmployeeRecord::LastTestDate)},
    {.name = "random_state",
     .generationText =
         [](std::string& row, const DrawFacts& facts) {
             if (facts.seedHex.empty()) AppendWhole(row, facts.randomState);
         }},
    {.name = "random_source",
     .generationText =
         [](std::string& row, const DrawFacts& facts) {
             row += facts.randomStateGiven ? "given" : "system";
         }},
    {.name = "pool_sha256",
     .generationText = [](std::string& row, const DrawFacts& facts) { row += facts.poolSha256; }},
    {.name = "pool_copy",
     .generationText = [](std::string& row,
                          const DrawFacts& facts) { AppendCsvField(row, facts.poolCopy); }},
    {.name = "kind",
     .generationText = [](std::string& row,
                          const DrawFacts& facts) { row += TestKindName(facts.kind); },
     .inRowsBefore = "drug"},
    {.name = "method",
     .generationText = [](std::string& row, const DrawFacts& facts) { row += facts.method; },
     .inRowsBefore = ProgramDrawMethod.data()},
    {.name = "seed",
     .generationText = [](std::string& row, const DrawFacts& facts) { row += facts.seedHex; },
     .inRowsBefore = ""},
    {.name = "equal_chance",
     .generationText = [](std::string& row,
                          const DrawFacts& facts) { row += facts.equalChance ? "yes" : "no"; },
     .inRowsBefore = ""},
    {.name = "employee_number",
     .employeeText =
         [](char* out, const DrawnEmployee& drawn) {
             return PutStoredField(out, drawn.ids.Number);
         },
     .mostBytes = MostFieldBytes(sizeof IdsRecord::Number),
     .inRowsBefore = ""},
    {.name = "status",
     .employeeText =
         [](char* out, const DrawnEmployee& drawn) {
             return PutText(out, std::string(StatusWord(StatusOn(drawn.ids, drawn.day))));
         },
     .mostBytes = 8,
     .inRowsBefore = ""},
    {.name = "chain_from", .inRowsBefore = "", .chain = ChainEnd::From},
    {.name = "chain", .inRowsBefore = "", .chain = ChainEnd::Value},
};

// The columns of the layout before come first.
constexpr size_t ColumnsBefore =
    std::count_if(std::begin(DrawColumns), std::end(DrawColumns),
                  [](const DrawColumn& column) { return column.inRowsBefore == nullptr; });
static_assert(std::all_of(std::begin(DrawColumns), std::begin(DrawColumns) + ColumnsBefore,
                          [](const DrawColumn& column) { return column.inRowsBefore == nullptr; }));

// The place in the table of the column of a chain end.
constexpr size_t ChainColumn(ChainEnd end) {
    for (size_t i = 0; i < std::size(DrawColumns); ++i)
        if (DrawColumns[i].chain == end) return i;
    return std::size(DrawColumns);
}

// Puts the text into the empty field of a chain end in the row appended
// last, moving what follows it.
void PutIntoLastRow(DrawRecord& log, ChainEnd end, const std::string& text) {
    std::string_view row(log.rows.data() + log.lastRowAt, log.used - log.lastRowAt);
    size_t begin = 0, fieldEnd = 0;
    if (!FindCsvField(row, ChainColumn(end), begin, fieldEnd) || begin != fieldEnd)
        FatalFileFault("Illegal function call", "PutIntoLastRow");
    char* at = log.rows.data() + log.lastRowAt + begin;
    std::copy_backward(at, log.rows.data() + log.used, log.rows.data() + log.used + text.size());
    std::copy(text.begin(), text.end(), at);
    log.used += text.size();
}

// The most bytes the employee fields of a row take.
constexpr size_t MostEmployeeFieldBytes() {
    size_t bytes = 0;
    for (const DrawColumn& column : DrawColumns)
        bytes += column.mostBytes;
    return bytes;
}

// The places in the table of the columns of the employee drawn, in order.
constexpr size_t EmployeeColumnCount =
    std::count_if(std::begin(DrawColumns), std::end(DrawColumns),
                  [](const DrawColumn& column) { return column.employeeText != nullptr; });
constexpr std::array<size_t, EmployeeColumnCount> EmployeeColumns = [] {
    std::array<size_t, EmployeeColumnCount> places{};
    size_t k = 0;
    for (size_t i = 0; i < std::size(DrawColumns); ++i)
        if (DrawColumns[i].employeeText) places[k++] = i;
    return places;
}();

// The text before an employee field: most often just the comma.
char* PutPiece(char* out, const std::string& piece) {
    if (piece.size() == 1) {
        *out = piece[0];
        return out + 1;
    }
    return PutText(out, piece);
}

// The employee fields of a row with the pieces before each. Rows are made
// by the million: each column's filling is called as itself, so that it is
// compiled into the row.
template <size_t... K>
char* PutEmployeeFields(char* out, const DrawRecord& log, const DrawnEmployee& drawn,
                        std::index_sequence<K...>) {
    ((out = PutPiece(out, log.beforeEmployeeField[K]),
      out = DrawColumns[EmployeeColumns[K]].employeeText(out, drawn)),
     ...);
    return out;
}

} // namespace

std::string DrawRecordText(std::string_view pcText) {
    std::string field;
    AppendPcField(field, pcText);
    field += "\r\n";
    CsvReader reader{field};
    CsvRecord record;
    std::string problem;
    if (ReadCsvRecord(reader, record, problem) != CsvResult::Record || record.fields.empty())
        return "";
    return record.fields[0];
}

bool IsDrawRecordTextOf(std::string_view field, std::string_view pcText) {
    // Most often the field is the stored text's first bytes, the rest of it
    // blanks: only those are looked at, eight at a time (a blank and a NUL
    // are the bytes with no bit but 0x20 set), not every byte from the end.
    auto shownBlank = [](char c) { return c == ' ' || c == '\0'; };
    if (!field.empty() && field.size() <= pcText.size() && !shownBlank(field.front()) &&
        !shownBlank(field.back()) && pcText.starts_with(field)) {
        std::string_view rest = pcText.substr(field.size());
        size_t at = 0;
        for (uint64_t word; at + 8 <= rest.size(); at += 8) {
            std::memcpy(&word, rest.data() + at, 8);
            if ((word & ~uint64_t{0x2020202020202020}) != 0) break;
        }
        while (at < rest.size() && shownBlank(rest[at]))
            ++at;
        if (at == rest.size() && GoesAsItIs(field)) return true;
    }
    std::string_view trimmed = TrimmedField(pcText);
    return GoesAsItIs(trimmed) ? field == trimmed : field == DrawRecordText(pcText);
}

bool PcTextOfDrawRecord(std::string_view field, std::string& pcText) {
    char32_t refused = 0;
    return Cp437FromUtf8(WithoutFormulaGuard(field), pcText, refused);
}

std::string DrawRecordHeaderLine(std::string_view start) {
    const std::string& names = DrawRecordHeader();
    return names.substr(0, names.size() - 2) + "," + ChainStartCell(start) + "\r\n";
}

const std::string& DrawRecordHeader() {
    static const std::string header = [] {
        std::string names;
        for (const DrawColumn& column : DrawColumns) {
            if (!names.empty()) names += ',';
            names += column.name;
        }
        return names + "\r\n";
    }();
    return header;
}

size_t DrawColumnCount() { return std::size(DrawColumns); }

// The place in the table of the column named so.
constexpr size_t ColumnNamed(std::string_view name) {
    for (size_t i = 0; i < std::size(DrawColumns); ++i)
        if (DrawColumns[i].name == name) return i;
    return std::size(DrawColumns);
}

std::span<const size_t> LayoutsBefore() {
    // The columns before the kinds, those before the employees' numbers,
    // and those before the chain.
    static constexpr size_t widths[] = {ColumnsBefore, ColumnNamed("employee_number"),
                                        ChainColumn(ChainEnd::From)};
    return widths;
}

std::string LayoutHeader(size_t columns) {
    std::string names;
    for (size_t i = 0; i < columns && i < std::size(DrawColumns); ++i)
        names += (i > 0 ? "," : "") + std::string(DrawColumns[i].name);
    return names;
}

const std::vector<std::string>& LayoutBeforeFillers() {
    static const std::vector<std::string> fillers = [] {
        std::vector<std::string> texts;
        for (size_t i = ColumnsBefore; i < std::size(DrawColumns); ++i)
            texts.emplace_back(DrawColumns[i].inRowsBefore);
        return texts;
    }();
    return fillers;
}

std::string_view DrawColumnName(size_t i) { return DrawColumns[i].name; }

bool IsEmployeeColumn(size_t i) { return DrawColumns[i].employeeText != nullptr; }

bool IsChainColumn(size_t i) { return DrawColumns[i].chain != ChainEnd::None; }

size_t ChainFromColumn() { return ChainColumn(ChainEnd::From); }

size_t ChainValueColumn() { return ChainColumn(ChainEnd::Value); }

namespace {

// What a file in the draw record's place is, when it is not a plain file.
const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    return "not a plain file";
}

} // namespace

const AppendedFile DrawRecordFile = {DrawRecordFileName,
                                     "a draw record",
                                     " Its rows name the employees drawn for testing.",
                                     "Every generation appends its rows to it",
                                     "the rows of another generation",
                                     "The next generation's first row",
                                     "the draw record",
                                     "DRAWS-",
                                     "the next generation begins",
                                     FileStep::OpenDrawRecord,
                                     FileStep::ReadDrawRecord,
                                     FileStep::KeepDrawRecord};

std::string AppendedFileRefusal(const AppendedFile& appended, bool toRead) {
    const std::string unchanged = " Kelvorin has not changed anything.";
    const std::string name = appended.name;
    struct stat status {};
    if (!LookAtFile(appended.name, status, FileStep::LookAt))
        return errno == ENOENT
                   ? ""
                   : name + " cannot be looked at: " + std::strerror(errno) + "." + unchanged;
    if (!S_ISREG(status.st_mode))
        return name + " is " + KindOfFile(status.st_mode) + ", not " + appended.what +
               " Kelvorin can append to." + unchanged + " Move it away first.";
    if (StandingOf(status) != FileStanding::Own)
        return NotOwnFileText(appended.name, status, appended.purpose);
    // A change that could not record what it did must not make it.
    int file = OpenOwnFile(appended.name, toRead ? O_RDONLY : O_WRONLY, 0, appended.open);
    if (file < 0 && toRead)
        return name + " cannot be opened for reading: " + std::strerror(errno) + "." + unchanged +
               " Ask for the permission to read it.";
    if (file < 0)
        return name + " cannot be opened for writing: " + std::strerror(errno) + "." + unchanged +
               " " + appended.appendedBy + "; let the user who runs Kelvorin write it (chmod u+w " +
               name + "), or move it away.";
    close(file);
    return "";
}

std::string DrawRecordRefusal(bool toRead) { return AppendedFileRefusal(DrawRecordFile, toRead); }

std::string UnendedLastLineText(int64_t line) {
    return "its last line, line " + std::to_string(line) +
           ", does not end in a line end: the file was cut short there, or something other than "
           "Kelvorin wrote it";
}

bool FindUnendedLastLine(int file, bool& unended, int64_t& line) {
    unended = false;
    line = 0;
    struct stat status {};
    char last = '\n';
    size_t got = 0;
    if (fstat(file, &status) != 0 ||
        (status.st_size > 0 &&
         !ReadAt(file, &last, 1, status.st_size - 1, got, FileStep::ReadDrawRecord)))
        return false;
    if (last == '\n') return true;
    // Its lines are counted only when it does not end in a line end.
    unended = true;
    line = 1;
    std::vector<char> block(1 << 20);
    for (off_t at = 0; at < status.st_size; at += static_cast<off_t>(got)) {
        if (!ReadAt(file, block.data(), block.size(), at, got, FileStep::ReadDrawRecord))
            return false;
        if (got == 0) break;
        line += std::count(block.begin(), block.begin() + static_cast<long>(got), '\n');
    }
    return true;
}

std::string UnendedFileRefusal(const AppendedFile& appended) {
    const std::string unchanged = " Kelvorin has not changed anything.";
    const std::string name = appended.name;
    auto unreadable = [&] {
        return name + " cannot be read: " + std::strerror(errno) + "." + unchanged;
    };
    int file = OpenOwnFile(appended.name, O_RDONLY, 0, appended.open);
    if (file < 0) return errno == ENOENT ? "" : unreadable();
    bool unended = false;
    int64_t line = 0;
    const bool read = FindUnendedLastLine(file, unended, line);
    const int error = errno;
    CloseFile(file);
    errno = error;
    if (!read) return unreadable();
    if (!unended) return "";
    return name + " cannot take " + appended.nextRows + ": " + UnendedLastLineText(line) + ". " +
           appended.nextFirst + " would run on in that line." + unchanged + " Put " + name +
           " back from a backup; or look at line " + std::to_string(line) +
           " yourself, and end it where it is whole or remove it where it is not.";
}

std::string UnendedDrawRecordRefusal() { return UnendedFileRefusal(DrawRecordFile); }

namespace {

// The generation's fields are the same in every row: made once, in the
// pieces between the employee fields (before each of them, and after the
// last).
void MakeRowPieces(const DrawFacts& facts, std::vector<std::string>& before, std::string& end) {
    before.clear();
    std::string piece;
    for (const DrawColumn& column : DrawColumns) {
        if (&column != &DrawColumns[0]) piece += ',';
        // The chain's columns are left empty: the first row and the last
        // are given theirs once they are made.
        if (column.generationText) column.generationText(piece, facts);
        if (column.employeeText) {
            before.push_back(piece);
            piece.clear();
        }
    }
    end = piece + "\r\n";
}

// With the values of the chain a generation's first row or last takes.
size_t MostRowBytes(const std::vector<std::string>& before, const std::string& end) {
    size_t bytes = MostEmployeeFieldBytes() + end.size() + 2 * ChainValueDigits;
    for (const std::string& piece : before)
        bytes += piece.size();
    return bytes;
}

} // namespace

uint64_t MostDrawRowsBytes(const DrawFacts& facts, int64_t rows) {
    std::vector<std::string> before;
    std::string end;
    MakeRowPieces(facts, before, end);
    return DrawRecordHeaderLine(std::string(ChainValueDigits, '0')).size() +
           static_cast<uint64_t>(std::max<int64_t>(rows, 1)) * MostRowBytes(before, end);
}

DrawRecord::~DrawRecord() {
    // The chain's thread may be reading the rows back.
    StopChainLink(chain);
    if (file >= 0) close(file);
}

int64_t OpenDrawRecord(DrawRecord& log) {
    log.file =
        OpenChainedRecord(DrawRecordFileName, FileStep::OpenDrawRecord, FileStep::ReadDrawRecord,
                          ChainValueColumn(), "OpenDrawRecord", log.length, log.chainFrom);
    return log.length;
}

namespace {

// Makes the pieces of the rows of a generation of these facts, with room
// for the rows of one write, the row held back and the next (behind a
// header of headerBytes).
void SetRowFacts(DrawRecord& log, const DrawFacts& facts, size_t headerBytes) {
    log.statusDay = DayOfDrawnAt(facts.drawnAt);
    MakeRowPieces(facts, log.beforeEmployeeField, log.rowEnd);
    log.mostRowBytes = MostRowBytes(log.beforeEmployeeField, log.rowEnd);
    const size_t room = std::max(log.writeBytes, headerBytes) + 2 * log.mostRowBytes;
    if (log.rows.size() < room) log.rows.resize(room, '\0');
}

// Starts the generation's link in the chain, going on from chainFrom: its
// own bytes begin behind those gathered so far.
void StartRowsLink(DrawRecord& log) {
    log.rowsFrom = log.used;
    log.lastRowAt = log.used;
    log.rowsAppended = 0;
    log.chainValue.clear();
    StartChainLink(log.chain, log.chainFrom);
}

// Ends the generation's link: its last row, held back, is hashed with its
// chain field empty and then given the value, which the next generation
// goes on from. The rows stay gathered, to be written with the next.
void FinishRowsLink(DrawRecord& log, const char* place) {
    AddToChainLink(log.chain,
                   std::string_view(log.rows.data() + log.rowsFrom, log.used - log.rowsFrom));
    log.chainValue = ChainLinkValue(log.chain);
    if (log.chainValue.empty()) FatalFileError(errno, place);
    PutIntoLastRow(log, ChainEnd::Value, log.chainValue);
    log.chainFrom = log.chainValue;
    log.lastRowAt = log.used;
}

} // namespace

void StartDrawRows(DrawRecord& log, const DrawFacts& facts, size_t writeBytes) {
    const char* place = "OpenDrawRecord";
    log.created = log.file < 0;
    if (log.created) {
        // Its rows say who is sent for drug testing: its owner's only.
        log.file = OpenOwnFile(DrawRecordFileName, O_RDWR | O_CREAT | O_EXCL, 0600,
                               FileStep::OpenDrawRecord);
        if (log.file < 0) FatalFileError(errno, place);
    }
    log.at = std::max<int64_t>(log.length, 0);
    log.writeBytes = writeBytes;
    log.used = 0;
    log.rows.clear();
    // A new file begins with the header, and its chain with a start value
    // of its own.
    std::string header;
    if (log.at == 0) {
        if (!NewChainStart(log.chainFrom)) FatalFileError(errno, place);
        header = DrawRecordHeaderLine(log.chainFrom);
    }
    SetRowFacts(log, facts, header.size());
    log.used = PutText(log.rows.data(), header) - log.rows.data();
    StartRowsLink(log);
}

void NextDrawRows(DrawRecord& log, const DrawFacts& facts) {
    FinishRowsLink(log, "NextDrawRows");
    SetRowFacts(log, facts, 0);
    StartRowsLink(log);
}

void AppendDrawRow(DrawRecord& log, int64_t order, int32_t recordNumber,
                   const EmployeeRecord& record, const IdsRecord& ids) {
    const char* place = "AppendDrawRow";
    const DrawnEmployee drawn{order, recordNumber, record, ids, log.statusDay};
    char* out = PutEmployeeFields(RowPlace(log, place), log, drawn,
                                  std::make_index_sequence<EmployeeColumnCount>());
    RowEnds(log, PutText(out, log.rowEnd), place);
}

void AppendNobodyRow(DrawRecord& log) {
    const char* place = "AppendNobodyRow";
    char* out = RowPlace(log, place);
    for (const std::string& before : log.beforeEmployeeField)
        out = PutText(out, before);
    RowEnds(log, PutText(out, log.rowEnd), place);
}

void CloseDrawRecord(DrawRecord& log) {
    const char* place = "CloseDrawRecord";
    // The rows gathered are written with the last, which takes the value.
    FinishRowsLink(log, place);
    WriteRows(log, log.used, place);
    log.used = 0;
    if (!SyncData(log.file, FileStep::SyncDrawRecord)) FatalFileError(errno, place);
    if (log.created && !SyncDirectory(FileStep::SyncDirectory)) FatalFileError(errno, place);
    close(log.file);
    log.file = -1;
    std::vector<char>().swap(log.rows);
}

bool BeginsWithTheColumns(std::string_view text) {
    const std::string& header = DrawRecordHeader();
    const std::string_view columns(header.data(), header.size() - 2);
    if (!text.starts_with(columns)) return false;
    // Then the start value's cell, or the line end as written or with the LF
    // alone that an editor saving Unix line ends leaves: the rows below it
    // are read the same either way.
    const std::string_view next = text.substr(columns.size());
    return next.starts_with("\r\n") || next.starts_with('\n') ||
           next.starts_with("," + ChainStartCell(""));
}

namespace {

// Today's local date as YYYY-MM-DD, for the name of an older draw record.
std::string TodayText() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

} // namespace

bool KeepFileApart(const AppendedFile& appended, std::string& note) {
    const std::string day = TodayText();
    for (int copy = 1; copy <= 999; ++copy) {
        std::string name =
            appended.olderName + day + (copy > 1 ? "-" + std::to_string(copy) : "") + ".CSV";
        if (RenameDurably(appended.name, name.c_str(), RenameOver::Nothing, appended.keep)) {
            note = std::string(appended.name) + " held rows of an older layout of " +
                   appended.noun + "; they are kept whole in " + name + ", and " +
                   appended.nextBegins + " a new " + appended.name + ".";
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

bool KeepOlderDrawRecord(std::string& note) {
    note.clear();
    int file = OpenOwnFile(DrawRecordFileName, O_RDONLY, 0, FileStep::OpenDrawRecord);
    if (file < 0) return errno == ENOENT;
    const std::string& header = DrawRecordHeader();
    std::string first(header.size() + ChainStartCell("").size(), '\0');
    size_t got = 0;
    bool read = ReadAt(file, first.data(), first.size(), 0, got, FileStep::ReadDrawRecord);
    CloseFile(file);
    if (!read) return false;
    // An empty file, which the next generation begins with the header:
    // nothing to keep apart.
    if (got == 0) return true;
    if (BeginsWithTheColumns(std::string_view(first.data(), got))) return true;
    return KeepFileApart(DrawRecordFile, note);
}

std::vector<std::string> RecordFiles(const AppendedFile& appended) {
    std::vector<std::string> kept;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(appended.olderName) && name.ends_with(".CSV")) kept.push_back(name);
    }
    std::sort(kept.begin(), kept.end());
    kept.insert(kept.begin(), appended.name);
    return kept;
}
