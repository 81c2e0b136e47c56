// The terminal's input bytes as PC keys and mouse events. A pure function:
// the device hands it the bytes read so far and it says what the first of
// them mean.
#pragma once

#include "device.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What each byte 0x80 to 0xFF typed on a terminal with a single-byte
// character set is: its code page 437 code, or -1 for a character the PC
// cannot hold.
using HighByteCodes = std::array<int16_t, 128>;

// A key sequence the terminal's description names, and the PC key string it
// stands for.
struct KeySequence {
    std::string bytes;
    std::string key;
};

struct DecodedInput {
    enum class Status {
        Complete, // `length` bytes make one key or report; `event` is empty for a
                  // report with no PC meaning (a wheel turn, a focus change)
        NeedMore, // the bytes so far begin a sequence; wait for the rest
        Invalid,  // `length` bytes make nothing the PC knows; drop them
    };
    Status status = Status::NeedMore;
    size_t length = 0;
    std::optional<InputEvent> event;
};

// Decodes the first key or report in bytes (which must not be empty). When
// moreMayCome is false the bytes are all there will be for now (the escape
// delay has passed): an unfinished sequence then yields its first byte alone,
// so that Esc by itself is the Esc key. knownKeys are tried first, as whole
// sequences; the built-in decoding covers xterm, the Linux console, tmux,
// screen and rxvt. Typed characters are UTF-8, or single bytes read through
// highBytes when it is given.
DecodedInput DecodeInput(std::string_view bytes, bool moreMayCome,
                         std::span<const KeySequence> knownKeys = {},
                         const HighByteCodes* highBytes = nullptr);
