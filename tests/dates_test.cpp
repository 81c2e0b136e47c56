// Day numbers of date texts, the readings of malformed dates, and the
// program date screen.
#include "app_fixture.h"
#include "dates.h"
#include "table_cases.h"

#include <chrono>
#include <cstdio>

namespace {

// The dates come in neighbouring pairs across a year end, a month end and a leap day, so each pair
// must differ by exactly one: 02-29-1996 is 2450143 and 03-01-1996 is 2450144. Texts holding no
// date do not fail; empty, blank, zero-byte and lettered ones share the number 1721029, below
// every real date listed here.
TEST(DayNumbers, KnownDatesAndMalformedTexts) {
    const TableCase<std::string, int32_t> cases[] = {
        {"12-31-1999", 2451544},          {"01-01-2000", 2451545}, {"05-31-1995", 2449869},
        {"06-01-1995", 2449870},          {"02-29-1996", 2450143}, {"03-01-1996", 2450144},
        {"01-01-1900", 2415021},          {"", 1721029},           {"          ", 1721029},
        {std::string(10, '\0'), 1721029}, {"ab-cd-efgh", 1721029},
    };
    CheckEachCase(cases, [](const std::string& date, int32_t dayNumber) {
        EXPECT_EQ(DayNumber(date), dayNumber);
    });
}

// A date's month, day and year as read from it.
struct Fields {
    // 16 bits wide, which is why the out-of-range years below end at 32767 and -32768.
    int16_t month, day, year;
};

// Month, day and year are taken from fixed places, counted from 0: the month at 0, the day at 3,
// the year from 6 on; the dashes are not looked for. So "1-5-1999" gives month 1 from "1-", day -1
// from "-1" and year 99 from the last two characters. A part that is not there reads as 0.
TEST(DateFields, ReadFromTheirCharacterPositions) {
    const TableCase<std::string, Fields> cases[] = {
        {"05-31-1995", {5, 31, 1995}},
        {"1-5-1999", {1, -1, 99}}, // typed without leading zeros
        {" 7- 8-  2001", {7, 8, 2001}},
        {"12-31-1999  ", {12, 31, 1999}},
        {"02", {2, 0, 0}},
        {"02-2", {2, 2, 0}},
        {"01-01-99999", {1, 1, 32767}}, // held at the 16-bit end
        {"01-01--99999", {1, 1, -32768}},
        {"01-01-1E9", {1, 1, 32767}},
        {"06-15-2.5", {6, 15, 2}}, // halves to even
        {"06-15-3.5", {6, 15, 4}},
    };
    CheckEachCase(cases, [](const std::string& date, const Fields& fields) {
        EXPECT_EQ(DateMonth(date), fields.month);
        EXPECT_EQ(DateDay(date), fields.day);
        EXPECT_EQ(DateYear(date), fields.year);
    });
}

TEST(DayNumbers, ATwoDigitYearIsThatYearOfTheCalendar) {
    using namespace std::chrono;
    // 2440588 turns chrono's count of days since 1970 into a day number. Year 95 stays the year 95
    // here, not 1995, whereas ReadDate refuses a two-digit year.
    EXPECT_EQ(DayNumber("01-01-95"),
              sys_days{year{95} / January / 1}.time_since_epoch().count() + 2440588);
}

TEST(ReadingDates, TakesEveryDayOfTheCalendarInTheFullFormAndNoOther) {
    using namespace std::chrono;
    // Months 0 and 13 and days 0 and 32 lie just outside the calendar, so refusals are tried at
    // both ends. Year 0 cannot be among these years: chrono calls it valid, but ReadDate refuses
    // it.
    for (int y : {1, 1900, 2000, 2023, 2024, 9999})
        for (unsigned m = 0; m <= 13; ++m)
            for (unsigned d = 0; d <= 32; ++d) {
                char text[16];
                std::snprintf(text, sizeof text, "%02u-%02u-%04d", m, d, y);
                DateReading reading = ReadDate(text);
                // chrono builds impossible dates without complaint; only ok() tells whether the
                // day exists, 29 February included.
                bool real = year_month_day(year{y}, month{m}, day{d}).ok();
                EXPECT_EQ(reading.read, real) << text;
                if (real) {
                    EXPECT_EQ(reading.date, text);
                }
            }
}

TEST(ReadingDates, ADateInTheKeptFormIsOneReadAsItselfAndNoOther) {
    // Year 0 can be tried here because ReadDate itself is the measure, not chrono. 2100 is a
    // century year without a leap day.
    for (int y : {0, 1, 1900, 2000, 2023, 2024, 2100, 9999})
        for (unsigned m = 0; m <= 13; ++m)
            for (unsigned d = 0; d <= 32; ++d) {
                char text[16];
                std::snprintf(text, sizeof text, "%02u-%02u-%04d", m, d, y);
                DateReading reading = ReadDate(text);
                EXPECT_EQ(IsKeptDate(text), reading.read && reading.date == text) << text;
            }
    // Every other form, and anything around the date, is left to ReadDate.
    for (const char* text :
         {"1-02-2023", "01-2-2023", "01/02/2023", "2023-01-02", " 01-02-2023", "01-02-2023 ",
          "01-02-02023", "01-02-203", "0a-02-2023", "01-02-20x3", "01--2-2023", ""})
        EXPECT_FALSE(IsKeptDate(text)) << text;
}

// There are three outcomes: a date in the MM-DD-YYYY form; no date but a reason, when the form is
// known and a part is wrong; or neither, when the form itself is not taken, as with mixed
// separators or a year first with slashes.
TEST(ReadingDates, TakesTheFormsPeopleTypeAndSpreadsheetsSave) {
    // The text, and the date it is, or "" with the reason it is none.
    const TableCase<std::string, std::pair<std::string, std::string>> cases[] = {
        {"07-22-2021", {"07-22-2021", ""}},
        {"7-22-2021", {"07-22-2021", ""}},
        {"07/22/2021", {"07-22-2021", ""}},
        {"7/22/2021", {"07-22-2021", ""}},
        {"1/1/2026", {"01-01-2026", ""}},
        {"01-1-2026", {"01-01-2026", ""}},
        {"2021-07-22", {"07-22-2021", ""}},
        {"  2/29/2024 ", {"02-29-2024", ""}},
        {"0001-01-01", {"01-01-0001", ""}},
        {"13-01-2026", {"", "there is no month 13 (the month comes first)"}},
        {"2026-13-01", {"", "there is no month 13"}},
        {"02-30-2026", {"", "February 2026 has no day 30"}},
        {"2/29/2023", {"", "February 2023 has no day 29"}},
        {"04-31-2026", {"", "April 2026 has no day 31"}},
        {"01-00-2026", {"", "January 2026 has no day 0"}},
        {"01-01-0000", {"", "there is no year 0"}},
        {"1/1/26", {"", "the year needs four digits, as in 07-22-2021"}},
        {"01-01-95", {"", "the year needs four digits, as in 07-22-2021"}},
        {"01-01-19999", {"", "the year needs four digits, as in 07-22-2021"}},
        {"xyz", {"", ""}},
        {"", {"", ""}},
        {"7/22-2021", {"", ""}},
        {"7.22.2021", {"", ""}},
        {"2021/07/22", {"", ""}},
        {"21-07-22-", {"", ""}},
        {"007-22-2021", {"", ""}},
        {"July 22, 2021", {"", ""}},
        {"7/22/2021 0:00", {"", ""}},
        {"-1/22/2021", {"", ""}},
    };
    CheckEachCase(cases,
                  [](const std::string& text, const std::pair<std::string, std::string>& expected) {
                      DateReading reading = ReadDate(text);
                      EXPECT_EQ(reading.read, !expected.first.empty());
                      EXPECT_EQ(reading.date, expected.first);
                      EXPECT_EQ(reading.reason, expected.second);
                  });
}

TEST(ReadingDates, TheReasonOnTheScreenIsOneLineOfThePane) {
    for (const char* text : {"xyz", "13-01-2026", "09-31-2026", "1/1/26", "0000-01-01"}) {
        std::string line = DateRefusalLine(ReadDate(text));
        // The pane is 45 columns wide, 30 to 74 of the screen.
        EXPECT_LE(line.size(), 45u) << line;
        EXPECT_TRUE(line[0] >= 'A' && line[0] <= 'Z') << line;
    }
    // "xyz" has an empty reason, so the line falls back to a general text.
    EXPECT_EQ(DateRefusalLine(ReadDate("xyz")), "Not a date: type it as MM-DD-YYYY");
}

TEST(DayNumbers, AYearBeyondTheRangeIsStillLaterThanEveryRealDate) {
    // The year is held at 32767 when read, which still sorts after 9999.
    EXPECT_GT(DayNumber("01-01-99999"), DayNumber("12-31-9999"));
    // However it is written: 400 digits and an exponent that takes one off
    // are still far beyond the range, not a year 0.
    EXPECT_EQ(DayNumber("01-01-" + std::string(400, '9') + "e-1"), DayNumber("01-01-99999"));
}

TEST(DayNumbers, AgreeWithTheCalendarForEveryDayFrom1900To2100) {
    using namespace std::chrono;
    // The Julian Day Number of 1970-01-01 is 2440588.
    for (sys_days day = sys_days{year{1900} / January / 1};
         day <= sys_days{year{2100} / December / 31}; day += days{1}) {
        year_month_day date{day};
        char text[16];
        std::snprintf(text, sizeof text, "%02u-%02u-%04d", static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
        // An ASSERT, so that an error stops at the first wrong day instead of being reported for
        // some 73,000 of them.
        ASSERT_EQ(DayNumber(text), day.time_since_epoch().count() + 2440588) << text;
    }
}

// Adds nothing to AppTest; it only gives the tests of this screen a suite name.
struct ProgramDate : AppTest {};

TEST_F(ProgramDate, AnEmptyAnswerSetsTodayWhateverItHeld) {
    // An old date, so that the check below shows it was replaced and not merely kept.
    App.ProgramDate = "01-01-1990";
    device.Type("\r");
    ProgramDateScreen();
    EXPECT_EQ(App.ProgramDate, "12-22-2026");
    EXPECT_EQ(App.MenuChoice, 1);
    EXPECT_EQ(RowText(1), ""); // the pane is cleared again
}

TEST_F(ProgramDate, TheScreenAsksBesideTheMenuAndTakesTheAnswerAsTyped) {
    // No such date exists, yet it is stored unchanged: the screen does not check the answer.
    device.Type("13-45-20x\r");
    ProgramDateScreen();
    EXPECT_EQ(App.ProgramDate, "13-45-20x");
    EXPECT_EQ(ScreenText(1, 30, 74), std::string(45, ' '));

    // The questions, seen while an answer is still being typed.
    device.Type("x");
    // With no Enter in the script, the screen asks for another key and ScriptRanOut ends it
    // midway, leaving the questions and the half-typed answer to be looked at.
    try {
        ProgramDateScreen();
    } catch (const ScriptRanOut&) {
    }
    EXPECT_EQ(ScreenText(1, 30, 51), "<Enter> for 12-22-2026");
    EXPECT_EQ(ScreenText(2, 30, 59), "or Enter New Date [MM-DD-YYYY]");
    EXPECT_EQ(ScreenText(4, 30, 32), "? x");
}

} // namespace
