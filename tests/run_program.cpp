/*
 * Runs a program in a forked child, feeds it input through a pipe and returns its exit code and
 * captured output. Output goes to temporary files, so a chatty child cannot block while the parent
 * is still writing input.
 */
#include "run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadBack(FILE* file) {
    std::string bytes;
    // The child's writes moved the file offset it shares with the parent.
    std::rewind(file);
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, got);
    std::fclose(file);
    return bytes;
}

} // namespace

Ran RunProgram(const char* program, std::vector<std::string> arguments, const std::string& input,
               const std::function<void()>& inChild) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    int toInput[2];
    EXPECT_EQ(pipe(toInput), 0);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        dup2(toInput[0], 0);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        close(toInput[0]);
        // Otherwise the child would hold its own stdin open and never see end of file.
        close(toInput[1]);
        std::vector<char*> argv = {const_cast<char*>(program)};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (inChild) inChild();
        execv(program, argv.data());
        // Reached only if execv fails; skips the exit handlers inherited from the test process.
        _exit(127);
    }
    close(toInput[0]);
    signal(SIGPIPE, SIG_IGN);
    // A program that refuses its input unread closes the pipe early.
    size_t written = 0;
    while (written < input.size()) {
        ssize_t put = write(toInput[1], input.data() + written, input.size() - written);
        if (put <= 0) break;
        written += static_cast<size_t>(put);
    }
    // Signals end of input, so it must precede waitpid.
    close(toInput[1]);
    int status = 0;
    waitpid(child, &status, 0);
    Ran ran;
    // Death by signal 9 gives 137.
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.out = ReadBack(out);
    ran.err = ReadBack(err);
    return ran;
}
