// The draw record "DRAWS.CSV" beside the employee file: a row for every
// employee each generation drew, so that a list can be shown afterwards to
// have been drawn as it was, and drawn again from its random state.
//
// Its columns are one table in draw_record.cpp: each has a name and a
// filling, from the generation's facts or from the employee drawn. The
// header, the rows, the row of a generation that drew nobody and the room
// a row may take all follow from it.
#pragma once

#include "durable.h"
#include "employee_ids.h"
#include "employee_record.h"
#include "test_kind.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* DrawRecordFileName = "DRAWS.CSV";

// The bytes of rows gathered before they are written.
constexpr size_t DrawRecordWriteBytes = 1 << 20;

// What a generation's rows say of the generation itself, the same in each.
// A run of kelvorin-roster draw records a generation for each kind it
// draws, from the same pool copy.
struct DrawFacts {
    std::string drawnAt;       // local time with its offset (LocalTimeText)
    std::string percentTyped;  // the percentage as typed (PC characters); "" for a count
    std::string exemptionDate; // the exemption date, MM-DD-YYYY; "" for none
    int64_t employees = 0;     // the records in the file when the counting pass began
    int64_t eligible = 0;      // last tested before the exemption date
    int64_t toDraw = 0;
    // The program's random source's state before the first draw, recorded
    // only where seedHex is empty.
    uint32_t randomState = 0;
    bool randomStateGiven = false; // the state or the seed was given, not the system's
    std::string poolSha256;        // the SHA-256 of the pool copy, in hex
    std::string poolCopy;          // the pool copy's file name
    TestKind kind = TestKind::Drug;
    std::string_view method;  // the draw's method by name and version (ProgramDrawMethod, ...)
    std::string seedHex;      // the selection's 256-bit seed; "" for the program's draws
    bool equalChance = false; // every employee of the file was eligible
    std::string makeUpOf;     // a make-up's: the drawn_at of the generation it makes up
};

// The local time in ISO 8601 with its offset from UTC: 2026-12-22T13:45:10+01:00.
std::string LocalTimeText();
// The day of such a time's local date, as DayNumber counts days.
int32_t DayOfDrawnAt(std::string_view drawnAt);

// The first line of the file: the columns' names.
const std::string& DrawRecordHeader();
// How many columns a row has.
size_t DrawColumnCount();

// What a reader of the file reads back from a field of the PC's characters
// (a stored name or date, an answer as typed) as the rows write it.
std::string DrawRecordText(std::string_view pcText);
// Whether a field read back is DrawRecordText(pcText), a stored field as
// the rows write it; plain ASCII, as nearly every stored name and date is,
// is compared as it stands, without making the text.
bool IsDrawRecordTextOf(std::string_view field, std::string_view pcText);
// Appends a field of the PC's characters (a stored name or date), without
// the blanks around it, as the rows write it: a CSV field in UTF-8 that no
// spreadsheet takes for a formula.
void AppendPcField(std::string& line, std::string_view pcText);
// The PC's characters again of a field read back, its formula guard taken
// off; false when the text holds a character code page 437 has no code for.
[[nodiscard]] bool PcTextOfDrawRecord(std::string_view field, std::string& pcText);

// The name of column i, counted from 0, and whether a row fills it from the
// employee drawn (empty in the row of a generation that drew nobody)
// rather than from the generation.
std::string_view DrawColumnName(size_t i);
bool IsEmployeeColumn(size_t i);

// The layouts of the draw record this build reads, from the first (0) to
// the current one: each is the first columns of the next, which adds its
// columns behind them, and a row of an earlier layout stands for a row of
// the current one whose added columns hold their fillers (kind drug, the
// program's method, no seed, no equal chance recorded, no employee number
// and status, no make-up). A
// layout's header without a line end, its column count, the fillers of the
// columns it lacks in the order of those columns, and whether it has a
// column.
int CurrentDrawLayout();
std::string_view DrawLayoutHeader(int layout);
size_t DrawLayoutColumnCount(int layout);
const std::vector<std::string>& DrawLayoutFillers(int layout);
bool DrawLayoutHasColumn(int layout, std::string_view name);

// A file the programs append rows to (DRAWS.CSV, TESTS.CSV), as the
// refusals at start name it.
struct AppendedFile {
    const char* name;          // "DRAWS.CSV"
    const char* what;          // "a draw record"
    const char* purpose;       // a sentence, with a blank in front, on what its rows say
    const char* appendedBy;    // who appends to it: "Every generation appends its rows to it"
    const char* nextRows;      // what the next rows are: "the rows of another generation"
    const char* nextFirst;     // and their first: "The next generation's first row"
    const char* noun;          // in a note: "the draw record"
    const char* olderName;     // what the name of an older layout kept apart begins with: "DRAWS-"
    const char* nextBegins;    // who begins it anew: "the next generation begins"
    FileStep open, read, keep; // the steps of its opening, its reading and its keeping apart
};
extern const AppendedFile DrawRecordFile;

