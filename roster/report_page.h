// report --html: the year's page (year_page.h) made from what the report
// reads of the draw records, through the year's figures (year_figures.h):
// the selections of each kind by quarter, their pools and outcomes, the
// rate met month by month, how often each employee was drawn against what
// chance predicts, every generation with its chain value.
#pragma once

#include "testing_program.h"
#include "year_figures.h"
#include "year_page.h"

#include <cstdint>
#include <string>
#include <vector>

// A generation of the year as the report reads it.
struct ReportedGeneration {
    std::string drawnAt;     // as recorded
    std::string kind;        // "drug" or "alcohol"
    std::string method;      // as recorded
    bool seedGiven = false;  // recorded as given
    int64_t pool = 0;        // employees of its pool copy
    std::string amountAsked; // "17", "12.5%"
    std::string chain;       // its chain value, "" for a layout without one
    // The employees drawn, each as one text that tells them apart (the
    // number where there is one, else the name and hire date).
    std::vector<std::string> drawn;
    bool makeUp = false;
};

// What the page is made of besides the generations.
struct YearPageSource {
    std::string year;         // "2026"
    std::string organisation; // "" when none is known
    std::string program;      // the program's agency, "" when none was named
    std::string minimumSource;
    std::string lastChain; // DRAWS.CSV's last chain value
    std::string madeFrom;
    // How many months of the year are over, or under way: 12 for a year
    // gone by.
    int monthsSoFar = 12;
};

// The page's facts, from the year's record and figures and its generations
// in the order drawn.
YearPage PageOfYear(const YearPageSource& source, const YearRecord& record,
                    const YearFigures& figures, const std::vector<ReportedGeneration>& generations);

// The generations of the year (YYYY) that the draw records hold, in the
// order recorded, with the employees each drew, and DRAWS.CSV's last chain
// value; "" or why the records cannot be read.
[[nodiscard]] std::string ReadPageGenerations(const std::string& year,
                                              std::vector<ReportedGeneration>& generations,
                                              std::string& lastChain);
