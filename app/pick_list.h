#pragma once

#include "application.h"

#include <string>

// An employee's line in the pick list: last test date, hire date and name,
// each trimmed and in capitals.
std::string PickListLine(const EmployeeRecord& record);

// Fills App.MenuItems and App.List with the employees and highlights the first.
void LoadPickList();
