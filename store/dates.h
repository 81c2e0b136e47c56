// Date texts "MM-DD-YYYY" as typed, and the day numbers that compare them.
#pragma once

#include <cstdint>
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

// Whether the text is a date of the calendar in the full form "MM-DD-YYYY":
// two digits of a month, a dash, two digits of a day that month has, a dash
// and four digits of a year from 0001 on.
bool IsCalendarDate(std::string_view date);
