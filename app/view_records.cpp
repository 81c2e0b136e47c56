// The View screen, main menu item 4: the pick list to browse.
#include "application.h"
#include "pick_list.h"

void ViewScreen() {
    LoadPickList();
    // The headings stand over the columns of the lines.
    App.List.title = "Test Date  Hire Date  Employee Name";
    ShowList();
}
