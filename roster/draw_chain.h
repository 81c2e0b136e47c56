// verify's check of the chain through the generations of a draw record
// (store/chain.h), made as its rows are read: each generation's own chain
// value made again from its rows as they stand, the value it goes on from
// compared with the one before it, its time with the time before it. What
// a broken link is (a generation deleted, inserted, moved or edited) is
// told once the whole file is read, from what every generation goes on
// from; a few bytes a generation are kept for that, never its rows.
//
// Calling sequence, for a draw record of the current layout opened with
// its rows' bytes kept:
//   StartRecordChain
//   for each generation: StartLink, AddRowToLink for each row, FinishLink
//   FinishRecordChain
#pragma once

#include "chain.h"
#include "draw_history.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// What the file's chain says of one generation, for telling later what
// broke its link.
struct KeptLink {
    uint64_t from = 0, value = 0; // the first 16 hex digits of each, 0 when none
    int line = 0;                 // of its first row
    bool linked = true;           // it goes on from the value before it
};

// The chain of one record, as far as it is read.
struct RecordChain {
    std::string name; // of the file
    // How its lines name the record and its links: a draw record's links
    // are its generations, a record of tests' the runs of tested.
    std::string record = "draw record";
    std::string one = "generation", many = "generations";
    std::string linkName = "the generation drawn at "; // followed by the link's time
    std::string start;    // its start value, "" when its header holds none
    std::string expected; // what the next generation must go on from
    size_t nextByte = 0;  // where the next row must begin: right behind the one before
    bool timed = false;   // lastInstant holds the time of the generation before
    int64_t lastInstant = 0;
    std::string lastTime, lastValue; // of the generation before, as recorded
    int lastLine = 0;
    std::vector<KeptLink> links;
    // The first generation whose link is broken, and what was found of it
    // as it was read; the rest of what broke it is told at the end.
    size_t firstBroken = SIZE_MAX;
    std::string firstTime;
    std::vector<std::string> firstKinds;
    int generations = 0;
    // "kind,pool copy" of the generations whose pool copies are named after
    // their times: a later one of both is a make-up of that generation.
    std::set<std::string> poolsNamed;
};

// One generation's link, while its rows are read.
struct GenerationLink {
    ChainLink hash;
    std::string from, value;   // as its first row and its last record them
    std::string edited;        // why its rows are not as they were written; "" while nothing is
    bool hashMayDiffer = true; // the rows were read whole: only the hash can tell them changed
    size_t begin = 0, end = 0; // its rows' bytes in the file
    int line = 0, lastLine = 0;
};

// Starts the chain of the draw record opened in history.
void StartRecordChain(RecordChain& chain, const DrawHistory& history);
// Starts the chain of a record whose header holds start (or ""), its rows
// beginning at byte headerEnd, on line firstLine; the caller sets the words
// its lines name it by.
void StartRecordChain(RecordChain& chain, const std::string& name, const std::string& start,
                      size_t headerEnd, int firstLine);
// Starts a link going on from the value from, its first row on line.
void StartLink(GenerationLink& link, const std::string& from, int line);

// A row as its link takes it: its bytes as they stand in the file, where
// they begin, whether it is its link's last, and the columns of the chain's
// ends.
struct LinkRow {
    std::string_view bytes;
    size_t offset;
    bool last;
    size_t fromColumn, valueColumn;
};
// Takes a row of any chained record into the link.
void AddRowToLink(RecordChain& chain, GenerationLink& link, const CsvRecord& row,
                  const LinkRow& place);
// Once a link of any chained record is read, time being what names it in
// the lines: what is wrong with it, none when it holds.
std::vector<std::string> FinishLink(RecordChain& chain, GenerationLink& link,
                                    const std::string& time);
// Starts the link of the generation whose first row history has just read.
void StartLink(RecordChain& chain, GenerationLink& link, const RecordedGeneration& generation);
// Takes the row history has just given into the link.
void AddRowToLink(RecordChain& chain, GenerationLink& link, const DrawHistory& history,
                  const CsvRecord& row);
// Once its rows are read: what is wrong with the generation's link, each a
// clause of its line; none when it holds.
std::vector<std::string> FinishLink(RecordChain& chain, GenerationLink& link,
                                    const RecordedGeneration& generation);
// Once the file is read (lastByte where its bytes end): the lines that say
// where its chain is broken first and what broke it, and what follows its
// last row; none when it holds.
std::vector<std::string> FinishRecordChain(RecordChain& chain, size_t lastByte);
