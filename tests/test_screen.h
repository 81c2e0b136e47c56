// Reading the console's screen back in tests, and running code on a fresh
// console over a scripted device.
#pragma once

#include "kit.h"
#include "scripted.h"

#include <string>

// The characters of a row, columns from..to (CHARAT, so 0 reads as blank).
std::string ScreenText(int row, int fromColumn = 1, int toColumn = 80);

// The characters of a row without its trailing blanks.
std::string RowText(int row);

// A test fixture base: a fresh console on a fresh scripted device.
struct ConsoleTest {
    ScriptedDevice device;
    ConsoleTest() { OPENCONSOLE(device); }
};

// Index of a cell in Frame::cells.
inline size_t CellIndexForTest(int row, int col) { return static_cast<size_t>((row - 1) * 80 + (col - 1)); }
