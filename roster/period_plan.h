// The plan of the current period: for each kind, how many employees to draw
// now so that the year meets the program's minimum, from the pools and the
// tests of the year so far.
//
// The period's number is the rate times the average pool so far (the
// current period's pool counted), less the tests done in the periods
// before, spread evenly over the periods left, this one included, rounded
// up to a whole employee; never below 0. What this period's selections have
// already taken (their tests done and those still to come) is then
// deducted, so that the plan asked again after an excusal or a cancelled
// test gives the make-up, and after a full draw gives 0.
//
// A pool that changes as people are hired and leave: the plan knows only
// the pools so far, so each period's number is worked out afresh from the
// average of the pools the year has had, the current one counted. A pool
// that grows raises the numbers of the periods left, one that shrinks
// lowers them, and the last period's number is what the year's own average
// pool asks for, less what was done: followed every period, the year ends
// at its minimum or above, as long as each period's pool holds the number
// asked (a pool fallen to a fraction of what it was can be asked for more
// than it holds: toDrawNow is then the whole pool).
//
// Tests of an earlier period without an outcome yet are not counted as
// done, so that a test never recorded is made up: the plan errs only ever
// toward too many tests, never too few.
#pragma once

#include "testing_program.h"
#include "year_figures.h"

#include <array>
#include <cstdint>
#include <optional>

// The plan of one kind.
struct KindPlan {
    TestKind kind = TestKind::Drug;
    KindMinimum minimum;
    int64_t minimumSoFar = 0;    // the tests the year asks for on the pools so far
    int64_t doneBefore = 0;      // tests done in the periods before this one
    int64_t periodNumber = 0;    // this period's share of what is left, at least 0
    int64_t takenThisPeriod = 0; // employees of this period's selections tested or still to be
    int64_t neededNow = 0;       // periodNumber less takenThisPeriod, at least 0
    int64_t toDrawNow = 0;       // neededNow, at most the current pool
};

struct PeriodPlan {
    int period = 0;            // the current period, from 0
    int periodsLeft = 0;       // this one and those after it
    AveragePool averagePool;   // of the pools so far, the current one counted
    bool poolRecorded = false; // a selection of the current period recorded its pool
    std::array<KindPlan, TestKindCount> kinds;
    const KindPlan& of(TestKind kind) const { return kinds[static_cast<size_t>(kind)]; }
};

// The plan of currentPeriod (from 0, within the year; outside it nothing is
// planned) whose pool is now currentPool employees. The period's pool is the
// larger of currentPool and the one the year records for it (with neither,
// the period has no figure and the periods before it are averaged); the
// pools of the periods after it are not counted. A kind without a Minimum
// has nothing to draw.
PeriodPlan PlanOfPeriod(const YearRecord& year, const Minimums& minimums, int currentPeriod,
                        std::optional<int64_t> currentPool);
