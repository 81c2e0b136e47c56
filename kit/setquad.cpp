// SETQUAD: the centre cell of a window of a given size in a quadrant of the
// screen, moved in so that the window stays on the screen.
#include "helpers.h"
#include "screens.h"

void SETQUAD(int16_t& quad, int16_t& row, int16_t& col, int16_t width, int16_t height) {
    static constexpr int16_t Centres[5][2] = {{12, 40}, {7, 20}, {7, 60}, {18, 60}, {18, 20}};
    if (quad < 0 || quad > 4) {
        quad = 0;
        row = 12;
        col = 40;
        return;
    }
    row = Centres[quad][0];
    col = Centres[quad][1];
    if (quad == 0) return;

    int halfWidth = TruncatedDivision(width, 2);
    int halfHeight = TruncatedDivision(height, 2);
    bool leftSide = quad == 1 || quad == 4;
    bool upperHalf = quad == 1 || quad == 2;
    if (leftSide) {
        if (halfWidth >= col) col = static_cast<int16_t>(halfWidth);
    } else if (halfWidth + col > 79) {
        col = static_cast<int16_t>(79 - halfWidth);
    }
    if (upperHalf) {
        if (row - halfHeight < 1) row = static_cast<int16_t>(halfHeight + 1);
    } else if (halfHeight + row > 23) {
        row = static_cast<int16_t>(23 - halfHeight);
    }
}
