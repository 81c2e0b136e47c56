// The console's own state and the internal steps that several console
// sources share. Only the kit's console sources include this.
#pragma once

#include "device.h"

#include <deque>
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

    // Keys typed and not yet taken, as PC key strings.
    std::deque<std::string> keyboardBuffer;
    // Set when any input event is taken, cleared when INPUTWAIT returns: an
    // event a poll took after the caller last looked must not be slept on.
    bool inputTakenSinceWait = false;
    // The scan code half of an extended key that WAITKEY gave as character 0.
    std::string waitKeyRest;

    // The mouse layer: the button count of the last MOUSERESET (0: no mouse),
    // the pointer in pixels, the driver's show counter (shown at 0) and the
    // presses counted since the last MOUSEPRESSES.
    int16_t mouseButtons = 0;
    int pointerX = ResetPointerX;
    int pointerY = ResetPointerY;
    int pointerShowCount = -1;
    int leftPresses = 0;
    int rightPresses = 0;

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

// The print rules at the cursor: one item, a line end, one character.
void PrintItem(std::string_view text);
void EndLine();

// Rows 1 to 24 move up by one; row 24 becomes blank; row 25 stays.
void ScrollPrintArea();
