#include "application.h"

#include "console.h"

Application App;

void ClearRightPane() {
    for (int row = 1; row <= RightPaneLastRow; ++row) {
        SETCURSOR(row, RightPaneColumn);
        PRINTLINE(std::string(RightPaneWidth, ' '));
    }
}
