// The employee pick list of the Delete, View and Change screens.
#include "pick_list.h"

#include "application.h"
#include "console.h"
#include "employee_file.h"
#include "helpers.h"

#include <algorithm>

std::string PickListLine(const EmployeeRecord& record) {
    return Capitals(TrimBlanks(FieldText(record.LastTestDate))) + " " +
           Capitals(TrimBlanks(FieldText(record.HireDate))) + " " +
           Capitals(TrimBlanks(FieldText(record.Name)));
}

void LoadPickList() {
    int32_t n = RecordNumber(RecordCount());
    // The list holds the first 251 employees; the file's last record is
    // still read, so that WorkRecord ends holding it.
    int32_t listed = std::min(n, MenuItemCount);
    for (int32_t i = 1; i <= listed; ++i) {
        ReadRecord(i);
        App.MenuItems[static_cast<size_t>(i - 1)] = PickListLine(App.WorkRecord);
    }
    if (n > listed) ReadRecord(n);
    App.List.rows = static_cast<int16_t>(std::min(listed, 20));
    App.List.count = static_cast<int16_t>(listed);
    App.List.fg = 7;
    App.List.bg = 0;
    App.List.titleFg = 7;
    App.List.titleBg = 0;
    App.List.shadow = 7;
    App.List.where = "01:02";
    App.MenuChoice = 1;
    CLEARSCREEN();
}
