#include "draw_history.h"

#include "draw_record.h"
#include "selection.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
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

// Whether a byte ends a field that is not in quotes, or makes it one that
// is read as any field is: a comma, a quote, a CR or an LF.
constexpr bool EndsPlainField(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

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

// The columns of a row in three runs: the generation's fields before the
// employee's, the employee's (from employeeFirst), the generation's again
// (from generationAgain), then the employee's number and status and the
// chain's (from numbersFirst) to its end. Zero when the layout is not so.
struct RowRuns {
    size_t employeeFirst = 0, generationAgain = 0, numbersFirst = 0;
};
const RowRuns& RunsOfRow() {
    static const RowRuns runs = [] {
        RowRuns found{ColumnOf("order"), ColumnOf("random_state"), ColumnOf("employee_number")};
        bool fits = found.employeeFirst < found.generationAgain &&
                    found.generationAgain < found.numbersFirst &&
                    found.numbersFirst < DrawColumnCount();
        for (size_t i = 0; fits && i < DrawColumnCount(); ++i) {
            const bool ofEmployee = IsEmployeeColumn(i) || IsChainColumn(i);
            const bool inEmployeeRun =
                (i >= found.employeeFirst && i < found.generationAgain) || i >= found.numbersFirst;
            fits = ofEmployee == inEmployeeRun;
        }
        return fits ? found : RowRuns{};
    }();
    return runs;
}

// Where a row's runs lie in its bytes, for reading the rows after it.
DrawHistory::RowShape ShapeOf(std::string_view bytes) {
    const RowRuns& runs = RunsOfRow();
    DrawHistory::RowShape shape;
    size_t end = 0;
    // On one line, so that a row read like it takes one line too.
    if (runs.numbersFirst == 0 || bytes.find('\n') + 1 != bytes.size() ||
        !FindCsvField(bytes, runs.employeeFirst, shape.employeeBegin, end) ||
        !FindCsvField(bytes, runs.generationAgain, shape.employeeEnd, end) ||
        !FindCsvField(bytes, runs.numbersFirst, shape.numberBegin, end))
        return {};
    shape.known = true;
    return shape;
}

// Reads the next row as the row next holds, when its generation's fields
// are the same bytes as that one's: they are left as they were read, and
// only the employee's fields and the chain's are read, each of them plain
// (without quotes). False, with nothing read, when the row is not so or is
// not all in the bytes read so far: it is read as any row then.
bool ReadRowLikeNext(DrawHistory& history) {
    const DrawHistory::RowShape& shape = history.nextShape;
    std::vector<std::string>& fields = history.next.fields;
    if (!shape.known || !history.keepRowBytes || history.layout != DrawLayout::Current ||
        fields.size() != DrawColumnCount())
        return false;
    CsvStream& stream = history.stream;
    const std::string_view text =
        (stream.file >= 0 ? std::string_view(stream.bytes) : stream.text).substr(stream.reader.at);
    const std::string_view before = history.nextBytes;
    const size_t generationBytes = shape.numberBegin - shape.employeeEnd;
    if (text.size() < shape.employeeBegin ||
        std::memcmp(text.data(), before.data(), shape.employeeBegin) != 0)
        return false;
    size_t at = shape.employeeBegin;
    // Reads the plain field of the column from at; the last ends the line.
    auto plainField = [&](size_t column) {
        size_t end = at;
        while (end < text.size() && !EndsPlainField(text[end]))
            ++end;
        if (end >= text.size()) return false;
        const bool last = column + 1 == fields.size();
        size_t next = end + 1;
        if (!last && text[end] != ',') return false;
        if (last && text[end] == '\r' && (next >= text.size() || text[next++] != '\n'))
            return false;
        if (last && text[end] != '\r' && text[end] != '\n') return false;
        fields[column].assign(text.data() + at, end - at);
        at = next;
        return true;
    };
    const RowRuns& runs = RunsOfRow();
    for (size_t column = runs.employeeFirst; column < runs.generationAgain; ++column)
        if (!plainField(column)) return false;
    const size_t employeeEnd = at;
    if (text.size() - at < generationBytes ||
        std::memcmp(text.data() + at, before.data() + shape.employeeEnd, generationBytes) != 0)
        return false;
    at += generationBytes;
    const size_t numberBegin = at;
    for (size_t column = runs.numbersFirst; column < fields.size(); ++column)
        if (!plainField(column)) return false;
    // The row is read: the reader goes on behind it, as after any row.
    CsvReader& reader = stream.reader;
    const size_t heldFrom = stream.file >= 0 ? stream.bytesRead - stream.bytes.size() : 0;
    history.next.line = reader.line++;
    reader.recordAt = reader.at;
    reader.at += at;
    stream.recordBytes = text.substr(0, at);
    stream.recordOffset = heldFrom + reader.recordAt;
    history.nextShape.employeeEnd = employeeEnd;
    history.nextShape.numberBegin = numberBegin;
    return true;
}

// Reads the next row into history.next; at the end of the file, or where
// it is malformed or cannot be read, next.line is 0 and history.problem
// says how ("" at the end).
CsvResult ReadAhead(DrawHistory& history) {
    history.nextLikeBefore = ReadRowLikeNext(history);
    if (history.nextLikeBefore) {
        history.nextBytes.assign(history.stream.recordBytes);
        history.nextOffset = history.stream.recordOffset;
        return CsvResult::Record;
    }
    std::string problem;
    CsvResult result = ReadCsvStreamRecord(history.stream, history.next, problem);
    if (result == CsvResult::Record) {
        if (history.keepRowBytes) {
            history.nextBytes.assign(history.stream.recordBytes);
            history.nextShape = history.layout == DrawLayout::Current &&
                                        history.next.fields.size() == DrawColumnCount()
                                    ? ShapeOf(history.nextBytes)
                                    : DrawHistory::RowShape{};
        }
        history.nextOffset = history.stream.recordOffset;
        // A row of an earlier layout as a row of the current one; a row of
        // another length is left as it is, for its check to name.
        std::vector<std::string>& fields = history.next.fields;
        if (history.layout == DrawLayout::Before && fields.size() == history.layoutColumns) {
            const std::vector<std::string>& fillers = LayoutBeforeFillers();
            fields.insert(fields.end(), fillers.end() - (DrawColumnCount() - fields.size()),
                          fillers.end());
        }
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
                     size_t blockBytes, bool keepRowBytes, int64_t endAt) {
    if (history.file >= 0) close(history.file);
    history.file = -1;
    history.name = name;
    history.layout = DrawLayout::Older;
    history.layoutColumns = DrawColumnCount();
    history.currentLayout = false;
    history.keepRowBytes = keepRowBytes;
    history.header.clear();
    history.chainStart.clear();
    history.problem.clear();
    history.next = CsvRecord{};
    history.rowShape = history.nextShape = {};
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
    history.stream.endAt = endAt;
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
    if (read == current) {
        history.layout = DrawLayout::Current;
    } else {
        for (size_t columns : LayoutsBefore())
            if (read == LayoutHeader(columns)) {
                history.layout = DrawLayout::Before;
                history.layoutColumns = columns;
                history.header.clear();
                for (size_t i = 0; i < DrawColumnCount(); ++i)
                    history.header.emplace_back(DrawColumnName(i));
            }
    }
    history.currentLayout = history.layout != DrawLayout::Older;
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
    history.givenInGeneration = false;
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
    std::swap(history.rowShape, history.nextShape);
    history.rowOffset = history.nextOffset;
    // The row next holds now is the one given before: of this generation
    // unless the row to give is its first.
    const bool nextOfGeneration = history.givenInGeneration;
    history.givenInGeneration = true;
    if (ReadAhead(history) == CsvResult::Record) {
        static const size_t order = ColumnOf("order");
        const std::string& drawnAs = history.next.fields[order];
        // A row read with the generation fields of one of this generation
        // is of it too, unless it is drawn first.
        history.nextInGeneration = history.nextLikeBefore && nextOfGeneration
                                       ? !(drawnAs == "1" || drawnAs.empty())
                                       : !BeginsGeneration(history.next.fields, history.head);
    }
    return &history.row;
}

bool IsLastGenerationRow(const DrawHistory& history) { return !history.nextInGeneration; }

std::vector<std::string> DrawRecordFiles() {
    std::vector<std::string> kept;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("DRAWS-") && name.ends_with(".CSV")) kept.push_back(name);
    }
    std::sort(kept.begin(), kept.end());
    kept.insert(kept.begin(), DrawRecordFileName);
    return kept;
}

