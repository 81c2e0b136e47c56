// The clock and the calendar.
#include "console.h"
#include "console_state.h"

#include <cmath>
#include <cstdio>

float CLOCKSECONDS() {
    double seconds = console.device->ClockSeconds();
    // The PC clock gives hundredths; never let rounding reach 86400.
    double hundredths = std::floor(seconds * 100.0);
    float reading = static_cast<float>(hundredths / 100.0);
    if (reading >= 86400.0f) reading = std::nextafter(86400.0f, 0.0f);
    if (reading < 0) reading = 0;
    return reading;
}

double ConsoleSeconds() {
    double reading = console.device->ClockSeconds();
    // The clock starts again at midnight; a reading far below the last one
    // is the next day.
    if (reading + console.clockDays * 86400.0 < console.lastClockReading - 43200.0)
        ++console.clockDays;
    console.lastClockReading = reading + console.clockDays * 86400.0;
    return console.lastClockReading;
}

std::string TODAY() {
    CalendarDate date = console.device->Today();
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
    return text;
}
