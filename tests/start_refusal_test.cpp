// The program refuses to start on an employee file it cannot keep safely:
// a message on standard error naming the file, exit code 1, and nothing in
// the directory changed. Run as the real program, before it takes the
// terminal.
#include "app_fixture.h"
#include "table_cases.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef KELVORIN_PROGRAM

namespace {

// The unprivileged user the checks run as when the tests run as root, for
// whom permissions count.
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// The program as Nobody may run it: a copy in a folder anyone may enter,
// since the build's own folder may lie where Nobody cannot (under /root, in
// a folder of mode 0700), and exec needs every folder above the program.
class RunnableCopy {
  public:
    RunnableCopy() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/kelvorin-runnable-XXXXXX";
        folder = mkdtemp(pattern);
        // mkdtemp makes the folder with mode 0700, which would keep Nobody out; permissions sets
        // exactly 0755 whatever the umask is.
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        path = folder + "/kelvorin";
        std::filesystem::copy_file(KELVORIN_PROGRAM, path);
        // copy_file carries the permissions of the built program over, and those may not let other
        // users execute it.
        std::filesystem::permissions(path, std::filesystem::perms(0755));
    }
    ~RunnableCopy() { std::filesystem::remove_all(folder); }
    std::string path;

  private:
    std::string folder;
};

const std::string& ProgramAnyoneMayRun() {
    // Made at the first call and shared by the later ones; its destructor removes the folder when
    // the test process exits normally.
    static const RunnableCopy copy;
    return copy.path;
}

struct StartResult {
    // Stays -1 when the pipe cannot be made, which no exit code equals, so the test's check for 1
    // fails.
    int exitCode = -1;
    std::string errors; // standard error
};

// Runs the program in the current directory, as Nobody when asked and
// running as root, with no terminal: every case here must end before it
// would take one.
StartResult StartProgram(bool asOrdinaryUser) {
    // Fetched before the fork so that the parent makes the copy and owns it. Made in the child, it
    // would be made anew for each start, and _exit would leave its folder behind.
    const std::string& program = ProgramAnyoneMayRun();
    int errors[2];
    if (pipe(errors) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], 2);
        close(errors[0]);
        // Standard input and output go to the null device, so neither is a terminal even when the
        // tests are run from one.
        int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, 0);
        dup2(nothing, 1);
        // The order matters: setuid comes last because it gives up the privilege that setgroups
        // and setgid need. Dropping the supplementary groups keeps root's group memberships from
        // granting access the case means to deny.
        if (asOrdinaryUser && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0))
            _exit(99);
        // execl returns only when it fails, so the line after it is reached only then. The codes
        // 98 and 99 differ from 1, so a child that never became the program is not taken for a
        // refusal. _exit also skips the destructors of statics, which would remove the shared copy
        // while the parent still needs it.
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(98);
    }
    // The parent must drop its own write end, or the read loop below would never see the end of
    // the output.
    close(errors[1]);
    StartResult result;
    char buffer[4096];
    // Reads to the end of the output before waiting for the child: a program that filled the pipe
    // while the parent sat in waitpid would block, and neither would go on.
    for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;)
        result.errors.append(buffer, static_cast<size_t>(got));
    close(errors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A death by signal becomes 128 plus its number, as shells show it: signal 11 gives 139, which
    // cannot pass for the expected 1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Everything about the entries of a directory that a start could change:
// kinds, owners, permissions, sizes, times, link targets and, for small
// files, their bytes.
std::string DirectoryState(const std::string& path) {
    // The state is built as one text, so that two states compare with a plain string equality and
    // a failure prints both. Access times are left out, since merely reading a file may change
    // them.
    std::ostringstream state;
    struct stat own {};
    lstat(path.c_str(), &own);
    state << path << " " << std::oct << own.st_mode << std::dec << "\n";
    DIR* directory = opendir(path.c_str());
    if (!directory) return state.str() + "(unreadable)";
    std::vector<std::string> names;
    while (dirent* entry = readdir(directory))
        names.push_back(entry->d_name);
    closedir(directory);
    // readdir promises no order; sorting makes equal contents give equal text.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name == "." || name == "..") continue;
        std::string full = path + "/" + name;
        struct stat status {};
        // lstat describes a link itself and not its target, so it works for a link to nothing too.
        lstat(full.c_str(), &status);
        // The mode is printed whole, file type included: a plain file of mode 0600 shows as
        // 100600. So a pipe or link replaced by a plain file shows as a change even if its
        // permissions stay the same.
        state << name << " " << std::oct << status.st_mode << std::dec << " " << status.st_uid
              << ":" << status.st_gid << " " << status.st_size << " " << status.st_mtim.tv_sec
              << "." << status.st_mtim.tv_nsec << " " << status.st_nlink;
        // readlink adds no terminating zero but returns the length, which bounds the string; a
        // failure's -1 is raised to 0 and gives an empty target.
        if (S_ISLNK(status.st_mode)) {
            char target[512] = {};
            state << " -> "
                  << std::string(target, static_cast<size_t>(std::max<ssize_t>(
                                             0, readlink(full.c_str(), target, 511))));
        } else if (S_ISREG(status.st_mode) && status.st_size <= 65536 &&
                   (status.st_mode & 0444) != 0) {
            // Only plain files get here, as opening a named pipe for reading could wait forever
            // for a writer. The size limit keeps out the file of 2^31 records, and a file of mode
            // 0 is told by its status alone.
            state << " [" << FileBytes(full.c_str()) << "]";
        }
        state << "\n";
    }
    return state.str();
}

