// Kelvorin's entry point: without arguments the program itself, which keeps
// its employee file in the current directory; --help and --version only
// print and touch neither the terminal nor any file.
#include "application.h"
#include "console.h"
#include "draw.h"
#include "durable.h"
#include "fatal_report.h"
#include "start_up.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#ifndef KELVORIN_VERSION
#define KELVORIN_VERSION "unknown"
#endif

namespace {
// The program's name, as its messages on standard error begin.
constexpr const char* ProgramName = "kelvorin";
// The title of the print jobs of its reports.
constexpr const char* ReportTitle = "Kelvorin random list";

constexpr const char* Usage = "usage: kelvorin [--random-state=N] | --help | --version\n";

constexpr const char* Help =
    "Kelvorin keeps a file of employees (name, hire date, date of last test)\n"
    "and draws random lists of them to be sent for drug testing. Without\n"
    "arguments it takes over the terminal (80 columns by 25 rows at least)\n"
    "and shows its main menu.\n"
    "\n"
    "Files, in the current directory (one copy of Kelvorin at a time uses it):\n"
    "  EMPLOYEE.REC  the employees, 72-byte records, created when missing\n"
    "  EMPLOYEE.TMP  there only while a deletion (or kelvorin-roster import\n"
    "                --replace) rewrites the file\n"
    "  DRAWS.CSV     the record of every draw: when, the percentage, the\n"
    "                exemption date, the counts, each employee drawn and the\n"
    "                random state that lets the draw be checked\n"
    "  POOL-*.REC    the employees each generation was drawn from\n"
    "  EMPLOYEE.JNL  there only while a generation marks its draws (or\n"
    "                kelvorin-roster adds employees or sets test dates); a\n"
    "                run that was cut short is undone from it at the next start\n"
    "  New files are readable and writable by their owner only. A file of\n"
    "  another user, or one that others may write, is refused at start.\n"
    "\n"
    "Keys and mouse:\n"
    "  Up, Down, PgUp, PgDn, Home, End   move the highlight of a list\n"
    "  a character                       the next line that begins with it\n"
    "  Enter                             choose; Esc goes back\n"
    "  Left, Right, C                    Cancel or Continue in the exit box\n"
    "  Backspace, Enter                  correct and end a typed answer\n"
    "  a click on a line or a button     choose it; a click outside a list\n"
    "                                    goes back; the wheel moves the\n"
    "                                    highlight (in tmux: set -g mouse on)\n"
    "Delete, View and Change pick from the list of employees. With more than\n"
    "251 employees they first ask \"Name Begins With (<Enter> For All)\" and\n"
    "list the first 251 whose name begins with the answer. In Change, Enter\n"
    "alone at the name keeps the name (Delete removes an employee).\n"
    "A generation asks for the percentage to test and the exemption date,\n"
    "then S sends the list to the screen, P to the printer, B to both, and\n"
    "A abandons it. For a DOT program, draw with kelvorin-roster draw, which\n"
    "gives everyone an equal chance and draws drug and alcohol lists apart\n"
    "(or answer the exemption date with a date after every last test).\n"
    "Dates (hire, last test, exemption) are typed MM-DD-YYYY, M-D-YYYY,\n"
    "MM/DD/YYYY, M/D/YYYY or YYYY-MM-DD, with a four-digit year, and kept as\n"
    "MM-DD-YYYY; an empty hire or last test date means none (never tested),\n"
    "and any other answer is asked again with the reason. A letter typed that\n"
    "the PC's characters lack is taken as its nearest (l for an l with a\n"
    "stroke); a character with no single near letter (the euro sign, the OE\n"
    "ligature, a Cyrillic letter) is dropped with a bell.\n"
    "\n"
    "To quit: Esc in the main menu, then Continue (Right or C, then Enter).\n"
    "Ctrl+C ends the program at once, anywhere; so do Esc and q while a window\n"
    "too small for it asks to be made larger.\n"
    "\n"
    "Printing goes to the default CUPS queue: the one PRINTER or LPDEST\n"
    "names, else the lpoptions default, else the server's (lpadmin -d).\n"
    "\n"
    "Environment:\n"
    "  TERM                  the terminal's type, looked up in terminfo\n"
    "  ESCDELAY              milliseconds to wait after Esc for the rest of\n"
    "                        a key's sequence\n"
    "  NO_COLOR              set and not empty: the terminal's own colours, as\n"
    "                        on a monochrome screen\n"
    "  COLORTERM             truecolor or 24bit: the PC's own colours\n"
    "  LANG, LC_ALL, LC_CTYPE  the terminal's character set (UTF-8 or other)\n"
    "  PRINTER, LPDEST       the CUPS queue reports are printed on\n"
    "\n"
    "Draws: every generation takes the random source's state from the\n"
    "system's randomness, so that nobody can foresee who is drawn, not even\n"
    "from the rows of the generation before; each draw is recorded in\n"
    "DRAWS.CSV with its state and a copy of the employees it was drawn from\n"
    "(POOL-*.REC), which kelvorin-roster verify checks.\n"
    "  --random-state=N      start the random source at N (0 to 16777215)\n"
    "                        instead, a second generation going on where the\n"
    "                        first stopped, to draw a recorded draw again or\n"
    "                        to test; such draws are recorded as given\n"
    "\n"
    "Exit status: 0 after Continue in the exit box, after Esc or q on the\n"
    "screen that asks for a larger window, and for --help and --version;\n"
    "1 after a fatal error or when it cannot start; 2 for wrong arguments;\n"
    "130 after Ctrl+C, and 128 plus the signal's number after another signal\n"
    "that ends it (143 for kill's TERM, 129 when the terminal hangs up).\n"
    "Employees are imported from and exported to CSV by kelvorin-roster.\n"
    "See kelvorin(1) and kelvorin-roster(1).\n";
} // namespace

