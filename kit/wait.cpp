// WAIT: holds the program for a number of seconds or until Esc.
#include "console.h"
#include "keys.h"
#include "screens.h"

void WAIT(float& seconds) {
    // Only lengths above 0 and up to 86399 are taken (a NaN is not one).
    if (!(seconds > 0 && seconds <= 86399)) seconds = 1;
    float start = CLOCKSECONDS();
    float finish = start + seconds;
    for (;;) {
        float now = CLOCKSECONDS();
        // Past midnight the clock starts again from 0; count on from 86400.
        if (now < start) now += 86400;
        if (now >= finish) return;
        std::string key = POLLKEYQUIETLY();
        if (IsCharacterKey(key, Character::Esc)) return;
        // Any other key is dropped, a character the PC cannot hold as
        // silently as the rest; sleep only when none was waiting, since more
        // typed keys may follow it in the buffer.
        if (key.empty()) INPUTWAIT(finish - now);
    }
}
