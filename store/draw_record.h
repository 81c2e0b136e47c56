// The draw record "DRAWS.CSV" beside the employee file: a row for every
// employee each generation drew, so that a list can be shown afterwards to
// have been drawn as it was, and drawn again from its random state.
//
// Its columns are one table in draw_record.cpp: each has a name and a
// filling, from the generation's facts or from the employee drawn, or is
// one end of the generation's link in the chain (chain.h), filled in its
// first or its last row only. The header, the rows, the row of a generation
// that drew nobody and the room a row may take all follow from it.
#pragma once

#include "chain.h"
#include "durable.h"
#include "employee_ids.h"
#include "employee_record.h"
#include "test_kind.h"

#include <cstddef>
#include <cstdint>
#include <span>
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
};

// The local time in ISO 8601 with its offset from UTC: 2026-12-22T13:45:10+01:00.
std::string LocalTimeText();
// Test seam: when set, the time it gives (as LocalTimeText writes one)
// stands for the clock's, so that a year of draws is lived in seconds.
extern std::string (*LocalTimeGiven)();
// The day of such a time's local date, as DayNumber counts days.
int32_t DayOfDrawnAt(std::string_view drawnAt);

// The columns' names, as the first line of the file begins, with its line
// end; the line holds one more cell, the file's start value of the chain
// (ChainStartCell), before the line end.
const std::string& DrawRecordHeader();
// The whole first line of a file whose chain starts from `start`.
std::string DrawRecordHeaderLine(std::string_view start);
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

// The name of column i, counted from 0, and how rows fill it: from the
// employee drawn (empty in the row of a generation that drew nobody), from
// the generation (the same in each of its rows), or as an end of the
// generation's link in the chain (empty in every row but one).
std::string_view DrawColumnName(size_t i);
bool IsEmployeeColumn(size_t i);
bool IsChainColumn(size_t i);
// The columns of the chain: the value a generation goes on from, in its
// first row, and its own value, in its last.
size_t ChainFromColumn();
size_t ChainValueColumn();

// The earlier layouts a reader takes, each the first columns of this one
// without the last ones, which a row of that layout stands for as fillers
// say: the one before the kinds (kind drug, the program's method, no seed,
// equal chance not recorded), the one before the employees' numbers (no
// number, status not recorded) and the one before the chain (no chain). Their
// column counts, oldest first; the header of the first `columns` columns,
// without a line end; and the fillers of every column from the oldest
// layout's last on, in their order (a row of a later layout takes those of
// the columns it lacks).
std::span<const size_t> LayoutsBefore();
std::string LayoutHeader(size_t columns);
const std::vector<std::string>& LayoutBeforeFillers();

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

// What is said of a draw record whose last line, the line-th, stops
// without a line end: where, and why that matters.
// Whether the open draw record ends in something other than a line end;
// line is then the number of its last line. False, errno set, when it
// cannot be read.
[[nodiscard]] bool FindUnendedLastLine(int file, bool& unended, int64_t& line);
std::string UnendedLastLineText(int64_t line);
// UnendedFileRefusal of DRAWS.CSV.
[[nodiscard]] std::string UnendedDrawRecordRefusal();

// Whether a text begins with the header line of the current layout: the
// columns' names, then the cell of the chain's start value or the line end
// (CR LF, or LF alone).
bool BeginsWithTheColumns(std::string_view text);

// When DRAWS.CSV begins with another header than the columns' (rows of an
// older layout; the line may end in CR LF or in LF alone), it is kept whole under a name of its
// own, DRAWS-YYYY-MM-DD.CSV of today (or -2, -3... after it), never over another file, so that rows
// of two layouts never share a file; the next generation begins a new one. note is then the text
// saying where the older rows are, else "". False, errno set, when the file cannot be read or
// renamed.
[[nodiscard]] bool KeepOlderDrawRecord(std::string& note);
// Keeps the file whole under a name of its own, olderName followed by
// today's date, YYYY-MM-DD (or -2, -3... after it), and ".CSV", never over
// another file; note then says where its rows are. False, errno set, when
// it cannot be renamed.
[[nodiscard]] bool KeepFileApart(const AppendedFile& appended, std::string& note);
// The files of the directory that hold the appended file's rows: the file
// itself first, then the older layouts kept apart, by name.
std::vector<std::string> RecordFiles(const AppendedFile& appended);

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
    // The generation's link in the chain: the value it goes on from (the
    // file's last row's, or a new file's start value), its own value made
    // as the rows are written, and that value once the rows are closed.
    std::string chainFrom;
    ChainLink chain;
    std::string chainValue;
    size_t rowsFrom = 0;  // where the generation's own bytes begin in rows (behind a header)
    size_t lastRowAt = 0; // where the row appended last begins in rows, held back until
                          // the next row or the close, which puts the chain value in it
    int64_t rowsAppended = 0;
    DrawRecord() = default;
    DrawRecord(const DrawRecord&) = delete;
    DrawRecord& operator=(const DrawRecord&) = delete;
    ~DrawRecord(); // a generation ended by a fatal error leaves no file open
};

// Opens DRAWS.CSV for the rows of a generation before anything of the
// generation changes, so that a draw record that cannot take them (read-only,
// not the user's own, not a plain file) ends it first, and reads the chain
// value of its last row, which the generation goes on from (chainFrom; ""
// when the row carries none). Returns the file's length, -1 when there is
// none: a missing file is made by StartDrawRows.
[[nodiscard]] int64_t OpenDrawRecord(DrawRecord& log);
// Starts the rows of the generation, its facts known; the header comes
// first in a new or empty file, with a new start value for its chain. The
// rows go behind the length the file had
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
// Puts the generation's chain value into its last row (chainValue), writes
// what is left and makes the rows durable.
void CloseDrawRecord(DrawRecord& log);
