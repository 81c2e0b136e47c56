// The processor time a pop-up list uses while nobody touches the keyboard or
// the mouse. The list runs on a device of this benchmark's own, which has a
// mouse, never has input, and really sleeps in poll() for every wait; once
// the time is up it gives an Esc, which ends the list.
//
//   bench_poplist [seconds] [all]
//
// seconds: how long the list waits (10 unless given); "all" also measures the
// caution box and the timed pause the same way.
#include "console.h"
#include "idle_device.h"
#include "keys.h"
#include "screens.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double ClockReading(clockid_t clock) {
    timespec reading{};
    clock_gettime(clock, &reading);
    return static_cast<double>(reading.tv_sec) + static_cast<double>(reading.tv_nsec) / 1e9;
}

void Sleep(double seconds) {
    if (seconds > 0) poll(nullptr, 0, static_cast<int>(std::ceil(seconds * 1000)));
}

// Waits as long as it is asked to, until an Esc is due; plays tones by
// sleeping through them.
class WaitingDevice : public IdleDevice {
  public:
    int presents = 0;
    int sleeps = 0;

    // The next operation gives up its wait, with an Esc, after the seconds.
    void EscAfter(double seconds) {
        deadline = ClockReading(CLOCK_MONOTONIC) + seconds;
        escGiven = false;
    }

    void Present(const Frame&) override { ++presents; }

    bool NextEvent(InputEvent& event, double timeoutSeconds) override {
        double left = deadline - ClockReading(CLOCK_MONOTONIC);
        if (left > 0 && timeoutSeconds != 0) {
            ++sleeps;
            Sleep(timeoutSeconds < 0 ? left : std::min(left, timeoutSeconds));
            left = deadline - ClockReading(CLOCK_MONOTONIC);
        }
        if (left > 0 || escGiven) return false;
        escGiven = true;
        event.kind = InputEvent::Kind::Key;
        event.key = CharacterKey(Character::Esc);
        return true;
    }

    bool HasMouse() override { return true; }
    void Tone(int, double seconds) override { Sleep(seconds); }

  private:
    double deadline = 0;
    bool escGiven = true;
};

// Runs one operation that waits for input until an Esc comes after the
// seconds, and prints its figures.
template <typename Operation>
void Measure(WaitingDevice& device, const char* name, double escAfter, Operation operation) {
    device.presents = 0;
    device.sleeps = 0;
    device.EscAfter(escAfter);
    double wallBefore = ClockReading(CLOCK_MONOTONIC);
    double cpuBefore = ClockReading(CLOCK_PROCESS_CPUTIME_ID);
    operation();
    double cpu = ClockReading(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
    double wall = ClockReading(CLOCK_MONOTONIC) - wallBefore;
    std::printf("%-8s wall %7.3f s  cpu %8.5f s  (%.4f %% of one core)  %d sleeps, %d screen "
                "updates\n",
                name, wall, cpu, 100 * cpu / wall, device.sleeps, device.presents);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    if (!(seconds > 0)) seconds = 10;
    bool all = argc > 2 && std::strcmp(argv[2], "all") == 0;

    WaitingDevice device;
    OPENCONSOLE(device);

    std::vector<std::string> items;
    for (int k = 1; k <= 30; ++k)
        items.push_back("Employee number " + std::to_string(k));
    Measure(device, "POPLIST", seconds, [&] {
        std::string title = "Pick an employee";
        int16_t rows = 20, shadow = 1, choice = 5;
        POPLIST(title, rows, static_cast<int16_t>(items.size()), items, 15, 1, 14, 4, "01:02",
                shadow, choice);
    });
    if (!all) return 0;

    const std::vector<std::string> lines = {"Confirm...        ", "Exit to DOS       ", ""};
    Measure(device, "CAUTION", seconds, [&] {
        int16_t choice = 0;
        CAUTION(2, lines, "", choice);
    });
    // The pause ends on its own, before the Esc would come.
    Measure(device, "WAIT", seconds + 60, [&] {
        float pause = static_cast<float>(seconds);
        WAIT(pause);
    });
    return 0;
}
