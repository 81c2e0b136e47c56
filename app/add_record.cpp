// The Add screen, main menu item 2: a list of the fields and "Save Record".
// A new record starts empty: a field left unanswered is stored as NUL bytes
// and Drawn is 0, whatever record was read before. The dates are stored as
// MM-DD-YYYY whatever form of date was typed; an empty answer leaves the
// date blank, and anything else is asked again.
#include "application.h"
#include "change_in_place.h"
#include "console.h"
#include "employee_file.h"

namespace {

struct AddField {
    char* field;
    size_t length;
    int row;
    bool date;
};

// Where Add shows why a date was refused: below the list.
constexpr int DateReasonRow = 10;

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
        {record.Name, sizeof record.Name, 4, false},
        {record.HireDate, sizeof record.HireDate, 5, true},
        {record.LastTestDate, sizeof record.LastTestDate, 6, true},
    };
    for (;;) {
        App.List.title = "Add Employee Record";
        ShowList();
        if (App.MenuChoice >= 1 && App.MenuChoice <= 3) {
            const AddField& field = fields[App.MenuChoice - 1];
            SETCURSOR(field.row, 41);
            PRINTLINE(std::string(40, ' '));
            std::string answer;
            if (field.date) {
                answer = AskDate({.row = field.row,
                                  .column = 41,
                                  .blanks = 40,
                                  .reasonRow = DateReasonRow,
                                  .mayBeEmpty = true});
            } else {
                SETCURSOR(field.row, 41);
                INPUTTEXT(answer);
            }
            StoreAnswer(field.field, field.length, answer);
            SETCURSOR(field.row, 41);
            PRINTLINE("  "); // over the "? " mark; the answer stays visible
            ++App.MenuChoice;
            continue;
        }
        if (App.MenuChoice == 4) {
            AddEmployee(App.Employees, App.WorkRecord);
            CLEARSCREEN();
        }
        // Esc: nothing is written.
        return;
    }
}
