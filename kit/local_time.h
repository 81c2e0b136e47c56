// The system's clock as a device gives it to the console: local time.
#pragma once

#include "device.h"

// Local time of day in seconds since midnight, to the nanosecond.
double LocalSecondsSinceMidnight();

// The local calendar date.
CalendarDate LocalDate();
