// The results of a generation: one line per drawn employee on the screen
// (nine to a page, from column 30 beside the menu) and on the printer (one
// continuous list), then the summary.
#include "application.h"
#include "generation.h"
#include "helpers.h"
#include "kit.h"

namespace {

constexpr const char* Heading = "Last Test  Employee Name";
constexpr const char* PressAnyKey = "Press Any Key To Continue...";

// The last test date as typed, then the name in capitals.
std::string ResultLine(const EmployeeRecord& record) {
    return trimBlanks(FieldText(record.LastTestDate)) + " " +
           capitals(trimBlanks(FieldText(record.Name)));
}

// A whole number's text without the blank that stands for its sign.
std::string UnsignedText(int64_t value) {
    return trimLeadingBlanks(NUMBERTEXT(static_cast<double>(value), NumberType::Whole));
}

} // namespace

void ShowResultLine(const GenerationValues& generation) {
    std::string line = ResultLine(App.WorkRecord);
    if (OnScreen(generation.Destination)) {
        if (generation.LineNo == 1) {
            SETCURSOR(1, 30);
            PRINTLINE(Heading);
        }
        SETCURSOR(generation.LineNo + 1, 30);
        PRINTLINE(line);
    }
    if (OnPrinter(generation.Destination)) {
        if (generation.DrawnCount == 0) {
            PRINTERLINE(Heading);
            PRINTERLINE("");
        }
        PRINTERLINE(line);
    }
}

void PagingStep(GenerationValues& generation) {
    if (generation.LineNo != 10) return;
    if (generation.Destination == ResultsTo::Screen) {
        SETCURSOR(12, 30);
        PRINTLINE(PressAnyKey);
        generation.LineNo = 1;
        WAITKEY();
        ClearRightPane();
    } else if (generation.Destination == ResultsTo::Both) {
        generation.LineNo = 1;
        ClearRightPane();
    }
}

void ShowSummary(const GenerationValues& generation, int64_t percentEligible,
                 int64_t percentOfAll) {
    auto whole = [](int64_t value) { return static_cast<double>(value); };
    if (OnPrinter(generation.Destination)) {
        PRINTERLINE("");
        PRINTERLINE("");
        PRINTERTEXT("Number Of Employees");
        PRINTERNUMBERLINE(whole(generation.EmployeeCount), NumberType::Whole);
        PRINTERLINE("Number Of Employees Not Tested Since ");
        PRINTERTEXT(trimLeadingBlanks(generation.ExemptionDate) + " Is");
        PRINTERNUMBERLINE(whole(generation.EligibleCount), NumberType::Whole);
        PRINTERTEXT(UnsignedText(percentEligible));
        PRINTERLINE(" Percent Eligible Employees Generated...");
        PRINTERTEXT(UnsignedText(percentOfAll));
        PRINTERLINE(" Percent Of All Employees Generated...");
        PRINTEREND();
    }
    if (OnScreen(generation.Destination)) {
        int row = generation.LineNo;
        SETCURSOR(row + 2, 30);
        PRINTTEXT("Number Of Employees");
        PRINTNUMBERLINE(whole(generation.EmployeeCount), NumberType::Whole);
        SETCURSOR(row + 3, 30);
        PRINTLINE("Number Of Employees Not Tested Since ");
        SETCURSOR(row + 4, 30);
        PRINTTEXT(generation.ExemptionDate + " Is");
        PRINTNUMBERLINE(whole(generation.EligibleCount), NumberType::Whole);
        // One column further left, so that the digits stand in column 30.
        SETCURSOR(row + 5, 29);
        PRINTNUMBER(whole(percentEligible), NumberType::Whole);
        PRINTLINE("Percent Eligible Employees Generated...");
        SETCURSOR(row + 6, 29);
        PRINTNUMBER(whole(percentOfAll), NumberType::Whole);
        PRINTLINE("Percent Of All Employees Generated...");
        SETCURSOR(row + 8, 30);
        PRINTLINE(PressAnyKey);
        WAITKEY();
    }
}
