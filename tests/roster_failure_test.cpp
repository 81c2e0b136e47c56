// What kelvorin-roster says when it cannot go on, in a user's words: a full
// disk under a change says "nothing was changed" only once the change cut
// short is undone and the file is as it was, and a roster tool at work in
// the folder is named as such to the other commands and to kelvorin.
#include "app_fixture.h"
#include "draw_record.h"
#include "durable.h"
#include "roster.h"
#include "run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct RosterFailure : AppTest {};

// A step that fails with a full disk: every time, or only the first time
// (the disk had room again for what came after).
struct Fill {
    FileStep step;
    bool once = false;
};
std::vector<Fill> fills;
std::vector<int> failed;

int DiskFullAt(FileStep step) {
    for (size_t i = 0; i < fills.size(); ++i)
        if (fills[i].step == step && (!fills[i].once || failed[i]++ == 0)) return ENOSPC;
    return 0;
}

// Runs the roster tool in a child process whose disk fills up at the
// steps; what it says on standard error, and its exit code.
std::pair<int, std::string> RosterOnAFillingDisk(std::vector<std::string> arguments,
                                                 std::vector<Fill> fillsAt) {
    int said[2];
    if (pipe(said) != 0) return {-1, "no pipe"};
    pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        fills = std::move(fillsAt);
        failed.assign(fills.size(), 0);
        FileFault = DiskFullAt;
        if (!freopen("/dev/null", "w", stdout) || dup2(said[1], STDERR_FILENO) < 0) _exit(126);
        _exit(RunRoster(arguments));
    }
    close(said[1]);
    std::string text;
    char block[4096];
    for (ssize_t got; (got = read(said[0], block, sizeof block)) > 0;)
        text.append(block, static_cast<size_t>(got));
    close(said[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

bool Exists(const char* name) { return access(name, F_OK) == 0; }

TEST_F(RosterFailure, AFullDiskUnderAChangeSaysNothingWasChangedOnlyOnceItIsUndone) {
    const std::vector<EmployeeRecord> before = {
        MakeRecord("Ann Able", "01-15-2025", "03-01-2010", 1),
        MakeRecord("Bo Bell", "", "04-02-2011", 1)};
    std::ofstream("new.csv") << "name,hire_date\r\nCy Cole,05-03-2012\r\nDi Dunn,06-04-2013\r\n";
    const std::string nothing = "kelvorin-roster: the disk is full: nothing was changed\n";
    const std::string cutShort = "kelvorin-roster: the disk is full. A change of EMPLOYEE.REC by "
                                 "kelvorin-roster (an import or tested) was interrupted, and "
                                 "Kelvorin cannot undo it now: ";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<Fill> fills;
        std::string said; // the whole of it, or how it begins when the undo cannot be done
        bool undone;
    };
    const std::vector<std::string> import = {"import", "new.csv"};
    const std::vector<std::string> tested = {"tested", "07-22-2026"};
    const Case cases[] = {
        {"the journal of an append", import, {{FileStep::WriteJournal}}, nothing, true},
        {"the rows of an append", import, {{FileStep::Write}}, nothing, true},
        {"the rows, and the undo's sync",
         import,
         {{FileStep::Write}, {FileStep::Sync}},
         cutShort,
         false},
        {"the journal of tested", tested, {{FileStep::WriteJournal}}, nothing, true},
        {"the dates of tested", tested, {{FileStep::Write, true}}, nothing, true},
        {"the dates, and putting them back", tested, {{FileStep::Write}}, cutShort, false},
        {"the new file of --replace",
         {"import", "--replace", "new.csv"},
         {{FileStep::WriteTemporary}},
         nothing,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteEmployeeFile(before);
        std::remove(DrawRecordFileName);
        RecordTheMarkedAsDrawn(before);
        auto [code, said] = RosterOnAFillingDisk(c.arguments, c.fills);
        EXPECT_EQ(code, 1);
        if (c.undone) {
            EXPECT_EQ(said, c.said);
            EXPECT_FALSE(Exists(JournalFileName));
            EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(before));
        } else {
            EXPECT_TRUE(said.starts_with(c.said)) << said;
            EXPECT_TRUE(Exists(JournalFileName));
        }
        EXPECT_FALSE(Exists(TemporaryFileName));
        // The next start finds the file as it was, whichever.
        ASSERT_EQ(ClaimDirectory().refusal, "");
        EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(before));
    }
}

TEST_F(RosterFailure, ARosterToolAtWorkIsNamedToTheOtherCommandsAndToKelvorin) {
    const std::vector<EmployeeRecord> drawn = {
        MakeRecord("Ann Able", "01-15-2025", "03-01-2010", 1)};
    WriteEmployeeFile(drawn);
    RecordTheMarkedAsDrawn(drawn);
    // An import that waits for its sheet on standard input, the folder held.
    int sheet[2];
    ASSERT_EQ(pipe(sheet), 0);
    pid_t importing = fork();
    if (importing == 0) {
        dup2(sheet[0], STDIN_FILENO);
        close(sheet[0]);
        close(sheet[1]);
        int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
        execl(KELVORIN_ROSTER, KELVORIN_ROSTER, "import", "-", nullptr);
        _exit(127);
    }
    close(sheet[0]);
    int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int wait = 0; wait < 5000 && !DirectoryLockIsTheRosters(folder); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(DirectoryLockIsTheRosters(folder));
    close(folder);
    const std::string said = "another kelvorin-roster (started by " + UserNameText(geteuid()) +
                             ") is working in this folder. Only one program "
                             "may use EMPLOYEE.REC at a time; wait until it has finished, then "
                             "try again.\n";
    Ran tested = RunProgram(KELVORIN_ROSTER, {"tested", "07-22-2026"});
    EXPECT_EQ(tested.exitCode, 1);
    EXPECT_EQ(tested.err, "kelvorin-roster: " + said);
    // A reader goes on beside it, reading what it has not begun to change.
    Ran exported = RunProgram(KELVORIN_ROSTER, {"export"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    Ran kelvorin = RunProgram(KELVORIN_PROGRAM, {});
    EXPECT_EQ(kelvorin.exitCode, 1);
    EXPECT_EQ(kelvorin.err, "kelvorin: " + said);

    // Its sheet given, it ends, and the folder is free again.
    const std::string rows = "name,hire_date\r\nBo Bell,04-02-2011\r\n";
    ASSERT_EQ(write(sheet[1], rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    close(sheet[1]);
    int status = 0;
    waitpid(importing, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(RunProgram(KELVORIN_ROSTER, {"tested", "07-22-2026"}).exitCode, 0);
}

} // namespace
