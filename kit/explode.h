// The opening animation of MAKEWIND: the rectangles it draws one after another.
#pragma once

#include <vector>

struct WindowRectangle {
    int top, left, bottom, right; // the interior, rows and columns from 1
    bool operator==(const WindowRectangle&) const = default;
};

// The frames of an explode, from the first step out of the centre to the
// interior itself: three columns and one row a step, each side stopping on
// its own. An inverted rectangle gives the frames until nothing grows.
std::vector<WindowRectangle> ExplodeFrames(const WindowRectangle& interior);
