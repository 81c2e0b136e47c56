// The steps of the file operations a writer took, in order, for the tests
// of what is durable before what.
#pragma once

#include "durable.h"

#include <algorithm>
#include <cstddef>
#include <vector>

struct StepOrder {
    std::vector<FileStep> taken;
    // Where a step is taken first or last; taken.size() when never.
    size_t First(FileStep step) const {
        return static_cast<size_t>(std::find(taken.begin(), taken.end(), step) - taken.begin());
    }
    size_t Last(FileStep step) const {
        auto found = std::find(taken.rbegin(), taken.rend(), step);
        return found == taken.rend() ? taken.size() : static_cast<size_t>(taken.rend() - found - 1);
    }
    // Whether the step is taken somewhere after `from` and before `to`.
    bool Between(FileStep step, size_t from, size_t to) const {
        for (size_t i = from + 1; i < to && i < taken.size(); ++i)
            if (taken[i] == step) return true;
        return false;
    }
    size_t Count(FileStep step) const {
        return static_cast<size_t>(std::count(taken.begin(), taken.end(), step));
    }
};

// The order the seam saw, for FileFault = NoteEveryStep.
extern StepOrder stepsSeen;
int NoteEveryStep(FileStep step);
