// Date texts "MM-DD-YYYY" as typed, and the day numbers that compare them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The fields of a date text: the month in characters 1 and 2, the day in 4
// and 5, the year from character 7 on, each read as a decimal number from its
// start and rounded; no digits give 0. Values beyond 16 bits are held at the
// range's ends.
int16_t DateMonth(std::string_view date);
int16_t DateDay(std::string_view date);
int16_t DateYear(std::string_view date);

// The Julian Day Number of the date text's Gregorian date (2451545 for
// 01-01-2000); a text without digits gives 1721029.
int32_t DayNumber(std::string_view date);

// A date as people type it and spreadsheets save it, read into the form
// "MM-DD-YYYY" the files keep. The forms read, blanks around them ignored:
// MM-DD-YYYY, M-D-YYYY, MM/DD/YYYY and M/D/YYYY (the month first, one or two
// digits for the month and the day), and YYYY-MM-DD. The year has four
// digits, from 0001 on: a year of two digits is refused rather than guessed.
struct DateReading {
    bool read = false;  // a date of the calendar: date holds it
    std::string date;   // "MM-DD-YYYY"
    std::string reason; // else why not, or "" when the text has no date's form:
                        // "there is no month 13 (the month comes first)"
};
[[nodiscard]] DateReading ReadDate(std::string_view text);

// Whether the text is a date of the calendar already in the form the files
// keep, MM-DD-YYYY with a year from 0001 on, nothing around it: ReadDate
// reads such a text as itself, so that a reader of many dates (an export
// imported again) may store it as it is.
bool IsKeptDate(std::string_view text);

// Today's local date, "MM-DD-YYYY".
std::string TodayDate();

// The forms ReadDate reads, as the messages about dates list them.
constexpr const char* DateFormsRead = "MM-DD-YYYY, M-D-YYYY, MM/DD/YYYY, M/D/YYYY and YYYY-MM-DD";

// The one line a screen shows under an answer that is not a date: at most
// 45 characters, to stay within the pane beside the menu.
std::string DateRefusalLine(const DateReading& reading);
