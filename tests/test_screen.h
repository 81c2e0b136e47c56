// Reading the console's screen back in tests, and running code on a fresh
// console over a scripted device.
#pragma once

#include "kit.h"
#include "scripted.h"

#include <map>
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
inline size_t CellIndexForTest(int row, int col) {
    return static_cast<size_t>((row - 1) * 80 + (col - 1));
}

// The characters of a row of a presented frame, without trailing blanks.
std::string FrameRowText(const Frame& frame, int row);

// The characters of a row, columns from..to, with the frame characters and
// the triangles 30 and 31 shown as their Unicode look-alikes (UTF-8), so that
// an expected window can be written as a picture. Other codes above 127 and
// below 32 show as '?'.
std::string ScreenPicture(int row, int fromColumn, int toColumn);

// The attributes of a row, columns from..to, each as the letter the legend
// gives it; '?' for an attribute the legend does not name.
std::string AttributePicture(int row, int fromColumn, int toColumn,
                             const std::map<int, char>& legend);

// PC key strings for scripts.
namespace Keys {
inline const std::string Enter = "\r";
inline const std::string Esc = "\x1b";
inline const std::string Up = std::string("\0\x48", 2);
inline const std::string Down = std::string("\0\x50", 2);
inline const std::string Left = std::string("\0\x4B", 2);
inline const std::string Right = std::string("\0\x4D", 2);
inline const std::string Home = std::string("\0\x47", 2);
inline const std::string End = std::string("\0\x4F", 2);
inline const std::string PageUp = std::string("\0\x49", 2);
inline const std::string PageDown = std::string("\0\x51", 2);
inline const std::string Delete = std::string("\0\x53", 2);
inline const std::string F7 = std::string("\0\x41", 2);
inline const std::string F8 = std::string("\0\x42", 2);
} // namespace Keys
