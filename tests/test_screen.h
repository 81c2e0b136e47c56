// Reading the console's screen back in tests, and running code on a fresh
// console over a scripted device.
#pragma once

#include "console.h"
#include "keys.h"
#include "screens.h"
#include "scripted.h"

#include <map>
#include <string>
#include <vector>

// The attribute byte of a cell.
int ATTRAT(int row, int col);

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
    return static_cast<size_t>((row - 1) * ScreenColumns + (col - 1));
}

// The characters of a row of a presented frame, without trailing blanks.
std::string FrameRowText(const Frame& frame, int row);

// The characters of a row, columns from..to, with the frame characters and
// the triangles 30 and 31 shown as their Unicode look-alikes (UTF-8), so that
// an expected window can be written as a picture. Other codes above 127 and
// below 32 show as '?'.
std::string ScreenPicture(int row, int fromColumn, int toColumn);

// The whole screen as ScreenPicture rows, each without its trailing blanks,
// the empty rows at the bottom left out.
std::vector<std::string> WholeScreenPicture();

// The attributes of a row, columns from..to, each as the letter the legend
// gives it; '?' for an attribute the legend does not name.
std::string AttributePicture(int row, int fromColumn, int toColumn,
                             const std::map<int, char>& legend);

// PC key strings for scripts.
namespace Keys {
inline const std::string Enter = CharacterKey(Character::Enter);
inline const std::string Esc = CharacterKey(Character::Esc);
inline const std::string Up = ExtendedKey(Scan::Up);
inline const std::string Down = ExtendedKey(Scan::Down);
inline const std::string Left = ExtendedKey(Scan::Left);
inline const std::string Right = ExtendedKey(Scan::Right);
inline const std::string Home = ExtendedKey(Scan::Home);
inline const std::string End = ExtendedKey(Scan::End);
inline const std::string PageUp = ExtendedKey(Scan::PageUp);
inline const std::string PageDown = ExtendedKey(Scan::PageDown);
inline const std::string Delete = ExtendedKey(Scan::Delete);
inline const std::string F7 = ExtendedKey(Scan::F1 + 6);
inline const std::string F8 = ExtendedKey(Scan::F1 + 7);
} // namespace Keys
