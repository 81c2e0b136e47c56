// Small pure helpers shared by the kit and the application: the PC's
// rounding and division rules, the attribute byte, trimming and capitals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A fractional value stored into a whole-number variable: the nearest whole
// number, an exact half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Values beyond the 32-bit range are held at its ends.
int32_t Nearest(double x);

// Whole-number division with the quotient truncated toward zero (-7 \ 2 = -3).
// C++ already truncates; this names the rule where the arithmetic depends on it.
constexpr int32_t TruncatedDivision(int32_t a, int32_t b) { return a / b; }

// The screen attribute of a foreground and background colour: the background
// is masked to its three bits, the foreground is added unmasked.
constexpr int AttributeByte(int fg, int bg) { return (bg & 7) * 16 + fg; }

// A character in capitals; only the letters a to z change.
constexpr char CapitalOf(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text in capitals; only the letters a to z change, other bytes stay.
std::string Capitals(std::string_view text);
// The same, appended to a text (for lines built without a string of their own).
void AppendCapitals(std::string& text, std::string_view from);

// The words of a text as names and words typed are compared: in small
// letters (A to Z only), a blank, a tab or _ between two words taken as one
// blank, none at either end.
std::string LowerWords(std::string_view text);
// The text without leading and trailing blanks (code 32 only; tabs and NULs stay).
std::string TrimBlanks(std::string_view text);
// The same, as a view into the text.
std::string_view TrimmedBlanks(std::string_view text);

// The text without leading blanks (code 32 only).
std::string TrimLeadingBlanks(std::string_view text);

// The decimal number a text begins with: leading blanks skipped, a sign,
// digits with a decimal point and an exponent (E or D); reading stops at the
// first character that cannot continue the number. No digits give 0.
double LeadingNumber(std::string_view text);
