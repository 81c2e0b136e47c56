// The keyboard: the buffer of typed keys, POLLKEY, WAITKEY and the blocking
// wait that keeps the kit's polling loops from spinning.
#include "console.h"
#include "console_state.h"
#include "keys.h"

#include <algorithm>

namespace {
// Keys typed ahead beyond this are dropped, as a full PC keyboard buffer drops them.
constexpr size_t KeyboardBufferLimit = 4096;
} // namespace

void TakeInputEvent(const InputEvent& event) {
    console.inputTakenSinceWait = true;
    switch (event.kind) {
    case InputEvent::Kind::Key:
        if (!event.key.empty() && console.keyboardBuffer.size() < KeyboardBufferLimit)
            console.keyboardBuffer.push_back(event.key);
        return;
    case InputEvent::Kind::Refused:
        ERRORTONE();
        return;
    case InputEvent::Kind::MousePress:
        if (event.button == 0) ++console.leftPresses;
        if (event.button == 1) ++console.rightPresses;
        [[fallthrough]];
    case InputEvent::Kind::MouseMove:
    case InputEvent::Kind::MouseRelease:
        console.pointerX = PixelOfCell(std::clamp(event.column, 1, ScreenColumns));
        console.pointerY = PixelOfCell(std::clamp(event.row, 1, ScreenRows));
        return;
    }
}

void TakePendingInput() {
    InputEvent event;
    while (console.device->NextEvent(event, 0))
        TakeInputEvent(event);
}

void INPUTWAIT(double seconds) {
    TakePendingInput();
    // A poll of the caller's last cycle may have taken an event after the
    // caller looked at the mouse (a move, a press); the caller must see it
    // in one more cycle before anything may sleep.
    bool unseen = console.inputTakenSinceWait || !console.keyboardBuffer.empty();
    if (!unseen) {
        PresentScreen();
        InputEvent event;
        if (console.device->NextEvent(event, seconds)) {
            TakeInputEvent(event);
            TakePendingInput();
        }
    }
    console.inputTakenSinceWait = false;
}

std::string POLLKEY() {
    TakePendingInput();
    if (console.keyboardBuffer.empty()) return "";
    std::string key = console.keyboardBuffer.front();
    console.keyboardBuffer.pop_front();
    return key;
}

std::string WAITKEY() {
    if (!console.waitKeyRest.empty()) {
        std::string rest = console.waitKeyRest;
        console.waitKeyRest.clear();
        return rest;
    }
    for (;;) {
        std::string key = POLLKEY();
        if (IsExtendedKey(key)) {
            console.waitKeyRest = key.substr(1);
            return key.substr(0, 1);
        }
        if (!key.empty()) return key;
        INPUTWAIT(-1);
    }
}
