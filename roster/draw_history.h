// The generations DRAWS.CSV records, read back row by row, for checking
// them (verify) and for the yearly figures (report). The file is read a
// block at a time, and a reader is given one row at a time with the start
// of each generation told: it holds the generation's first row and the row
// it is at, never a generation's rows, whatever the size of the file.
//
// Calling sequence:
//   OpenDrawHistory
//   while NextRecordedGeneration          the start of the next generation
//       while NextGenerationRow           its rows, the first row first
//   a problem (a malformed row, a failed read) is told by whichever of the
//   two reaches it, and from then on by both.
#pragma once

#include "csv.h"
#include "test_kind.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The start of one generation. A generation is the rows that follow one
// another with the same generation fields, its first row drawn first
// (order 1) or the one row of a generation that drew nobody.
struct RecordedGeneration {
    int line = 0;                  // of its first row
    std::vector<std::string> head; // the first row's fields
};

// The layout of a draw record's rows, as its header names the columns.
enum class DrawLayout {
    Current, // the columns the program writes
    Before,  // an earlier layout (LayoutsBefore): its rows are read as rows of the current
             // one, the columns it lacks filled as its rows stand for (LayoutBeforeFillers)
    Older,   // any other: its generations are told apart, but cannot be checked
};

struct DrawHistory {
    std::string name; // of the file
    int file = -1;
    CsvStream stream;
    DrawLayout layout = DrawLayout::Older;
    bool currentLayout = false; // its rows are read as the current layout's (Current, Before)
    size_t layoutColumns = 0;   // the columns of its own layout, as its header names them
    // The columns' names, as the rows read are laid out: the file's own, or
    // the current layout's for a file of an earlier layout.
    std::vector<std::string> header;
    std::string chainStart; // the start value of its chain, from the header; "" when none
    int headerLine = 0;     // the line after the header
    size_t headerEnd = 0;   // where the header's bytes end in the file
    // Whether the rows' bytes are kept as they stand, for the chain
    // (rowBytes for the row given, from rowOffset in the file).
    bool keepRowBytes = false;
    std::string rowBytes, nextBytes;
    size_t rowOffset = 0, nextOffset = 0;
    // Where the employee's fields lie in a row's bytes kept (rowShape for
    // rowBytes, nextShape for nextBytes): the bytes before employeeBegin
    // and from employeeEnd to numberBegin are the generation's fields.
    // Known only for a row of the current layout on one line.
    struct RowShape {
        bool known = false;
        size_t employeeBegin = 0, employeeEnd = 0, numberBegin = 0;
    };
    RowShape rowShape, nextShape;
    // next was read as the generation fields of the row next held before
    // it, with only its employee's fields and its chain's read again.
    bool nextLikeBefore = false;
    bool givenInGeneration = false; // a row of the generation being read was given
    std::vector<std::string> head;  // the first row's fields of the generation being read
    CsvRecord row;                  // the row given last
    CsvRecord next;                 // the row read ahead, line 0 when there is none
    bool nextInGeneration = false;  // next is a row of the generation being read
    std::string problem;            // why there is no row after next, "" at the end of the file
    DrawHistory() = default;
    DrawHistory(const DrawHistory&) = delete;
    DrawHistory& operator=(const DrawHistory&) = delete;
    ~DrawHistory();
};

// Opens DRAWS.CSV, or another draw record, and reads its header; false,
// problem saying why, when it cannot be read or holds no header. A file
// that is not there is an empty history. The file is read blockBytes at a
// time (tests make it small; 0: from 64 KB up to 1 MB); with
// keepRowBytes, each row's bytes as they stand are kept for its reader.
// Only the bytes before endAt are read (-1: the whole file), as a reader
// beside a running change takes only what a finished one made durable.
[[nodiscard]] bool OpenDrawHistory(DrawHistory& history, const std::string& name,
                                   std::string& problem, size_t blockBytes = 0,
                                   bool keepRowBytes = false, int64_t endAt = -1);
// The start of the next generation, passing over what is left of the one
// before; false at the end of the file, or when the file is malformed or
// cannot be read there (problem then says where and how).
[[nodiscard]] bool NextRecordedGeneration(DrawHistory& history, RecordedGeneration& generation,
                                          std::string& problem);
// The next row of the generation, its first row first; valid until the next
// call. nullptr at the end of the generation, when problem is set if the
// file is malformed or cannot be read behind its last row: the generation
// may then be cut short, and is not to be taken as whole.
[[nodiscard]] const CsvRecord* NextGenerationRow(DrawHistory& history, std::string& problem);

// Whether the row given last is the last of its generation.
bool IsLastGenerationRow(const DrawHistory& history);

// The place of a column of the current layout in a row, by its name.
size_t ColumnOf(std::string_view name);

// The draw records of the directory: DRAWS.CSV first, then the older ones
// kept apart (DRAWS-*.CSV), by name.
std::vector<std::string> DrawRecordFiles();

// The moment a drawn_at text names (ISO 8601 local time with its offset,
// as LocalTimeText writes it), in seconds since 1970 in UTC, so that
// generations recorded across a change of the clocks are put in order;
// false when the text is no such time.
[[nodiscard]] bool DrawnAtSeconds(std::string_view drawnAt, int64_t& seconds);

// Whether a drawn_at is the time given: as recorded, without its offset,
// or to the minute as the report shows it ("2026-03-31 09:15").
bool DrawnAtIs(std::string_view drawnAt, std::string_view time);
// A whole number as the rows write it; false for anything else.
[[nodiscard]] bool ReadWhole(const std::string& text, int64_t& value);
// A generation as the commands that work from one find it: where its rows
// are, and what its first row says of it.
struct FoundGeneration {
    std::string file;
    int line = 0; // of its first row
    std::string drawnAt;
    int64_t at = 0; // drawnAt in seconds
    TestKind kind = TestKind::Drug;
    // A make-up's: the drawn_at of the generation it makes up; "" else. A
    // make-up is recorded as a generation of its own drawn from the pool
    // copy of the one it makes up: a later generation of the same kind and
    // pool copy, drawn by the selection's method, is a make-up of the first.
    std::string makeUpOf;
    std::vector<std::string> head; // the first row's fields, as the current layout has them
};

// Finds a generation of the kind in the draw records of the directory: the
// one drawn at the time given (as DRAWS.CSV records it, without its offset,
// or to the minute as report shows it: "2026-03-31 09:15"), or for "" the
// latest: a make-up among them, or with generationsOnly the generation the
// latest make-up makes up. "" when it is found, else the refusal.
[[nodiscard]] std::string FindGeneration(TestKind kind, const std::string& time,
                                         bool generationsOnly, FoundGeneration& found);
// The generation's rows, each handed to each(row) in order: "" when all are
// read, else why they cannot be.
[[nodiscard]] std::string ReadGenerationRows(const FoundGeneration& generation,
                                             const std::function<void(const CsvRecord& row)>& each);
// How a message names the generation: "the drug generation drawn at TIME",
// "the drug make-up drawn at TIME".
std::string GenerationName(const FoundGeneration& generation);
