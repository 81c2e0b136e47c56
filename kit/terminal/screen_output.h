// What the terminal is sent to show a frame: only the cells that differ
// from what it already shows, as one string of bytes.
#pragma once

#include "device.h"

#include <array>
#include <string>

// The terminal's ways of doing what a frame needs, from its terminfo entry.
struct OutputCapabilities {
    std::string cursorAddress = "\x1b[%i%p1%d;%p2%dH"; // cup
    std::string columnAddress = "\x1b[%i%p1%dG";       // hpa; "" when the terminal lacks it
    std::string clearScreen = "\x1b[H\x1b[2J";         // clear
    std::string cursorVisible = "\x1b[?25h";           // cnorm
    std::string cursorInvisible = "\x1b[?25l";         // civis
    // 16 or more: bright colours of their own; 8: bright foregrounds in
    // bold; fewer: no colours, a light background in reverse video.
    int colours = 16;
};

// What the terminal shows now, as far as this program knows.
struct SentScreen {
    std::array<Cell, ScreenCells> cells{};
    bool cellsKnown = false; // false: the next flush clears and redraws everything
    int cursorRow = 0;       // 0: unknown (after column 80, or at start)
    int cursorColumn = 0;
    int attribute = -1;   // the PC attribute the colours are set for; -1 unknown
    int cursorShown = -1; // -1 unknown, 0 hidden, 1 shown
};

// The bytes that bring the terminal from `sent` to `frame`, and `sent`
// updated to match.
std::string FlushFrame(SentScreen& sent, const Frame& frame,
                       const OutputCapabilities& capabilities);

// The SGR sequence that changes the colours from PC attribute `from` (-1:
// unknown) to `to`; "" when nothing changes.
std::string ColourSequence(int from, int to, int colours);
