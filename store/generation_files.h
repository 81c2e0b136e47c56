// A generation as the files see it: from the answers to its marks in
// EMPLOYEE.REC, its rows in DRAWS.CSV and its copy of the pool, all of them
// reaching the files in one transaction (transaction.h), and then the
// employees drawn, in the order drawn, for whoever shows or prints them.
// The full-screen program asks the questions and shows the results; a
// command-line caller runs the same calls with answers of its own, and may
// draw a list of each kind of test from the one pool.
//
// The file is worked in blocks, and what the counting pass learns is kept
// as a bit for each record, so that ten million employees take little more
// than a copy of the file and a few megabytes. The counting pass only reads
// (and journals the Drawn fields as they were, and copies the pool the
// draws are made from, for checking them later); the draws are made in
// memory, as bits; one pass over the file writes the records whose Drawn
// flag changes and sets each list's drawn employees' records aside, batch
// by batch of the draws; the draws are made again from the same start for
// the draw record, each batch's records read back at once; and only once
// all of that is durable are the employees drawn handed out, from the draws
// made once more (a selection's list, held from its rows on). A selection
// from everyone needs nothing the counting pass learns: its lists are
// drawn on a thread of their own while the pass reads the file, a thread
// that touches no file. The file ends exactly as reading and writing one
// record at a time would leave it.
//
// The calling sequence:
//   Generation generation;
//   StartGeneration(generation, employees, answers, tuning, bytesNeeded)
//     or StartSelection(generation, employees, selection, tuning, bytesNeeded)
//       refuses, with nothing changed, where no copy of the pool can be kept;
//   DrawAndCommit(generation)
//       counts, draws, marks and records, and commits;
//   NextDrawnEmployees(generation, [list,] ...) until it gives none
//       the employees drawn, batch by batch, as the file now holds them.
#pragma once

#include "draw.h"
#include "draw_record.h"
#include "draw_sequence.h"
#include "drawn_records.h"
#include "employee_file.h"
#include "employee_record.h"
#include "pool_copy.h"
#include "random_stream.h"
#include "test_kind.h"
#include "transaction.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a generation is asked, and the random source's state it starts from.
struct GenerationAnswers {
    std::string percentageTyped;   // the percentage's answer as typed (PC characters)
    std::string exemptionDate;     // MM-DD-YYYY, whatever form of date was typed
    uint32_t randomState = 0;      // before the first draw
    bool randomStateGiven = false; // the run's start state was given, not the system's
};

// What a selection is asked: a list of each kind, each drawn from the whole
// pool apart from the others by the selection method (selection.h).
struct SelectionAnswers {
    struct List {
        TestKind kind = TestKind::Drug;
        DrawAmount amount;
    };
    std::vector<List> lists;   // in the order they are drawn and recorded
    std::string exemptionDate; // MM-DD-YYYY: those tested since are left out; "": nobody
    Seed seed;
    bool seedGiven = false; // given for a replay, not the system's
};

// The sizes a generation works in; tests make them small, to cross from
// batch to batch and from write to write.
struct GenerationTuning {
    // Drawn employees whose records are fetched at once, for the draw
    // record and for the results: whole pages of nine, about 32 MB of
    // records, so that even when everyone is drawn the file is passed over
    // a few times rather than once for every few thousand employees.
    size_t drawBatchRecords = 49152 * 9;
    // Bytes of the draw record's rows gathered before they are written.
    size_t drawRecordWriteBytes = DrawRecordWriteBytes;
};

// The work under way, for a caller that shows its progress: what is being
// done, and how far (done of all, in the units of the step).
using GenerationProgress = std::function<void(std::string_view step, int64_t done, int64_t all)>;

// One list of a generation: a kind of test drawn from its pool.
struct GenerationList {
    DrawFacts facts;   // what its rows say
    DrawStart start;   // its method and where it starts; toDraw once counted
    DrawAmount amount; // a selection's amount; the program's is the percentage typed
    size_t batchRecords = 0;
    DrawSequence sequence;
    DrawnRecords drawn;
    RecordBits drawnBits; // from the draws to the marking pass
    size_t batch = 0;     // the next batch recorded or handed out, counted from 0
};

// One generation, from its start to the last employee handed out.
struct Generation {
    EmployeeFile* employees = nullptr;
    GenerationAnswers answers;
    GenerationTuning tuning;
    std::string exemptionDate;     // MM-DD-YYYY, as the program's question gave it
    bool everyoneEligible = false; // a selection without an exemption date
    GenerationProgress progress;   // told of each step and its blocks, if set
    // What the generation found, once DrawAndCommit is done:
    int32_t n = 0;                // the records in the file when the counting pass began
    int64_t eligible = 0;         // last tested before the exemption date
    int64_t toDraw = 0;           // of them, by the first list
    uint32_t endState = 0;        // the program's random source's state after the last draw
    int32_t lastDraw = 0;         // the record of the program's last draw, drawn or not
    EmployeeRecord lastCounted{}; // the last record, its Drawn field 0 (when n > 0)
    // Its files and its draws.
    DrawFacts facts; // what every list's rows say alike
    PoolCopy pool;
    DrawRecord rows;
    Transaction transaction;
    Eligibility eligibility;
    std::deque<GenerationList> lists;
    size_t handingOut = 0; // the list handed out now
    bool handOutStarted = false;
    std::vector<int32_t> numbers;
    std::vector<EmployeeRecord> records;
};

// Starts the generation over the open employee file: an older layout of
// the draw record is kept apart, and the pool copy is begun. A refusal of
// the pool copy (PoolCopyRefusal) is returned with nothing changed, the
// room needed in bytesNeeded for NoRoom.
[[nodiscard]] PoolCopyRefusal StartGeneration(Generation& generation, EmployeeFile& employees,
                                              const GenerationAnswers& answers,
                                              const GenerationTuning& tuning,
                                              uint64_t& bytesNeeded);
// The same for a selection of a list of each kind asked. Each list's
// amount must be one the pool can give: the caller counts the eligible
// (EligibleCount) before anything changes.
[[nodiscard]] PoolCopyRefusal StartSelection(Generation& generation, EmployeeFile& employees,
                                             const SelectionAnswers& selection,
                                             const GenerationTuning& tuning, uint64_t& bytesNeeded);
// The employees of the open file who are not tested on or after the
// exemption date ("": all of them), counted without changing anything.
int64_t EligibleCount(const EmployeeFile& employees, const std::string& exemptionDate);
// The counting pass, the draws, the marks, the rows and the pool copy, and
// their commit: once it returns, all of it is durable.
void DrawAndCommit(Generation& generation);
// The next batch of the employees the list drew (counted from 0, in the
// order the lists were asked), in the order drawn: their record numbers
// and their records as the file now holds them; returns how many (0 when
// all are handed out). The lists are handed out one after the other. The
// spans stay good until the next call.
size_t NextDrawnEmployees(Generation& generation, size_t list, std::span<const int32_t>& numbers,
                          std::span<const EmployeeRecord>& records);
// The same for the one list of the program's generation.
size_t NextDrawnEmployees(Generation& generation, std::span<const int32_t>& numbers,
                          std::span<const EmployeeRecord>& records);
