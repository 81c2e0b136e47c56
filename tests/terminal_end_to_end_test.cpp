// The terminal device end to end: the probe program runs on a
// pseudo-terminal, gets keys and SGR mouse reports written into it, and its
// screen is read back through libvterm.
#include "pty_session.h"
#include "table_cases.h"
#include "terminal/screen_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The probe (or a shell) on its own pseudo-terminal, with an emulator
// reading its output; a UTF-8 locale unless the settings say otherwise.
struct ProbeSession : PtySession {
    explicit ProbeSession(const char* term = "xterm-256color", const Settings& settings = {},
                          bool shell = false, bool utf8 = true)
        : PtySession(shell ? std::vector<std::string>{"/bin/bash", "--norc", "--noprofile", "-i"}
                           : std::vector<std::string>{TERMINAL_PROBE},
                     term, shell ? Settings{{"PS1", "$ "}} : settings, utf8) {}
};

// A job-control shell on a pseudo-terminal that starts the probe in the
// foreground, so that a stop signal stops it as it stops any job.
struct ShellSession : ProbeSession {
    ShellSession() : ProbeSession("xterm-256color", {}, true) {}

    // Starts the probe and waits for its screen; its process id.
    pid_t StartProbe() {
        EXPECT_TRUE(WaitForText(1, "$ "));
        Send(std::string(TERMINAL_PROBE) + "\r");
        pid_t probe = -1;
        WaitFor([&] {
            std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                                   "/children");
            children >> probe;
            return probe > 0 && screen.Text(22, 1, 10) == "Buttons: 2";
        });
        return probe;
    }
};

// The 256-colour palette's entry for a PC colour, as xterm-256color gets it.
int Palette(int pcColour) { return TerminalColourIndex(pcColour, PaletteColours); }

// The probe has drawn its screen and counted the mouse buttons.
void Started(ProbeSession& probe, const std::string& buttons = "Buttons: 2") {
    ASSERT_TRUE(probe.WaitForText(22, buttons)) << probe.screen.Text(22, 1, 40);
}

TEST(TerminalEndToEnd, TheScreenShowsCodePage437GlyphsInPcColoursWithoutACursor) {
    ProbeSession probe;
    Started(probe);
    VtermScreen& screen = probe.screen;
    EXPECT_TRUE(screen.alternateScreen);
    EXPECT_EQ(screen.mouseMode, 3); // any-event motion
    EXPECT_FALSE(screen.cursorVisible);
    // The double frame of the first window, unbroken, with its title.
    EXPECT_EQ(screen.Text(2, 2, 5), "╔═══");
    EXPECT_EQ(screen.Glyph(9, 41), "╝");
    EXPECT_NE(screen.Text(2, 2, 41).find("[Probe]"), std::string::npos);
    EXPECT_EQ(screen.Text(4, 4, 9), "☺☻♥♦♣♠");
    EXPECT_EQ(screen.Glyph(4, 4 + 29), "▲");
    EXPECT_EQ(screen.Glyph(4, 4 + 30), "▼");
    EXPECT_EQ(screen.Glyph(4, 4 + 31), "⌂");
    EXPECT_EQ(screen.Text(5, 4, 6), "░▒▓");
    // Bright yellow on blue; white on blue for the frame; in the palette's
    // own colours, not the user's ANSI ones.
    EXPECT_EQ(screen.Foreground(4, 4), Palette(14));
    EXPECT_EQ(screen.Background(4, 4), Palette(1));
    EXPECT_EQ(screen.Foreground(2, 2), Palette(15));
    // Black on brown, and blinking black on brown: brown is AF5F00, not yellow.
    EXPECT_EQ(screen.Text(13, 46, 59), "Black on brown");
    EXPECT_EQ(screen.Foreground(13, 46), Palette(0));
    EXPECT_EQ(screen.Background(13, 46), 130);
    EXPECT_TRUE(screen.Blink(14, 46));
    EXPECT_EQ(screen.Background(14, 46), 130);
    EXPECT_EQ(screen.Foreground(20, 60), Palette(7)); // empty cells are grey on black
    EXPECT_EQ(screen.Background(20, 60), Palette(0));
}

