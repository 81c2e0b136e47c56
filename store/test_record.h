// The record of tests "TESTS.CSV" beside the draw record: a row for every
// outcome recorded of an employee a generation drew (a test's result, a
// cancelled test, an excusal, a test not done), appended and never
// rewritten, so that the year's tests can be counted and shown, and an
// employee excused can be shown to have been.
//
// A row names its generation as DRAWS.CSV does (its drawn_at and kind) and
// its employee as that generation's row does (the order, the record number
// in the pool copy, the name and hire date, the employee number where the
// folder keeps numbers), so that each row is matched with the row of the
// draw it records the outcome of.
//
// Its columns are one table in test_record.cpp, each a name and a filling
// from the row; the header and the rows follow from it. Its rows are
// appended in the transaction of `tested` (transaction.h), beside the last
// test dates that the transaction sets, so that both files reach the disk
// together or neither does.
#pragma once

#include "chain.h"
#include "csv.h"
#include "draw_record.h"
#include "test_kind.h"
#include "test_outcome.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* TestRecordFileName = "TESTS.CSV";

// TESTS.CSV as the refusals name it.
extern const AppendedFile TestRecordFile;

// The columns' names, with CR LF.
const std::string& TestRecordHeader();
// The first line of a file: the columns' names and the cell of the chain's
// start value (chain.h), with CR LF.
std::string TestRecordHeaderLine(std::string_view start);
size_t TestColumnCount();
std::string_view TestColumnName(size_t i);
// The columns of the chain's ends: the value a run of tested goes on from,
// in its first row, and its own, in its last.
size_t TestChainFromColumn();
size_t TestChainColumn();

// The longest reason a row keeps, in bytes of UTF-8.
constexpr size_t MostReasonBytes = 200;

// One outcome of one employee of a generation.
struct TestRow {
    std::string recordedAt; // when tested recorded it (LocalTimeText)
    std::string drawnAt;    // the generation's, as DRAWS.CSV records it
    TestKind kind = TestKind::Drug;
    int64_t order = 0;    // in the generation's list
    int32_t record = 0;   // the record number the generation's row names
    std::string name;     // the PC's characters, as the generation's row names them
    std::string hireDate; // the same
    std::string number;   // the employee number the generation's row gives; "" for none
    TestOutcome outcome = TestOutcome::Negative;
    std::string collected; // MM-DD-YYYY; "" where there was no collection
    std::string reason;    // UTF-8 as given; "" where none is needed
};

// The rows of one run of tested on their way into the file. The run is one
// link of the file's chain (chain.h): its rows are hashed as they are
// appended, the last held back until its value is known.
struct TestRecord {
    int file = -1;
    int64_t length = -1;  // before the rows; -1: there was no file
    int64_t at = 0;       // where the next bytes go
    bool created = false; // the file is new: its directory entry must be made durable
    std::string rows;     // rows not yet written
    std::string lastRow;  // the row appended last, its chain field still empty
    int64_t rowsAppended = 0;
    std::string chainFrom; // the value the run goes on from
    ChainLink chain;
    TestRecord() = default;
    TestRecord(const TestRecord&) = delete;
    TestRecord& operator=(const TestRecord&) = delete;
    ~TestRecord();
};

// Opens TESTS.CSV for the rows before anything changes, so that a file
// that cannot take them ends the change first. Returns its length, -1
// when there is none: a missing file is made by StartTestRows.
[[nodiscard]] int64_t OpenTestRecord(TestRecord& tests);
// Starts the rows behind the length the file had when it was opened; the
// header comes first in a new or empty file.
void StartTestRows(TestRecord& tests);
// The row of one outcome.
void AppendTestRow(TestRecord& tests, const TestRow& row);
// Writes what is left and makes the rows durable.
void CloseTestRecord(TestRecord& tests);

// KeepOlderLayout of TESTS.CSV: TESTS-YYYY-MM-DD.CSV.
[[nodiscard]] bool KeepOlderTestRecord(std::string& note);

// The record files of tests of the directory: TESTS.CSV first, then the
// older ones kept apart (TESTS-*.CSV), by name.
std::vector<std::string> TestRecordFiles();

// One row read back: its fields as the file has them, the name and hire
// date as UTF-8 text (DrawRecordText), the line it begins on.
struct ReadTestRow {
    TestRow row;
    int line = 0;
};

// TESTS.CSV, or another record of tests, read back a row at a time, its
// columns found by its header, so that a layout with more columns reads
// too. Only the bytes before endAt are read (-1: the whole file), as a
// reader beside a running change takes only what a finished one made
// durable.
struct TestHistory {
    std::string name;
    int file = -1;
    CsvStream stream;
    std::vector<size_t> columns; // of the columns of the table, by the file's header
    CsvRecord record;
    std::string chainStart; // the start value its header holds; "" for none
    size_t headerEnd = 0;   // where the header's bytes end in the file
    // After NextTestRow: the row's bytes as they stand and where they
    // begin, in stream.recordBytes and stream.recordOffset.
    TestHistory() = default;
    TestHistory(const TestHistory&) = delete;
    TestHistory& operator=(const TestHistory&) = delete;
    ~TestHistory();
};
// Opens the file and reads its header; a file that is not there is one
// without rows. False, problem saying why, when it cannot be read or its
// header lacks a column of the table.
[[nodiscard]] bool OpenTestHistory(TestHistory& history, const std::string& name,
                                   std::string& problem, int64_t endAt = -1);
// The next row; false at the end of the file, or with problem set when a
// row cannot be read (a kind, an outcome, a number that is none).
// TestField gives a field of the row read last by its column of the table,
// "" where the file has no such column.
[[nodiscard]] bool NextTestRow(TestHistory& history, ReadTestRow& read, std::string& problem);
const std::string& TestField(const TestHistory& history, size_t column);

// Every row of the records of tests of the directory (TestRecordFiles), in
// order, handed to each; "" when all are read, else why one cannot be.
[[nodiscard]] std::string ReadEveryTestRow(const std::function<void(const ReadTestRow&)>& each);
