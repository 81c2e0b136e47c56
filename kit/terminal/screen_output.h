// What the terminal is sent to show a frame: only the cells that differ
// from what it already shows, as one string of bytes.
#pragma once

#include "device.h"

#include <array>
#include <bitset>
#include <string>

// The terminal colour modes, as terminfo's colour count gives them.
inline constexpr int DirectColours = 1 << 24; // 24-bit colour: the PC's own palette
inline constexpr int PaletteColours = 256;    // the nearest of the 256-colour palette

// The glyphs of the 256 character codes as the terminal is to be sent them:
// the bytes in the terminal's character set, and which of them are in the
// terminal's line-drawing set (between smacs and rmacs).
struct GlyphTable {
    std::array<std::string, 256> bytes;
    std::bitset<256> lineDrawing;
};

// Code page 437 as UTF-8: what every terminal in a UTF-8 locale is sent.
const GlyphTable& Utf8Glyphs();

// The terminal's ways of doing what a frame needs, from its terminfo entry.
struct OutputCapabilities {
    std::string cursorAddress = "\x1b[%i%p1%d;%p2%dH"; // cup
    std::string columnAddress = "\x1b[%i%p1%dG";       // hpa; "" when the terminal lacks it
    std::string cursorForward = "\x1b[%p1%dC";         // cuf; ""
    std::string cursorDown = "\n";                     // cud1; ""
    std::string carriageReturn = "\r";                 // cr; ""
    // rep, repeating a character: "" when the terminal lacks it.
    std::string repeatCharacter = "%p1%c\x1b[%p2%{1}%-%db";
    std::string clearScreen = "\x1b[H\x1b[2J"; // clear: the cursor ends at the top left
    // bce: the clear fills the screen in the colours set before it, so the
    // blanks of the PC's grey on black need not be sent one by one.
    bool clearsInColour = true;
    std::string cursorVisible = "\x1b[?25h";   // cnorm
    std::string cursorInvisible = "\x1b[?25l"; // civis
    // DirectColours: the PC's colours as 24-bit values; PaletteColours: the
    // nearest of the 256; 16: the ANSI colours, bright ones of their own;
    // 8: bright foregrounds in bold; fewer: a monochrome adapter's look.
    int colours = 16;
    GlyphTable glyphs = Utf8Glyphs();
    std::string enterLineDrawing; // smacs; "" when no glyph needs it
    std::string leaveLineDrawing; // rmacs
};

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
                       const OutputCapabilities& capabilities);

// The SGR sequence that changes the colours from PC attribute `from` (-1:
// unknown) to `to`; "" when nothing changes.
std::string ColourSequence(int from, int to, int colours);

// The PC's 16 colours (the VGA text palette) as 0xRRGGBB.
extern const std::array<uint32_t, 16> PcColours;

// The terminal colour number a PC colour is sent as in a colour mode:
// an index of the 256-colour palette, or of the 16 ANSI colours.
int TerminalColourIndex(int pcColour, int colours);