struct StartRefusal : AppTest {
    std::string elsewhere; // a directory beside the test's own, for link targets
    void SetUp() override {
        AppTest::SetUp();
        // AppTest::SetUp has to run first, since the name is built from the test's own directory.
        elsewhere = directory + "-elsewhere";
        mkdir(elsewhere.c_str(), 0700);
    }
    void TearDown() override {
        // A case may leave the directory at mode 0500, where an ordinary user cannot remove
        // entries, so the owner's write permission is put back before the cleanup.
        chmod(directory.c_str(), 0700);
        std::filesystem::remove_all(elsewhere);
        AppTest::TearDown();
    }
};

// The EMPLOYEE.IDS cases depend on there being two: at 32 bytes an employee, 64 bytes fit, 32 are
// one employee's, and 70 are two records and 6 bytes over.
const std::vector<EmployeeRecord> TwoEmployees = {
    MakeRecord("Ann Able", "01-15-2025", "03-01-2010"),
    MakeRecord("Bob Baker", "02-20-2025", "04-02-2011"),
};

// Not a TableCase, so CheckEachCase hands over the whole row, and a failure's trace shows its
// `name`.
struct RefusalCase {
    const char* name;
    // Makes the directory's contents; false when this system cannot make
    // them (a device node without the privilege to).
    std::function<bool(const StartRefusal&)> make;
    // Compared as a beginning, so a message may go on after it, as the journal's rows allow by
    // ending without a full stop.
    std::string message; // what standard error must say, after "kelvorin: "
    // Set for the cases that rest on permissions, which root would pass regardless.
    bool asOrdinaryUser = false;
};

// Hands a path to Nobody when the tests run as root; as anyone else the
// program runs as the owner anyway.
bool GiveToNobody(const std::string& path) {
    return geteuid() != 0 || chown(path.c_str(), Nobody, NoGroup) == 0;
}

// Returns true so that a case can chain it with && before the step that spoils the directory.
bool WriteTwoEmployees(const StartRefusal&) {
    WriteEmployeeFile(TwoEmployees);
    return true;
}

// A file of the user running the tests, of the given bytes and mode.
bool MakeFile(const char* name, const std::string& bytes, mode_t mode) {
    // The temporary stream is closed at the end of this statement, so the bytes are written before
    // the mode changes. chmod is needed because the umask cuts down the mode a file is created
    // with: 0666 under 022 would come out as 0644.
    std::ofstream(name, std::ios::binary) << bytes;
    return chmod(name, mode) == 0;
}

// How the refusal names a file of the user running the tests that others
// may write.
std::string WritableByOthers(const char* name, const char* mode) {
    // getpwuid gives null for a user id without an account, for which the text falls back to "the
    // user".
    const struct passwd* user = getpwuid(geteuid());
    return std::string(name) + " belongs to " + (user ? user->pw_name : "the user") + " (uid " +
           std::to_string(geteuid()) + ") and has mode " + mode +
           ": users other than its owner may write it.";
}

