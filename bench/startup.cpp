// Start-up: from the spawn of the program on a pseudo-terminal to its full
// main menu on the screen, against dialog's message box to its first box,
// in turns in one run, as the median of the pairs' ratios.
//
//   bench_startup [runs] [KELVORIN]
//
// runs: pairs to time (30 unless given); KELVORIN: another build of the
// program to time instead of this one.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds from the spawn of the command on a fresh 25 by 80 pseudo-terminal
// until its output holds `first` and, after it, `then`; -1 on failure.
double TimeToScreen(const std::vector<std::string>& command, const fs::path& folder,
                    const std::string& first, const std::string& then) {
    winsize size{25, 80, 0, 0};
    int master = -1;
    Clock::time_point start = Clock::now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        if (chdir(folder.c_str()) != 0) _exit(126);
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    std::string output;
    double seconds = -1;
    Clock::time_point until = start + std::chrono::seconds(10);
    while (Clock::now() < until) {
        pollfd in{master, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) continue;
        char bytes[65536];
        ssize_t count = read(master, bytes, sizeof bytes);
        if (count <= 0) break;
        output.append(bytes, static_cast<size_t>(count));
        size_t at = output.find(first);
        if (at != std::string::npos && output.find(then, at) != std::string::npos) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
#ifdef KELVORIN
    std::string program = argc > 2 ? argv[2] : KELVORIN;
#else
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS KELVORIN\n", argv[0]);
        return 2;
    }
    std::string program = argv[2];
#endif
    program = fs::absolute(program).string();
    if (std::system("command -v dialog >/dev/null") != 0) {
        std::printf("dialog is not installed (Debian package dialog): nothing to compare with\n");
        return 1;
    }
    char pattern[] = "/tmp/kelvorin-startup-XXXXXX";
    fs::path folder = mkdtemp(pattern);
    // The menu is complete with the bottom right corner of its frame.
    const std::string lastItem = "Generate Random List", corner = "\xe2\x95\x9b";
    // Usually the employee file is there; at the first start it is made
    // (and its folder synced).
    for (bool firstStart : {false, true}) {
        std::vector<double> ours, theirs, ratios;
        for (int run = -1; run < runs; ++run) { // the first pair warms the caches, uncounted
            if (firstStart) fs::remove(folder / "EMPLOYEE.REC");
            double a = TimeToScreen({program}, folder, lastItem, corner);
            // dialog's box is complete with its bottom frame line (line-drawing
            // q's and the corner j) and, drawn last, its message.
            double b = TimeToScreen({"dialog", "--msgbox", "Kelvorin", "6", "30"}, folder, "qj",
                                    "Kelvorin");
            if (a < 0 || b < 0) {
                std::printf("a run failed (%s)\n", a < 0 ? "the program" : "dialog");
                fs::remove_all(folder);
                return 1;
            }
            if (run < 0) continue;
            ours.push_back(a);
            theirs.push_back(b);
            ratios.push_back(a / b);
        }
        std::printf("%s:\n", firstStart ? "first start, the employee file made"
                                        : "start with the employee file there");
        std::printf("  to the full main menu: median %.2f ms (min %.2f)\n", Median(ours) * 1000,
                    *std::min_element(ours.begin(), ours.end()) * 1000);
        std::printf("  dialog --msgbox to its first box: median %.2f ms (min %.2f)\n",
                    Median(theirs) * 1000, *std::min_element(theirs.begin(), theirs.end()) * 1000);
        std::printf("  ratio, median of %d pairs: %.2f\n", runs, Median(ratios));
    }
    fs::remove_all(folder);
}
