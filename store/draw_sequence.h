// The employees one list of a draw brings, in the order drawn, a batch at
// a time, whichever method draws them: the program's random source
// (ProgramDrawMethod), made again from its start state as often as the
// list is wanted, or a selection (SelectionMethod), made whole from its
// seed. A generation passes over its list several times (to mark, to
// record, to hand out) and a check of a recorded draw once; each pass
// starts the sequence again, so that nothing of a list is kept between
// passes but its start.
#pragma once

#include "draw.h"
#include "random_stream.h"
#include "test_kind.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Where a list starts: the method and what it draws from.
struct DrawStart {
    std::string_view method;        // ProgramDrawMethod or SelectionMethod
    int64_t toDraw = 0;             // of the eligible employees
    uint32_t randomState = 0;       // the program's: before the first draw
    Seed seed;                      // a selection's
    TestKind kind = TestKind::Drug; // a selection's stream
};

// Whether a build of this program can draw a list of the method again.
bool KnownDrawMethod(std::string_view method);

struct DrawSequence {
    DrawStart start;
    Draws draws;               // the program's source, as it goes on
    std::vector<int32_t> list; // a selection, whole
    size_t next = 0;           // the next of the list to hand out
    int32_t lastDraw = 0;      // the record of the program's last draw, drawn or not
    uint32_t endState = 0;     // the program's source after its last draw
};

// Starts the list again from its start over the pool's eligible employees
// (which must stay as they are while the sequence is used); false when a
// selection cannot be made (the random stream's library cannot be loaded,
// or toDraw is more than the eligible).
[[nodiscard]] bool StartDrawSequence(DrawSequence& sequence, const DrawStart& start,
                                     const Eligibility& pool);
// Up to wanted more employees of the list into numbers, which has one
// place more than that; returns how many (0 at its end).
size_t NextInDrawSequence(DrawSequence& sequence, std::vector<int32_t>& numbers, size_t wanted);
// Back to the list's first employee: a selection's list is held whole and
// handed out again, the program's source is started again.
void RewindDrawSequence(DrawSequence& sequence, const Eligibility& pool);
// What is held of the list goes, but for where the program's source ended;
// the sequence must be started again.
void ReleaseDrawSequence(DrawSequence& sequence);
