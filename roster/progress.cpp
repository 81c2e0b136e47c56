#include "progress.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The line shown, and when.
struct ProgressLine {
    bool started = false;
    Clock::time_point start;
    Clock::time_point lastShown;
    size_t shownWidth = 0; // of the line on the terminal now; 0: none
} progress;

// Work under a second shows nothing; then the line changes at most this
// often, which a person reads and a terminal does not notice.
constexpr auto Quiet = std::chrono::seconds(1);
constexpr auto Between = std::chrono::milliseconds(200);

// The terminal's width, so that the line never wraps onto a second one that
// the carriage return could not take back.
size_t TerminalWidth() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
    return 80;
}

void Write(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        ssize_t written = write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (written <= 0) return; // a line that cannot be shown is not worth an error
        at += static_cast<size_t>(written);
    }
}

std::string Grouped(uint64_t number) {
    std::string digits = std::to_string(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

// Whether the line is to be shown now: after the first second, a few times
// a second, on a terminal only.
bool Due() {
    if (!progress.started) return false;
    const Clock::time_point now = Clock::now();
    if (now - progress.start < Quiet || now - progress.lastShown < Between) return false;
    if (!isatty(STDERR_FILENO)) {
        progress.started = false; // never: standard error is kept somewhere
        return false;
    }
    progress.lastShown = now;
    return true;
}

void Show(std::string line) {
    const size_t width = TerminalWidth() - 1;
    if (line.size() > width) line.resize(width);
    const size_t shown = line.size();
    // Blanks over what is left of a longer line before.
    if (shown < progress.shownWidth) line.append(progress.shownWidth - shown, ' ');
    Write("\r" + line + (line.size() > shown ? "\r" + line.substr(0, shown) : ""));
    progress.shownWidth = shown;
}

} // namespace

void StartProgress() {
    progress = {};
    progress.started = true;
    progress.start = Clock::now();
}

void ShowProgress(std::string_view step, int64_t done, int64_t all) {
    if (!Due()) return;
    std::string line(step);
    if (all > 0)
        line += ": " + std::to_string(done * 100 / all) + "%";
    else if (done > 0)
        line += ": " + Grouped(static_cast<uint64_t>(done));
    Show(line + "...");
}

void ShowByteProgress(std::string_view step, uint64_t done, uint64_t all) {
    if (!Due()) return;
    std::string line(step);
    if (all > 0) line += ": " + std::to_string(done * 100 / all) + "%";
    Show(line + "...");
}

void ClearProgressLine() {
    if (progress.shownWidth > 0) Write("\r" + std::string(progress.shownWidth, ' ') + "\r");
    progress.shownWidth = 0;
}

void EndProgress() {
    ClearProgressLine();
    progress = {};
}
