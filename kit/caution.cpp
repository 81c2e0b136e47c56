// CAUTION: the message box that asks before something cannot be undone,
// with "Cancel" on the left and "Continue" on the right.
#include "screens.h"

void CAUTION(int16_t lastLine, std::span<const std::string> lines, const std::string& where,
             int16_t& choice) {
    // C and c are hot keys of both buttons, so either toggles the highlight.
    QUERY(lastLine, lines, where, "C  A  U  T  I  O  N", "Cancel", "Cc", "Continue", "Cc", 0,
          choice);
}
