#include "draw_sequence.h"

#include "selection.h"

#include <algorithm>

bool KnownDrawMethod(std::string_view method) {
    return method == ProgramDrawMethod || method == SelectionMethod;
}

bool StartDrawSequence(DrawSequence& sequence, const DrawStart& start, const Eligibility& pool) {
    ReleaseDrawSequence(sequence);
    sequence.start = start;
    if (start.method == ProgramDrawMethod) {
        sequence.draws = StartDraws(pool.n, start.toDraw, start.randomState, pool.eligible);
        sequence.endState = start.randomState;
        sequence.lastDraw = 0;
        return true;
    }
    if (start.method != SelectionMethod) return false;
    // Without an exemption every record is in the pool, and its positions
    // are the record numbers themselves.
    return pool.everyone ? SelectRecords(start.seed, TestKindName(start.kind), pool.n, start.toDraw,
                                         sequence.list)
                         : SelectRecords(start.seed, TestKindName(start.kind), pool, start.toDraw,
                                         sequence.list);
}

size_t NextInDrawSequence(DrawSequence& sequence, std::vector<int32_t>& numbers, size_t wanted) {
    if (sequence.start.method == ProgramDrawMethod) {
        size_t count = NextDraws(sequence.draws, numbers, wanted);
        sequence.lastDraw = sequence.draws.lastDraw;
        sequence.endState = sequence.draws.state;
        return count;
    }
    size_t count = std::min(wanted, sequence.list.size() - sequence.next);
    std::copy_n(sequence.list.begin() + static_cast<long>(sequence.next), count, numbers.begin());
    sequence.next += count;
    return count;
}

void RewindDrawSequence(DrawSequence& sequence, const Eligibility& pool) {
    if (sequence.start.method == ProgramDrawMethod) {
        sequence.draws =
            StartDraws(pool.n, sequence.start.toDraw, sequence.start.randomState, pool.eligible);
        return;
    }
    sequence.next = 0;
}

void ReleaseDrawSequence(DrawSequence& sequence) {
    sequence.draws = Draws{};
    std::vector<int32_t>().swap(sequence.list);
    sequence.next = 0;
}
