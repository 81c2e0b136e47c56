/*
 * Starts a program as the child behind a new pseudo-terminal and plays the user's part. The
 * constructor forks and turns the child into the command, while the parent keeps the master side.
 * The waiting methods take output through ReadSome, which feeds the emulated screen and the raw
 * log and notes the child's end in exited and status, so the screen moves on only during a wait.
 */
#include "pty_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Counts characters, not bytes: continuation bytes (10xxxxxx) are skipped, so the five bytes of
// "│ab" give 3.
size_t Columns(const std::string& utf8) {
    size_t count = 0;
    for (unsigned char c : utf8)
        count += (c & 0xC0) != 0x80;
    return count;
}
} // namespace

PtySession::PtySession(const std::vector<std::string>& command, const std::string& term,
                       const Settings& settings, bool utf8, const std::string& folder,
                       bool keepErrors)
    : screen(25, 80, utf8) {
    int errors[2] = {-1, -1};
    if (keepErrors && pipe(errors) != 0) ADD_FAILURE() << "no pipe for standard error";
    winsize size{25, 80, 0, 0};
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        // forkpty has already put descriptor 2 on the terminal, so the pipe replaces it here, in
        // the child.
        if (errors[1] >= 0) {
            dup2(errors[1], 2);
            close(errors[0]);
            close(errors[1]);
        }
        // _exit skips the exit handlers and unwritten buffers copied from the test process.
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
        setenv("TERM", term.c_str(), 1);
        setenv("LANG", "C.UTF-8", 1);
        // LC_ALL and LC_CTYPE would override LANG. They are cleared before the settings, so a test
        // can still set them.
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "COLORTERM", "NO_COLOR", "ESCDELAY"})
            unsetenv(variable);
        for (const auto& [name, value] : settings) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execv(arguments[0], arguments.data());
        _exit(127);
    }
    // If the parent kept this write end, the read loop in Errors would never meet the end of the
    // pipe.
    if (errors[1] >= 0) close(errors[1]);
    errorPipe = errors[0];
}

PtySession::~PtySession() {
    // A child already reaped is left alone, as its pid may belong to another process by now.
    if (pid > 0 && !exited) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (errorPipe >= 0) close(errorPipe);
}

void PtySession::Send(std::string_view bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool PtySession::WaitFor(const std::function<bool()>& condition, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        if (!ReadSome(50)) {
            if (exited) return condition();
        }
    }
    return true;
}

bool PtySession::WaitForText(int row, const std::string& text) {
    return WaitFor(
        [&] { return screen.Text(row, 1, static_cast<int>(Columns(text))).starts_with(text); });
}

bool PtySession::ScreenHolds(const std::string& text) const {
    for (int row = 1; row <= 25; ++row)
        if (screen.Text(row, 1, 80).find(text) != std::string::npos) return true;
    return false;
}

int PtySession::WaitForExit() {
    WaitFor([&] {
        // Checked between reads, because a child blocked on a full terminal buffer cannot end
        // until its output is taken.
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        return exited;
    });
    while (ReadSome(0)) {
    }
    return status;
}

std::string PtySession::Errors() {
    WaitForExit();
    std::string errors;
    char buffer[4096];
    for (ssize_t got; errorPipe >= 0 && (got = read(errorPipe, buffer, sizeof buffer)) > 0;)
        errors.append(buffer, static_cast<size_t>(got));
    return errors;
}

void PtySession::Resize(int rows, int columns) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    // The emulated screen changes first: the ioctl signals the program, and its redraw must meet
    // the new size.
    screen.Resize(rows, columns);
    ioctl(master, TIOCSWINSZ, &size);
}

termios PtySession::Modes() const {
    termios modes{};
    tcgetattr(master, &modes);
    return modes;
}

bool PtySession::ReadSome(int milliseconds) {
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, milliseconds) <= 0) {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        return false;
    }
    char bytes[8192];
    ssize_t count = read(master, bytes, sizeof bytes);
    // On Linux this read fails once the terminal side is closed everywhere, so the child is ending
    // and a blocking wait collects it.
    if (count <= 0) {
        if (!exited && waitpid(pid, &status, 0) == pid) exited = true;
        return false;
    }
    screen.Feed(std::string_view(bytes, static_cast<size_t>(count)));
    raw.append(bytes, static_cast<size_t>(count));
    return true;
}

void ExpectTerminalRestored(PtySession& session) {
    EXPECT_FALSE(session.screen.alternateScreen);
    EXPECT_EQ(session.screen.mouseMode, 0);
    EXPECT_TRUE(session.screen.cursorVisible);
    termios modes = session.Modes();
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ISIG);
}
