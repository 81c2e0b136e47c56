// NUMBERTEXT: the PC's text form of whole, single and double precision numbers.
#include "console.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The significant decimal digits of |value| rounded half up to at most
// `keep` digits, trailing zeros dropped, and the decimal exponent of the
// first digit (value = d.ddd * 10^exponent).
struct RoundedDigits {
    std::string digits;
    int exponent = 0;
};

RoundedDigits RoundToSignificant(double magnitude, int keep) {
    // glibc prints the exact binary value; 120 digits are far more than the
    // rounding at digit 7 or 16 can depend on.
    char text[160];
    std::snprintf(text, sizeof text, "%.120e", magnitude);
    std::string mantissa;
    const char* p = text;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') mantissa += *p;
    int exponent = std::atoi(p + 1);

    // Half up: the first dropped digit decides.
    bool roundUp = mantissa[static_cast<size_t>(keep)] >= '5';
    std::string digits = mantissa.substr(0, static_cast<size_t>(keep));
    if (roundUp) {
        int i = keep - 1;
        while (i >= 0 && digits[static_cast<size_t>(i)] == '9')
            digits[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            ++digits[static_cast<size_t>(i)];
        } else {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    return {digits, exponent};
}

std::string WholeText(double value) {
    long long whole = std::llround(value);
    std::string text = std::to_string(whole < 0 ? -whole : whole);
    return (whole < 0 ? "-" : " ") + text;
}

std::string FractionText(double value, int keep, char exponentLetter) {
    std::string sign = std::signbit(value) && value != 0 ? "-" : " ";
    if (value == 0) return " 0";
    RoundedDigits rounded = RoundToSignificant(std::fabs(value), keep);
    const std::string& digits = rounded.digits;
    int count = static_cast<int>(digits.size());
    int before = rounded.exponent >= 0 ? rounded.exponent + 1 : 0;
    int after = count - (rounded.exponent + 1);
    if (after < 0) after = 0;

    std::string body;
    if (before > keep || after > keep) {
        body = digits.substr(0, 1);
        if (count > 1) body += "." + digits.substr(1);
        int exponent = rounded.exponent;
        std::string exponentDigits = std::to_string(exponent < 0 ? -exponent : exponent);
        if (exponentDigits.size() < 2) exponentDigits.insert(0, "0");
        body += exponentLetter;
        body += exponent < 0 ? '-' : '+';
        body += exponentDigits;
    } else if (rounded.exponent >= 0) {
        // Digits before the point, then any after it; whole values have no point.
        std::string whole =
            digits.substr(0, std::min<size_t>(digits.size(), static_cast<size_t>(before)));
        whole.append(static_cast<size_t>(before) - whole.size(), '0');
        body = whole;
        if (count > before) body += "." + digits.substr(static_cast<size_t>(before));
    } else {
        // Below 1: no 0 before the point.
        body = "." + std::string(static_cast<size_t>(-rounded.exponent - 1), '0') + digits;
    }
    return sign + body;
}

} // namespace

std::string NUMBERTEXT(double value, NumberType type) {
    // Values no digits can show are said in words, in the sign position
    // like any number, rather than as the PC's largest number, which would
    // read as a real amount.
    if (std::isnan(value)) return " Undefined";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : " Infinity";
    switch (type) {
    case NumberType::Whole:
        // Beyond 64 bits a whole number is shown as a double precision one.
        if (std::fabs(value) < 0x1p63) return WholeText(value);
        break;
    case NumberType::Single: {
        // Beyond single precision's range the value keeps its 7 digits.
        float single = static_cast<float>(value);
        return FractionText(std::isinf(single) ? value : single, 7, 'E');
    }
    case NumberType::Double:
        break;
    }
    return FractionText(value, 16, 'D');
}
