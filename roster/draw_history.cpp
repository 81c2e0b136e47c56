/*
 * Loads the whole file into memory and groups its rows into generations, with one row read ahead
 * in history.next. OpenDrawHistory comes first and takes the header, then the first data row. Each
 * NextRecordedGeneration moves rows out of history.next until the row waiting there belongs to
 * another generation, and leaves that row for the next call. Both tell the end from malformed text
 * by whether problem is empty, so it must be empty when passed in.
 */
#include "draw_history.h"

#include "draw_record.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether two rows belong to the same generation: every field but those of
// the employee drawn is the same.
bool SameGeneration(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (i < DrawColumnCount() && !IsEmployeeColumn(i) && a[i] != b[i]) return false;
    return true;
}

// Reads the next row into history.next; false at the end or on a problem.
bool ReadAhead(DrawHistory& history, std::string& problem) {
    CsvRecord record;
    history.next = RecordedRow{};
    switch (ReadCsvRecord(history.reader, record, problem)) {
    case CsvResult::End:
        return false;
    case CsvResult::Record:
        break;
    default: // malformed: the text held whole is never cut short or unreadable
        problem = "line " + std::to_string(record.line) + ": " + problem;
        return false;
    }
    history.next.line = record.line;
    history.next.fields = std::move(record.fields);
    return true;
}

} // namespace

size_t ColumnOf(std::string_view name) {
    for (size_t i = 0; i < DrawColumnCount(); ++i)
        if (DrawColumnName(i) == name) return i;
    return DrawColumnCount();
}

bool OpenDrawHistory(DrawHistory& history, const std::string& name, std::string& problem) {
    history = DrawHistory{};
    // O_NOFOLLOW refuses a name that is itself a symbolic link; O_NONBLOCK keeps open from waiting
    // for a writer on a FIFO.
    int file = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        if (errno == ENOENT) return true;
        problem = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    char block[1 << 16];
    for (ssize_t got; (got = read(file, block, sizeof block)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            problem = "cannot read " + name + ": " + std::strerror(errno);
            close(file);
            return false;
        }
        history.text.append(block, static_cast<size_t>(got));
    }
    close(file);
    history.reader = CsvReader{history.text};
    if (!ReadAhead(history, problem)) {
        if (!problem.empty()) problem = name + ": " + problem;
        return problem.empty();
    }
    history.header = history.next.fields;
    std::string current = DrawRecordHeader();
    current.resize(current.size() - 2); // without its line end
    std::string read;
    for (const std::string& field : history.header)
        read += (read.empty() ? "" : ",") + field;
    history.currentLayout = read == current;
    // A header with no rows after it is a valid, empty history: only a set problem fails.
    if (!ReadAhead(history, problem) && !problem.empty()) {
        problem = name + ": " + problem;
        return false;
    }
    return true;
}

bool NextRecordedGeneration(DrawHistory& history, RecordedGeneration& generation,
                            std::string& problem) {
    generation = RecordedGeneration{};
    if (history.next.line == 0) return false;
    generation.line = history.next.line;
    // Copied, since the loop moves history.next away.
    generation.head = history.next.fields;
    const size_t order = ColumnOf("order");
    for (;;) {
        generation.rows.push_back(std::move(history.next));
        // At the end the last generation is still returned; malformed text gives false even though
        // rows were gathered.
        if (!ReadAhead(history, problem)) return problem.empty();
        const std::vector<std::string>& fields = history.next.fields;
        // A row drawn first, or without an employee, begins a generation.
        bool begins = order < fields.size() && (fields[order] == "1" || fields[order].empty());
        // The order test parts neighbours whose generation fields are equal: orders 1, 2, 3, 1
        // give a generation of three rows, and the second 1 waits in history.next.
        if (begins || !SameGeneration(fields, generation.head)) return true;
    }
}
