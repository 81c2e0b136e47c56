#include "dates.h"

#include "helpers.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

// Characters from..to of the text, counted from 1 (fewer if it is shorter).
std::string_view Characters(std::string_view text, size_t from, size_t to) {
    if (text.size() < from) return {};
    return text.substr(from - 1, std::min(text.size(), to) - (from - 1));
}

// A field: rounded to the nearest whole number, held within 16 bits so that a
// year 99999 stays later than every real date instead of wrapping.
int16_t FieldValue(std::string_view characters) {
    // Plain digits, the form nearly every stored date has, read directly:
    // the generation compares the date of every record in the file.
    if (!characters.empty() && characters.size() <= 4) {
        int digits = 0;
        bool plain = true;
        for (char c : characters) {
            if (c < '0' || c > '9') {
                plain = false;
                break;
            }
            digits = digits * 10 + (c - '0');
        }
        if (plain) return static_cast<int16_t>(digits);
    }
    double value = leadingNumber(characters);
    value = std::clamp(value, static_cast<double>(std::numeric_limits<int16_t>::min()),
                       static_cast<double>(std::numeric_limits<int16_t>::max()));
    return static_cast<int16_t>(nearest(value));
}

} // namespace

int16_t DateMonth(std::string_view date) { return FieldValue(Characters(date, 1, 2)); }
int16_t DateDay(std::string_view date) { return FieldValue(Characters(date, 4, 5)); }
int16_t DateYear(std::string_view date) { return FieldValue(Characters(date, 7, date.size())); }

int32_t DayNumber(std::string_view date) {
    int32_t m = DateMonth(date);
    int32_t d = DateDay(date);
    int32_t y = DateYear(date);
    // The year counted from March, so that February comes last.
    if (m > 2) {
        m -= 3;
    } else {
        m += 9;
        y -= 1;
    }
    int32_t c = truncatedDivision(y, 100);
    int32_t ya = y - 100 * c;
    return truncatedDivision(146097 * c, 4) + truncatedDivision(1461 * ya, 4) +
           truncatedDivision(153 * m + 2, 5) + d + 1721119;
}
