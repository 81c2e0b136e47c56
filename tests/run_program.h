// The command-line tests run the real programs as a user runs them: in the
// test's directory, with the input on standard input, in a session of their
// own without a terminal.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Ran {
    int exitCode = -1; // 128 + the signal when one ended it
    std::string out;
    std::string err;
};

// Runs the program with the arguments; inChild, when given, runs in the
// child just before the program is started (to close a descriptor, to
// restrict a system call).
Ran RunProgram(const char* program, std::vector<std::string> arguments,
               const std::string& input = "", const std::function<void()>& inChild = {});
