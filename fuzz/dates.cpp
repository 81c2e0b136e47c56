// The date reading on any text: each field is the leading number of its
// characters, rounded and held within 16 bits, and the day number is the
// formula over the fields, without 32-bit overflow. On real calendar dates:
// the Julian Day Number, so consecutive days differ by one, whether the
// date is typed in full or with a short year. The reader of typed dates
// takes every form it knows of a real date as that date in the full form,
// and gives anything else a reason one line of the pane holds.
//
// Input: the date text; its first four bytes also pick a real date.
#include "dates.h"
#include "fuzz_check.h"
#include "helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

std::string_view Characters(std::string_view text, size_t from, size_t to) {
    if (text.size() < from) return {};
    return text.substr(from - 1, std::min(text.size(), to) - (from - 1));
}

int16_t ExpectedField(std::string_view characters) {
    double value = ReferenceLeadingNumber(characters);
    std::string detail = Shown(characters);
    FUZZ_CHECK(LeadingNumber(characters) == value ||
                   (std::isnan(value) && std::isnan(LeadingNumber(characters))),
               detail + " reads " + std::to_string(LeadingNumber(characters)) + " not " +
                   std::to_string(value));
    return static_cast<int16_t>(std::clamp<int32_t>(Nearest(value), -32768, 32767));
}

// The day number the rules give for the fields, worked out in 64 bits.
int64_t ExpectedDayNumber(int64_t m, int64_t d, int64_t y) {
    if (m > 2) {
        m -= 3;
    } else {
        m += 9;
        y -= 1;
    }
    int64_t c = y / 100;
    int64_t ya = y - 100 * c;
    return (146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + d + 1721119;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : Days[m - 1];
}

// Days from 1970-01-01 to a Gregorian date (H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
constexpr int64_t JulianDayOf1970 = 2440588;

struct Date {
    int y, m, d;
};

// The date as typed in full ("MM-DD-YYYY", more year digits when needed),
// and with the year's leading zeros left out and blanks after it to 10
// characters, as a field stores a short answer.
std::string FullText(Date date) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.m, date.d, date.y);
    return text;
}
std::string ShortYearText(Date date) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%d", date.m, date.d, date.y);
    std::string padded = text;
    if (padded.size() < 10) padded.resize(10, ' ');
    return padded;
}

int32_t CheckedDayNumber(const std::string& text, Date date) {
    int32_t day = DayNumber(text);
    int64_t expected = DaysFromCivil(date.y, date.m, date.d) + JulianDayOf1970;
    FUZZ_CHECK(day == expected,
               Shown(text) + " gives " + std::to_string(day) + " not " + std::to_string(expected));
    return day;
}

void CheckRealDate(std::string_view pick) {
    uint32_t bits = 0;
    for (char c : pick)
        bits = bits << 8 | static_cast<unsigned char>(c);
    // Years 1 to 32766: the fields hold 16 bits, and the next day must too.
    Date date{static_cast<int>(bits % 32766) + 1, static_cast<int>((bits >> 15) % 12) + 1, 1};
    date.d =
        static_cast<int>((bits >> 19) % static_cast<uint32_t>(DaysInMonth(date.y, date.m))) + 1;
    Date next = date;
    if (++next.d > DaysInMonth(next.y, next.m)) {
        next.d = 1;
        if (++next.m > 12) {
            next.m = 1;
            ++next.y;
        }
    }
    int32_t today = CheckedDayNumber(FullText(date), date);
    CheckedDayNumber(ShortYearText(date), date);
    // Every form the reader takes gives the full form of the same day.
    if (date.y <= 9999) {
        char forms[4][40];
        std::snprintf(forms[0], sizeof forms[0], "%d-%d-%04d", date.m, date.d, date.y);
        std::snprintf(forms[1], sizeof forms[1], "%02d/%02d/%04d", date.m, date.d, date.y);
        std::snprintf(forms[2], sizeof forms[2], "%d/%d/%04d", date.m, date.d, date.y);
        std::snprintf(forms[3], sizeof forms[3], "%04d-%02d-%02d", date.y, date.m, date.d);
        for (const char* form : forms) {
            DateReading reading = ReadDate(form);
            FUZZ_CHECK(reading.read && reading.date == FullText(date),
                       Shown(form) + " reads as " + Shown(reading.date) + " " +
                           Shown(reading.reason));
        }
    }
    int32_t tomorrow = CheckedDayNumber(FullText(next), next);
    FUZZ_CHECK(tomorrow - today == 1, FullText(date) + " and " + FullText(next));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int16_t m = DateMonth(text), d = DateDay(text), y = DateYear(text);
    std::string fields = std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
    FUZZ_CHECK(m == ExpectedField(Characters(text, 1, 2)), Shown(text) + " fields " + fields);
    FUZZ_CHECK(d == ExpectedField(Characters(text, 4, 5)), Shown(text) + " fields " + fields);
    FUZZ_CHECK(y == ExpectedField(Characters(text, 7, text.size())),
               Shown(text) + " fields " + fields);
    int64_t expected = ExpectedDayNumber(m, d, y);
    FUZZ_CHECK(expected >= std::numeric_limits<int32_t>::min() &&
                   expected <= std::numeric_limits<int32_t>::max(),
               Shown(text) + " overflows: " + std::to_string(expected));
    FUZZ_CHECK(DayNumber(text) == expected, Shown(text) + " gives " +
                                                std::to_string(DayNumber(text)) + " not " +
                                                std::to_string(expected) + " from " + fields);
    // The reader gives a real date in the full form, which reads as itself,
    // or a reason that fits on one line of the pane.
    DateReading reading = ReadDate(text);
    if (reading.read) {
        FUZZ_CHECK(reading.date.size() == 10 && ReadDate(reading.date).date == reading.date &&
                       DateMonth(reading.date) >= 1 && DateMonth(reading.date) <= 12,
                   Shown(text) + " reads as " + Shown(reading.date));
    } else {
        FUZZ_CHECK(reading.date.empty() && DateRefusalLine(reading).size() <= 45,
                   Shown(text) + ": " + Shown(reading.reason));
    }
    if (size >= 4) CheckRealDate(text.substr(0, 4));
    return 0;
}
