// The mouse layer: a button count from MOUSERESET, and while it is 0 every
// other mouse operation does nothing. The pointer is kept here, in pixels,
// because a terminal cannot move the real one: MOUSEMOVE puts it anywhere and
// the terminal's motion reports move it to where the user points.
#include "console.h"
#include "console_state.h"

#include <algorithm>

void MOUSERESET(int16_t& buttons) {
    TakePendingInput();
    int16_t found = console.device->HasMouse() ? 2 : 0;
    console.mouseButtons = found;
    buttons = found;
    // As the PC driver's reset: pointer hidden in the middle of the screen,
    // no presses counted.
    console.pointerX = ResetPointerX;
    console.pointerY = ResetPointerY;
    console.pointerShowCount = -1;
    console.leftPresses = 0;
    console.rightPresses = 0;
}

void MOUSESHOW() {
    if (console.mouseButtons == 0) return;
    if (console.pointerShowCount < 0) ++console.pointerShowCount;
}

void MOUSEHIDE() {
    if (console.mouseButtons == 0) return;
    --console.pointerShowCount;
}

void MOUSEPOS(int16_t& x, int16_t& y) {
    if (console.mouseButtons == 0) return;
    TakePendingInput();
    x = static_cast<int16_t>(console.pointerX);
    y = static_cast<int16_t>(console.pointerY);
}

void MOUSEMOVE(int x, int y) {
    if (console.mouseButtons == 0) return;
    console.pointerX = std::clamp(x, 0, ScreenColumns * PixelsPerCell - 1);
    console.pointerY = std::clamp(y, 0, ScreenRows * PixelsPerCell - 1);
}

void MOUSEPRESSES(int16_t& left, int16_t& right) {
    if (console.mouseButtons == 0) return;
    TakePendingInput();
    left = static_cast<int16_t>(std::min(console.leftPresses, 32767));
    right = static_cast<int16_t>(std::min(console.rightPresses, 32767));
    console.leftPresses = 0;
    console.rightPresses = 0;
}
