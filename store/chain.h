// The chain through the generations of a record kept as CSV rows (the draw
// record): each generation carries, in its first row, the chain value it
// goes on from and, in its last row, its own chain value, the SHA-256 of
// that value and of its rows exactly as they stand in the file. A row
// deleted, added, moved or changed, or a generation taken out, put in or
// moved, breaks a link; and a chain value kept elsewhere (printed, sent
// away) pins every generation up to its own, which nobody can then rewrite
// without the kept value no longer being in the file. Anyone may make a
// chain of their own anew from edited rows: the chain alone proves nothing
// that the kept value does not.
//
// The bytes a generation's chain value is the SHA-256 of, in this order:
//   1. the 64 lower-case hex digits of the value it goes on from (its
//      first row's "from" field);
//   2. every byte of its rows as they stand in the file, from the first
//      byte of its first row to the line end (CR LF) of its last, with the
//      last row's chain field left empty: its 64 digits left out, the
//      commas on either side of it kept. A line end of LF alone, which an
//      editor saving Unix line ends leaves, counts as the CR LF written.
// A generation goes on from the chain value of the last row of the file
// when it begins; the first generation of a file goes on from the file's
// start value, 64 hex digits of the system's randomness written in the
// last cell of the header line as "chain_start=<digits>", which no other
// file has.
#pragma once

#include "durable.h"
#include "sha256_on_a_thread.h"

#include <cstddef>
#include <string>
#include <string_view>

// The digits of a chain value.
constexpr size_t ChainValueDigits = 64;

// Whether a text is a chain value: 64 lower-case hex digits.
bool IsChainValue(std::string_view text);

// A new start value, from the operating system's randomness; false, errno
// set, when the system has none to give.
[[nodiscard]] bool NewChainStart(std::string& start);

// The last cell of a header line, holding the file's start value.
std::string ChainStartCell(std::string_view start);
// The start value a header cell holds; "" when it holds none.
std::string_view ChainStartOfCell(std::string_view cell);

// The chain value of one generation, made on a thread of its own from the
// bytes handed on as its rows are written or read.
struct ChainLink {
    Sha256OnAThread hash;
};

// Starts the value of a generation that goes on from `from`.
void StartChainLink(ChainLink& link, std::string_view from);
// Hands on the next bytes of the generation's rows, copied.
void AddToChainLink(ChainLink& link, std::string_view bytes);
// Hands on the next bytes of the generation's rows as they were just
// written to an open file, from begin to end, which are read back.
void AddFileBytesToChainLink(ChainLink& link, int file, off_t begin, off_t end);
// The chain value, once every byte is hashed; "" with errno set when bytes
// of a file could not be read back.
std::string ChainLinkValue(ChainLink& link);
// Stops the making of the value, before a file it reads is closed.
void StopChainLink(ChainLink& link);

// Reads the value the next generation of an open file goes on from: the
// field chainColumn (counted from 0) of its last row, or, when the file
// holds only its header, the start value of the header's last cell. A
// last row that holds no chain value there gives "". False, errno set, when
// the file cannot be read (its reads are the step given).
[[nodiscard]] bool ReadCarriedChainValue(int file, size_t chainColumn, FileStep step,
                                         std::string& value);
// Opens a chained record that rows go behind (not through a link, only the
// user's own, read and written): its descriptor, or -1 when there is none
// yet; its length, -1 when none; and the value its next link goes on from.
// A failure ends the program as the fatal file error at place.
int OpenChainedRecord(const char* name, FileStep openStep, FileStep readStep, size_t chainColumn,
                      const char* place, int64_t& length, std::string& chainFrom);
