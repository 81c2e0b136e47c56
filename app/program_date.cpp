// The program date screen, main menu item 1: beside the menu, from column 30.
#include "application.h"
#include "console.h"

void ProgramDateScreen() {
    SETCURSOR(1, 30);
    PRINTTEXT("<Enter> for ");
    PRINTLINE(TODAY());
    SETCURSOR(2, 30);
    PRINTLINE("or Enter New Date [MM-DD-YYYY]");
    SETCURSOR(4, 30);
    INPUTTEXT(App.ProgramDate);
    if (App.ProgramDate.empty()) App.ProgramDate = TODAY();
    ClearRightPane();
    App.MenuChoice = 1;
}
