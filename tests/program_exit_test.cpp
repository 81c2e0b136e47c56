// The real program on a pseudo-terminal in a locale whose character set is
// not UTF-8, left the way a user leaves it: its exit status is 0, in the
// sanitizer build too (whose leak check must not count what the C library
// keeps of a locale).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef KELVORIN_PROGRAM

namespace {

using Clock = std::chrono::steady_clock;

// Reads what the program sends until it holds the text; false after 10 s.
bool WaitForOutput(int master, std::string& output, const std::string& text) {
    Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    while (output.find(text) == std::string::npos) {
        if (Clock::now() > until) return false;
        pollfd in{master, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) continue;
        char bytes[65536];
        ssize_t count = read(master, bytes, sizeof bytes);
        if (count <= 0) return false;
        output.append(bytes, static_cast<size_t>(count));
    }
    return true;
}

void Send(int master, const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // Past the wait that tells a lone Esc from the start of a key's sequence.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(ProgramExit, LeavingInALocaleOtherThanUtf8EndsWithStatusZero) {
    char pattern[] = "/tmp/kelvorin-koi8-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    if (std::system(
            ("localedef -i ru_RU -f KOI8-R " + folder + "/ru_RU.KOI8-R >/dev/null 2>&1").c_str()) !=
        0) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "localedef cannot make a KOI8-R locale (Debian package locales)";
    }
    winsize size{25, 80, 0, 0};
    int master = -1;
    pid_t program = forkpty(&master, nullptr, nullptr, &size);
    if (program == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("LOCPATH", folder.c_str(), 1);
        setenv("LC_ALL", "ru_RU.KOI8-R", 1);
        execl(KELVORIN_PROGRAM, KELVORIN_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string output;
    EXPECT_TRUE(WaitForOutput(master, output, "Generate Random List"));
    Send(master, "\x1b");   // the exit box
    Send(master, "\x1b[C"); // Continue
    Send(master, "\r");
    EXPECT_TRUE(WaitForOutput(master, output, "Thank You For Using The Kelvorin!"));
    Send(master, "\x1b"); // the closing screen ends early
    // What it still sends is read, so that it never waits on a full terminal.
    int status = -1;
    bool ended = false;
    for (Clock::time_point until = Clock::now() + std::chrono::seconds(15);
         !ended && Clock::now() < until;) {
        ended = waitpid(program, &status, WNOHANG) == program;
        pollfd in{master, POLLIN, 0};
        char bytes[4096];
        if (!ended && poll(&in, 1, 100) > 0 && read(master, bytes, sizeof bytes) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
        ADD_FAILURE() << "the program did not end";
    }
    close(master);
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status
        << "; it said: " << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
}

} // namespace

#endif
