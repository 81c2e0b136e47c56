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
    double value = LeadingNumber(characters);
    value = std::clamp(value, static_cast<double>(std::numeric_limits<int16_t>::min()),
                       static_cast<double>(std::numeric_limits<int16_t>::max()));
    return static_cast<int16_t>(Nearest(value));
}

// The fields of a date typed in the full form "MM-DD-YYYY" with digits only,
// the form nearly every stored date has: read directly, as the field rules
// would read them, since the generation compares the date of every record.
bool PlainDate(std::string_view date, int32_t& m, int32_t& d, int32_t& y) {
    if (date.size() != 10) return false;
    auto digit = [&](size_t at) { return static_cast<int32_t>(date[at]) - '0'; };
    // 1 or 0, to be combined without a branch.
    auto isDigit = [&](size_t at) -> unsigned { return static_cast<unsigned>(digit(at)) <= 9; };
    if (!(isDigit(0) & isDigit(1) & isDigit(3) & isDigit(4) & isDigit(6) & isDigit(7) & isDigit(8) &
          isDigit(9)))
        return false;
    m = digit(0) * 10 + digit(1);
    d = digit(3) * 10 + digit(4);
    y = ((digit(6) * 10 + digit(7)) * 10 + digit(8)) * 10 + digit(9);
    return true;
}

} // namespace

int16_t DateMonth(std::string_view date) { return FieldValue(Characters(date, 1, 2)); }
int16_t DateDay(std::string_view date) { return FieldValue(Characters(date, 4, 5)); }
int16_t DateYear(std::string_view date) { return FieldValue(Characters(date, 7, date.size())); }

int32_t DayNumber(std::string_view date) {
    int32_t m, d, y;
    if (!PlainDate(date, m, d, y)) {
        m = DateMonth(date);
        d = DateDay(date);
        y = DateYear(date);
    }
    // The year counted from March, so that February comes last.
    if (m > 2) {
        m -= 3;
    } else {
        m += 9;
        y -= 1;
    }
    int32_t c = TruncatedDivision(y, 100);
    int32_t ya = y - 100 * c;
    return TruncatedDivision(146097 * c, 4) + TruncatedDivision(1461 * ya, 4) +
           TruncatedDivision(153 * m + 2, 5) + d + 1721119;
}

bool IsCalendarDate(std::string_view date) {
    int32_t m, d, y;
    if (!PlainDate(date, m, d, y) || date[2] != '-' || date[5] != '-') return false;
    if (m < 1 || m > 12 || d < 1 || y < 1) return false;
    static constexpr int32_t DaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= DaysIn[m - 1] + (m == 2 && leap ? 1 : 0);
}
