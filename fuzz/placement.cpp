// The placement text on any bytes: a colon makes it explicit; the row comes
// out within 1..24 and the column within 1..80 for every window that fits
// the screen, each read as the leading number of its part the way a person
// reads it; any other text is a quadrant code 0..4. A row and column the
// screen has are taken exactly.
//
// Input: the width of the window (first byte, 1..78), which caller's
// missing row applies (second byte: even "02" as the pop-up list, odd "01"
// as the message box), then the text.
#include "placement.h"
#include "fuzz_check.h"
#include "helpers.h"

#include <algorithm>

namespace {

int32_t ExpectedWholeNumber(std::string_view text) { return Nearest(ReferenceLeadingNumber(text)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int width = data[0] % 78 + 1;
    std::string_view missingRow = data[1] % 2 ? "01" : "02";
    std::string_view where(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string detail = Shown(where) + " width " + std::to_string(width);

    FUZZ_CHECK(LeadingWholeNumber(where) == ExpectedWholeNumber(where),
               detail + " reads " + std::to_string(LeadingWholeNumber(where)));
    FUZZ_CHECK(IsExplicitPlacement(where) == (where.find(':') != std::string_view::npos), detail);
    int32_t leading = ExpectedWholeNumber(where);
    FUZZ_CHECK(PlacementQuadrant(where) == (leading >= 0 && leading <= 4 ? leading : 0), detail);

    ExplicitPlacement place = ReadExplicitPlacement(where, missingRow, width);
    detail += " gives " + std::to_string(place.row) + ":" + std::to_string(place.column);
    FUZZ_CHECK(place.row >= 1 && place.row <= 24, detail);
    FUZZ_CHECK(place.column >= 1 && place.column <= 80, detail);

    // The rule itself: blanks around the text dropped, a missing row read as
    // the caller's, each part's leading number, out-of-range values mended.
    std::string text = TrimBlanks(where);
    size_t colon = std::min(text.find(':'), text.size());
    if (colon == 0) {
        text.insert(0, missingRow);
        colon = missingRow.size();
    }
    int32_t row = ExpectedWholeNumber(std::string_view(text).substr(0, colon));
    int32_t column =
        ExpectedWholeNumber(std::string_view(text).substr(std::min(colon + 1, text.size())));
    if (row < 1 || row > 24) row = 2;
    if (column < 1) column = 2;
    if (column > 80) column = Nearest(40 - width / 2.0);
    FUZZ_CHECK(place.row == row && place.column == column,
               detail + " not " + std::to_string(row) + ":" + std::to_string(column));

    // What it gave, written back as a placement, places the same.
    std::string again = std::to_string(place.row) + ":" + std::to_string(place.column);
    ExplicitPlacement same = ReadExplicitPlacement(again, missingRow, width);
    FUZZ_CHECK(same.row == place.row && same.column == place.column, detail + " again " + again);
    return 0;
}
