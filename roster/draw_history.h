// The generations DRAWS.CSV records, read back one at a time, for checking
// them (verify) and for the yearly figures (report).
#pragma once

#include "csv.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One row as it was read: its fields by the draw record's columns.
struct RecordedRow {
    int line = 0;
    std::vector<std::string> fields;
};

// The rows of one generation: the rows that follow one another with the
// same generation fields, each generation's first row drawn first (order
// 1) or the one row of a generation that drew nobody.
struct RecordedGeneration {
    int line = 0;                  // of its first row
    std::vector<std::string> head; // the first row's fields
    std::vector<RecordedRow> rows;
};

struct DrawHistory {
    std::string text; // the whole file
    CsvReader reader;
    bool currentLayout = false; // its header names the columns the program writes
    std::vector<std::string> header;
    RecordedRow next; // the row read ahead, line 0 when there is none
};

// Reads DRAWS.CSV, or another draw record; false, problem saying why, when
// it cannot be read or holds no header. A file that is not there is an
// empty history.
[[nodiscard]] bool OpenDrawHistory(DrawHistory& history, const std::string& name,
                                   std::string& problem);
// The next generation; false at the end of the file, or when the file is
// malformed there (problem then says where and how).
[[nodiscard]] bool NextRecordedGeneration(DrawHistory& history, RecordedGeneration& generation,
                                          std::string& problem);

// The place of a column of the current layout in a row, by its name.
size_t ColumnOf(std::string_view name);