TEST(TerminalEndToEnd, KeysArriveAsPcKeyStrings) {
    ProbeSession probe;
    Started(probe);
    // The bytes the terminal sends, and the key the probe shows.
    const TableCase<std::string, std::string> cases[] = {
        {"\x1b[A", "Key: Up"},        {"x", "Key: 'x'"},
        {"\x1bOA", "Key: Up"},        {"\x1b[24~", "Key: F12"},
        {"\x1b[Z", "Key: Shift+Tab"}, {"\xc3\xa9", "Key: character 130"},
        {"\x7f", "Key: Backspace"},   {"\r", "Key: Enter"},
        {"\x1b", "Key: Esc"},         {"\x1bOP", "Key: F1"},
        {"\x1a", "Key: Ctrl+Z"}, // Ctrl+Z is a key, not a stop
    };
    CheckEachCase(cases, [&](const std::string& bytes, const std::string& shown) {
        probe.Send(bytes);
        EXPECT_TRUE(probe.WaitForText(20, shown + " ")) << "shows " << probe.screen.Text(20, 1, 30);
    });
    EXPECT_FALSE(probe.exited); // Ctrl+Z did not stop it
}

TEST(TerminalEndToEnd, ACharacterWithoutACodePage437ByteRingsOneBellAndIsNotStored) {
    ProbeSession probe;
    Started(probe);
    probe.Send("\xe2\x82\xac"); // the euro sign
    probe.Send("x");
    ASSERT_TRUE(probe.WaitForText(20, "Key: 'x' "));
    EXPECT_EQ(probe.screen.bells, 1); // the three-tone error signal is one bell
}

TEST(TerminalEndToEnd, TheMouseMovesThePointerCellAndCountsPresses) {
    ProbeSession probe;
    Started(probe);
    probe.Send("\x1b[<35;20;7M");
    ASSERT_TRUE(probe.WaitForText(21, "Mouse: 152 48 presses 0 0"));
    // The pointer's cell: white on blue XOR 77h is dark grey on brown.
    EXPECT_EQ(probe.screen.Foreground(7, 20), Palette(8));
    EXPECT_EQ(probe.screen.Background(7, 20), Palette(6));
    EXPECT_EQ(probe.screen.Background(7, 21), Palette(1));
    probe.Send("\x1b[<0;30;10M\x1b[<0;30;10m");
    ASSERT_TRUE(probe.WaitForText(21, "Mouse: 232 72 presses 1 0"));
    probe.Send("\x1b[<2;30;10M\x1b[<2;30;10m");
    ASSERT_TRUE(probe.WaitForText(21, "Mouse: 232 72 presses 1 1"));
    probe.Send("\x1b[<0;100;30M\x1b[<0;100;30m"); // beside the 80x25 screen: no click
    probe.Send("\x1b[<35;1;1M");
    ASSERT_TRUE(probe.WaitForText(21, "Mouse: 0 0 presses 1 1"));
}

TEST(TerminalEndToEnd, TheCursorShowsWhereALineIsReadAndOnlyThen) {
    ProbeSession probe;
    Started(probe);
    probe.Send("i");
    ASSERT_TRUE(probe.WaitFor([&] { return probe.screen.cursorVisible; }));
    EXPECT_EQ(probe.screen.Text(23, 1, 2), "? ");
    EXPECT_EQ(probe.screen.cursorRow, 23);
    EXPECT_EQ(probe.screen.cursorColumn, 3);
    probe.Send("abc");
    ASSERT_TRUE(probe.WaitFor([&] { return probe.screen.cursorColumn == 6; }));
    EXPECT_EQ(probe.screen.cursorRow, 23);
    probe.Send("\r");
    ASSERT_TRUE(probe.WaitForText(24, "Answer: [abc]"));
    EXPECT_FALSE(probe.screen.cursorVisible);
}

TEST(TerminalEndToEnd, EndingTheProgramGivesTheTerminalBack) {
    ProbeSession probe;
    Started(probe);
    probe.Send("q");
    int status = probe.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectTerminalRestored(probe);
}

TEST(TerminalEndToEnd, SignalsRestoreTheTerminalBeforeTheProgramEnds) {
    // The signal, and the exit code the program ends with; none when it ends
    // by the signal's default action (a crash).
    const std::optional<int> EndedBySignal;
    const TableCase<int, std::optional<int>> cases[] = {
        {SIGTERM, 143}, {SIGHUP, 129},  {SIGINT, 130},  {SIGSEGV, EndedBySignal},
        {SIGUSR1, 138}, {SIGUSR2, 140}, {SIGALRM, 142}, {SIGVTALRM, 154},
        {SIGPROF, 155}, {SIGXCPU, 152}, {SIGXFSZ, 153}};
    CheckEachCase(cases, [&](int signalNumber, const std::optional<int>& exitCode) {
        ProbeSession probe;
        Started(probe);
        kill(probe.pid, signalNumber);
        int status = probe.WaitForExit();
        if (!exitCode) {
            ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signalNumber);
            EXPECT_EQ(WTERMSIG(status), signalNumber);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << strsignal(signalNumber);
            EXPECT_EQ(WEXITSTATUS(status), *exitCode);
        }
        ExpectTerminalRestored(probe);
    });
}

