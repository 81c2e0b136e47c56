/*
 * Appends each file step it is called with to one shared record, which nothing here clears.
 */
#include "step_order.h"

StepOrder stepsSeen;

int NoteEveryStep(FileStep step) {
    stepsSeen.taken.push_back(step);
    return 0;
}