bool DrawnAtSeconds(std::string_view drawnAt, int64_t& seconds) {
    // YYYY-MM-DDTHH:MM:SS+HH:MM
    constexpr std::string_view Form = "dddd-dd-ddTdd:dd:dd+dd:dd";
    if (drawnAt.size() != Form.size()) return false;
    for (size_t i = 0; i < Form.size(); ++i) {
        const char c = drawnAt[i];
        const bool fits = Form[i] == 'd'   ? c >= '0' && c <= '9'
                          : Form[i] == '+' ? c == '+' || c == '-'
                                           : c == Form[i];
        if (!fits) return false;
    }
    auto number = [&](size_t at, size_t digits) {
        int64_t value = 0;
        for (size_t i = at; i < at + digits; ++i)
            value = value * 10 + (drawnAt[i] - '0');
        return value;
    };
    const int64_t year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    // Days from 1970-01-01 of the Gregorian date (the civil calendar's
    // count of days, with March as the first month of a year).
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = y / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = era * 146097 + dayOfEra - 719468;
    const int64_t offset = (number(20, 2) * 60 + number(23, 2)) * 60;
    seconds = days * 86400 + number(11, 2) * 3600 + number(14, 2) * 60 + number(17, 2) -
              (drawnAt[19] == '-' ? -offset : offset);
    return true;
}

