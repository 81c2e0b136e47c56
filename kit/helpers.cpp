#include "helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

int32_t Nearest(double x) {
    // nearbyint rounds in the current mode, which is round-to-nearest-even.
    double rounded = std::nearbyint(x);
    if (std::isnan(rounded)) return 0;
    if (rounded >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (rounded <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

void AppendCapitals(std::string& text, std::string_view from) {
    size_t at = text.size();
    text.resize(at + from.size());
    for (char c : from)
        text[at++] = CapitalOf(c);
}

std::string Capitals(std::string_view text) {
    std::string result;
    AppendCapitals(result, text);
    return result;
}

std::string_view TrimmedBlanks(std::string_view text) {
    // Fields are mostly blanks at the end: step over them eight at a time,
    // as the generation trims a million names.
    constexpr uint64_t EightBlanks = 0x2020202020202020;
    size_t end = text.size();
    for (uint64_t eight = 0; end >= 8; end -= 8) {
        std::memcpy(&eight, text.data() + end - 8, 8);
        if (eight != EightBlanks) break;
    }
    while (end > 0 && text[end - 1] == ' ')
        --end;
    size_t begin = 0;
    while (begin < end && text[begin] == ' ')
        ++begin;
    return text.substr(begin, end - begin);
}

std::string TrimBlanks(std::string_view text) { return std::string(TrimmedBlanks(text)); }

std::string LowerWords(std::string_view text) {
    std::string words;
    for (char c : text) {
        if (c == '_' || c == ' ' || c == '\t') {
            if (!words.empty() && words.back() != ' ') words += ' ';
            continue;
        }
        words += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

std::string TrimLeadingBlanks(std::string_view text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first));
}

namespace {
// Whether a decimal number text (digits, point, exponent; no sign) beyond
// the range of a double lies above it rather than below: where its first
// significant digit stands, the exponent counted in.
bool AboveTheRange(std::string_view number) {
    size_t exponentAt = number.find_first_of("eE");
    std::string_view mantissa = number.substr(0, exponentAt);
    long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        bool negative = false;
        for (char c : number.substr(exponentAt + 1)) {
            if (c == '-') negative = true;
            // Held far beyond any double's range; it only has to stay decided.
            if (c >= '0' && c <= '9' && exponent < 1000000) exponent = exponent * 10 + (c - '0');
        }
        if (negative) exponent = -exponent;
    }
    size_t point = std::min(mantissa.find('.'), mantissa.size());
    size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    // The first significant digit stands for 10 to the power position - 1.
    long position =
        first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point - 1);
    return position + exponent > 0;
}

// A decimal number text (sign, digits, point, exponent) as a double, read
// the same whatever locale the terminal set; beyond the range it is held at
// infinity, below it 0.
double ParseDecimal(const std::string& number) {
    const char* first = number.data();
    const char* last = number.data() + number.size();
    bool negative = first != last && *first == '-';
    if (first != last && (*first == '-' || *first == '+')) ++first;
    double value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range)
        value = AboveTheRange(std::string_view(first, static_cast<size_t>(last - first))) ? HUGE_VAL
                                                                                          : 0.0;
    (void)end;
    return negative ? -value : value;
}
} // namespace

double LeadingNumber(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    std::string number;
    auto isDigit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) number += text[at++];
    bool digits = false;
    while (isDigit(at)) {
        number += text[at++];
        digits = true;
    }
    if (at < text.size() && text[at] == '.') {
        number += text[at++];
        while (isDigit(at)) {
            number += text[at++];
            digits = true;
        }
    }
    if (!digits) return 0;
    if (at < text.size() &&
        (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
        size_t exponentAt = at + 1;
        std::string exponent = "e";
        if (exponentAt < text.size() && (text[exponentAt] == '+' || text[exponentAt] == '-'))
            exponent += text[exponentAt++];
        if (isDigit(exponentAt)) {
            while (isDigit(exponentAt))
                exponent += text[exponentAt++];
            number += exponent;
        }
    }
    return ParseDecimal(number);
}
