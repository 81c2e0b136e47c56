// The program itself on a pseudo-terminal, as a user meets it: its frames
// inside tmux, and Ctrl+C wherever the user is.
#include "program_session.h"
#include "table_cases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Starts the program in a detached tmux session, captures the pane as plain text until the frame's
// bottom corner appears, and compares the rows with the expected frame. Without tmux the test is
// skipped, not failed.
TEST(ProgramOnATerminal, FramesDrawWholeInsideTmuxWithTheXtermDescription) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    // A common tmux set-up: panes described to programs as xterm-256color,
    // whose description has rep, which tmux 3.3 repeats only for ASCII.
    ScratchFolder folder;
    std::ofstream(folder.path / "tmux.conf") << "set -g default-terminal xterm-256color\n";
    // A socket and a configuration file in the scratch folder keep this server apart from one the
    // user may already be running; -u makes tmux treat the terminal as UTF-8.
    std::string tmux = "env -u TERM LANG=C.UTF-8 tmux -u -S " + (folder.path / "socket").string() +
                       " -f " + (folder.path / "tmux.conf").string();
    // exec puts the program in the shell's place, so the pane ends when the program does.
    std::string start = tmux + " new-session -d -x 80 -y 25 'cd " + folder.path.string() +
                        " && exec " + KELVORIN_PROGRAM + "'";
    ASSERT_EQ(std::system(start.c_str()), 0);
    fs::path capture = folder.path / "capture";
    std::vector<std::string> rows;
    // With 50 ms between tries this waits about five seconds, plus the time the captures take. If
    // the corner never shows, the last capture goes on to the checks below.
    for (int tries = 0; tries < 100; ++tries) {
        std::string command = tmux + " capture-pane -p >" + capture.string();
        // A failed capture ends the wait early; rows still holds the capture before it.
        if (std::system(command.c_str()) != 0) break;
        std::istringstream lines(FileText(capture));
        rows.clear();
        for (std::string line; std::getline(lines, line);)
            rows.push_back(line);
        if (rows.size() >= 10 && rows[9].find("╘") != std::string::npos) break;
        usleep(50000);
    }
    // The server is stopped before the row checks, because a failed ASSERT leaves the test at once
    // and would leave it running.
    EXPECT_EQ(std::system((tmux + " kill-server").c_str()), 0);
    // The checks below index up to rows[9], so a shorter capture must stop here.
    ASSERT_GE(rows.size(), 10u);
    const std::string line = "══════════════════════";
    EXPECT_EQ(rows[0], "╒" + line + "╕");
    EXPECT_EQ(rows[1], "│      Kelvorin        │");
    EXPECT_EQ(rows[2], "│" + line + "│");
    EXPECT_EQ(rows[9], "╘" + line + "╛");
}

TEST(ProgramOnATerminal, CtrlCEndsItAnywhereWithTheTerminalRestoredAndTheFilesWhole) {
    struct Place {
        const char* name;
        // \r is Enter; "Zed" has none after it, so that answer is still being typed when Ctrl+C
        // comes.
        const char* keys;  // from the main menu
        const char* shown; // what the screen holds there
        bool generated;    // whether a generation completed before it
    };
    const Place places[] = {
        {"the menu", "", "Generate Random List", false},
        {"a list", "V\r", "CY COLE", false},
        {"a question", "A\r\rZed", "? Zed", false},
        {"a generation's results", "G\r100\r01-01-2030\rS", "Press Any Key To Continue...", true},
    };
    CheckEachCase(places, [&](const Place& place) {
        ScratchFolder folder;
        ImportThreeEmployees(folder.path);
        std::string employees = FileText(folder.path / "EMPLOYEE.REC");
        ProgramSession program(folder.path);
        ASSERT_TRUE(program.WaitFor([&] { return program.ScreenHolds("Generate Random List"); }));
        program.Send(place.keys);
        // Waits for the place itself, so that Ctrl+C does not land on the way there. A failed
        // ASSERT leaves only this lambda, and the remaining rows still run.
        ASSERT_TRUE(program.WaitFor([&] { return program.ScreenHolds(place.shown); }))
            << place.name;
        program.Send("\x03");
        int status = program.WaitForExit();
        ASSERT_TRUE(WIFEXITED(status)) << place.name;
        // 130 is 128 plus SIGINT's number, 2.
        EXPECT_EQ(WEXITSTATUS(status), 130) << place.name;
        ExpectTerminalRestored(program);
        EXPECT_EQ(FileText(folder.path / "EMPLOYEE.REC").size(), employees.size()) << place.name;
        // Equality must be the opposite of generated: a completed generation has to stay in the
        // file, while in the other places not a byte may change. The size stays the same in both
        // cases.
        EXPECT_EQ(FileText(folder.path / "EMPLOYEE.REC") == employees, !place.generated)
            << place.name;
        std::string draws = FileText(folder.path / "DRAWS.CSV");
        // The header and one row for each of the three employees drawn.
        EXPECT_EQ(draws.empty() ? 0 : std::count(draws.begin(), draws.end(), '\n'),
                  place.generated ? 4 : 0)
            << place.name;
        EXPECT_FALSE(fs::exists(folder.path / "EMPLOYEE.JNL")) << place.name;
        EXPECT_FALSE(fs::exists(folder.path / "EMPLOYEE.TMP")) << place.name;
    });
}

} // namespace
