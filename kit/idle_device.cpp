#include "idle_device.h"

#include "keys.h"
#include "local_time.h"

#include <cstdio>
#include <cstdlib>

bool IdleDevice::NextEvent(InputEvent& event, double timeoutSeconds) {
    if (timeoutSeconds >= 0) return false;
    event = InputEvent{};
    event.key = CharacterKey(Character::Enter);
    return true;
}

double IdleDevice::ClockSeconds() { return LocalSecondsSinceMidnight(); }

CalendarDate IdleDevice::Today() { return LocalDate(); }

void IdleDevice::Exit(int code, std::string_view farewell) {
    if (!farewell.empty())
        std::fprintf(stderr, "%.*s\n", static_cast<int>(farewell.size()), farewell.data());
    std::exit(code);
}
