// The program date screen, main menu item 1: beside the menu, from column 30.
#include "application.h"
#include "console.h"

void ProgramDateScreen() {
    SETCURSOR(1, RightPaneColumn);
    PRINTTEXT("<Enter> for ");
    PRINTLINE(TODAY());
    SETCURSOR(2, RightPaneColumn);
    PRINTLINE("or Enter New Date [MM-DD-YYYY]");
    SETCURSOR(4, RightPaneColumn);
    INPUTTEXT(App.ProgramDate);
    if (App.ProgramDate.empty()) App.ProgramDate = TODAY();
    ClearRightPane();
}
