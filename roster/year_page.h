// The year on one page: the figures the yearly testing rates are judged
// by, per kind of test, the rate met month by month against the minimum,
// how often each employee was drawn against what chance predicts, every
// generation with its chain value, and the warnings. It is one
// self-contained HTML page (inline style and SVG) made from plain figures,
// the same bytes each time from the same figures, that prints on Letter
// and A4 in black and white.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What one kind of test came to in a period of the year, or in the year.
struct KindPeriodFigures {
    std::string period;     // "Q1", "March", "Year"
    double averagePool = 0; // the employees eligible in each month of it, averaged
    int64_t selected = 0;
    int64_t negative = 0; // the tests completed, by result
    int64_t positive = 0;
    int64_t refusal = 0;
    int64_t cancelled = 0; // tests that do not count
    int64_t excused = 0;
    int64_t notTested = 0;
    double ratePercent = 0; // the tests completed over the average pool, in percent
    int64_t shortfall = 0;  // tests still wanted to meet the minimum; 0 when it is met
};

// One kind of test over the year.
struct KindYear {
    std::string kind;                       // "drug" or "alcohol"
    double minimumPercent = 0;              // the program's minimum rate
    bool minimumKnown = true;               // else no program names one: none is shown
    std::vector<KindPeriodFigures> periods; // in order: the quarters
    KindPeriodFigures year;                 // the year as a whole
    // The rate met by the end of each month so far (the tests completed
    // since January over the average pool), in percent; January first, at
    // most 12.
    std::vector<double> monthRates;
};

// How many employees were drawn how many times in the year, and how many
// chance predicts: both indexed by the number of times.
struct DrawCounts {
    std::string counted;            // what was counted: "drug selections"
    std::vector<int64_t> employees; // [k]: the employees drawn k times
    std::vector<double> expected;   // [k]: as many as chance predicts
};

// A generation of the year, as its line on the page shows it.
struct YearPageGeneration {
    std::string drawnAt;     // as recorded, with its offset from UTC
    std::string kind;        // "drug" or "alcohol"
    bool makeUp = false;     // a make-up of an earlier selection
    std::string method;      // the generator's name and version
    bool seedGiven = false;  // its seed was given, not the system's
    int64_t pool = 0;        // employees in its pool copy
    std::string amountAsked; // as given: "17", "12.5%"
    int64_t drawn = 0;
    std::string chain; // its chain value, hex
};

// Everything the page shows.
struct YearPage {
    std::string organisation;  // "" when none is known
    std::string year;          // "2026"
    std::string program;       // "FMCSA", "" when none was named
    std::string minimumSource; // where the minimum rates come from
    std::string lastChain;     // the record's last chain value, hex
    std::string madeFrom;      // the files the figures were read from
    std::vector<KindYear> kinds;
    DrawCounts drawCounts;
    std::vector<YearPageGeneration> generations; // in the order drawn
    std::vector<std::string> warnings;
};

// The page.
std::string YearPageHtml(const YearPage& page);

// How many of `employees` chance predicts to be drawn k times, k from 0 to
// the number of generations, when each of them is in every generation's
// pool and drawn in generation g with the chance chances[g] (its drawn over
// its pool), the generations independent of one another.
std::vector<double> ExpectedDrawCounts(int64_t employees, const std::vector<double>& chances);
