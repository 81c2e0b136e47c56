// The speaker: tones of a length in clock ticks, and the bell.
#include "console.h"
#include "console_state.h"

namespace {
constexpr double TicksPerSecond = 18.2;
}

void TONE(int frequency, float duration) {
    if (duration < 0) FATALERROR("Illegal function call", "TONE");
    // What the tone reacts to should be on the screen while it sounds.
    PresentScreen();
    console.device->Tone(frequency, duration / TicksPerSecond);
}

void BEEP() {
    PresentScreen();
    console.device->Bell();
}

void ERRORTONE() {
    // Input that waited this long was typed ahead in a burst (a paste into
    // the wrong screen, a key held down): answering each such key would keep
    // the program busy long after the user stopped.
    if (ConsoleSeconds() - console.answeredInputTakenAt > ErrorSignalFreshness) return;
    TONE(1000, 1);
    TONE(1500, 2);
    TONE(500, 1);
}
