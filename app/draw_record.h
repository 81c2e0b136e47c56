// The draw record "DRAWS.CSV" beside the employee file: a row for every
// employee each generation drew, so that a list can be shown afterwards to
// have been drawn as it was, and drawn again from its random state.
#pragma once

#include "application.h"
#include "generation.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* DrawRecordFileName = "DRAWS.CSV";

// The first line of the file, written when it is begun.
constexpr const char* DrawRecordHeader =
    "drawn_at,percent,exemption_date,employees,eligible,to_draw,order,record,name,hire_date,"
    "last_test_date,random_state\r\n";

// The bytes of rows gathered before they are written (tests make it small to
// write a generation in many pieces).
extern size_t DrawRecordWriteBytes;

// DRAWS.CSV's length in bytes, -1 when there is no such file.
int64_t DrawRecordLength();

// The rows of one generation on their way into the file.
struct DrawRecord {
    int file = -1;
    int64_t at = 0;       // where the next bytes go
    bool created = false; // the file is new: its directory entry must be made durable
    std::string rowStart; // the generation's own fields, up to the order
    std::string rowEnd;   // the random state and the line end
    size_t mostRowBytes = 0;
    std::vector<char> rows; // rows not yet written, in the first `used` bytes
    size_t used = 0;
    DrawRecord() = default;
    DrawRecord(const DrawRecord&) = delete;
    DrawRecord& operator=(const DrawRecord&) = delete;
    ~DrawRecord(); // a generation ended by a fatal error leaves no file open
};

// Opens the file for the rows of a generation, with its counts already
// known, the percentage's answer as typed and the random state before the
// first draw; the header comes first in a new or empty file. The rows go
// behind `length` bytes, the file's length when the generation began.
void OpenDrawRecord(DrawRecord& log, const GenerationValues& generation, uint32_t randomState,
                    int64_t length);
// The row of the employee drawn as the order-th, from record recordNumber.
void AppendDrawRow(DrawRecord& log, int64_t order, int32_t recordNumber,
                   const EmployeeRecord& record);
// The one row of a generation that drew nobody.
void AppendNobodyRow(DrawRecord& log);
// Writes what is left and makes the rows durable.
void CloseDrawRecord(DrawRecord& log);