TEST_F(StartRefusal, AFileThatCannotBeKeptSafelyIsRefusedAndNothingChanges) {
    const RefusalCase cases[] = {
        {"EMPLOYEE.REC a directory",
         [](const StartRefusal&) { return mkdir("EMPLOYEE.REC", 0700) == 0; },
         "EMPLOYEE.REC is a directory, not a plain file of employee records."},
        {"EMPLOYEE.REC a link to an employee file elsewhere",
         [](const StartRefusal& test) {
             std::string target = test.elsewhere + "/EMPLOYEE.REC";
             // WriteEmployeeFile writes into the current directory, so the case steps over to the
             // other one and must come back before it makes the link.
             std::filesystem::current_path(test.elsewhere);
             WriteEmployeeFile(TwoEmployees);
             std::filesystem::current_path(test.directory);
             return symlink(target.c_str(), "EMPLOYEE.REC") == 0;
         },
         "EMPLOYEE.REC is a symbolic link, not a plain file of employee records."},
        {"EMPLOYEE.REC a link to nothing",
         [](const StartRefusal& test) {
             return symlink((test.elsewhere + "/missing").c_str(), "EMPLOYEE.REC") == 0;
         },
         "EMPLOYEE.REC is a symbolic link, not a plain file of employee records."},
        {"EMPLOYEE.REC a named pipe",
         [](const StartRefusal&) { return mkfifo("EMPLOYEE.REC", 0600) == 0; },
         "EMPLOYEE.REC is a named pipe (FIFO), not a plain file of employee records."},
        {"EMPLOYEE.REC a device",
         [](const StartRefusal&) {
             // Making a device node usually takes root; without that mknod fails, and the loop
             // below excuses this row.
             return mknod("EMPLOYEE.REC", S_IFCHR | 0600, makedev(1, 3)) == 0;
         },
         "EMPLOYEE.REC is a device, not a plain file of employee records."},
        {"EMPLOYEE.REC unreadable",
         [](const StartRefusal& test) {
             WriteEmployeeFile(TwoEmployees);
             // Mode 0 shuts out the owner too, so the case also holds without root. Nobody gets
             // the directory, leaving the file as the one obstacle.
             return chmod("EMPLOYEE.REC", 0) == 0 && GiveToNobody(test.directory);
         },
         "EMPLOYEE.REC cannot be opened for reading and writing: Permission denied.", true},
        {"EMPLOYEE.REC read-only",
         [](const StartRefusal& test) {
             WriteEmployeeFile(TwoEmployees);
             return GiveToNobody("EMPLOYEE.REC") && chmod("EMPLOYEE.REC", 0400) == 0 &&
                    GiveToNobody(test.directory);
         },
         "EMPLOYEE.REC cannot be opened for reading and writing: Permission denied.", true},
        {"EMPLOYEE.REC in a read-only directory",
         [](const StartRefusal& test) {
             WriteEmployeeFile(TwoEmployees);
             // The mode is changed last, because the employee file must first be created in the
             // directory. 0500 still lets the program enter and list it, but not make files there.
             return GiveToNobody("EMPLOYEE.REC") && GiveToNobody(test.directory) &&
                    chmod(test.directory.c_str(), 0500) == 0;
         },
         "The directory of EMPLOYEE.REC cannot be written in: Permission denied.", true},
        {"no EMPLOYEE.REC in a read-only directory",
         [](const StartRefusal& test) {
             return GiveToNobody(test.directory) && chmod(test.directory.c_str(), 0500) == 0;
         },
         "The directory of EMPLOYEE.REC cannot be written in: Permission denied.", true},
        {"EMPLOYEE.REC of 2^31 records",
         [](const StartRefusal&) {
             int file = open("EMPLOYEE.REC", O_WRONLY | O_CREAT, 0600);
             // ftruncate sets the length without writing data, so the file takes up almost no disk
             // space where sparse files are supported. 72 bytes times 2147483648 records is the
             // 154618822656 in the message; off_t{1} has the shift done in off_t, as 1 << 31 would
             // not fit an int.
             bool made = file >= 0 && ftruncate(file, 72 * (off_t{1} << 31)) == 0;
             close(file);
             return made;
         },
         "EMPLOYEE.REC is 154618822656 bytes long: 2147483648 employee records, more than the "
         "2000000000 Kelvorin can keep."},
        {"EMPLOYEE.TMP a link to an unrelated file",
         [](const StartRefusal& test) {
             WriteTwoEmployees(test);
             std::string target = test.elsewhere + "/unrelated";
             // The target has contents, so that writing through the link or emptying its target
             // would show in the state of the other directory.
             std::ofstream(target) << "unrelated";
             return symlink(target.c_str(), "EMPLOYEE.TMP") == 0;
         },
         "EMPLOYEE.TMP is a symbolic link."},
        {"EMPLOYEE.TMP a named pipe",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && mkfifo("EMPLOYEE.TMP", 0600) == 0;
         },
         "EMPLOYEE.TMP is a named pipe (FIFO)."},
        {"EMPLOYEE.TMP a directory",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && mkdir("EMPLOYEE.TMP", 0700) == 0;
         },
         "EMPLOYEE.TMP is a directory."},
        {"EMPLOYEE.REC writable by every user",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && chmod("EMPLOYEE.REC", 0666) == 0;
         },
         WritableByOthers("EMPLOYEE.REC", "0666")},
        {"EMPLOYEE.TMP writable by every user",
         [](const StartRefusal& test) {
             // The mode 0606 lets other users write but not the group, so the refusal cannot come
             // from the group's permission.
             return WriteTwoEmployees(test) && MakeFile("EMPLOYEE.TMP", "", 0606);
         },
         WritableByOthers("EMPLOYEE.TMP", "0606")},
        {"DRAWS.CSV writable by every user",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && MakeFile("DRAWS.CSV", "", 0646);
         },
         WritableByOthers("DRAWS.CSV", "0646")},
        {"DRAWS.CSV a directory",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && mkdir("DRAWS.CSV", 0700) == 0;
         },
         "DRAWS.CSV is a directory, not a draw record Kelvorin can append to."},
        {"DRAWS.CSV a link to a file elsewhere",
         [](const StartRefusal& test) {
             std::string target = test.elsewhere + "/DRAWS.CSV";
             std::ofstream(target) << "drawn_at\r\n";
             return WriteTwoEmployees(test) && symlink(target.c_str(), "DRAWS.CSV") == 0;
         },
         "DRAWS.CSV is a symbolic link, not a draw record Kelvorin can append to."},
        {"EMPLOYEE.IDS a link to a file elsewhere",
         [](const StartRefusal& test) {
             std::string target = test.elsewhere + "/EMPLOYEE.IDS";
             // 64 bytes is the right length for two employees, which leaves the link as the reason
             // to refuse.
             std::ofstream(target) << std::string(64, ' ');
             return WriteTwoEmployees(test) && symlink(target.c_str(), "EMPLOYEE.IDS") == 0;
         },
         "EMPLOYEE.IDS is a symbolic link, not a plain file of the employees' numbers and "
         "statuses."},
        {"EMPLOYEE.IDS writable by every user",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && MakeFile("EMPLOYEE.IDS", std::string(64, ' '), 0666);
         },
         WritableByOthers("EMPLOYEE.IDS", "0666")},
        {"EMPLOYEE.IDS of one employee beside two",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && MakeFile("EMPLOYEE.IDS", std::string(32, ' '), 0600);
         },
         "EMPLOYEE.IDS is 32 bytes long: the numbers and statuses of 1 employee, but "
         "EMPLOYEE.REC holds 2 employees."},
        {"EMPLOYEE.IDS of part of a record",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && MakeFile("EMPLOYEE.IDS", std::string(70, ' '), 0600);
         },
         "EMPLOYEE.IDS is 70 bytes long: not a whole number of its 32-byte records, but "
         "EMPLOYEE.REC holds 2 employees."},
        {"EMPLOYEE.IDT a named pipe",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && mkfifo("EMPLOYEE.IDT", 0600) == 0;
         },
         "EMPLOYEE.IDT is a named pipe (FIFO)."},
        {"EMPLOYEE.JNL a link",
         [](const StartRefusal& test) {
             std::string target = test.elsewhere + "/EMPLOYEE.JNL";
             std::ofstream(target) << "KVJOURN2";
             return WriteTwoEmployees(test) && symlink(target.c_str(), "EMPLOYEE.JNL") == 0;
         },
         "EMPLOYEE.JNL is a symbolic link, not a journal Kelvorin wrote"},
        {"EMPLOYEE.JNL a named pipe",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && mkfifo("EMPLOYEE.JNL", 0600) == 0;
         },
         "EMPLOYEE.JNL is a named pipe (FIFO), not a journal Kelvorin wrote"},
        {"EMPLOYEE.JNL a directory",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && mkdir("EMPLOYEE.JNL", 0700) == 0;
         },
         "EMPLOYEE.JNL is a directory, not a journal Kelvorin wrote"},
        {"EMPLOYEE.JNL writable by every user",
         [](const StartRefusal& test) {
             return WriteTwoEmployees(test) && MakeFile("EMPLOYEE.JNL", "KVJOURN2", 0666);
         },
         WritableByOthers("EMPLOYEE.JNL", "0666")},
    };
    CheckEachCase(cases, [&](const RefusalCase& c) {
        // The row before may have left the directory read-only, which would stop an ordinary user
        // from emptying it.
        chmod(directory.c_str(), 0700);
        std::filesystem::remove_all(directory);
        std::filesystem::remove_all(elsewhere);
        mkdir(directory.c_str(), 0700);
        mkdir(elsewhere.c_str(), 0700);
        // The removal deleted the directory the process stood in. Entering the new one is needed
        // for the relative names in the cases, and for the program, which inherits the current
        // directory.
        std::filesystem::current_path(directory);
        if (!c.make(*this)) {
            // Only a device node needs a privilege the tests may lack.
            EXPECT_STREQ(c.name, "EMPLOYEE.REC a device") << std::strerror(errno);
            return;
        }
        // Taken after the case is set up and just before the start, so only what the program does
        // can differ. The other directory is included to catch changes made through a link.
        std::string before = DirectoryState(directory) + DirectoryState(elsewhere);
        StartResult result = StartProgram(c.asOrdinaryUser);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.errors.starts_with(std::string("kelvorin: ") + c.message))
            << result.errors;
        // Exactly one line end: the refusal is a single line, with no second message after it.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_EQ(DirectoryState(directory) + DirectoryState(elsewhere), before);
    });
}

} // namespace

#endif
