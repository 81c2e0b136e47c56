/*
 * Turns placement text into screen numbers: text with a colon goes to the row and column reader,
 * other text to the quadrant reader, and both replace out-of-range numbers rather than report
 * them.
 */
#include "placement.h"

#include "helpers.h"

#include <algorithm>
#include <string>

int32_t LeadingWholeNumber(std::string_view text) { return Nearest(LeadingNumber(text)); }

bool IsExplicitPlacement(std::string_view where) {
    return where.find(':') != std::string_view::npos;
}

ExplicitPlacement ReadExplicitPlacement(std::string_view where, std::string_view missingRow,
                                        int width) {
    std::string text = TrimBlanks(where);
    size_t colon = text.find(':');
    if (colon == std::string::npos) colon = text.size(); // no column given
    if (colon == 0) {
        // With missingRow "02", ":10" becomes "02:10": row 2, column 10.
        text.insert(0, missingRow);
        colon = missingRow.size();
    }
    int32_t row = LeadingWholeNumber(std::string_view(text).substr(0, colon));
    // Without a colon, colon + 1 lies past the end and substr would throw; the clamp gives an
    // empty text, which reads as 0 and so becomes column 2.
    int32_t column =
        LeadingWholeNumber(std::string_view(text).substr(std::min(colon + 1, text.size())));
    if (row < 1 || row > 24) row = 2;
    if (column < 1) {
        column = 2;
    } else if (column > 80) {
        // A width of 30 gives 40 - 15 = 25.
        column = Nearest(40 - width / 2.0);
    }
    return {row, column};
}

int16_t PlacementQuadrant(std::string_view where) {
    int32_t quad = LeadingWholeNumber(where);
    return static_cast<int16_t>(quad >= 0 && quad <= 4 ? quad : 0);
}
