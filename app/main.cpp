// Kelvorin's entry point: the program takes no arguments and keeps its
// employee file in the current directory.
#include "application.h"
#include "console.h"
#include "employee_file.h"
#include "terminal/terminal.h"

#include <cstdio>

namespace {
// The program's name, as its messages on standard error begin.
constexpr const char* ProgramName = "kelvorin";
// The title of the print jobs of its reports.
constexpr const char* ReportTitle = "Kelvorin random list";
} // namespace

int main() {
    // Checked before the terminal is taken over, so that a refusal reads as
    // plain text in the shell and nothing has been changed.
    std::string refusal = ClaimEmployeeFile();
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, refusal.c_str());
        return 1;
    }
    NAMEPROGRAM(ProgramName);
    OPENCONSOLE(OpenTerminalDevice(ProgramName, ReportTitle));
    RunKelvorin();
}
