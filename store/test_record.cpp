// The record of tests: rows appended by tested in its transaction, made
// durable before the transaction's journal goes, and read back by the
// commands that count and show them.
#include "test_record.h"

#include "chain.h"
#include "cp437.h"
#include "fatal_report.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Rows gathered before they are written.
constexpr size_t WriteBytes = 1 << 20;

void AppendWhole(std::string& text, int64_t value) {
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// A column of the record of tests: its name, and how a row fills it.
struct TestColumn {
    std::string_view name;
    void (*text)(std::string& line, const TestRow& row);
};

constexpr TestColumn TestColumns[] = {
    {"recorded_at", [](std::string& line, const TestRow& row) { line += row.recordedAt; }},
    {"drawn_at", [](std::string& line, const TestRow& row) { line += row.drawnAt; }},
    {"kind", [](std::string& line, const TestRow& row) { line += TestKindName(row.kind); }},
    {"order", [](std::string& line, const TestRow& row) { AppendWhole(line, row.order); }},
    {"record", [](std::string& line, const TestRow& row) { AppendWhole(line, row.record); }},
    {"name", [](std::string& line, const TestRow& row) { AppendPcField(line, row.name); }},
    {"hire_date", [](std::string& line, const TestRow& row) { AppendPcField(line, row.hireDate); }},
    {"employee_number",
     [](std::string& line, const TestRow& row) { AppendPcField(line, row.number); }},
    {"outcome",
     [](std::string& line, const TestRow& row) { line += TestOutcomeName(row.outcome); }},
    {"collected", [](std::string& line, const TestRow& row) { line += row.collected; }},
    {"reason",
     [](std::string& line, const TestRow& row) { AppendSpreadsheetField(line, row.reason); }},
    // The chain's two ends, left empty in the row and filled by the writer:
    // the first row of a run of tested takes the value it goes on from, its
    // last row its own value.
    {"chain_from", [](std::string&, const TestRow&) {}},
    {"chain", [](std::string&, const TestRow&) {}},
};
constexpr size_t ColumnCount = std::size(TestColumns);

// The place of a column in the table, by its name.
constexpr size_t ColumnNamed(std::string_view name) {
    for (size_t i = 0; i < ColumnCount; ++i)
        if (TestColumns[i].name == name) return i;
    throw "no such column";
}

constexpr size_t FromColumn = ColumnNamed("chain_from");
constexpr size_t ValueColumn = ColumnNamed("chain");
static_assert(ValueColumn + 1 == ColumnCount, "a run's chain value ends its last row");

void WritePending(TestRecord& tests, const char* place) {
    if (tests.rows.empty()) return;
    if (!WriteAt(tests.file, tests.rows.data(), tests.rows.size(), tests.at,
                 FileStep::WriteTestRecord))
        FatalFileError(errno, place);
    StartWriteback(tests.file, tests.at, static_cast<off_t>(tests.rows.size()));
    tests.at += static_cast<int64_t>(tests.rows.size());
    tests.rows.clear();
}

} // namespace

const AppendedFile TestRecordFile = {TestRecordFileName,
                                     "a record of tests",
                                     " Its rows say who was tested and what came of it.",
                                     "tested appends its rows to it",
                                     "the rows of more tests",
                                     "The next tests' first row",
                                     "the record of tests",
                                     "TESTS-",
                                     "the next tests recorded begin",
                                     FileStep::OpenTestRecord,
                                     FileStep::ReadTestRecord,
                                     FileStep::KeepTestRecord};

const std::string& TestRecordHeader() {
    static const std::string header = [] {
        std::string names;
        for (const TestColumn& column : TestColumns)
            names += (names.empty() ? "" : ",") + std::string(column.name);
        return names + "\r\n";
    }();
    return header;
}

std::string TestRecordHeaderLine(std::string_view start) {
    const std::string& names = TestRecordHeader();
    return names.substr(0, names.size() - 2) + "," + ChainStartCell(start) + "\r\n";
}

size_t TestColumnCount() { return ColumnCount; }

size_t TestChainFromColumn() { return FromColumn; }

size_t TestChainColumn() { return ValueColumn; }

std::string_view TestColumnName(size_t i) { return TestColumns[i].name; }

TestRecord::~TestRecord() {
    // The chain's thread must be done before its bytes go.
    StopChainLink(chain);
    CloseFile(file);
}

