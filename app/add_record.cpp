// The Add screen, main menu item 2: a list of the fields and "Save Record".
// A new record starts empty: a field left unanswered is stored as NUL bytes
// and Drawn is 0, whatever record was read before.
#include "application.h"
#include "console.h"
#include "employee_file.h"

namespace {

struct AddField {
    char* field;
    size_t length;
    int row;
};

} // namespace

void AddScreen() {
    App.MenuChoice = 1;
    App.List = ListSettings{.title = "", .rows = 4, .count = 4, .shadow = 7};
    App.MenuItems[0] = "Employee's Name";
    App.MenuItems[1] = "Employee's Hire Date [MM-DD-YYYY]";
    App.MenuItems[2] = "Employee's Last Test Date [MM-DD-YYYY]";
    App.MenuItems[3] = "Save Record";
    CLEARSCREEN();
    App.WorkRecord = EmployeeRecord{};
    EmployeeRecord& record = App.WorkRecord;
    const AddField fields[3] = {
        {record.Name, sizeof record.Name, 4},
        {record.HireDate, sizeof record.HireDate, 5},
        {record.LastTestDate, sizeof record.LastTestDate, 6},
    };
    for (;;) {
        App.List.title = "Add Employee Record";
        ShowList();
        if (App.MenuChoice >= 1 && App.MenuChoice <= 3) {
            const AddField& field = fields[App.MenuChoice - 1];
            SETCURSOR(field.row, 41);
            PRINTLINE(std::string(40, ' '));
            SETCURSOR(field.row, 41);
            std::string answer;
            INPUTTEXT(answer);
            StoreAnswer(field.field, field.length, answer);
            SETCURSOR(field.row, 41);
            PRINTLINE("  "); // over the "? " mark; the answer stays visible
            ++App.MenuChoice;
            continue;
        }
        if (App.MenuChoice == 4) {
            AppendRecord(App.WorkRecord);
            CLEARSCREEN();
        }
        // Esc: nothing is written.
        return;
    }
}
