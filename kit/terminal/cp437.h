// Code page 437 at the terminal's edge: every character code has a Unicode
// glyph, and typed Unicode characters map back to their code where one exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The UTF-8 bytes of the glyph the PC shows for a character code. Codes 0
// and 32 are a blank; control codes show their glyphs (7 is a dot, 13 a note).
std::string_view Cp437Glyph(uint8_t code);

// A Unicode character (below U+10000) as UTF-8.
std::string Utf8(char32_t character);

// The character code of a typed Unicode character, or -1 when code page 437
// has none. Only printable characters map: the glyphs of the control codes
// 1 to 31 and 127 are not typed keys.
int Cp437FromUnicode(char32_t character);