TEST(TerminalEndToEnd, ABrokenPipeIsNoSignalToEndOn) {
    // A print service gone mid-job shows as a failed write instead.
    ProbeSession probe;
    Started(probe);
    kill(probe.pid, SIGPIPE);
    usleep(200000);
    EXPECT_EQ(waitpid(probe.pid, nullptr, WNOHANG), 0) << "the program ended on SIGPIPE";
    kill(probe.pid, SIGTERM);
    int status = probe.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    ExpectTerminalRestored(probe);
}

TEST(TerminalEndToEnd, ASmallWindowAsksToBeEnlargedAndTheScreenComesBackWhenItIs) {
    ProbeSession probe;
    Started(probe);
    probe.Resize(20, 60);
    ASSERT_TRUE(probe.WaitForText(1, "Please make this window larger:"));
    EXPECT_TRUE(probe.WaitForText(3, "it has 60 columns and 20 rows."));
    probe.Send("x"); // waits until the program can show it
    probe.Resize(30, 100);
    ASSERT_TRUE(probe.WaitForText(20, "Key: 'x'"));
    EXPECT_EQ(probe.screen.Text(2, 2, 5), "╔═══");
    EXPECT_EQ(probe.screen.Text(1, 1, 31), std::string(31, ' '));
}

TEST(TerminalEndToEnd, OnTheSmallWindowScreenEscQAndCtrlCEndTheProgram) {
    // The key, and the exit code: Esc and q as the program's own exit,
    // Ctrl+C as the interrupt.
    const TableCase<std::string, int> cases[] = {{"\x1b", 0}, {"q", 0}, {"\x03", 130}};
    CheckEachCase(cases, [&](const std::string& key, int exitCode) {
        ProbeSession probe;
        Started(probe);
        probe.Resize(24, 80); // a PuTTY or macOS Terminal window as it opens
        ASSERT_TRUE(probe.WaitForText(1, "Please make this window larger:"));
        EXPECT_TRUE(probe.WaitForText(4, "Esc, q or Ctrl+C ends the program."));
        probe.Send(key);
        int status = probe.WaitForExit();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), exitCode);
        ExpectTerminalRestored(probe);
    });
}

TEST(TerminalEndToEnd, NoGlyphIsSentAsTheTerminalsRepeat) {
    // xterm-256color's description has rep, which tmux 3.3 and mosh do not
    // follow after a glyph of several bytes or at all.
    ProbeSession probe;
    Started(probe);
    probe.Send("l");
    ASSERT_TRUE(probe.WaitFor([&] { return probe.screen.Text(5, 50, 55) == "Change"; }));
    EXPECT_FALSE(std::regex_search(probe.raw, std::regex("\x1b\\[[0-9]*b")));
}

TEST(TerminalEndToEnd, EightColourTerminalsShowBrightColoursInBold) {
    ProbeSession probe("xterm");
    Started(probe);
    EXPECT_EQ(probe.screen.Foreground(4, 4), 3);
    EXPECT_TRUE(probe.screen.Bold(4, 4));
    EXPECT_EQ(probe.screen.Background(4, 4), 4);
}

TEST(TerminalEndToEnd, TheLinuxConsoleHasNoMouseAndGetsNoMouseModes) {
    ProbeSession probe("linux");
    Started(probe, "Buttons: 0");
    EXPECT_EQ(probe.screen.mouseMode, 0);
    probe.Send("q");
    probe.WaitForExit();
    ExpectTerminalRestored(probe);
}

