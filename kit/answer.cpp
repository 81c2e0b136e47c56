#include "answer.h"

#include <charconv>
#include <string>

namespace {
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipBlanksAndTabs(std::string_view line, size_t at) {
    while (at < line.size() && IsBlankOrTab(line[at]))
        ++at;
    return at;
}
} // namespace

bool ReadTextAnswer(std::string_view line, std::string& answer) {
    size_t at = SkipBlanksAndTabs(line, 0);
    if (at < line.size() && line[at] == '"') {
        size_t close = line.find('"', at + 1);
        if (close == std::string_view::npos) {
            answer = std::string(line.substr(at + 1));
            return true;
        }
        if (SkipBlanksAndTabs(line, close + 1) != line.size()) return false;
        answer = std::string(line.substr(at + 1, close - at - 1));
        return true;
    }
    std::string_view rest = line.substr(at);
    if (rest.find(',') != std::string_view::npos) return false;
    size_t last = rest.find_last_not_of(' ');
    answer = last == std::string_view::npos ? "" : std::string(rest.substr(0, last + 1));
    return true;
}

namespace {

// The digits of a number with an optional point, from `at` on: the
// mantissa's digits, how many stood after the point, and whether there was
// a digit at all.
struct Mantissa {
    std::string digits;
    int fractionDigits = 0;
    bool sawDigit = false;
};

Mantissa ReadMantissa(std::string_view line, size_t& at) {
    Mantissa mantissa;
    while (at < line.size() && IsDigit(line[at])) {
        mantissa.digits += line[at++];
        mantissa.sawDigit = true;
    }
    if (at < line.size() && line[at] == '.') {
        ++at;
        while (at < line.size() && IsDigit(line[at])) {
            mantissa.digits += line[at++];
            ++mantissa.fractionDigits;
            mantissa.sawDigit = true;
        }
    }
    return mantissa;
}

// An exponent after E or D (either case), if one stands at `at`; false when
// the letter has no digits after it.
bool ReadExponent(std::string_view line, size_t& at, long& exponent) {
    exponent = 0;
    if (at >= line.size() ||
        !(line[at] == 'E' || line[at] == 'e' || line[at] == 'D' || line[at] == 'd'))
        return true;
    ++at;
    bool negative = false;
    if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
    if (at == line.size() || !IsDigit(line[at])) return false;
    while (at < line.size() && IsDigit(line[at])) {
        // Held far beyond any float's range; it only has to stay decided.
        if (exponent < 100000) exponent = exponent * 10 + (line[at] - '0');
        ++at;
    }
    if (negative) exponent = -exponent;
    return true;
}

// The typed decimal as single precision, read the same whatever locale the
// terminal set; false when it is too large (asked again); too small is 0.
bool SinglePrecision(const TypedDecimal& decimal, float& value) {
    std::string canonical =
        (decimal.digits.empty() ? "0" : decimal.digits) + "e" + std::to_string(decimal.exponent);
    float parsed = 0;
    auto [end, error] =
        std::from_chars(canonical.data(), canonical.data() + canonical.size(), parsed);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        bool tooLarge = static_cast<long>(decimal.digits.size()) + decimal.exponent > 0;
        if (tooLarge) return false;
        parsed = 0;
    }
    value = decimal.negative ? -parsed : parsed;
    return true;
}

} // namespace

bool ReadNumberAnswer(std::string_view line, float& value, TypedDecimal& typed) {
    size_t at = SkipBlanksAndTabs(line, 0);
    const size_t start = at;
    TypedDecimal decimal;
    if (at == line.size()) {
        value = 0;
        typed = decimal;
        return true;
    }
    if (line[at] == '+' || line[at] == '-') decimal.negative = line[at++] == '-';
    Mantissa mantissa = ReadMantissa(line, at);
    if (!mantissa.sawDigit) return false;
    long exponent = 0;
    if (!ReadExponent(line, at, exponent)) return false;
    if (SkipBlanksAndTabs(line, at) != line.size()) return false;

    size_t firstNonZero = mantissa.digits.find_first_not_of('0');
    decimal.digits = firstNonZero == std::string::npos ? "" : mantissa.digits.substr(firstNonZero);
    decimal.exponent =
        decimal.digits.empty() ? 0 : static_cast<int>(exponent - mantissa.fractionDigits);
    if (decimal.digits.empty()) decimal.negative = false;
    if (!SinglePrecision(decimal, value)) return false;
    decimal.text = std::string(line.substr(start, line.find_last_not_of(" \t") + 1 - start));
    typed = decimal;
    return true;
}