int64_t OpenTestRecord(TestRecord& tests) {
    tests.file =
        OpenChainedRecord(TestRecordFileName, FileStep::OpenTestRecord, FileStep::ReadTestRecord,
                          ValueColumn, "OpenTestRecord", tests.length, tests.chainFrom);
    return tests.length;
}

void StartTestRows(TestRecord& tests) {
    const char* place = "OpenTestRecord";
    tests.created = tests.file < 0;
    if (tests.created) {
        // Its rows say who was tested and what came of it: its owner's only.
        tests.file = OpenOwnFile(TestRecordFileName, O_WRONLY | O_CREAT | O_EXCL, 0600,
                                 FileStep::OpenTestRecord);
        if (tests.file < 0) FatalFileError(errno, place);
    }
    tests.at = std::max<int64_t>(tests.length, 0);
    tests.rows.clear();
    tests.lastRow.clear();
    tests.rowsAppended = 0;
    // A new file begins with the header, and its chain with a start value
    // of its own.
    if (tests.at == 0) {
        if (!NewChainStart(tests.chainFrom)) FatalFileError(errno, place);
        tests.rows = TestRecordHeaderLine(tests.chainFrom);
    }
    StartChainLink(tests.chain, tests.chainFrom);
}

void AppendTestRow(TestRecord& tests, const TestRow& row) {
    // The row before is not the last: into the chain and on its way.
    if (!tests.lastRow.empty()) {
        AddToChainLink(tests.chain, tests.lastRow);
        tests.rows += tests.lastRow;
        tests.lastRow.clear();
    }
    for (size_t i = 0; i < ColumnCount; ++i) {
        if (i > 0) tests.lastRow += ',';
        if (i == FromColumn && tests.rowsAppended == 0) tests.lastRow += tests.chainFrom;
        TestColumns[i].text(tests.lastRow, row);
    }
    tests.lastRow += "\r\n";
    ++tests.rowsAppended;
    if (tests.rows.size() >= WriteBytes) WritePending(tests, "AppendTestRow");
}

void CloseTestRecord(TestRecord& tests) {
    const char* place = "CloseTestRecord";
    // The last row is hashed with its chain field empty, then takes the
    // value in front of its line end.
    if (!tests.lastRow.empty()) {
        AddToChainLink(tests.chain, tests.lastRow);
        const std::string value = ChainLinkValue(tests.chain);
        if (value.empty()) FatalFileError(errno, place);
        tests.rows += tests.lastRow.insert(tests.lastRow.size() - 2, value);
        tests.lastRow.clear();
    }
    WritePending(tests, place);
    if (!SyncData(tests.file, FileStep::SyncTestRecord)) FatalFileError(errno, place);
    if (tests.created && !SyncDirectory(FileStep::SyncDirectory)) FatalFileError(errno, place);
    CloseFile(tests.file);
    tests.file = -1;
    std::string().swap(tests.rows);
}

bool KeepOlderTestRecord(std::string& note) {
    note.clear();
    int file = OpenOwnFile(TestRecordFileName, O_RDONLY, 0, FileStep::OpenTestRecord);
    if (file < 0) return errno == ENOENT;
    const std::string& header = TestRecordHeader();
    std::string first(header.size() + ChainStartCell("").size(), '\0');
    size_t got = 0;
    bool read = ReadAt(file, first.data(), first.size(), 0, got, FileStep::ReadTestRecord);
    CloseFile(file);
    if (!read) return false;
    // An empty file, which the next rows begin with the header, or the
    // columns of this layout and the chain's start value: nothing to keep
    // apart. A record without the chain's columns, of the layout before
    // them, is kept apart whole, so that the next rows begin a chained one.
    const std::string_view begins(first.data(), got);
    const std::string_view columns(header.data(), header.size() - 2);
    if (got == 0 || (begins.starts_with(columns) &&
                     begins.substr(columns.size()).starts_with("," + ChainStartCell(""))))
        return true;
    return KeepFileApart(TestRecordFile, note);
}

std::vector<std::string> TestRecordFiles() { return RecordFiles(TestRecordFile); }

TestHistory::~TestHistory() { CloseFile(file); }

