// The placement text of the kit's windows: "row:col" places a window
// explicitly, any other text is a quadrant code for SETQUAD.
#pragma once

#include <cstdint>
#include <string_view>

// The decimal number a text begins with, blanks before it skipped, rounded
// with Nearest(); 0 when the text does not begin with a number.
int32_t LeadingWholeNumber(std::string_view text);

// Whether the text places explicitly (it holds a colon).
bool IsExplicitPlacement(std::string_view where);

struct ExplicitPlacement {
    int row;    // screen row of the window's top frame line, 1..24
    int column; // first column of the window's interior
};

// Reads "row:col". A colon with nothing before it reads as missingRow and the
// colon; a row outside 1..24 becomes 2; a column below 1 becomes 2, above 80
// it centres a window of the given width.
ExplicitPlacement ReadExplicitPlacement(std::string_view where, std::string_view missingRow,
                                        int width);

// The quadrant code a text holds: its leading number, 0 when that is not 0..4.
int16_t PlacementQuadrant(std::string_view where);
