// What the terminal is sent to show a frame: only the cells that differ
// from what it already shows, as one string of bytes.
#pragma once

#include "capabilities.h"
#include "device.h"

#include <array>
#include <string>

// What the terminal shows now, as far as this program knows.
struct SentScreen {
    std::array<Cell, ScreenCells> cells{};
    bool cellsKnown = false; // false: the next flush clears and redraws everything
    int cursorRow = 0;       // 0: unknown (after column 80, or at start)
    int cursorColumn = 0;
    int attribute = -1;   // the PC attribute the colours are set for; -1 unknown
    int cursorShown = -1; // -1 unknown, 0 hidden, 1 shown
    int lineDrawing = -1; // whether the line-drawing set is on; -1 unknown
};

// The bytes that bring the terminal from `sent` to `frame`, and `sent`
// updated to match.
std::string FlushFrame(SentScreen& sent, const Frame& frame,
                       const TerminalCapabilities& capabilities);

// The SGR sequence that changes the colours from PC attribute `from` (-1:
// unknown) to `to`; "" when nothing changes.
std::string ColourSequence(int from, int to, int colours);

// The PC's 16 colours (the VGA text palette) as 0xRRGGBB.
extern const std::array<uint32_t, 16> PcColours;

// The terminal colour number a PC colour is sent as in a colour mode:
// an index of the 256-colour palette, or of the 16 ANSI colours.
int TerminalColourIndex(int pcColour, int colours);