bool OpenTestHistory(TestHistory& history, const std::string& name, std::string& problem,
                     int64_t endAt) {
    CloseFile(history.file);
    history.name = name;
    history.columns.clear();
    history.chainStart.clear();
    history.headerEnd = 0;
    // Without waiting for a writer should a pipe stand in its place.
    history.file = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (history.file < 0) {
        if (errno == ENOENT) return true;
        problem = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    history.stream = CsvFileStream(history.file);
    history.stream.endAt = endAt;
    std::string why;
    CsvResult result = ReadCsvStreamRecord(history.stream, history.record, why);
    if (result == CsvResult::End) return true;
    if (result != CsvResult::Record) {
        problem = result == CsvResult::Unreadable ? "cannot read " + name + ": " + why
                                                  : name + ": line 1: " + why;
        return false;
    }
    const std::vector<std::string>& header = history.record.fields;
    history.chainStart = header.empty() ? "" : std::string(ChainStartOfCell(header.back()));
    history.headerEnd = history.stream.recordOffset + history.stream.recordBytes.size();
    for (const TestColumn& column : TestColumns) {
        auto at = std::find(header.begin(), header.end(), column.name);
        // A record of the layout before the chain has none of its columns.
        const bool chainEnd = &column - TestColumns >= static_cast<ptrdiff_t>(FromColumn);
        if (at == header.end() && chainEnd) {
            history.columns.push_back(SIZE_MAX);
            continue;
        }
        if (at == header.end()) {
            problem = name + ": its first line names no column " + std::string(column.name) +
                      ", and it is no record of tests Kelvorin can read";
            return false;
        }
        history.columns.push_back(static_cast<size_t>(at - header.begin()));
    }
    return true;
}

namespace {

// A whole number as the rows write it; false for anything else.
bool ReadWhole(const std::string& text, int64_t most, int64_t& value) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && text[0] != '-' && error == std::errc() && stop == end && value <= most;
}

} // namespace

const std::string& TestField(const TestHistory& history, size_t column) {
    static const std::string none;
    const std::vector<std::string>& fields = history.record.fields;
    const size_t i = history.columns[column];
    return i < fields.size() ? fields[i] : none;
}

bool NextTestRow(TestHistory& history, ReadTestRow& read, std::string& problem) {
    if (history.file < 0 || history.columns.empty()) return false;
    std::string why;
    CsvResult result = ReadCsvStreamRecord(history.stream, history.record, why);
    if (result == CsvResult::End) return false;
    const std::string at = history.name + ": line " + std::to_string(history.record.line) + ": ";
    if (result != CsvResult::Record) {
        problem =
            result == CsvResult::Unreadable ? "cannot read " + history.name + ": " + why : at + why;
        return false;
    }
    auto field = [&](size_t column) -> const std::string& { return TestField(history, column); };
    TestRow& row = read.row;
    read.line = history.record.line;
    row.recordedAt = field(ColumnNamed("recorded_at"));
    row.drawnAt = field(ColumnNamed("drawn_at"));
    int64_t record = 0;
    std::string wrong;
    const std::string& kind = field(ColumnNamed("kind"));
    const std::string& outcome = field(ColumnNamed("outcome"));
    if (!ReadTestKind(kind, row.kind))
        wrong = "its kind \"" + kind + "\" is neither drug nor alcohol";
    else if (!ReadWhole(field(ColumnNamed("order")), INT64_MAX, row.order) || row.order < 1 ||
             !ReadWhole(field(ColumnNamed("record")), INT32_MAX, record) || record < 1)
        wrong = "its order or record is no number of an employee drawn";
    else if (!PcTextOfDrawRecord(field(ColumnNamed("name")), row.name) ||
             !PcTextOfDrawRecord(field(ColumnNamed("hire_date")), row.hireDate) ||
             !PcTextOfDrawRecord(field(ColumnNamed("employee_number")), row.number))
        wrong = "its name, hire date or number holds a character Kelvorin has no code for";
    else if (!ReadTestOutcome(outcome, row.outcome))
        wrong = "its outcome \"" + outcome +
                "\" is none of negative, positive, refusal, cancelled, excused and not tested";
    if (!wrong.empty()) {
        problem = at + wrong;
        return false;
    }
    row.record = static_cast<int32_t>(record);
    row.collected = field(ColumnNamed("collected"));
    row.reason = std::string(WithoutFormulaGuard(field(ColumnNamed("reason"))));
    return true;
}

std::string ReadEveryTestRow(const std::function<void(const ReadTestRow&)>& each) {
    for (const std::string& file : TestRecordFiles()) {
        TestHistory history;
        std::string problem;
        if (!OpenTestHistory(history, file, problem)) return problem;
        ReadTestRow read;
        while (NextTestRow(history, read, problem))
            each(read);
        if (!problem.empty()) return problem;
    }
    return "";
}
