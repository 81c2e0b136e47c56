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
    TONE(1000, 1);
    TONE(1500, 2);
    TONE(500, 1);
}
