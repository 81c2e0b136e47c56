// MAKEWIND: a framed, blank-filled window with an optional title in its top
// border, an optional opening animation and an optional shadow.
#include "console.h"
#include "explode.h"
#include "helpers.h"
#include "screens.h"

#include <algorithm>

namespace {

// The PC writes every byte of a window, character and attribute alike, at
// the start of a horizontal retrace of the colour adapter: that sets the
// pace at which the steps of an explode appear.
constexpr double HorizontalRetracesPerSecond = 15700;

// How long the PC takes to write one step of an explode: its frame and
// interior, two bytes a cell.
double StepSeconds(const WindowRectangle& r) {
    int rows = std::max(0, r.bottom - r.top + 3);
    int columns = std::max(0, r.right - r.left + 3);
    return 2.0 * rows * columns / HorizontalRetracesPerSecond;
}

struct FrameCharacters {
    char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};

// Code page 437 box-drawing characters of frame styles 0 to 4.
constexpr FrameCharacters FrameStyles[5] = {
    {' ', ' ', ' ', ' ', ' ', ' '},
    {'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'},
    {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'},
    {'\xD6', '\xB7', '\xD3', '\xBD', '\xC4', '\xBA'},
    {'\xD5', '\xB8', '\xD4', '\xBE', '\xCD', '\xB3'},
};

// One frame of the window for the rectangle: border lines and a blank interior.
void DrawWindow(const WindowRectangle& r, int16_t& frameStyle, int fg, int bg,
                const std::string& title) {
    int attribute = AttributeByte(fg, bg);
    if (frameStyle < 0 || frameStyle > 4) frameStyle = 0;
    const FrameCharacters& style = FrameStyles[frameStyle];
    int inner = std::max(0, r.right - r.left + 1);
    int outerWidth = r.right - r.left + 3;

    std::string topLine =
        style.topLeft + std::string(static_cast<size_t>(inner), style.horizontal) + style.topRight;
    std::string middleLine =
        style.vertical + std::string(static_cast<size_t>(inner), ' ') + style.vertical;
    std::string bottomLine = style.bottomLeft +
                             std::string(static_cast<size_t>(inner), style.horizontal) +
                             style.bottomRight;

    int titleLength = static_cast<int>(title.size());
    if (!title.empty() && titleLength <= outerWidth - 5) {
        int start = Nearest(outerWidth / 2.0 - (titleLength + 1) / 2.0); // counted from 1
        topLine.replace(static_cast<size_t>(start - 1), title.size() + 2, "[" + title + "]");
    }

    WRITEAT(topLine, r.top - 1, r.left - 1, attribute);
    for (int row = r.top; row <= r.bottom; ++row)
        WRITEAT(middleLine, row, r.left - 1, attribute);
    WRITEAT(bottomLine, r.bottom + 1, r.left - 1, attribute);
}

// The shadow: what was on the screen, re-written in light grey on black in the
// two columns left - 3 and left - 2 and on the row under the window.
void DrawShadow(const WindowRectangle& r, int16_t& shadow) {
    int column = r.left - 3;
    if (column < 1 || column > 80) {
        shadow = 0;
        return;
    }
    for (int row = r.top; row <= r.bottom + 1; ++row) {
        std::string cells{static_cast<char>(CHARAT(row, column)),
                          static_cast<char>(CHARAT(row, column + 1))};
        WRITEAT(cells, row, column, 7);
    }
    int row = r.bottom + 2;
    std::string cells;
    for (int col = column; col <= r.right; ++col)
        cells += static_cast<char>(CHARAT(row, col));
    WRITEAT(cells, row, column, 7);
}

} // namespace

std::vector<WindowRectangle> ExplodeFrames(const WindowRectangle& interior) {
    int halfWidth = TruncatedDivision(interior.right - interior.left, 2);
    int halfHeight = TruncatedDivision(interior.bottom - interior.top, 2);
    WindowRectangle current{interior.top + halfHeight, interior.left + halfWidth,
                            interior.bottom - halfHeight, interior.right - halfWidth};
    std::vector<WindowRectangle> frames;
    for (;;) {
        WindowRectangle before = current;
        if (interior.left < current.left) current.left = std::max(current.left - 3, interior.left);
        if (interior.right > current.right)
            current.right = std::min(current.right + 3, interior.right);
        if (interior.top < current.top) --current.top;
        if (interior.bottom > current.bottom) ++current.bottom;
        frames.push_back(current);
        // An inverted rectangle never reaches the interior; stop when
        // nothing grows any more.
        if (current == interior || current == before) return frames;
    }
}

void MAKEWIND(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t& frameStyle,
              int16_t fg, int16_t bg, int16_t& explode, int16_t& shadow, const std::string& title) {
    const WindowRectangle interior{top, left, bottom, right};
    if (explode == 0) {
        DrawWindow(interior, frameStyle, fg, bg, title);
    } else {
        // Each step is shown for as long as the PC took to draw it, so that
        // the window is seen to open out of its centre.
        for (const WindowRectangle& frame : ExplodeFrames(interior)) {
            DrawWindow(frame, frameStyle, fg, bg, title);
            PRESENTFOR(StepSeconds(frame));
        }
    }
    if (shadow != 0) DrawShadow(interior, shadow);
    explode = 0;
}
