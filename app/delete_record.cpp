// The Delete screen, main menu item 3: the chosen employee is removed at
// once, without confirmation.
#include "application.h"
#include "employee_rewrite.h"
#include "pick_list.h"

void DeleteScreen() {
    LoadPickList();
    App.List.title = "Delete Employee Record";
    ShowList();
    if (App.MenuChoice >= 1 && App.MenuChoice <= App.List.count)
        DeleteRecord(App.Employees, App.PickListRecords[static_cast<size_t>(App.MenuChoice - 1)],
                     App.WorkRecord);
}