int main(int argc, char** argv) {
    // Before any file is opened: none may take a closed standard descriptor
    // and receive what is said on standard error.
    if (!OpenStandardDescriptors()) return 1;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s\n%s", Usage, Help);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", ProgramName, KELVORIN_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    constexpr std::string_view GivenState = "--random-state=";
    uint32_t randomState = 0;
    bool randomStateGiven = argc == 2 && std::string_view(argv[1]).starts_with(GivenState);
    if (randomStateGiven &&
        !ReadRandomState(std::string_view(argv[1]).substr(GivenState.size()), randomState)) {
        std::fprintf(stderr, "%s: --random-state needs a whole number from 0 to 16777215\n%s",
                     ProgramName, Usage);
        return 2;
    }
    if (argc > 2 || (argc == 2 && !randomStateGiven)) {
        std::fprintf(stderr, "%s: unexpected argument '%s'\n%sTry 'kelvorin --help'.\n",
                     ProgramName, argv[argc > 2 && randomStateGiven ? 2 : 1], Usage);
        return 2;
    }
    if (!randomStateGiven && !SystemRandomState(randomState)) {
        std::fprintf(stderr, "%s: the system gives no randomness to start the draws from: %s\n",
                     ProgramName, std::strerror(errno));
        return 1;
    }
    // Checked before the terminal is taken over, so that a refusal reads as
    // plain text in the shell and nothing has been changed.
    // The directory stays taken until the program ends: RunKelvorin never returns.
    DirectoryClaim claim = ClaimDirectory();
    if (!claim.refusal.empty()) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, claim.refusal.c_str());
        return 1;
    }
    // Said before the terminal is taken: it stays in the shell's screen.
    if (!claim.note.empty()) std::fprintf(stderr, "%s: %s\n", ProgramName, claim.note.c_str());
    // A file failure ends the program with its fatal error report.
    SetFatalFileReport(FATALERROR);
    App.RandomState = randomState;
    App.RandomStateGiven = randomStateGiven;
    App.FreshRandomState = !randomStateGiven;
    NAMEPROGRAM(ProgramName);
    OPENCONSOLE(OpenTerminalDevice(ProgramName, ReportTitle));
    RunKelvorin();
}
