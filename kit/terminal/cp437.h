// The code page 437 table lives with the kit, where programs without a
// terminal use it too; the terminal's sources keep including it from here.
#pragma once

#include "../cp437.h"
