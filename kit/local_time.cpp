#include "local_time.h"

#include <ctime>

double LocalSecondsSinceMidnight() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return (local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec +
           static_cast<double>(now.tv_nsec) / 1e9;
}

CalendarDate LocalDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}
