// A small program on the kit for trying the terminal device by hand and in
// the end-to-end test: two windows, the glyphs, the colours, and a line that
// shows the last key and mouse state. Keys: I reads a line, L opens a pop-up
// list (worked with the keys and the mouse), T plays the error signal, B
// rings the bell, Q ends.
#include "console.h"
#include "key_names.h"
#include "screens.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string Number(int value) { return std::to_string(value); }

void DrawScreen() {
    int16_t style = 2, explode = 0, shadow = 0;
    MAKEWIND(3, 3, 8, 40, style, 15, 1, explode, shadow, "Probe");
    style = 1;
    shadow = 1;
    MAKEWIND(12, 45, 15, 70, style, 0, 6, explode, shadow, "Caution");
    WRITEAT("Black on brown", 13, 46, 0x60);
    WRITEAT("Blinking", 14, 46, 0xE0);
    std::string glyphs;
    for (int code = 1; code < 32; ++code)
        glyphs += static_cast<char>(code);
    glyphs += '\x7f';
    WRITEAT(glyphs, 4, 4, 0x1E);
    std::string boxes;
    for (int code = 176; code < 224; ++code)
        boxes += static_cast<char>(code);
    WRITEAT(boxes, 5, 4, 0x1F);
    WRITEAT("Q ends, I reads a line, L list, T error tone, B bell", 25, 1, 0x70);
}

// The last key by name, padded so that a shorter name covers a longer one.
void ShowKey(const std::string& key) {
    std::string text = "Key: " + KeyName(key);
    text.resize(std::max<size_t>(text.size(), 30), ' ');
    WRITEAT(text, 20, 1, 7);
}

void ShowMouse(int16_t x, int16_t y, int left, int right) {
    WRITEAT("Mouse: " + Number(x) + " " + Number(y) + " presses " + Number(left) + " " +
                Number(right) + "     ",
            21, 1, 7);
}

// A pop-up list beside the windows; its choice is shown on row 24.
void ShowList() {
    static const std::vector<std::string> items = {"Change Program Date", "Add Employee",
                                                   "Delete Employee", "View Employee",
                                                   "Generate Random List"};
    std::string title = "Menu";
    int16_t rows = 5, shadow = 0, choice = 1;
    POPLIST(title, rows, static_cast<int16_t>(items.size()), items, 15, 1, 14, 4, "2:50", shadow,
            choice);
    WRITEAT("Choice: " + Number(choice) + "   ", 24, 1, 7);
}

} // namespace

int main() {
    NAMEPROGRAM("terminal_probe");
    OPENCONSOLE(OpenTerminalDevice("terminal_probe", "Probe report"));
    int16_t buttons = 0;
    MOUSERESET(buttons);
    DrawScreen();
    WRITEAT("Buttons: " + Number(buttons), 22, 1, 7);
    MOUSESHOW();
    int16_t x = 0, y = 0, left = 0, right = 0;
    int leftTotal = 0, rightTotal = 0;
    for (;;) {
        std::string key = POLLKEY();
        if (!key.empty()) {
            ShowKey(key);
            if (key == "q" || key == "Q") ENDPROGRAM(0);
            if (key == "t" || key == "T") ERRORTONE();
            if (key == "b" || key == "B") BEEP();
            if (key == "l" || key == "L") ShowList();
            if (key == "i" || key == "I") {
                std::string answer;
                SETCURSOR(23, 1);
                INPUTTEXT(answer);
                WRITEAT("Answer: [" + answer + "]", 24, 1, 7);
            }
            continue;
        }
        int16_t newX = x, newY = y;
        MOUSEPOS(newX, newY);
        MOUSEPRESSES(left, right);
        if (newX != x || newY != y || left || right) {
            x = newX;
            y = newY;
            leftTotal += left;
            rightTotal += right;
            ShowMouse(x, y, leftTotal, rightTotal);
            continue;
        }
        INPUTWAIT(-1);
    }
}
