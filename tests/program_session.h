// The program itself on a pseudo-terminal, in a folder of its own, for the
// tests that meet it as a user does.
#pragma once

#include "pty_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// A folder of the program's own, removed at the end.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        char pattern[] = "/tmp/kelvorin-program-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Three employees, all last tested in 2020, through the roster tool.
inline void ImportThreeEmployees(const std::filesystem::path& folder) {
    std::ofstream(folder / "staff.csv") << "name,hire_date,last_test_date\n"
                                           "Ann Able,03-01-2010,01-15-2020\n"
                                           "Bob Baker,04-02-2011,02-20-2020\n"
                                           "Cy Cole,05-03-2012,03-25-2020\n";
    std::string command = std::string(KELVORIN_ROSTER) + " -C " + folder.string() + " import " +
                          (folder / "staff.csv").string() + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// The program on xterm-256color in the folder.
struct ProgramSession : PtySession {
    explicit ProgramSession(const std::filesystem::path& folder, const Settings& settings = {},
                            bool keepErrors = false)
        : PtySession({KELVORIN_PROGRAM}, "xterm-256color", settings, true, folder.string(),
                     keepErrors) {}
};
