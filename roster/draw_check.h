// verify's check of the draw records, one generation at a time, for the
// commands that stand on it: verify says every line it finds, and the
// certificate of a selection is refused where the check finds anything
// wrong with it or with the record before it. Which generations are drawn
// again from their pool copies is the caller's to choose; the chain runs
// through every one, drawn again or not.
#pragma once

#include "csv.h"
#include "draw_history.h"
#include "roster.h"

#include <functional>
#include <string>

// What the check found of one generation.
struct CheckedGeneration {
    const std::string& file; // the draw record it is in
    const RecordedGeneration& generation;
    bool drawnAgain = false; // its rows were compared with a draw made again from its pool
    std::string line;        // verify's line of it
    bool fails = false;      // the line says what is wrong with it
    std::string chainValue;  // its own chain value as recorded; "" outside the chain
};

// What the caller is told as the check goes.
struct DrawRecordCheck {
    // Whether a generation is drawn again; every one when not given.
    std::function<bool(const std::string& file, const RecordedGeneration&)> drawAgain;
    // Each row of a generation of the current layout, as it is read.
    std::function<void(const std::string& file, const RecordedGeneration&, const CsvRecord&)> row;
    // Each generation, once its rows are read; returns false to stop the check there.
    std::function<bool(const CheckedGeneration&)> generation;
    // A line of no one generation: what is wrong with a draw record (file
    // names it) or with the folder's pool copies (file ""), or, with fails
    // false, a note. Where the line says more of a generation whose own
    // line said it was wrong (where its chain broke first), generationLine
    // is that generation's first line; else 0.
    std::function<void(const std::string& file, const std::string& line, bool fails,
                       int generationLine)>
        say;
    // Beside a running program, what finished changes made.
    ReadableFiles readable;
};

// What the check came to.
struct DrawRecordsChecked {
    int generations = 0; // of the current layout, checked
    int failures = 0;    // lines that say what is wrong
    bool stopped = false;
    std::string lastValue; // DRAWS.CSV's last chain value, "" when it has none
};

// Checks the draw records of the current directory in order, DRAWS.CSV
// first; lines are escaped by whoever shows them.
DrawRecordsChecked CheckDrawRecords(const VerifyTuning& tuning, const DrawRecordCheck& check);
