// verify's check of the chain through the record of tests (store/chain.h):
// each run of tested is one link, its rows from the one that carries the
// value it goes on from to the one that carries its own, made again from
// the rows as they stand and compared with the run before it. A run of rows
// edited, deleted, put in or moved breaks a link, named as the draw
// record's broken links are (roster/draw_chain.h).
#pragma once

#include <string>
#include <vector>

// One line of the check: what is wrong (fails), or a note.
struct TestChainLine {
    std::string text;
    bool fails = false;
};

// What the check of TESTS.CSV came to.
struct TestChainChecked {
    bool there = false; // TESTS.CSV holds a header at least
    int runs = 0;       // links read
    int failures = 0;
    std::vector<TestChainLine> lines; // in order, escaped by whoever shows them
    std::string lastValue;            // its last run's chain value; "" when it has none
    std::string passedAt;             // where the chain has the value through, "" where nowhere
};

// Checks the chain of TESTS.CSV in the current directory, and looks for
// through (a value kept elsewhere; "" for none) among its runs' values.
// Only the bytes before endAt are read (-1: the whole file), as beside a
// running change.
TestChainChecked CheckTestRecordChain(const std::string& through = "", int64_t endAt = -1);
