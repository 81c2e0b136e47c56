// The mouse layer: a button count from MOUSERESET, and while it is 0 every
// other mouse operation does nothing. A terminal cannot move its pointer and
// reports every move, press, release and wheel notch with its place: the
// layer keeps where the pointer was last reported, counts the presses for
// MOUSEPRESSES, and queues the actions for the screen operations to read in
// order with MOUSEACTION.
#include "console.h"
#include "console_state.h"

#include <algorithm>

void MOUSERESET(int16_t& buttons) {
    TakePendingInput();
    int16_t found = console.device->HasMouse() ? 2 : 0;
    console.mouseButtons = found;
    buttons = found;
    // As the PC driver's reset: pointer hidden, no presses counted. The
    // pointer itself stays where the user left it: only the user moves it.
    console.pointerShowCount = -1;
    console.leftPresses = 0;
    console.rightPresses = 0;
    console.mouseActions.clear();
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

void MOUSEMOVE(int, int) {
    // The PC driver warps its pointer here. A terminal's pointer is the
    // user's alone, and a pointer cell drawn anywhere else would send the
    // user's next click somewhere they did not aim.
}

void MOUSEPRESSES(int16_t& left, int16_t& right) {
    if (console.mouseButtons == 0) return;
    TakePendingInput();
    left = static_cast<int16_t>(std::min(console.leftPresses, 32767));
    right = static_cast<int16_t>(std::min(console.rightPresses, 32767));
    console.leftPresses = 0;
    console.rightPresses = 0;
}

bool MOUSEACTION(MouseAction& action) {
    if (console.mouseButtons == 0) return false;
    TakePendingInput();
    if (console.mouseActions.empty()) return false;
    action = console.mouseActions.front().action;
    console.answeredInputTakenAt = console.mouseActions.front().takenAt;
    console.mouseActions.pop_front();
    return true;
}
