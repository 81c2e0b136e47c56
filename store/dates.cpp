#include "dates.h"

#include "helpers.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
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

namespace {

constexpr const char* MonthNames[12] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};

int DaysInMonth(int year, int month) {
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return Days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A text cut into its runs of digits and the one character between each two.
struct DateParts {
    std::string_view groups[3];
    char separators[2] = {0, 0};
};

// Three runs of digits with a separator after each of the first two; false
// for anything else.
bool SplitDate(std::string_view text, DateParts& parts) {
    size_t at = 0;
    for (int group = 0; group < 3; ++group) {
        size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == start) return false;
        parts.groups[group] = text.substr(start, at - start);
        if (group < 2) {
            if (at >= text.size()) return false;
            parts.separators[group] = text[at++];
        }
    }
    return at == text.size();
}

int Digits(std::string_view digits) {
    int value = 0;
    for (char digit : digits)
        value = value * 10 + (digit - '0');
    return value;
}

DateReading Refused(std::string reason) {
    DateReading reading;
    reading.reason = std::move(reason);
    return reading;
}

} // namespace

DateReading ReadDate(std::string_view text) {
    DateParts parts;
    text = TrimmedBlanks(text);
    if (!SplitDate(text, parts) || parts.separators[0] != parts.separators[1] ||
        (parts.separators[0] != '-' && parts.separators[0] != '/'))
        return Refused("");
    // Year first only as YYYY-MM-DD; otherwise the month comes first.
    bool yearFirst = parts.groups[0].size() > 2;
    std::string_view yearDigits = parts.groups[yearFirst ? 0 : 2];
    std::string_view monthDigits = parts.groups[yearFirst ? 1 : 0];
    std::string_view dayDigits = parts.groups[yearFirst ? 2 : 1];
    if (yearFirst && (yearDigits.size() != 4 || parts.separators[0] != '-')) return Refused("");
    if (monthDigits.size() > 2 || dayDigits.size() > 2) return Refused("");
    if (yearDigits.size() != 4) return Refused("the year needs four digits, as in 07-22-2021");
    int year = Digits(yearDigits), month = Digits(monthDigits), day = Digits(dayDigits);
    if (month < 1 || month > 12)
        return Refused("there is no month " + std::to_string(month) +
                       (yearFirst ? "" : " (the month comes first)"));
    if (year < 1) return Refused("there is no year 0");
    if (day < 1 || day > DaysInMonth(year, month))
        return Refused(std::string(MonthNames[month - 1]) + " " + std::string(yearDigits) +
                       " has no day " + std::to_string(day));
    DateReading reading;
    reading.read = true;
    // MM-DD-YYYY; the year has its four digits already.
    reading.date = {static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10), '-',
                    static_cast<char>('0' + day / 10),   static_cast<char>('0' + day % 10),   '-'};
    reading.date += yearDigits;
    return reading;
}

bool IsKeptDate(std::string_view text) {
    if (text.size() != 10 || text[2] != '-' || text[5] != '-') return false;
    for (size_t at : {0, 1, 3, 4, 6, 7, 8, 9})
        if (text[at] < '0' || text[at] > '9') return false;
    const int month = Digits(text.substr(0, 2)), day = Digits(text.substr(3, 2)),
              year = Digits(text.substr(6, 4));
    return month >= 1 && month <= 12 && year >= 1 && day >= 1 && day <= DaysInMonth(year, month);
}

std::string DateRefusalLine(const DateReading& reading) {
    if (reading.reason.empty()) return "Not a date: type it as MM-DD-YYYY";
    std::string line = reading.reason;
    line[0] = CapitalOf(line[0]);
    return line;
}

std::string TodayDate() {
    tzset();
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900);
    return text;
}
