// The terminal device's costs: bytes sent for a one-line highlight move in a
// menu and for a full redraw, and the processor time the probe program uses
// in 10 seconds of waiting for a key on a pseudo-terminal.
#include "terminal/screen_output.h"

#include <cstdio>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Write(Frame& frame, int row, int column, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i)
        frame.cells[static_cast<size_t>((row - 1) * ScreenColumns + column - 1) + i] =
            Cell{static_cast<uint8_t>(text[i]), attribute};
}

// A main menu: a framed list of seven items, one of them highlighted.
Frame Menu(int highlighted) {
    Frame frame;
    const char* items[] = {"Change Program Date",
                           "Add Employee",
                           "Delete Employee",
                           "View Employee",
                           "Change Employee",
                           "Generate Random List",
                           "Exit"};
    Write(frame, 1, 1, "\xC9" + std::string(24, '\xCD') + "\xBB", 0x1F);
    for (int item = 0; item < 7; ++item) {
        std::string line = " " + std::string(items[item]);
        line.resize(24, ' ');
        Write(frame, item + 2, 1, "\xBA", 0x1F);
        Write(frame, item + 2, 2, line, item + 1 == highlighted ? 0x70 : 0x1F);
        Write(frame, item + 2, 26, "\xBA", 0x1F);
    }
    Write(frame, 9, 1, "\xC8" + std::string(24, '\xCD') + "\xBC", 0x1F);
    return frame;
}

void FlushFigures() {
    OutputCapabilities capabilities; // xterm's
    SentScreen sent;
    size_t redraw = FlushFrame(sent, Menu(1), capabilities).size();
    size_t move = FlushFrame(sent, Menu(2), capabilities).size();
    SentScreen fresh;
    Frame full;
    for (size_t i = 0; i < full.cells.size(); ++i)
        full.cells[i] =
            Cell{static_cast<uint8_t>(0xB0 + i % 3), static_cast<uint8_t>(i % 2 ? 0x1E : 0x60)};
    size_t busiest = FlushFrame(fresh, full, capabilities).size();
    std::printf("highlight move by one line: %zu bytes\n", move);
    std::printf("full redraw of the menu screen: %zu bytes\n", redraw);
    std::printf("full redraw, every cell a shade, colours changing at every cell: %zu bytes\n",
                busiest);
}

void IdleFigure() {
#ifdef TERMINAL_PROBE
    winsize size{25, 80, 0, 0};
    int master = -1;
    pid_t probe = forkpty(&master, nullptr, nullptr, &size);
    if (probe == 0) {
        setenv("TERM", "xterm-256color", 1);
        execl(TERMINAL_PROBE, TERMINAL_PROBE, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Keep reading its output so that it never blocks on a full terminal.
    pid_t reader = fork();
    if (reader == 0) {
        char bytes[4096];
        while (read(master, bytes, sizeof bytes) > 0) {
        }
        _exit(0);
    }
    sleep(10);
    ssize_t sent = write(master, "q", 1);
    (void)sent;
    int status = 0;
    rusage usage{};
    wait4(probe, &status, 0, &usage);
    kill(reader, SIGTERM);
    waitpid(reader, nullptr, 0);
    double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf(
        "processor time in 10 s waiting for a key: %.4f s (%.3f%%), start-up and exit included\n",
        seconds, seconds / 10 * 100);
#else
    std::printf("processor time while idle: not measured (built without the probe program)\n");
#endif
}

} // namespace

int main() {
    FlushFigures();
    IdleFigure();
}