TEST(TerminalEndToEnd, AStopGivesTheTerminalBackAndContinuingDrawsItAllAgainAtTheNewSize) {
    ShellSession shell;
    pid_t probe = shell.StartProbe();
    ASSERT_GT(probe, 0);
    shell.Send("i"); // a line being read: the cursor is shown
    ASSERT_TRUE(shell.WaitFor([&] { return shell.screen.cursorVisible; }));
    shell.Send("ab");
    ASSERT_TRUE(shell.WaitFor([&] { return shell.screen.Text(23, 1, 4) == "? ab"; }));
    kill(probe, SIGTSTP);
    // As on exit: the shell's screen, no mouse reports, the cursor shown.
    ASSERT_TRUE(shell.WaitFor([&] { return shell.ScreenHolds("Stopped"); }))
        << shell.screen.Text(1, 1, 80);
    EXPECT_FALSE(shell.screen.alternateScreen);
    EXPECT_EQ(shell.screen.mouseMode, 0);
    EXPECT_TRUE(shell.screen.cursorVisible);

    shell.Resize(20, 60); // a window made smaller meanwhile
    shell.Send("fg\r");
    ASSERT_TRUE(shell.WaitForText(1, "Please make this window larger:"));
    EXPECT_TRUE(shell.screen.alternateScreen);
    EXPECT_EQ(shell.screen.mouseMode, 3);
    shell.Resize(25, 80);
    ASSERT_TRUE(shell.WaitFor([&] { return shell.screen.Text(2, 2, 5) == "╔═══"; }));
    EXPECT_EQ(shell.screen.Text(23, 1, 4), "? ab"); // the whole screen, the answer in progress
    EXPECT_TRUE(shell.screen.cursorVisible);
    shell.Send("c\r");
    EXPECT_TRUE(shell.WaitForText(24, "Answer: [abc]"));
    shell.Send("q");
    EXPECT_TRUE(shell.WaitFor([&] { return !shell.screen.alternateScreen; }));
}

