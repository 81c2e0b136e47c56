// Kelvorin's entry point: the program takes no arguments and keeps its
// employee file in the current directory.
#include "application.h"
#include "employee_file.h"
#include "kit.h"
#include "terminal/terminal.h"

#include <cstdio>

int main() {
    // Checked before the terminal is taken over, so that a refusal reads as
    // plain text in the shell and nothing has been changed.
    std::string refusal = ClaimEmployeeFile();
    if (!refusal.empty()) {
        std::fprintf(stderr, "kelvorin: %s\n", refusal.c_str());
        return 1;
    }
    OPENCONSOLE(OpenTerminalDevice());
    RunKelvorin();
}
