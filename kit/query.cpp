// QUERY: a two-button message box with a shadow, a title between two double
// rules and a few message lines; the user moves the highlight between the
// buttons with arrows, hot keys or the mouse and confirms or cancels.
#include "console.h"
#include "helpers.h"
#include "keys.h"
#include "placement.h"
#include "screens.h"

#include <algorithm>

namespace {

constexpr char RuleCharacter = '\xCD';
constexpr int BlinkBit = 128;

struct Colours {
    int16_t boxFg, boxBg;
    int titleAttr, linesAttr;
    int16_t highlightFg, highlightBg;
    int16_t otherFg, otherBg;
};

constexpr Colours AlarmColours{15, 4, BlinkBit + AttributeByte(15, 4), AttributeByte(7, 4), 0, 7,
                               7,  4};
constexpr Colours NormalColours{0, 6, AttributeByte(0, 6), AttributeByte(0, 6), 0, 7, 0, 6};

// A button's face columns and where its text starts, all from the box's
// centre column; the frame is one column wider on each side.
struct Button {
    int faceLeft, faceRight, textColumn;
};

// The working state of one call.
struct Box {
    Colours colours;
    int centre = 0;    // the column the title and the buttons are laid out on
    int buttonRow = 0; // the row of the button faces
    Button left, right;
    int16_t mousePresent = 0;
};

void DrawButton(const Box& box, const Button& button, const std::string& text, bool highlighted) {
    int16_t fg = highlighted ? box.colours.highlightFg : box.colours.otherFg;
    int16_t bg = highlighted ? box.colours.highlightBg : box.colours.otherBg;
    int16_t frameStyle = 1, explode = 0, shadow = 0;
    auto row = static_cast<int16_t>(box.buttonRow);
    MAKEWIND(row, static_cast<int16_t>(button.faceLeft), row,
             static_cast<int16_t>(button.faceRight), frameStyle, fg, bg, explode, shadow, "");
    WRITEAT(text, box.buttonRow, button.textColumn, AttributeByte(fg, bg));
}

// Draws both buttons for the choice, the pointer hidden meanwhile.
void DrawButtons(Box& box, const std::string& button1, const std::string& button2, int choice) {
    MOUSEHIDE();
    DrawButton(box, box.left, button1, choice == 0);
    DrawButton(box, box.right, button2, choice != 0);
    MOUSESHOW();
}

// The button whose frame holds the cell: 0 left, 1 right, -1 neither.
int ButtonAt(const Box& box, int row, int column) {
    if (row < box.buttonRow - 1 || row > box.buttonRow + 1) return -1;
    for (int button = 0; button < 2; ++button) {
        const Button& frame = button == 0 ? box.left : box.right;
        if (column >= frame.faceLeft - 1 && column <= frame.faceRight + 1) return button;
    }
    return -1;
}

// Message line i; lines the caller did not provide show as empty ones.
std::string LineOf(std::span<const std::string> lines, int i) {
    return i >= 0 && static_cast<size_t>(i) < lines.size() ? lines[static_cast<size_t>(i)] : "";
}

// One input of the answer loop: a typed key, or the button the pointer moved
// onto or was pressed on.
struct Answer {
    std::string key;
    int button = -1;      // 0 left, 1 right; -1 for a key
    bool pressed = false; // a press on the button: confirm it
};

// The next input. Only moves onto a button and presses on one count: off the
// buttons the highlight stays where it is, and a release means nothing.
Answer ReadAnswer(const Box& box) {
    for (;;) {
        MouseAction action;
        while (box.mousePresent != 0 && MOUSEACTION(action)) {
            bool press = action.kind == MouseAction::Kind::Press;
            if (!press && action.kind != MouseAction::Kind::Move) continue;
            int button = ButtonAt(box, action.row, action.column);
            if (button >= 0) return {"", button, press};
        }
        std::string key = POLLKEY();
        if (!key.empty()) return {key};
        // Nothing new in this cycle: sleep until the next key or mouse action.
        INPUTWAIT(-1);
    }
}

// The box's rectangle and centre column, from the placement text: a colon
// with nothing before it puts the box at the very top.
struct BoxPlace {
    int top, left, bottom, right;
};

BoxPlace PlaceBox(Box& box, const std::string& where, int width, int16_t lastLine) {
    BoxPlace place{};
    bool explicitPlace = IsExplicitPlacement(where);
    if (explicitPlace) {
        ExplicitPlacement explicitRowColumn = ReadExplicitPlacement(where, "01", width);
        place.top = explicitRowColumn.row + 1;
        place.left = explicitRowColumn.column;
    } else {
        int16_t quad = PlacementQuadrant(where);
        int16_t row = 0, col = 0;
        SETQUAD(quad, row, col, static_cast<int16_t>(width + 8),
                static_cast<int16_t>(lastLine + 8));
        place.top = Nearest(row - (lastLine + 7) / 2.0);
        place.left = Nearest(col - width / 2.0);
        box.centre = col;
    }
    place.bottom = place.top + lastLine + 7;
    place.right = place.left + width - 1;
    if (explicitPlace) box.centre = Nearest(place.left + (place.right - place.left) / 2.0 + 0.5);
    box.buttonRow = place.top + lastLine + 6;
    int c = box.centre;
    box.left = {c - 13, c - 6, c - 12};
    box.right = {c + 4, c + 13, c + 5};
    return place;
}

// The box with its shadow, the two double rules, the title and the lines.
void DrawBox(const Box& box, const BoxPlace& place, const std::string& title,
             std::span<const std::string> lines, int16_t lastLine, int width) {
    int16_t frameStyle = 1, explode = 0, shadow = 1;
    MAKEWIND(static_cast<int16_t>(place.top), static_cast<int16_t>(place.left),
             static_cast<int16_t>(place.bottom), static_cast<int16_t>(place.right), frameStyle,
             box.colours.boxFg, box.colours.boxBg, explode, shadow, "");
    int boxAttr = AttributeByte(box.colours.boxFg, box.colours.boxBg);
    std::string rule(static_cast<size_t>(width), RuleCharacter);
    WRITEAT(rule, place.top, place.left, boxAttr);
    WRITEAT(title, place.top + 1, box.centre - 9, box.colours.titleAttr);
    WRITEAT(rule, place.top + 2, place.left, boxAttr);
    int linesColumn = Nearest(box.centre - width / 2.0 + 2);
    for (int i = 0; i <= lastLine; ++i)
        WRITEAT(LineOf(lines, i), place.top + 4 + i, linesColumn, box.colours.linesAttr);
}

// Answers keys until one confirms or cancels: arrows and hot keys move the
// highlight, Enter confirms, Esc gives -1; anything else sounds the error signal.
void RunAnswerLoop(Box& box, const std::string& button1, const std::string& keys1,
                   const std::string& button2, const std::string& keys2, int16_t& choice) {
    for (;;) {
        Answer answer = ReadAnswer(box);
        if (answer.button >= 0) {
            // The pointer on a button highlights it (a right button already
            // highlighted by another entry value keeps that value); a press
            // on it confirms it.
            bool highlighted = answer.button == 0 ? choice == 0 : choice != 0;
            if (!highlighted) {
                choice = static_cast<int16_t>(answer.button);
                DrawButtons(box, button1, button2, choice);
            }
            if (answer.pressed) return;
            continue;
        }
        const std::string& key = answer.key;
        uint8_t scan = ScanCodeOf(key);
        if (IsExtendedKey(key)) {
            bool arrow = scan == Scan::Right || scan == Scan::Left;
            if (arrow && (choice == 0 || choice == 1)) {
                choice = static_cast<int16_t>(1 - choice);
                DrawButtons(box, button1, button2, choice);
            } else {
                ERRORTONE();
            }
        } else if (IsCharacterKey(key, Character::Esc)) {
            choice = -1;
            return;
        } else if (IsCharacterKey(key, Character::Enter)) {
            return;
        } else if (keys1.find(key[0]) != std::string::npos && choice == 1) {
            choice = 0;
            DrawButtons(box, button1, button2, choice);
        } else if (keys2.find(key[0]) != std::string::npos && choice == 0) {
            choice = 1;
            DrawButtons(box, button1, button2, choice);
        } else {
            ERRORTONE();
        }
    }
}

} // namespace

void QUERY(int16_t lastLine, std::span<const std::string> lines, const std::string& where,
           const std::string& title, const std::string& button1, const std::string& keys1,
           const std::string& button2, const std::string& keys2, int16_t style, int16_t& choice) {
    Box box;
    box.colours = style == 1 ? AlarmColours : NormalColours;

    // The reset drops mouse actions made before the box opened.
    MOUSERESET(box.mousePresent);
    MOUSESHOW();

    int longest = 0;
    for (int i = 0; i <= lastLine; ++i)
        longest = std::max(longest, static_cast<int>(LineOf(lines, i).size()));
    int width = longest + 4;
    BoxPlace place = PlaceBox(box, where, width, lastLine);

    MOUSEHIDE();
    DrawBox(box, place, title, lines, lastLine, width);
    MOUSESHOW();

    DrawButtons(box, button1, button2, choice);
    RunAnswerLoop(box, button1, keys1, button2, keys2, choice);
    DROPWAITKEYREST();
    MOUSEHIDE();
}
