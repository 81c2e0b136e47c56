// The keyboard: the buffer of typed keys, POLLKEY, WAITKEY and the blocking
// wait that keeps the kit's polling loops from spinning.
#include "console.h"
#include "console_state.h"
#include "keys.h"

#include <algorithm>

namespace {
// Keys typed ahead beyond this are dropped, as a full PC keyboard buffer drops them.
constexpr size_t KeyboardBufferLimit = 4096;
// Mouse actions not yet read beyond this are dropped, the oldest first: a
// reader that looks at them at all looks often.
constexpr size_t MouseActionLimit = 256;

void QueueMouseAction(MouseAction::Kind kind, const InputEvent& event) {
    if (console.mouseActions.size() >= MouseActionLimit) console.mouseActions.pop_front();
    MouseAction action;
    action.kind = kind;
    action.button = event.button;
    action.row = std::clamp(event.row, 1, ScreenRows);
    action.column = std::clamp(event.column, 1, ScreenColumns);
    console.mouseActions.push_back({action, ConsoleSeconds()});
}

// The mouse action a mouse event of the device is.
MouseAction::Kind MouseActionKind(InputEvent::Kind kind) {
    switch (kind) {
    case InputEvent::Kind::MousePress:
        return MouseAction::Kind::Press;
    case InputEvent::Kind::MouseRelease:
        return MouseAction::Kind::Release;
    case InputEvent::Kind::WheelUp:
        return MouseAction::Kind::WheelUp;
    case InputEvent::Kind::WheelDown:
        return MouseAction::Kind::WheelDown;
    default:
        return MouseAction::Kind::Move;
    }
}

void FollowPointer(const InputEvent& event) {
    console.pointerX = PixelOfCell(std::clamp(event.column, 1, ScreenColumns));
    console.pointerY = PixelOfCell(std::clamp(event.row, 1, ScreenRows));
    console.pointerReported = true;
}

enum class RefusedCharacters { Signal, Drop };

// The next key in the buffer, or "" when none is waiting. A typed character
// the PC cannot hold is passed over, with the error signal or without.
std::string TakeKey(RefusedCharacters refused) {
    TakePendingInput();
    while (!console.keyboardBuffer.empty()) {
        ConsoleState::TypedKey typed = std::move(console.keyboardBuffer.front());
        console.keyboardBuffer.pop_front();
        console.answeredInputTakenAt = typed.takenAt;
        if (!typed.key.empty()) return typed.key;
        if (refused == RefusedCharacters::Signal) ERRORTONE();
    }
    return "";
}

} // namespace

void TakeInputEvent(const InputEvent& event) {
    console.inputTakenSinceWait = true;
    switch (event.kind) {
    case InputEvent::Kind::Key:
    case InputEvent::Kind::Refused:
        if (event.kind == InputEvent::Kind::Key && event.key.empty()) return;
        if (console.keyboardBuffer.size() < KeyboardBufferLimit)
            console.keyboardBuffer.push_back(
                {event.kind == InputEvent::Kind::Key ? event.key : "", ConsoleSeconds()});
        return;
    case InputEvent::Kind::MousePress:
        if (event.button == 0) ++console.leftPresses;
        if (event.button == 1) ++console.rightPresses;
        [[fallthrough]];
    case InputEvent::Kind::MouseMove:
    case InputEvent::Kind::MouseRelease:
    case InputEvent::Kind::WheelUp:
    case InputEvent::Kind::WheelDown:
        FollowPointer(event);
        QueueMouseAction(MouseActionKind(event.kind), event);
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

std::string POLLKEY() { return TakeKey(RefusedCharacters::Signal); }

std::string POLLKEYQUIETLY() { return TakeKey(RefusedCharacters::Drop); }

std::string WAITKEY() {
    if (!console.waitKeyRest.empty()) {
        std::string rest = console.waitKeyRest;
        console.waitKeyRest.clear();
        return rest;
    }
    for (;;) {
        std::string key = TakeKey(RefusedCharacters::Drop);
        if (IsExtendedKey(key)) {
            console.waitKeyRest = key.substr(1);
            return key.substr(0, 1);
        }
        if (!key.empty()) return key;
        INPUTWAIT(-1);
    }
}

void DROPWAITKEYREST() { console.waitKeyRest.clear(); }
