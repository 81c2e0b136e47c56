// The results of a generation: one line per drawn employee on the screen
// (nine to a page, from column 30 beside the menu) and on the printer (one
// continuous list), then the summary.
#include "application.h"
#include "console.h"
#include "generation.h"
#include "helpers.h"

#include <string_view>

namespace {

constexpr const char* Heading = "Last Test  Employee Name";
constexpr const char* PressAnyKey = "Press Any Key To Continue...";

void PrintResultLine(const GenerationValues& generation, std::string_view line) {
    if (generation.DrawnCount == 0) {
        PRINTERLINE(Heading);
        PRINTERLINE("");
    }
    PRINTERLINE(line);
}

// A whole number's text without the blank that stands for its sign.
std::string UnsignedText(int64_t value) {
    return TrimLeadingBlanks(NUMBERTEXT(static_cast<double>(value), NumberType::Whole));
}

double Whole(int64_t value) { return static_cast<double>(value); }

// The wait of "Press Any Key To Continue...": any key, an extended one
// whole, so that its scan code never answers a later question.
void WaitForAnyKey() {
    WAITKEY();
    DROPWAITKEYREST();
}

} // namespace

void AppendResultLine(std::string& text, const EmployeeRecord& record) {
    text += TrimmedBlanks(std::string_view(record.LastTestDate, sizeof record.LastTestDate));
    text += ' ';
    AppendCapitals(text, TrimmedBlanks(std::string_view(record.Name, sizeof record.Name)));
}

void ShowResultLine(GenerationValues& generation, std::string_view line) {
    if (OnScreen(generation.Destination)) {
        if (generation.LineNo == 1) {
            SETCURSOR(1, RightPaneColumn);
            PRINTLINE(Heading);
        }
        SETCURSOR(generation.LineNo + 1, RightPaneColumn);
        PRINTLINE(line);
    }
    if (OnPrinter(generation.Destination)) PrintResultLine(generation, line);
}

void PagingStep(GenerationValues& generation) {
    if (generation.LineNo != PageLines + 1) return;
    if (generation.Destination == ResultsTo::Screen) {
        SETCURSOR(12, RightPaneColumn);
        PRINTLINE(PressAnyKey);
        generation.LineNo = 1;
        WaitForAnyKey();
        ClearRightPane();
    } else if (generation.Destination == ResultsTo::Both) {
        generation.LineNo = 1;
        ClearRightPane();
    }
}

bool SendHiddenPage(GenerationValues& generation, const EmployeeRecord* page) {
    if (generation.Destination != ResultsTo::Both || generation.LineNo != 1) return false;
    static std::string lines[PageLines];
    for (int i = 0; i < PageLines; ++i) {
        lines[i].clear();
        AppendResultLine(lines[i], page[i]);
        // The heading and the lines print from column 30 on rows 1 to 10; a
        // line longer than the pane would leave its end, or all of it at
        // column 1 of the next row, outside what clearing the pane blanks.
        if (lines[i].size() > RightPaneWidth) return false;
    }
    for (int i = 0; i < PageLines; ++i) {
        PrintResultLine(generation, lines[i]);
        ++generation.DrawnCount;
    }
    // LineNo is 1 only where the pane has just been cleared (before the
    // counting pass, or by the paging step), so the page leaves it as it is.
    return true;
}

void ShowSummary(const GenerationValues& generation, int64_t percentEligible,
                 int64_t percentOfAll) {
    if (OnPrinter(generation.Destination)) {
        PRINTERLINE("");
        PRINTERLINE("");
        PRINTERTEXT("Number Of Employees");
        PRINTERNUMBERLINE(Whole(generation.EmployeeCount), NumberType::Whole);
        PRINTERLINE("Number Of Employees Not Tested Since ");
        PRINTERTEXT(TrimLeadingBlanks(generation.ExemptionDate) + " Is");
        PRINTERNUMBERLINE(Whole(generation.EligibleCount), NumberType::Whole);
        PRINTERTEXT(UnsignedText(percentEligible));
        PRINTERLINE(" Percent Eligible Employees Generated...");
        PRINTERTEXT(UnsignedText(percentOfAll));
        PRINTERLINE(" Percent Of All Employees Generated...");
        PRINTEREND();
    }
    if (OnScreen(generation.Destination)) {
        int row = generation.LineNo;
        SETCURSOR(row + 2, RightPaneColumn);
        PRINTTEXT("Number Of Employees");
        PRINTNUMBERLINE(Whole(generation.EmployeeCount), NumberType::Whole);
        SETCURSOR(row + 3, RightPaneColumn);
        PRINTLINE("Number Of Employees Not Tested Since ");
        SETCURSOR(row + 4, RightPaneColumn);
        PRINTTEXT(generation.ExemptionDate + " Is");
        PRINTNUMBERLINE(Whole(generation.EligibleCount), NumberType::Whole);
        // One column further left, so that the digits stand in column 30.
        SETCURSOR(row + 5, RightPaneColumn - 1);
        PRINTNUMBER(Whole(percentEligible), NumberType::Whole);
        PRINTLINE("Percent Eligible Employees Generated...");
        SETCURSOR(row + 6, RightPaneColumn - 1);
        PRINTNUMBER(Whole(percentOfAll), NumberType::Whole);
        PRINTLINE("Percent Of All Employees Generated...");
        SETCURSOR(row + 8, RightPaneColumn);
        PRINTLINE(PressAnyKey);
        WaitForAnyKey();
    }
}
