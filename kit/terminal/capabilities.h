// How this terminal is to be drawn on: its terminfo entry, the colour
// settings of the environment and the locale's character set, read once.
#pragma once

#include "input_decoder.h"
#include "screen_output.h"

#include <string>

struct TerminalCharacterSet {
    bool utf8 = true;
    HighByteCodes highBytes{}; // how typed bytes 0x80..0xFF read when not UTF-8
};

// The output capabilities of the terminal whose terminfo entry is loaded.
// Colours: the PC's own 24-bit colours where terminfo says RGB or Tc or
// COLORTERM says truecolor or 24bit; a monochrome adapter's look whenever
// NO_COLOR is set, to anything; otherwise as many as terminfo's colors.
OutputCapabilities ReadOutputCapabilities();

// The locale's character set, for typed characters.
TerminalCharacterSet ReadCharacterSet();
