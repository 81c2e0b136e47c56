// Comma-separated values as RFC 4180 lays them down: fields separated by
// commas, records ended by CR LF, a field that holds a comma, a quote or a
// line end set in quotes with its quotes doubled. Texts are bytes; what they
// encode is the caller's business.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One field as it stands in a record: as it is, or quoted when it must be.
std::string CsvField(std::string_view text);
// The same, appended to a line being built.
void AppendCsvField(std::string& line, std::string_view text);

// One whole record: the fields, each through CsvField, with commas between
// and CR LF after; a record of one empty field is "" so that it is no empty
// line.
std::string CsvRow(std::span<const std::string> fields);

// Spreadsheets take a field that begins with =, +, -, @, a tab or a carriage
// return for a formula, and run it. A field meant for them that begins so
// is written with a ' in front, which they show as text; so is one that
// begins with ' before such a character, so that taking one ' off again
// (WithoutFormulaGuard) gives every field back as it was.
bool NeedsFormulaGuard(std::string_view text);
// The text as a field meant for spreadsheets: with the ' in front when it needs one.
std::string GuardedFromFormula(std::string_view text);
// The same, appended to a line being built as a CSV field.
void AppendSpreadsheetField(std::string& line, std::string_view text);
// A field read from a spreadsheet's CSV as it was before GuardedFromFormula:
// one ' in front of what needs the guard is taken off.
std::string_view WithoutFormulaGuard(std::string_view field);

// Reads records one after another from a text in memory. A record ends at
// CR LF or at a lone LF (as files saved on Linux have them); the last one
// may end with the text instead.
struct CsvReader {
    std::string_view text;
    size_t at = 0;       // where the next record starts
    int line = 1;        // the line on which it starts, counted from 1
    bool more = false;   // the text is only the part read so far of a longer one
    size_t recordAt = 0; // where the record read last begins, after the empty lines before it
};

struct CsvRecord {
    std::vector<std::string> fields;
    int line = 0; // the line on which the record starts
};

enum class CsvResult {
    Record,     // record holds the next record
    End,        // the text is used up
    Malformed,  // record.line says where, problem what; reading cannot go on
    CutShort,   // the text read so far ends inside the record (only with more)
    Unreadable, // the file cannot be read: problem says why (only from a CsvStream)
};

// The next record. A record that is an empty line is passed over: it holds
// nothing, and spreadsheets leave one at the end. When reader.more is set
// and the record may go on beyond the text, the answer is CutShort and the
// reader stays where it was, for the text to be read further.
[[nodiscard]] CsvResult ReadCsvRecord(CsvReader& reader, CsvRecord& record, std::string& problem);

// Records read from a file a block at a time, so that a file of any length
// takes little memory: only the block and the record being read are held.
struct CsvStream {
    int file = -1;         // read until its end; -1 when the text is held whole
    std::string bytes;     // the bytes read from the file and not yet used up
    std::string_view text; // the text held whole, when there is no file
    CsvReader reader;      // over the bytes or the text
    size_t mostBytes = 0;  // of the file read at the most (0: no limit); beyond, EFBIG
    size_t bytesRead = 0;  // of the file so far
    size_t blockBytes = 0; // read at a time (tests make it small); 0: from 64 KB up to 1 MB
    int64_t endAt = -1;    // of the file: read as if it ended there (-1: it ends where it ends)
    // The record read last as it stands, from its first byte to its line end
    // (the empty lines before it left out): valid until the next read; and
    // where it begins, counted from where the stream began.
    std::string_view recordBytes;
    size_t recordOffset = 0;
};
// A stream over an open file (standard input among them), from where it is.
CsvStream CsvFileStream(int file);
// A stream over a text held whole in memory, which must outlast it.
CsvStream CsvTextStream(std::string_view text);

// Passes over the UTF-8 byte order mark at the start of the stream, if
// there is one; false, with the reason, when the file cannot be read.
[[nodiscard]] bool DropByteOrderMark(CsvStream& stream, std::string& problem);

// The longest record a stream reads: a quoted field left open would
// otherwise hold the rest of a file of any size in memory.
constexpr size_t LongestCsvRecord = 1 << 20;

// The next record of the stream, as ReadCsvRecord gives it; Unreadable when
// reading the file fails.
[[nodiscard]] CsvResult ReadCsvStreamRecord(CsvStream& stream, CsvRecord& record,
                                            std::string& problem);

// Where field `index` (counted from 0) of a record as written lies in it:
// from begin to end, its quotes among its bytes; false when the record has
// fewer fields. The record need not end in a line end.
[[nodiscard]] bool FindCsvField(std::string_view record, size_t index, size_t& begin, size_t& end);
