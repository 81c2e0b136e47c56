// The application's shared state: everything that outlives one screen, in
// the one struct every screen works on.
#pragma once

#include "employee_file.h"
#include "employee_record.h"

#include <array>
#include <cstdint>
#include <string>

constexpr int MenuItemCount = 251;

// The right-hand pane beside the main menu, where the screens write.
constexpr int RightPaneColumn = 30;
constexpr int RightPaneWidth = 45;
constexpr int RightPaneLastRow = 23;

// The settings handed to POPLIST by reference. POPLIST empties title and may
// lower rows to count, so every screen sets them again before each list.
// Every list of the application is light grey on black at the top left.
struct ListSettings {
    std::string title;
    int16_t rows = 0;
    int16_t count = 0;
    int16_t fg = 7;
    int16_t bg = 0;
    int16_t titleFg = 7;
    int16_t titleBg = 0;
    int16_t shadow = 0;          // at "01:02" MAKEWIND always drops the shadow and sets this to 0
    std::string where = "01:02"; // the top frame line on row 1, the first column 2
};

struct Application {
    // The lines of every list and box: item k of a list is entry k - 1.
    // Never cleared: entries not rewritten keep their last text.
    std::array<std::string, MenuItemCount> MenuItems;
    // The record number each line of the last employee pick list stands for.
    std::array<int32_t, MenuItemCount> PickListRecords{};
    // The choice of the lists and boxes (in: highlighted first; out: chosen),
    // and after the main menu the screen to run.
    int16_t MenuChoice = 1;
    ListSettings List;
    // The one record buffer: the record last read, written or typed into;
    // NUL bytes at start and when the Add screen opens.
    EmployeeRecord WorkRecord{};
    // The employee file, open while the menu runs; every screen works on it.
    EmployeeFile Employees;
    // The program date, set at start to today; only the date screen uses it.
    std::string ProgramDate;
    // Seconds the closing screen stays up.
    float ExitPause = 6.0f;
    // The random source of the generation. With FreshRandomState every
    // generation takes its start state from the system's randomness, so
    // that nobody who reads one generation's row can work out the next
    // one's list; otherwise (a state given on the command line, for
    // replays) a second generation goes on where the first stopped.
    uint32_t RandomState = 327680;
    bool RandomStateGiven = false; // set at start from the command line
    bool FreshRandomState = false; // set at start unless a state is given
};

extern Application App;

// Shows the list in App.MenuItems with App.List's settings; the result is in
// App.MenuChoice.
void ShowList();

// Blanks columns 30 to 74 of rows 1 to 23, beside the main menu.
void ClearRightPane();

// A date typed in answer to a question of a screen.
struct DateQuestion {
    int row = 0; // where INPUTTEXT shows its "? " mark
    int column = 0;
    int blanks = 0;          // blanks that clear the answer before it is asked again
    int reasonRow = 0;       // the row of the right-hand pane for the reason
    bool mayBeEmpty = false; // an empty answer stands for no date
};

// Asks at the question's place until the answer is a date in any form
// ReadDate reads, and gives it as "MM-DD-YYYY" ("" for an empty answer where
// it may be empty), shown so in place of a date typed another way. Each
// answer that is not one is cleared and asked again, with its reason on one
// line of the right-hand pane; the reason is blanked once a date is given.
std::string AskDate(const DateQuestion& question);

// The main program from start-up to the closing screen; it ends the process.
[[noreturn]] void RunKelvorin();

// The screens of the main menu. Each ends by returning to the menu loop,
// which highlights the screen's own item again.
void ProgramDateScreen();
void AddScreen();
void DeleteScreen();
void ViewScreen();
void ChangeScreen();
void GenerateRandomList();
