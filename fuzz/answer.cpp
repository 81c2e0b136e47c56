// The answer rules of INPUTTEXT and INPUTNUMBER on any typed line. A text
// answer is a piece of the line, never anything that was not typed: without
// a leading quote it holds no comma and no blank at either end, and what is
// left around it is only the skipped blanks; with one it is what stands
// between the quotes. A number answer is taken exactly when the line is one
// decimal number within single precision, and its value is the C library's
// reading of the same digits.
#include "answer.h"
#include "fuzz_check.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

void CheckTextAnswer(std::string_view line) {
    std::string answer = "before";
    bool accepted = ReadTextAnswer(line, answer);
    std::string detail = Shown(line) + " gives " + (accepted ? Shown(answer) : "Redo");
    size_t start = 0;
    while (start < line.size() && IsBlankOrTab(line[start]))
        ++start;
    if (!accepted) {
        FUZZ_CHECK(answer == "before", detail);
        // Only something left over asks again.
        bool quoted = start < line.size() && line[start] == '"';
        if (quoted) {
            size_t close = line.find('"', start + 1);
            FUZZ_CHECK(close != std::string_view::npos, detail);
            size_t after = close + 1;
            while (after < line.size() && IsBlankOrTab(line[after]))
                ++after;
            FUZZ_CHECK(after < line.size(), detail);
        } else {
            FUZZ_CHECK(line.find(',') != std::string_view::npos, detail);
        }
        return;
    }
    size_t at = line.find(answer, start);
    FUZZ_CHECK(at != std::string_view::npos, detail);
    if (start < line.size() && line[start] == '"') {
        // Between the quotes, or to the end of the line without a closing one.
        FUZZ_CHECK(answer.find('"') == std::string::npos, detail);
        FUZZ_CHECK(line.substr(start + 1, answer.size()) == answer, detail);
        std::string_view rest = line.substr(start + 1 + answer.size());
        if (!rest.empty()) {
            FUZZ_CHECK(rest[0] == '"', detail);
            for (char c : rest.substr(1))
                FUZZ_CHECK(IsBlankOrTab(c), detail);
        }
    } else {
        FUZZ_CHECK(answer.find(',') == std::string::npos, detail);
        FUZZ_CHECK(line.substr(start, answer.size()) == answer, detail);
        FUZZ_CHECK(answer.empty() || (!IsBlankOrTab(answer.front()) && answer.back() != ' '),
                   detail);
        for (char c : line.substr(start + answer.size()))
            FUZZ_CHECK(c == ' ', detail);
    }
}

// The line as one decimal number (blanks and tabs around it; E or D before
// an exponent), rewritten for strtof; false when it is not one.
bool NumberText(std::string_view line, std::string& number) {
    size_t at = 0, end = line.size();
    while (at < end && IsBlankOrTab(line[at]))
        ++at;
    while (end > at && IsBlankOrTab(line[end - 1]))
        --end;
    std::string_view text = line.substr(at, end - at);
    if (text.empty()) {
        number = "0";
        return true;
    }
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - from;
    };
    if (text[i] == '+' || text[i] == '-') ++i;
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    number = std::string(text.substr(0, i));
    if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
        ++i;
        size_t sign = i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
        number += "e" + std::string(text.substr(sign, i - sign));
    }
    return i == text.size();
}

void CheckNumberAnswer(std::string_view line) {
    float value = -12345.0f;
    TypedDecimal typed;
    typed.digits = "x";
    bool accepted = ReadNumberAnswer(line, value, typed);
    std::string detail =
        Shown(line) + " gives " +
        (accepted ? std::to_string(value) + " typed " + (typed.negative ? "-" : "+") +
                        typed.digits + "e" + std::to_string(typed.exponent)
                  : "Redo");
    std::string number;
    bool isNumber = NumberText(line, number);
    errno = 0;
    float expected = isNumber ? std::strtof(number.c_str(), nullptr) : 0;
    bool overflow = isNumber && errno == ERANGE && std::isinf(expected);
    FUZZ_CHECK(accepted == (isNumber && !overflow), detail + " expected " + number);
    if (!accepted) return;
    FUZZ_CHECK(std::isfinite(value), detail);
    // Below single precision's smallest normal value a number may be taken as 0.
    bool tiny = std::fabs(expected) < FLT_MIN;
    FUZZ_CHECK(value == expected || (tiny && value == 0), detail + " expected " + number);
    // The digits as typed, without leading zeros, say the same number.
    for (char c : typed.digits)
        FUZZ_CHECK(c >= '0' && c <= '9', detail);
    FUZZ_CHECK(typed.digits.empty() || typed.digits[0] != '0', detail);
    if (typed.digits.empty()) FUZZ_CHECK(value == 0 && !typed.negative, detail);
    if (value != 0) FUZZ_CHECK(typed.negative == (value < 0), detail);
    std::string again = (typed.negative ? "-" : "") + (typed.digits.empty() ? "0" : typed.digits) +
                        "e" + std::to_string(typed.exponent);
    float fromTyped = std::strtof(again.c_str(), nullptr);
    FUZZ_CHECK(fromTyped == expected || (tiny && value == 0), detail + " again " + again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    CheckTextAnswer(line);
    CheckNumberAnswer(line);
    return 0;
}
