// A program on a pseudo-terminal of its own, its output read through
// libvterm as a user's terminal would show it: for the tests of the
// terminal device and of the program itself.
#pragma once

#include "vterm_screen.h"

#include <functional>
#include <string>
#include <string_view>
#include <termios.h>
#include <utility>
#include <vector>

// Environment settings for a session: name and value ("" value: unset).
using Settings = std::vector<std::pair<std::string, std::string>>;

class PtySession {
  public:
    // Runs the command on a 25 by 80 terminal of type term in a UTF-8 locale
    // unless the settings say otherwise, in folder ("": the test's own); with
    // keepErrors, its standard error goes to a pipe that Errors() reads.
    PtySession(const std::vector<std::string>& command, const std::string& term,
               const Settings& settings = {}, bool utf8 = true, const std::string& folder = "",
               bool keepErrors = false);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void Send(std::string_view bytes);

    // Reads the output until the condition holds; false after the time
    // limit, which only guards against a hang.
    bool WaitFor(const std::function<bool()>& condition, double seconds = 10);
    bool WaitForText(int row, const std::string& text);
    // Whether a line of the screen holds the text.
    bool ScreenHolds(const std::string& text) const;

    // The wait status once the program has ended, with its last output read.
    int WaitForExit();
    // What the program wrote to standard error, once it has ended.
    std::string Errors();

    void Resize(int rows, int columns);
    termios Modes() const;

    VtermScreen screen;
    pid_t pid = -1;
    int master = -1;
    bool exited = false;
    int status = 0;
    std::string raw; // every byte read from the terminal

  private:
    bool ReadSome(int milliseconds);
    int errorPipe = -1;
};

// After any way out: the shell gets its screen, mouse and modes back.
void ExpectTerminalRestored(PtySession& session);
