// The speaker: tones of a length in clock ticks, and the bell.
#include "console_state.h"
#include "kit.h"

namespace {
constexpr double TicksPerSecond = 18.2;
}

void TONE(int frequency, float duration) {
    if (duration < 0) FATALERROR("Illegal function call", "TONE");
    if (!console.device) return;
    // What the tone reacts to should be on the screen while it sounds.
    PresentScreen();
    console.device->Tone(frequency, duration / TicksPerSecond);
}

void BEEP() {
    if (!console.device) return;
    PresentScreen();
    console.device->Bell();
}

void ERRORTONE() {
    TONE(1000, 1);
    TONE(1500, 2);
    TONE(500, 1);
}