TEST(TerminalEndToEnd, WhatTheProgramDidNotReadNeverReachesTheShell) {
    ShellSession shell;
    ASSERT_GT(shell.StartProbe(), 0);
    // The key that ends the probe, then more than a terminal's input buffer
    // of typed-ahead bytes, ending in a command the shell would run.
    shell.Send("q" + std::string(12000, 'x') + "\recho LEAK$((6*7))\r");
    ASSERT_TRUE(shell.WaitFor([&] { return !shell.screen.alternateScreen; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shell.Send("echo done\r");
    ASSERT_TRUE(shell.WaitFor([&] { return shell.ScreenHolds("done"); }));
    EXPECT_FALSE(shell.ScreenHolds("LEAK42"));
}

TEST(TerminalEndToEnd, TrueColourTerminalsGetThePcsOwnPalette) {
    ProbeSession probe("xterm-256color", {{"COLORTERM", "truecolor"}});
    Started(probe);
    EXPECT_EQ(probe.screen.ForegroundRgb(4, 4), 0xFFFF55);   // bright yellow
    EXPECT_EQ(probe.screen.BackgroundRgb(4, 4), 0x0000AA);   // blue
    EXPECT_EQ(probe.screen.BackgroundRgb(13, 46), 0xAA5500); // brown, not yellow
    EXPECT_EQ(probe.screen.ForegroundRgb(20, 60), 0xAAAAAA);
    EXPECT_TRUE(probe.screen.Blink(14, 46));
}

// Terminal descriptions compiled for a test into a folder of their own,
// removed at the end; TERMINFO names the folder.
struct CompiledTerminfo {
    std::string folder;
    explicit CompiledTerminfo(const std::string& sources) {
        char pattern[] = "/tmp/kelvorin-terminfo-XXXXXX";
        folder = mkdtemp(pattern);
        std::ofstream(folder + "/source") << sources;
        EXPECT_EQ(std::system(("tic -x -o " + folder + " " + folder + "/source").c_str()), 0);
    }
    ~CompiledTerminfo() { std::filesystem::remove_all(folder); }
};

TEST(TerminalEndToEnd, SixteenColourTerminalsGetTheAnsiColours) {
    CompiledTerminfo terminfo("kelvorin-16color|16 colours,\n\tcolors#16, pairs#256, "
                              "use=xterm-256color,\n");
    ProbeSession probe("kelvorin-16color", {{"TERMINFO", terminfo.folder}});
    Started(probe);
    EXPECT_EQ(probe.screen.Foreground(4, 4), 11);
    EXPECT_EQ(probe.screen.Background(4, 4), 4);
    EXPECT_EQ(probe.screen.Background(13, 46), 3);
}

TEST(TerminalEndToEnd, TheMouseIsTakenWhereTerminfoNamesItAndByTheTerminalsNameWhereItIsSilent) {
    CompiledTerminfo terminfo(
        "kelvorin-xm|names the xterm mouse,\n\tXM=\\E[?1006;1000%?%p1%{1}%=%th%el%;, use=vt100,\n"
        "kelvorin-plain|names no mouse,\n\tuse=vt100,\n"
        "xterm-silent|an xterm whose entry names no mouse,\n\tkmous@, XM@, use=xterm-256color,\n");
    // The terminal's name, and the buttons the probe finds.
    const TableCase<std::string, std::string> cases[] = {
        {"kelvorin-xm", "Buttons: 2"},
        {"kelvorin-plain", "Buttons: 0"},
        {"xterm-silent", "Buttons: 2"},
    };
    CheckEachCase(cases, [&](const std::string& term, const std::string& buttons) {
        ProbeSession probe(term.c_str(), {{"TERMINFO", terminfo.folder}});
        Started(probe, buttons);
        EXPECT_EQ(probe.screen.mouseMode, buttons == "Buttons: 2" ? 3 : 0) << term;
    });
}

TEST(TerminalEndToEnd, NoColorDrawsAsAMonochromeAdapterWithTheHighlightsInReverse) {
    ProbeSession probe("xterm-256color", {{"NO_COLOR", "1"}});
    Started(probe);
    EXPECT_TRUE(probe.screen.Reverse(25, 1));   // black on grey: the help line
    EXPECT_FALSE(probe.screen.Reverse(13, 46)); // black on brown: plain
    EXPECT_TRUE(probe.screen.Bold(4, 4));       // a bright foreground
    EXPECT_TRUE(probe.screen.Blink(14, 46));
    EXPECT_EQ(probe.screen.Foreground(4, 4), -1); // no colour at all
    EXPECT_EQ(probe.screen.Background(13, 46), -1);
    probe.Send("l"); // the list's bar stays visible
    ASSERT_TRUE(probe.WaitFor([&] { return probe.screen.Text(5, 50, 55) == "Change"; }));
    EXPECT_TRUE(probe.screen.Reverse(5, 50));
    EXPECT_FALSE(probe.screen.Reverse(6, 50));
}

TEST(TerminalEndToEnd, AnAsciiLocaleGetsFramesThroughTheLineDrawingSetAndNoUtf8) {
    // xterm names the line-drawing set at once; screen shifts to it (SO).
    for (const char* term : {"xterm-256color", "screen"}) {
        ProbeSession probe(term, {{"LC_ALL", "C"}}, false, false);
        Started(probe);
        EXPECT_EQ(probe.screen.Text(2, 2, 5), "┌───") << term; // the double frame as the single
        EXPECT_EQ(probe.screen.Glyph(9, 41), "┘") << term;
        EXPECT_EQ(probe.screen.Text(5, 4, 6), "▒▒▒") << term; // the shades as the checkerboard
        EXPECT_EQ(probe.screen.Text(4, 4, 5), "oo") << term;  // the faces as plain letters
        for (unsigned char byte : probe.raw)
            ASSERT_LT(byte, 0x80) << term << ": a byte outside ASCII";
        probe.Send("\xe9"); // no character in ASCII: refused
        probe.Send("x");
        ASSERT_TRUE(probe.WaitForText(20, "Key: 'x' ")) << term;
        EXPECT_EQ(probe.screen.bells, 1) << term;
    }
}

TEST(TerminalEndToEnd, ALatin1LocaleReadsTypedCharactersInItsOwnSet) {
    char pattern[] = "/tmp/kelvorin-locale-XXXXXX";
    std::string folder = mkdtemp(pattern);
    if (std::system(
            ("localedef -i C -f ISO-8859-1 " + folder + "/C.ISO-8859-1 >/dev/null 2>&1").c_str()) !=
        0) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "localedef cannot make an ISO-8859-1 locale (Debian package locales)";
    }
    ProbeSession probe("xterm-256color", {{"LOCPATH", folder}, {"LC_ALL", "C.ISO-8859-1"}}, false,
                       false);
    Started(probe);
    probe.Send("\xe9"); // é in ISO-8859-1: code page 437's 130
    EXPECT_TRUE(probe.WaitForText(20, "Key: character 130 "));
    probe.Send("\xa4x"); // the currency sign, which the PC has not: refused
    EXPECT_TRUE(probe.WaitForText(20, "Key: 'x' "));
    EXPECT_EQ(probe.screen.bells, 1);
    EXPECT_EQ(probe.screen.Text(2, 2, 5), "┌───");
    std::filesystem::remove_all(folder);
}

TEST(TerminalEndToEnd, AnArrowKeySplitAcrossPackets60MsApartIsStillAnArrow) {
    ProbeSession probe;
    Started(probe);
    probe.Send("\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    probe.Send("[A");
    EXPECT_TRUE(probe.WaitForText(20, "Key: Up "));
    probe.Send("\x1b"); // a lone Esc still comes by itself
    EXPECT_TRUE(probe.WaitForText(20, "Key: Esc "));
}

TEST(TerminalEndToEnd, EscdelayIsHonoured) {
    ProbeSession probe("xterm-256color", {{"ESCDELAY", "10"}});
    Started(probe);
    probe.Send("\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    probe.Send("[A"); // too late at 10 ms: Esc, then [ and A
    EXPECT_TRUE(probe.WaitForText(20, "Key: 'A' "));
}

} // namespace