// Before anything is changed: why a command must not go on with the file as
// it stands, or "" when it may. One that is not a plain file, not the
// user's own (FileStanding) or that cannot be written is refused, so that
// no change is made that cannot be recorded; toRead, for a command that
// only reads, one that cannot be read. A file that is not there is none.
[[nodiscard]] std::string AppendedFileRefusal(const AppendedFile& appended, bool toRead = false);
// Once an interrupted change is undone (which cuts away rows it wrote in
// part): why a command must not append to the file as it stands, or "":
// its last line does not end in a line end, cut short or written by
// something else, and the next rows would run on in it; it is never mended
// by guessing. Only reads.
[[nodiscard]] std::string UnendedFileRefusal(const AppendedFile& appended);

// At start, before anything is changed: AppendedFileRefusal of DRAWS.CSV.
[[nodiscard]] std::string DrawRecordRefusal(bool toRead = false);

// Whether the open file ends in something other than a line end; line is
// then the number of its last line. False, errno set, when it cannot be
// read.
[[nodiscard]] bool FindUnendedLastLine(int file, bool& unended, int64_t& line);
// What is said of a file whose last line, the line-th, stops without a
// line end: where, and why that matters.
std::string UnendedLastLineText(int64_t line);
// UnendedFileRefusal of DRAWS.CSV.
[[nodiscard]] std::string UnendedDrawRecordRefusal();

// When the file begins with another header than the one given (rows of an
// older layout; the line may end in CR LF or in LF alone), it is kept whole
// under a name of its own, olderName followed by today's date, YYYY-MM-DD
// (or -2, -3... after it), and ".CSV", never over another file, so that rows
// of two layouts never share a file; the next rows begin a new one. note is
// then the text saying where the older rows are, else "". False, errno set,
// when the file cannot be read or renamed.
[[nodiscard]] bool KeepOlderLayout(const AppendedFile& appended, const std::string& header,
                                   std::string& note);
// The files of the directory that hold the appended file's rows: the file
// itself first, then the older layouts kept apart, by name.
std::vector<std::string> RecordFiles(const AppendedFile& appended);
// KeepOlderLayout of DRAWS.CSV: DRAWS-YYYY-MM-DD.CSV.
[[nodiscard]] bool KeepOlderDrawRecord(std::string& note);

// The most bytes a generation of these facts appends: its rows (one when
// it draws nobody) as long as their employee fields can be, and a header.
uint64_t MostDrawRowsBytes(const DrawFacts& facts, int64_t rows);

// The rows of one generation on their way into the file.
struct DrawRecord {
    int file = -1;
    int64_t length = -1;  // before the generation; -1: there was no file
    int64_t at = 0;       // where the next bytes go
    bool created = false; // the file is new: its directory entry must be made durable
    // The text of a row between its employee fields: generation fields and
    // commas, one piece before each employee field, rowEnd after the last.
    std::vector<std::string> beforeEmployeeField;
    std::string rowEnd;
    size_t mostRowBytes = 0;
    int32_t statusDay = 0; // the day of the rows' statuses: the generation's
    size_t writeBytes = DrawRecordWriteBytes;
    std::vector<char> rows; // rows not yet written, in the first `used` bytes
    size_t used = 0;
    DrawRecord() = default;
    DrawRecord(const DrawRecord&) = delete;
    DrawRecord& operator=(const DrawRecord&) = delete;
    ~DrawRecord(); // a generation ended by a fatal error leaves no file open
};

// Opens DRAWS.CSV for the rows of a generation before anything of the
// generation changes, so that a draw record that cannot take them (read-only,
// not the user's own, not a plain file) ends it first. Returns the file's
// length, -1 when there is none: a missing file is made by StartDrawRows.
[[nodiscard]] int64_t OpenDrawRecord(DrawRecord& log);
// Starts the rows of the generation, its facts known; the header comes
// first in a new or empty file. The rows go behind the length the file had
// when it was opened, and are written writeBytes at a time (tests make it
// small to write a generation in many pieces).
void StartDrawRows(DrawRecord& log, const DrawFacts& facts,
                   size_t writeBytes = DrawRecordWriteBytes);
// The rows of another generation of the same run behind those before,
// with its own facts (a second kind drawn from the same pool).
void NextDrawRows(DrawRecord& log, const DrawFacts& facts);
// The row of the employee drawn as the order-th, from record recordNumber,
// with the number and the status on the generation's day that ids gives.
void AppendDrawRow(DrawRecord& log, int64_t order, int32_t recordNumber,
                   const EmployeeRecord& record, const IdsRecord& ids = NoNumberActive());
// The one row of a generation that drew nobody: its employee fields empty.
void AppendNobodyRow(DrawRecord& log);
// Writes what is left and makes the rows durable.
void CloseDrawRecord(DrawRecord& log);