bool DrawnAtIs(std::string_view drawnAt, std::string_view time) {
    if (drawnAt == time) return true;
    if (time.size() != 19 && time.size() != 16) return false;
    if (drawnAt.size() < time.size()) return false;
    for (size_t i = 0; i < time.size(); ++i) {
        const bool separator = i == 10 && (time[i] == 'T' || time[i] == ' ');
        if (!separator && drawnAt[i] != time[i]) return false;
    }
    return true;
}

bool ReadWhole(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return true;
}

std::string GenerationName(const FoundGeneration& generation) {
    return "the " + std::string(TestKindName(generation.kind)) +
           (generation.makeUpOf.empty() ? " generation" : " make-up") + " drawn at " +
           generation.drawnAt;
}

std::string FindGeneration(TestKind kind, const std::string& time, bool generationsOnly,
                           FoundGeneration& found) {
    static const size_t drawnAtColumn = ColumnOf("drawn_at"), kindColumn = ColumnOf("kind"),
                        poolColumn = ColumnOf("pool_copy"), methodColumn = ColumnOf("method");
    const std::string kindName(TestKindName(kind));
    std::vector<FoundGeneration> matching;
    bool latestFound = false;
    // The first generation of each pool copy: a later one of the same pool
    // copy and kind is a make-up of it.
    std::map<std::string, std::pair<int64_t, std::string>> firstOfPool;
    for (const std::string& file : DrawRecordFiles()) {
        DrawHistory history;
        std::string problem;
        if (!OpenDrawHistory(history, file, problem)) return problem;
        if (!history.currentLayout) continue;
        RecordedGeneration generation;
        while (NextRecordedGeneration(history, generation, problem)) {
            const std::vector<std::string>& head = generation.head;
            if (head.size() != DrawColumnCount() || head[kindColumn] != kindName) continue;
            FoundGeneration candidate{file, generation.line, head[drawnAtColumn], 0, kind, "",
                                      head};
            if (!DrawnAtSeconds(candidate.drawnAt, candidate.at)) continue;
            if (!head[poolColumn].empty()) {
                auto [first, added] = firstOfPool.try_emplace(
                    head[poolColumn], std::make_pair(candidate.at, candidate.drawnAt));
                if (!added && candidate.at < first->second.first)
                    first->second = {candidate.at, candidate.drawnAt};
            }
            if (!time.empty()) {
                if (DrawnAtIs(candidate.drawnAt, time)) matching.push_back(std::move(candidate));
                continue;
            }
            if (!latestFound || candidate.at >= found.at) found = std::move(candidate);
            latestFound = true;
        }
        if (!problem.empty()) return problem;
    }
    // Only the draw command draws make-ups, by its own method.
    auto makeUpOf = [&](FoundGeneration& one) {
        if (one.head[methodColumn] != SelectionMethod) return;
        auto first = firstOfPool.find(one.head[poolColumn]);
        if (first != firstOfPool.end() && first->second.second != one.drawnAt)
            one.makeUpOf = first->second.second;
    };
    for (FoundGeneration& one : matching)
        makeUpOf(one);
    if (latestFound) makeUpOf(found);
    // The latest generation proper, when make-ups are not wanted: the one
    // the latest make-up makes up.
    if (latestFound && generationsOnly && !found.makeUpOf.empty())
        return FindGeneration(kind, found.makeUpOf, false, found);
    if (time.empty())
        return latestFound ? "" : "no " + kindName + " generation is recorded in DRAWS.CSV";
    if (matching.size() == 1) {
        found = std::move(matching[0]);
        return "";
    }
    if (matching.empty())
        return "no " + kindName + " generation drawn at \"" + time + "\" is recorded";
    std::string times;
    for (const FoundGeneration& one : matching)
        times += (times.empty() ? "" : ", ") + one.drawnAt;
    return "--drawn-at \"" + time + "\" names " + std::to_string(matching.size()) + " " + kindName +
           " generations (" + times + "); give the time whole, as DRAWS.CSV records it";
}

std::string ReadGenerationRows(const FoundGeneration& generation,
                               const std::function<void(const CsvRecord& row)>& each) {
    DrawHistory history;
    std::string problem;
    if (!OpenDrawHistory(history, generation.file, problem)) return problem;
    RecordedGeneration recorded;
    while (NextRecordedGeneration(history, recorded, problem)) {
        if (recorded.line != generation.line) continue;
        while (const CsvRecord* row = NextGenerationRow(history, problem))
            each(*row);
        return problem;
    }
    return problem.empty() ? generation.file + " no longer holds " + GenerationName(generation)
                           : problem;
}
