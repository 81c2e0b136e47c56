// The results of a generation: one line per drawn employee on the screen
// (nine to a page, from column 30 beside the menu) and on the printer (one
// continuous list), then the summary.
#include "application.h"
#include "generation.h"
#include "helpers.h"
#include "kit.h"

#include <cstring>
#include <string_view>

namespace {

constexpr const char* Heading = "Last Test  Employee Name";
constexpr const char* PressAnyKey = "Press Any Key To Continue...";

// The columns of the pane that ClearRightPane blanks, from column 30.
constexpr size_t PaneWidth = 45;

std::string_view TrimmedField(const char* field, size_t length) {
    // Names are mostly blanks at the end: step over them eight at a time.
    constexpr uint64_t EightBlanks = 0x2020202020202020;
    size_t end = length;
    for (uint64_t eight = 0; end >= 8; end -= 8) {
        std::memcpy(&eight, field + end - 8, 8);
        if (eight != EightBlanks) break;
    }
    while (end > 0 && field[end - 1] == ' ')
        --end;
    size_t begin = 0;
    while (begin < end && field[begin] == ' ')
        ++begin;
    return std::string_view(field + begin, end - begin);
}

void PrintResultLine(const GenerationValues& generation, std::string_view line) {
    if (generation.DrawnCount == 0) {
        PRINTERLINE(Heading);
        PRINTERLINE("");
    }
    PRINTERLINE(line);
}

// A whole number's text without the blank that stands for its sign.
std::string UnsignedText(int64_t value) {
    return trimLeadingBlanks(NUMBERTEXT(static_cast<double>(value), NumberType::Whole));
}

double Whole(int64_t value) {
    return static_cast<double>(value);
}

} // namespace

void AppendResultLine(std::string& text, const EmployeeRecord& record) {
    std::string_view lastTest = TrimmedField(record.LastTestDate, sizeof record.LastTestDate);
    std::string_view name = TrimmedField(record.Name, sizeof record.Name);
    // Built in place, the name in capitals (a to z only) as capitals() gives
    // it, without a string of its own for each of a million lines.
    size_t at = text.size();
    text.resize(at + lastTest.size() + 1 + name.size());
    char* line = text.data() + at;
    std::memcpy(line, lastTest.data(), lastTest.size());
    line += lastTest.size();
    *line++ = ' ';
    for (char c : name)
        *line++ = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void ShowResultLine(GenerationValues& generation, std::string_view line) {
    if (OnScreen(generation.Destination)) {
        if (generation.LineNo == 1) {
            SETCURSOR(1, 30);
            PRINTLINE(Heading);
        }
        SETCURSOR(generation.LineNo + 1, 30);
        PRINTLINE(line);
    }
    if (OnPrinter(generation.Destination)) PrintResultLine(generation, line);
}

void PagingStep(GenerationValues& generation) {
    if (generation.LineNo != PageLines + 1) return;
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

bool SendHiddenPage(GenerationValues& generation, const EmployeeRecord* page) {
    if (generation.Destination != ResultsTo::Both || generation.LineNo != 1) return false;
    static std::string lines[PageLines];
    for (int i = 0; i < PageLines; ++i) {
        lines[i].clear();
        AppendResultLine(lines[i], page[i]);
        // The heading and the lines print from column 30 on rows 1 to 10; a
        // line longer than the pane would leave its end, or all of it at
        // column 1 of the next row, outside what clearing the pane blanks.
        if (lines[i].size() > PaneWidth) return false;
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
        PRINTERTEXT(trimLeadingBlanks(generation.ExemptionDate) + " Is");
        PRINTERNUMBERLINE(Whole(generation.EligibleCount), NumberType::Whole);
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
        PRINTNUMBERLINE(Whole(generation.EmployeeCount), NumberType::Whole);
        SETCURSOR(row + 3, 30);
        PRINTLINE("Number Of Employees Not Tested Since ");
        SETCURSOR(row + 4, 30);
        PRINTTEXT(generation.ExemptionDate + " Is");
        PRINTNUMBERLINE(Whole(generation.EligibleCount), NumberType::Whole);
        // One column further left, so that the digits stand in column 30.
        SETCURSOR(row + 5, 29);
        PRINTNUMBER(Whole(percentEligible), NumberType::Whole);
        PRINTLINE("Percent Eligible Employees Generated...");
        SETCURSOR(row + 6, 29);
        PRINTNUMBER(Whole(percentOfAll), NumberType::Whole);
        PRINTLINE("Percent Of All Employees Generated...");
        SETCURSOR(row + 8, 30);
        PRINTLINE(PressAnyKey);
        WAITKEY();
    }
}
