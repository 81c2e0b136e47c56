// QUERY: a two-button message box with a shadow, a title between two double
// rules and a few message lines; the user moves the highlight between the
// buttons with arrows, hot keys or the mouse and confirms or cancels.
#include "helpers.h"
#include "kit.h"
#include "placement.h"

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

constexpr Colours AlarmColours{15, 4, BlinkBit + attributeByte(15, 4), attributeByte(7, 4), 0, 7,
                               7,  4};
constexpr Colours NormalColours{0, 6, attributeByte(0, 6), attributeByte(0, 6), 0, 7, 0, 6};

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
    // The frame rectangle of the highlighted button.
    int hitTop = 0, hitLeft = 0, hitBottom = 0, hitRight = 0;
};

void DrawButton(const Box& box, const Button& button, const std::string& text, bool highlighted) {
    int16_t fg = highlighted ? box.colours.highlightFg : box.colours.otherFg;
    int16_t bg = highlighted ? box.colours.highlightBg : box.colours.otherBg;
    int16_t frameStyle = 1, explode = 0, shadow = 0;
    auto row = static_cast<int16_t>(box.buttonRow);
    MAKEWIND(row, static_cast<int16_t>(button.faceLeft), row,
             static_cast<int16_t>(button.faceRight), frameStyle, fg, bg, explode, shadow, "");
    WRITEAT(text, box.buttonRow, button.textColumn, attributeByte(fg, bg));
}

// Draws both buttons for the choice and puts the pointer on the highlighted one.
void DrawButtons(Box& box, const std::string& button1, const std::string& button2, int choice) {
    MOUSEHIDE();
    MOUSEMOVE(0, 0);
    DrawButton(box, box.left, button1, choice == 0);
    DrawButton(box, box.right, button2, choice != 0);
    const Button& highlighted = choice == 0 ? box.left : box.right;
    box.hitTop = box.buttonRow - 1;
    box.hitBottom = box.buttonRow + 1;
    box.hitLeft = highlighted.faceLeft - 1;
    box.hitRight = highlighted.faceRight + 1;
    int column = box.hitLeft + truncatedDivision(box.hitRight - box.hitLeft, 2);
    MOUSEMOVE((column - 1) * 8, (box.buttonRow - 1) * 8);
    MOUSESHOW();
}

// One key for the answer loop: a typed key, Enter for a press on the
// highlighted button, or the first hot key of the other button when the
// pointer has left the highlighted one.
std::string ReadAnswerKey(const Box& box, const std::string& keys1, const std::string& keys2,
                          int choice) {
    int16_t x = 0, y = 0, leftPresses = 0, rightPresses = 0;
    for (;;) {
        if (box.mousePresent != 0) {
            MOUSEPOS(x, y);
            int row = y / 8 + 1;
            int column = x / 8 + 1;
            bool inside = row >= box.hitTop && row <= box.hitBottom && column >= box.hitLeft &&
                          column <= box.hitRight;
            if (!inside) {
                const std::string& otherKeys = choice == 1 ? keys1 : keys2;
                // Without a hot key to make up the keyboard is read instead,
                // so that it keeps working and the loop does not spin.
                if (!otherKeys.empty()) return otherKeys.substr(0, 1);
            } else {
                leftPresses = rightPresses = 0;
                MOUSEPRESSES(leftPresses, rightPresses);
                if (leftPresses + rightPresses > 0) return "\r";
            }
        }
        std::string key = POLLKEY();
        if (!key.empty()) return key;
        // Nothing new in this cycle: sleep until the next key or mouse action.
        INPUTWAIT(-1);
    }
}

} // namespace

void QUERY(int16_t lastLine, std::span<const std::string> lines, const std::string& where,
           const std::string& title, const std::string& button1, const std::string& keys1,
           const std::string& button2, const std::string& keys2, int16_t style, int16_t& choice) {
    Box box;
    box.colours = style == 1 ? AlarmColours : NormalColours;

    MOUSERESET(box.mousePresent);
    MOUSEMOVE(0, 0);
    MOUSESHOW();

    // Lines the caller did not provide show as empty ones.
    auto line = [&](int i) -> std::string {
        return static_cast<size_t>(i) < lines.size() ? lines[static_cast<size_t>(i)] : "";
    };
    int longest = 0;
    for (int i = 0; i <= lastLine; ++i)
        longest = std::max(longest, static_cast<int>(line(i).size()));
    int width = longest + 4;

    int top = 0, left = 0;
    bool explicitPlace = IsExplicitPlacement(where);
    if (explicitPlace) {
        // A colon with nothing before it puts the box at the very top.
        ExplicitPlacement place = ReadExplicitPlacement(where, "01", width);
        top = place.row + 1;
        left = place.column;
    } else {
        int16_t quad = PlacementQuadrant(where);
        int16_t row = 0, col = 0;
        SETQUAD(quad, row, col, static_cast<int16_t>(width + 8),
                static_cast<int16_t>(lastLine + 8));
        top = nearest(row - (lastLine + 7) / 2.0);
        left = nearest(col - width / 2.0);
        box.centre = col;
    }
    int bottom = top + lastLine + 7;
    int right = left + width - 1;
    if (explicitPlace) box.centre = nearest(left + (right - left) / 2.0 + 0.5);
    box.buttonRow = top + lastLine + 6;
    int c = box.centre;
    box.left = {c - 13, c - 6, c - 12};
    box.right = {c + 4, c + 13, c + 5};

    MOUSEHIDE();
    int16_t frameStyle = 1, explode = 0, shadow = 1;
    MAKEWIND(static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
             static_cast<int16_t>(right), frameStyle, box.colours.boxFg, box.colours.boxBg, explode,
             shadow, "");
    int boxAttr = attributeByte(box.colours.boxFg, box.colours.boxBg);
    std::string rule(static_cast<size_t>(width), RuleCharacter);
    WRITEAT(rule, top, left, boxAttr);
    WRITEAT(title, top + 1, c - 9, box.colours.titleAttr);
    WRITEAT(rule, top + 2, left, boxAttr);
    int linesColumn = nearest(c - width / 2.0 + 2);
    for (int i = 0; i <= lastLine; ++i)
        WRITEAT(line(i), top + 4 + i, linesColumn, box.colours.linesAttr);
    MOUSESHOW();

    DrawButtons(box, button1, button2, choice);
    for (;;) {
        int16_t leftPresses = 0, rightPresses = 0;
        MOUSEPRESSES(leftPresses, rightPresses); // presses before this turn do not count
        std::string key = ReadAnswerKey(box, keys1, keys2, choice);
        if (key.size() == 2) {
            bool arrow = key[1] == 77 || key[1] == 75; // Right, Left
            if (arrow && (choice == 0 || choice == 1)) {
                choice = static_cast<int16_t>(1 - choice);
                DrawButtons(box, button1, button2, choice);
            } else {
                ERRORTONE();
            }
        } else if (key == "\x1B") {
            choice = -1;
            break;
        } else if (key == "\r") {
            break;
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
    MOUSEHIDE();
}
