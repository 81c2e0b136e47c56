// The console's own state and the internal steps that several console
// sources share. Only the kit's console sources include this.
#pragma once

#include "console.h"
#include "device.h"

#include <deque>
#include <limits>
#include <string>
#include <string_view>

// Where the PC driver's reset puts the pointer: the middle of the screen,
// on the first pixel of a cell.
constexpr int ResetPointerX = ScreenColumns * PixelsPerCell / 2;
constexpr int ResetPointerY = ScreenRows / 2 * PixelsPerCell;

struct ConsoleState {
    ConsoleDevice* device = nullptr;
    std::array<Cell, ScreenCells> cells{};

    // The cursor of the print and input operations. After a character lands
    // in column 80 the cursor stays there with pastEnd set: only the next
    // character or a line end moves on to the next row.
    int cursorRow = 1;
    int cursorColumn = 1;
    bool pastEnd = false;
    bool cursorShown = false; // only while a line is being read

    // Printer column, for the same line-end rules on an 80-column printer.
    int printerColumn = 1;

    // Keys typed and not yet taken, as PC key strings, each with the clock
    // reading of when the console took it from the device. An empty key
    // stands for a typed character the PC cannot hold.
    struct TypedKey {
        std::string key;
        double takenAt = 0;
    };
    std::deque<TypedKey> keyboardBuffer;
    // When the input last handed to a reader (a key or a mouse action) was
    // taken from the device: the error signal answers only fresh input.
    // Before any input the signal always sounds.
    double answeredInputTakenAt = std::numeric_limits<double>::infinity();
    // Set when any input event is taken, cleared when INPUTWAIT returns: an
    // event a poll took after the caller last looked must not be slept on.
    bool inputTakenSinceWait = false;
    // The scan code half of an extended key that WAITKEY gave as character 0.
    std::string waitKeyRest;

    // The mouse layer: the button count of the last MOUSERESET (0: no mouse),
    // the pointer in pixels where the terminal last reported it (the middle
    // of the screen and not drawn until its first report), the driver's show
    // counter (shown at 0), the presses counted since the last MOUSEPRESSES
    // and the actions not yet read with MOUSEACTION, each with its take time.
    int16_t mouseButtons = 0;
    int pointerX = ResetPointerX;
    int pointerY = ResetPointerY;
    bool pointerReported = false;
    int pointerShowCount = -1;
    int leftPresses = 0;
    int rightPresses = 0;
    struct TakenAction {
        MouseAction action;
        double takenAt = 0;
    };
    std::deque<TakenAction> mouseActions;

    // ConsoleSeconds' count of midnights passed and its last reading.
    int clockDays = 0;
    double lastClockReading = 0;

    bool reportingFatalError = false;
};

extern ConsoleState console;

// Linear index of a cell, or -1 when it is off the screen.
int CellIndex(int row, int col);

// Sends the cells, the pointer and the cursor to the device.
void PresentScreen();

// Takes every input event the device has ready, without waiting.
void TakePendingInput();

// Takes one input event into the keyboard buffer or the mouse layer.
void TakeInputEvent(const InputEvent& event);

// The device's clock as a count of seconds that does not go back at midnight
// within one run of the program (for the ages of typed keys).
double ConsoleSeconds();

// The print rules at the cursor: one item, a line end, one character.
void PrintItem(std::string_view text);
void EndLine();

// Rows 1 to 24 move up by one; row 24 becomes blank; row 25 stays.
void ScrollPrintArea();
