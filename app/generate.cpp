// The generation, main menu item 6: the questions beside the menu, then
// the generation as the files layer runs it (generation_files.h: the
// counting pass that resets every Drawn flag, the draws from the program's
// random source, the marks, the draw record and the pool copy, all reaching
// the files in one transaction), and the results from the employees it
// hands out in the order drawn. Screen, printer, file and WorkRecord end
// exactly as reading and writing one record at a time would leave them.
#include "application.h"
#include "console.h"
#include "draw.h"
#include "durable.h"
#include "employee_file.h"
#include "fatal_report.h"
#include "generation.h"
#include "generation_files.h"
#include "helpers.h"
#include "screens.h"
#include "sha256.h"

#include <cerrno>
#include <span>
#include <string>

namespace {

// Reads the destination keys until one means something; false for A.
bool AskDestination(ResultsTo& destination) {
    for (;;) {
        // Only a to z change; the 0 of an extended key is passed over, and
        // its scan code is read as the next key.
        std::string key = Capitals(WAITKEY());
        if (key == "S")
            destination = ResultsTo::Screen;
        else if (key == "P")
            destination = ResultsTo::Printer;
        else if (key == "B")
            destination = ResultsTo::Both;
        else if (key == "A")
            return false;
        else
            continue;
        return true;
    }
}

// Asks the percentage, the exemption date and the destination; false when
// the user aborts.
bool AskQuestions(GenerationValues& generation) {
    SETCURSOR(1, RightPaneColumn);
    PRINTLINE("Enter The Percentage Of Employees");
    SETCURSOR(2, RightPaneColumn);
    PRINTLINE("To Be Tested");
    SETCURSOR(3, RightPaneColumn);
    float typedPercentage = 0;
    TypedDecimal typed;
    INPUTNUMBER(typedPercentage, &typed);
    // The share is taken of the answer as typed, as the draw is checked.
    generation.PercentageTyped = typed.text;
    SETCURSOR(4, RightPaneColumn);
    PRINTLINE("Enter Exemption Date [MM-DD-YYYY]");
    // Asked again, with the reason below it, until it is a date: a date
    // read at the wrong places would count the wrong employees as eligible.
    generation.ExemptionDate =
        AskDate({.row = 5, .column = RightPaneColumn, .blanks = 0, .reasonRow = 6});
    const char* choices[4] = {"Send Results to <S>creen", "Send Results to <P>rinter",
                              "Send Results to <B>oth", "<A>bort Printing"};
    for (int i = 0; i < 4; ++i) {
        SETCURSOR(6 + i, RightPaneColumn);
        PRINTLINE(choices[i]);
    }
    return AskDestination(generation.Destination);
}

// The generation cannot keep a copy of the pool: it stops before anything
// has changed.
void CannotCopyPool(PoolCopyRefusal refusal, uint64_t bytesNeeded) {
    SETCURSOR(1, RightPaneColumn);
    if (refusal == PoolCopyRefusal::NoRoom) {
        PRINTLINE("Not Enough Room On The Disk For A Copy");
        SETCURSOR(2, RightPaneColumn);
        // Under a megabyte in kilobytes, so that a small need reads as small.
        const bool inKilobytes = bytesNeeded < (1 << 20);
        const uint64_t unit = inKilobytes ? 1 << 10 : 1 << 20;
        PRINTLINE("Of The Employees: " + std::to_string((bytesNeeded + unit - 1) / unit) +
                  (inKilobytes ? " KB Needed" : " MB Needed"));
    } else if (refusal == PoolCopyRefusal::NoHash) {
        PRINTLINE("The Copy Of The Employees Cannot Be");
        SETCURSOR(2, RightPaneColumn);
        PRINTLINE(std::string("Checked: ") + Sha256Library + " Is Missing");
    } else if (refusal == PoolCopyRefusal::NoUnnamedFile) {
        PRINTLINE("This Disk Cannot Keep A Copy Of The");
        SETCURSOR(2, RightPaneColumn);
        PRINTLINE("Employees: It Has No Unnamed Files");
    } else {
        const int error = ProbeUnnamedFiles().namedError;
        PRINTLINE("The Copy Of The Employees Cannot Be");
        SETCURSOR(2, RightPaneColumn);
        PRINTLINE("Given A Name Here: " +
                  (error == ENOENT ? std::string("/proc Is Not Mounted") : FileErrorText(error)));
    }
    SETCURSOR(3, RightPaneColumn);
    PRINTLINE("Nothing Has Been Changed");
    SETCURSOR(5, RightPaneColumn);
    PRINTLINE("Press Any Key To Continue...");
    WAITKEY();
    ClearRightPane();
}

// The results in the order drawn, as the generation hands them out a batch
// at a time. Full pages to both that nothing would ever show are only
// printed.
void ShowDrawnEmployees(Generation& run, GenerationValues& generation) {
    std::span<const int32_t> numbers;
    std::span<const EmployeeRecord> records;
    std::string line;
    while (size_t count = NextDrawnEmployees(run, numbers, records)) {
        for (size_t i = 0; i < count;) {
            if (count - i >= PageLines && SendHiddenPage(generation, &records[i])) {
                i += PageLines;
                continue;
            }
            line.clear();
            AppendResultLine(line, records[i]);
            ShowResultLine(generation, line);
            ++generation.DrawnCount;
            ++generation.LineNo;
            PagingStep(generation);
            ++i;
        }
    }
}

} // namespace

