// A typed number as the exact decimal it was typed as.
#pragma once

#include <string>

// The exact decimal value of a typed number: (-1)^negative * digits * 10^exponent,
// digits without leading zeros ("" for zero); and the answer's own text.
struct TypedDecimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
    std::string text = {}; // as typed, without the blanks and tabs around it
};
