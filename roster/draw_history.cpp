#include "draw_history.h"

#include "draw_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// Whether two short texts are the same, compared eight bytes at a time in
// line: every row's generation fields are compared, and a library call for
// each would cost more than the comparing.
bool SameText(const std::string& a, const std::string& b) {
    const size_t size = a.size();
    if (size != b.size()) return false;
    const char *x = a.data(), *y = b.data();
    if (size < 8) return std::equal(x, x + size, y);
    uint64_t u, v;
    for (size_t at = 0; at + 8 <= size; at += 8) {
        std::memcpy(&u, x + at, 8);
        std::memcpy(&v, y + at, 8);
        if (u != v) return false;
    }
    // The last eight bytes, over some already compared.
    std::memcpy(&u, x + size - 8, 8);
    std::memcpy(&v, y + size - 8, 8);
    return u == v;
}

// Whether two rows belong to the same generation: every field but those of
// the employee drawn and those of the chain, which only its first row and
// its last fill, is the same.
bool SameGeneration(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    static const std::vector<size_t> generationColumns = [] {
        std::vector<size_t> columns;
        for (size_t i = 0; i < DrawColumnCount(); ++i)
            if (!IsEmployeeColumn(i) && !IsChainColumn(i)) columns.push_back(i);
        return columns;
    }();
    if (a.size() != b.size()) return false;
    for (size_t i : generationColumns)
        if (i < a.size() && !SameText(a[i], b[i])) return false;
    return true;
}

// Whether a row begins another generation than the one of head: a row drawn
// first, or without an employee, or one of other generation fields.
bool BeginsGeneration(const std::vector<std::string>& fields,
                      const std::vector<std::string>& head) {
    static const size_t order = ColumnOf("order");
    bool first = order < fields.size() && (fields[order] == "1" || fields[order].empty());
    return first || !SameGeneration(fields, head);
}

// Reads the next row into history.next; at the end of the file, or where
// it is malformed or cannot be read, next.line is 0 and history.problem
// says how ("" at the end).
CsvResult ReadAhead(DrawHistory& history) {
    std::string problem;
    CsvResult result = ReadCsvStreamRecord(history.stream, history.next, problem);
    if (result == CsvResult::Record) {
        if (history.keepRowBytes) history.nextBytes.assign(history.stream.recordBytes);
        history.nextOffset = history.stream.recordOffset;
        return result;
    }
    if (result == CsvResult::Unreadable)
        history.problem = "cannot read " + history.name + ": " + problem;
    else if (result != CsvResult::End)
        history.problem = "line " + std::to_string(history.next.line) + ": " + problem;
    history.next.line = 0;
    history.nextInGeneration = false;
    return result;
}

// The problem of the header or the first row, as the opening tells it.
std::string OpeningProblem(const DrawHistory& history, CsvResult result) {
    return result == CsvResult::Unreadable ? history.problem
                                           : history.name + ": " + history.problem;
}

} // namespace

size_t ColumnOf(std::string_view name) {
    for (size_t i = 0; i < DrawColumnCount(); ++i)
        if (DrawColumnName(i) == name) return i;
    return DrawColumnCount();
}

DrawHistory::~DrawHistory() {
    if (file >= 0) close(file);
}

bool OpenDrawHistory(DrawHistory& history, const std::string& name, std::string& problem,
                     size_t blockBytes, bool keepRowBytes) {
    if (history.file >= 0) close(history.file);
    history.file = -1;
    history.name = name;
    history.currentLayout = false;
    history.keepRowBytes = keepRowBytes;
    history.header.clear();
    history.chainStart.clear();
    history.problem.clear();
    history.next = CsvRecord{};
    history.nextInGeneration = false;
    // Without waiting for a writer should a pipe stand in its place.
    history.file = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (history.file < 0) {
        if (errno == ENOENT) return true;
        problem = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    history.stream = CsvFileStream(history.file);
    history.stream.blockBytes = blockBytes;
    CsvResult result = ReadAhead(history);
    if (result != CsvResult::Record) {
        if (!history.problem.empty()) problem = OpeningProblem(history, result);
        return history.problem.empty();
    }
    history.header = history.next.fields;
    history.headerLine = history.stream.reader.line;
    history.headerEnd = history.nextOffset + history.stream.recordBytes.size();
    // The columns' names, then the cell of the chain's start value.
    std::vector<std::string>& header = history.header;
    if (header.size() == DrawColumnCount() + 1 && header.back().starts_with(ChainStartCell(""))) {
        history.chainStart = ChainStartOfCell(header.back());
        header.pop_back();
    }
    std::string current = DrawRecordHeader();
    current.resize(current.size() - 2); // without its line end
    std::string read;
    for (const std::string& field : header)
        read += (read.empty() ? "" : ",") + field;
    history.currentLayout = read == current;
    result = ReadAhead(history);
    if (!history.problem.empty()) {
        problem = OpeningProblem(history, result);
        return false;
    }
    return true;
}

bool NextRecordedGeneration(DrawHistory& history, RecordedGeneration& generation,
                            std::string& problem) {
    while (NextGenerationRow(history, problem)) {
    }
    if (history.next.line == 0) return false;
    history.head = history.next.fields;
    history.nextInGeneration = true;
    generation.line = history.next.line;
    generation.head = history.head;
    return true;
}

const CsvRecord* NextGenerationRow(DrawHistory& history, std::string& problem) {
    if (!history.nextInGeneration) {
        if (history.next.line == 0) problem = history.problem;
        return nullptr;
    }
    // The row given last lends its fields' room to the next one.
    std::swap(history.row, history.next);
    std::swap(history.rowBytes, history.nextBytes);
    history.rowOffset = history.nextOffset;
    if (ReadAhead(history) == CsvResult::Record)
        history.nextInGeneration = !BeginsGeneration(history.next.fields, history.head);
    return &history.row;
}

bool IsLastGenerationRow(const DrawHistory& history) { return !history.nextInGeneration; }
