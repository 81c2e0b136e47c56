// The Change screen, main menu item 5: pick an employee, then change one
// field at a time; each answer is written to the file at once.
#include "application.h"
#include "console.h"
#include "employee_file.h"
#include "helpers.h"
#include "pick_list.h"

namespace {

struct ChangeField {
    const char* prompt; // after the employee's name
    char* field;
    size_t length;
};

} // namespace

void ChangeScreen() {
    LoadPickList();
    App.List.title = "Change Employee Record";
    ShowList();
    if (App.MenuChoice < 1 || App.MenuChoice > App.List.count) return;
    int32_t k = App.PickListRecords[static_cast<size_t>(App.MenuChoice - 1)];
    App.List = ListSettings{.title = "", .rows = 3, .count = 3, .shadow = 0};
    ReadRecord(k, App.WorkRecord);
    EmployeeRecord& record = App.WorkRecord;
    const ChangeField fields[3] = {
        {"'S Name ", record.Name, sizeof record.Name},
        {"'S Hire Date [MM-DD-YYYY] ", record.HireDate, sizeof record.HireDate},
        {"'S Last Test Date [MM-DD-YYYY] ", record.LastTestDate, sizeof record.LastTestDate},
    };
    for (;;) {
        App.MenuItems[0] = "Employee's Name";
        App.MenuItems[1] = TrimBlanks(FieldText(record.HireDate)) + " Hire Date";
        App.MenuItems[2] = TrimBlanks(FieldText(record.LastTestDate)) + " Last Test Date";
        App.MenuChoice = 1;
        CLEARSCREEN();
        std::string name = Capitals(TrimBlanks(FieldText(record.Name)));
        App.List.title = name;
        ShowList();
        if (App.MenuChoice < 1 || App.MenuChoice > 3) return;
        const ChangeField& field = fields[App.MenuChoice - 1];
        SETCURSOR(10, 1);
        PRINTLINE(name + field.prompt);
        SETCURSOR(11, 1);
        std::string answer;
        INPUTTEXT(answer);
        StoreAnswer(field.field, field.length, answer);
        SETCURSOR(10, 1);
        PRINTLINE(std::string(50, ' '));
        SETCURSOR(11, 1);
        PRINTLINE(std::string(50, ' '));
        WriteRecord(k, App.WorkRecord);
        SyncEmployeeFile();
        ClearRightPane();
    }
}
