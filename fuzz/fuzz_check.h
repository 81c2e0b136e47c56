// What the fuzz targets share: a property check that stops the run with the
// failing input kept (libFuzzer saves it; the replay names it), and the
// reference readings the targets compare the program's readers with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

// Bytes as a C string literal would show them, for the failure message.
inline std::string Shown(std::string_view bytes) {
    std::string shown = "\"";
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    return shown + "\"";
}

[[noreturn]] inline void FuzzFailure(const char* condition, const std::string& detail,
                                     const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n  %s\n", file, line, condition,
                 detail.c_str());
    std::abort();
}

// Checks a property of the program; detail is only worked out on failure.
#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition)) FuzzFailure(#condition, (detail), __FILE__, __LINE__);                   \
    } while (0)

// The decimal number a text begins with, read the way a person reads it off
// the page: blanks skipped, a sign, digits with a point, an exponent after E
// or D (taken only when digits follow); beyond the range of a double it is
// infinite, below it 0. No digits give 0. Read by the C library, not by the
// program's own reader.
inline double ReferenceLeadingNumber(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    auto isDigit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    std::string number;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) number += text[at++];
    bool digits = false;
    for (; isDigit(at); digits = true)
        number += text[at++];
    if (at < text.size() && text[at] == '.') {
        number += text[at++];
        for (; isDigit(at); digits = true)
            number += text[at++];
    }
    if (!digits) return 0;
    if (at < text.size() && std::string_view("EeDd").find(text[at]) != std::string_view::npos) {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (isDigit(exponent)) {
            number += 'e';
            number.append(text.substr(at + 1, exponent - at - 1));
            while (isDigit(exponent))
                number += text[exponent++];
        }
    }
    // The program runs in the C locale's number form whatever the terminal says.
    return std::strtod(number.c_str(), nullptr);
}

// Runs call with standard output and standard error going to the open
// file (flushed before and after), and gives back what it returns.
template <typename Call> auto WithOutputsInto(int file, Call call) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = dup(STDOUT_FILENO), err = dup(STDERR_FILENO);
    dup2(file, STDOUT_FILENO);
    dup2(file, STDERR_FILENO);
    struct PutBack {
        int out, err;
        ~PutBack() {
            std::fflush(stdout);
            std::fflush(stderr);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            close(out);
            close(err);
        }
    } putBack{out, err};
    return call();
}

// Makes a directory of the target's own and enters it, in memory where there
// is one, since every input writes files there; it is removed at exit (after
// what the target itself registers with atexit later).
inline void EnterScratchDirectory(const char* target) {
    static std::string directory;
    std::string base = std::filesystem::is_directory("/dev/shm")
                           ? "/dev/shm"
                           : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/kelvorin-fuzz-" + target + "-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "cannot make " + pattern);
    directory = pattern;
    std::filesystem::current_path(directory);
    std::atexit([] { std::filesystem::remove_all(directory); });
}