// "Sorry... Nothing To Generate..." blinks ten times in the middle of the screen.
void NothingToGenerate() {
    CLEARSCREEN();
    BEEP();
    for (int blink = 0; blink < 10; ++blink) {
        float pause = 0.2f;
        SETCURSOR(12, 25);
        PRINTLINE("Sorry... Nothing To Generate...");
        WAIT(pause);
        SETCURSOR(12, 25);
        PRINTLINE(std::string(34, ' '));
        pause = 0.2f;
        WAIT(pause);
    }
}

void GenerateRandomList() { RunGeneration(GenerationTuning{}); }

void RunGeneration(const GenerationTuning& tuning) {
    GenerationValues generation;
    if (!AskQuestions(generation)) return;
    GenerateFromAnswers(generation, tuning);
}

void GenerateFromAnswers(GenerationValues& generation, const GenerationTuning& tuning) {
    ClearRightPane();
    // A printer that cannot take the job ends the program before anything
    // in the file has changed.
    if (OnPrinter(generation.Destination)) PRINTERCHECK();

    if (App.FreshRandomState && !SystemRandomState(App.RandomState))
        FatalFileError(errno, "SystemRandomState");
    Generation run;
    const GenerationAnswers answers{generation.PercentageTyped, generation.ExemptionDate,
                                    App.RandomState, App.RandomStateGiven};
    uint64_t bytesNeeded = 0;
    if (PoolCopyRefusal refusal = StartGeneration(run, App.Employees, answers, tuning, bytesNeeded);
        refusal != PoolCopyRefusal::None) {
        CannotCopyPool(refusal, bytesNeeded);
        return;
    }
    generation.EmployeeCount = run.n;
    DrawAndCommit(run);
    generation.EligibleCount = run.eligible;
    generation.ToDraw = run.toDraw;
    // The one record buffer holds the last record the counting pass read,
    // its flag reset; a given random source goes on where the draws left it.
    if (run.n > 0) App.WorkRecord = run.lastCounted;
    App.RandomState = run.endState;

    if (generation.EligibleCount == 0) {
        NothingToGenerate();
        return;
    }
    ShowDrawnEmployees(run, generation);
    // The record of the last draw, drawn or not, as the file now holds it.
    ReadRecord(App.Employees, run.lastDraw, App.WorkRecord);

    int64_t percentEligible = generation.DrawnCount * 100 / generation.EligibleCount;
    int64_t percentOfAll = generation.DrawnCount * 100 / generation.EmployeeCount;
    ShowSummary(generation, percentEligible, percentOfAll);
    ClearRightPane();
}
