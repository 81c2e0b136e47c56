// The terminal's character set, as the user's locale names it: what the
// code page 437 glyphs are sent as, and what typed bytes mean, when it is
// not UTF-8.
#pragma once

#include "capabilities.h"
#include "input_decoder.h"

#include <array>
#include <cstdint>
#include <string>

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), as the C
// library names it ("UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"...).
std::string LocaleCodeset();

bool IsUtf8Codeset(const std::string& codeset);

// The glyphs for a terminal in that character set: the frames, shades and
// blocks through the terminal's line-drawing set where its acsc pairs name
// them, other glyphs in the character set where it holds them (or else the
// line-drawing set), and a plain ASCII stand-in for the rest.
GlyphTable CodesetGlyphs(const std::string& codeset, const std::string& acsc);

// What the bytes 0x80 to 0xFF typed in the character set are (see
// HighByteCodes): a code for each, or a character set of several bytes a
// character read one whole character at a time.
HighByteCodes CodesetInput(const std::string& codeset);

// The ASCII stand-in for a character code, for a terminal that can show
// neither the glyph nor a line-drawing look-alike.
char AsciiStandIn(uint8_t code);
