// The progress line of a long command: shown only on a terminal and only
// after the first second, written over in place, gone at the end.
#include "progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Standard error on another descriptor while the test lives, and what was
// written to it.
struct StandardErrorOn {
    int saved = dup(STDERR_FILENO);
    int reader = -1;
    explicit StandardErrorOn(bool terminal) {
        int writer = -1;
        if (terminal) {
            struct winsize size {};
            size.ws_row = 25;
            size.ws_col = 40;
            EXPECT_EQ(openpty(&reader, &writer, nullptr, nullptr, &size), 0);
            // The bytes as written, without the terminal's own line ends.
            struct termios modes {};
            tcgetattr(writer, &modes);
            cfmakeraw(&modes);
            tcsetattr(writer, TCSANOW, &modes);
        } else {
            int ends[2];
            EXPECT_EQ(pipe(ends), 0);
            reader = ends[0];
            writer = ends[1];
        }
        dup2(writer, STDERR_FILENO);
        close(writer);
    }
    ~StandardErrorOn() {
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(reader);
    }
    std::string Written() {
        std::string bytes;
        char buffer[4096];
        pollfd ready{reader, POLLIN, 0};
        while (poll(&ready, 1, 50) > 0) {
            ssize_t got = read(reader, buffer, sizeof buffer);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }
};

// Shows a few steps of work that takes somewhat more than a second.
void LongWork() {
    StartProgress();
    ShowProgress("copying the pool", 1, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ShowProgress("copying the pool", 3, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ShowProgress("recording the drug list of a selection far too long for the line", 5, 10);
    ShowProgress("making it all durable"); // too soon after the one before
    EndProgress();
}

TEST(Progress, ShowsOneLineInPlaceAfterASecondOnATerminalAndTakesItAwayAtTheEnd) {
    StandardErrorOn terminal(true);
    LongWork();
    // Cut to the width of the terminal but one, so that it never wraps.
    const std::string line =
        std::string("recording the drug list of a selection far").substr(0, 39);
    EXPECT_EQ(terminal.Written(),
              "\rcopying the pool: 75%...\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
}

TEST(Progress, ShowsNothingWhereStandardErrorIsNoTerminal) {
    StandardErrorOn pipe(false);
    LongWork();
    EXPECT_EQ(pipe.Written(), "");
}

} // namespace
