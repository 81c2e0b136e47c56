// The terminal device end to end: the probe program runs on a
// pseudo-terminal, gets keys and SGR mouse reports written into it, and its
// screen is read back through libvterm.
#include "terminal/screen_output.h"
#include "vterm_screen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The probe on its own pseudo-terminal, with an emulator reading its output.
class ProbeSession {
  public:
    explicit ProbeSession(const char* term = "xterm-256color") {
        winsize size{25, 80, 0, 0};
        pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            setenv("TERM", term, 1);
            execl(TERMINAL_PROBE, TERMINAL_PROBE, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    ~ProbeSession() {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    void Send(std::string_view bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads the probe's output until the condition holds; false after the
    // time limit, which only guards against a hang.
    bool WaitFor(const std::function<bool()>& condition, double seconds = 10) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            if (!ReadSome(50)) {
                if (exited) return condition();
            }
        }
        return true;
    }

    bool WaitForText(int row, const std::string& text) {
        return WaitFor(
            [&] { return screen.Text(row, 1, static_cast<int>(Columns(text))).starts_with(text); });
    }

    // The wait status once the probe has ended, with its last output read.
    int WaitForExit() {
        WaitFor([&] {
            if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
            return exited;
        });
        while (ReadSome(0)) {
        }
        return status;
    }

    void Resize(int rows, int columns) {
        winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
        screen.Resize(rows, columns);
        ioctl(master, TIOCSWINSZ, &size);
    }

    termios Modes() const {
        termios modes{};
        tcgetattr(master, &modes);
        return modes;
    }

    VtermScreen screen;
    pid_t pid = -1;
    int master = -1;
    bool exited = false;
    int status = 0;

  private:
    static size_t Columns(const std::string& utf8) {
        size_t count = 0;
        for (unsigned char c : utf8)
            count += (c & 0xC0) != 0x80;
        return count;
    }

    bool ReadSome(int milliseconds) {
        pollfd in{master, POLLIN, 0};
        if (poll(&in, 1, milliseconds) <= 0) {
            if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
            return false;
        }
        char bytes[8192];
        ssize_t count = read(master, bytes, sizeof bytes);
        if (count <= 0) {
            if (!exited && waitpid(pid, &status, 0) == pid) exited = true;
            return false;
        }
        screen.Feed(std::string_view(bytes, static_cast<size_t>(count)));
        return true;
    }
};

// The 256-colour palette's entry for a PC colour, as xterm-256color gets it.
int Palette(int pcColour) {
    return TerminalColourIndex(pcColour, PaletteColours);
}

// The probe has drawn its screen and counted the mouse buttons.
void Started(ProbeSession& probe, const std::string& buttons = "Buttons: 2") {
    ASSERT_TRUE(probe.WaitForText(22, buttons)) << probe.screen.Text(22, 1, 40);
}

// After any way out: the shell gets its screen, mouse and modes back.
void ExpectTerminalRestored(ProbeSession& probe) {
    EXPECT_FALSE(probe.screen.alternateScreen);
    EXPECT_EQ(probe.screen.mouseMode, 0);
    EXPECT_TRUE(probe.screen.cursorVisible);
    termios modes = probe.Modes();
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ISIG);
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
    struct Case {
        std::string bytes, shown;
    };
    const Case cases[] = {
        {"\x1b[A", "Key: 0 72"},    {"x", "Key: 120"},       {"\x1bOA", "Key: 0 72"},
        {"\x1b[24~", "Key: 0 134"}, {"\x1b[Z", "Key: 0 15"}, {"\xc3\xa9", "Key: 130"},
        {"\x03", "Key: 3"},         {"\x7f", "Key: 8"},      {"\r", "Key: 13"},
        {"\x1b", "Key: 27"},        {"\x1bOP", "Key: 0 59"},
    };
    for (const Case& c : cases) {
        probe.Send(c.bytes);
        EXPECT_TRUE(probe.WaitForText(20, c.shown + " "))
            << ::testing::PrintToString(c.bytes) << " shows " << probe.screen.Text(20, 1, 20);
    }
    EXPECT_FALSE(probe.exited); // Ctrl+C did not stop it
}

TEST(TerminalEndToEnd, ACharacterWithoutACodePage437ByteRingsOneBellAndIsNotStored) {
    ProbeSession probe;
    Started(probe);
    probe.Send("\xe2\x82\xac"); // the euro sign
    probe.Send("x");
    ASSERT_TRUE(probe.WaitForText(20, "Key: 120 "));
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
    struct Case {
        int signalNumber;
        bool killed; // ends by the signal's default action (a crash)
        int exitCode;
    };
    const Case cases[] = {
        {SIGTERM, false, 143}, {SIGHUP, false, 129}, {SIGINT, false, 130}, {SIGSEGV, true, 0}};
    for (const Case& c : cases) {
        ProbeSession probe;
        Started(probe);
        kill(probe.pid, c.signalNumber);
        int status = probe.WaitForExit();
        if (c.killed) {
            ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(c.signalNumber);
            EXPECT_EQ(WTERMSIG(status), c.signalNumber);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << strsignal(c.signalNumber);
            EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        }
        ExpectTerminalRestored(probe);
    }
}

TEST(TerminalEndToEnd, ASmallWindowAsksToBeEnlargedAndTheScreenComesBackWhenItIs) {
    ProbeSession probe;
    Started(probe);
    probe.Resize(20, 60);
    ASSERT_TRUE(probe.WaitForText(1, "Please make this window larger:"));
    EXPECT_TRUE(probe.WaitForText(3, "it has 60 columns and 20 rows."));
    probe.Send("x"); // waits until the program can show it
    probe.Resize(30, 100);
    ASSERT_TRUE(probe.WaitForText(20, "Key: 120"));
    EXPECT_EQ(probe.screen.Text(2, 2, 5), "╔═══");
    EXPECT_EQ(probe.screen.Text(1, 1, 31), std::string(31, ' '));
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

} // namespace
