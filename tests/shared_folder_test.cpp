// A folder shared on purpose by the members of a group (its group owns it,
// with the set-group-ID bit, and others may not write in it): each member
// takes the others' files, files made there are 0660 of the group, and the
// lock names who holds it; an auditor who may only read the files reports,
// verifies and exports, changing nothing. The users and groups are made
// with useradd and groupadd; skipped where none can be made.
#include "app_fixture.h"
#include "draw_record.h"
#include "durable.h"
#include "generation_files.h"
#include "other_user.h"
#include "roster.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The group that shares the folder (its other member the tests' other
// user), and an auditor in a group of its own that may only read.
struct Sharing {
    std::string whyNot; // "" when everything could be made
    std::string group, auditor, auditors;
    gid_t groupId = 0, auditorsId = 0;
    uid_t auditorId = 0;
};

bool Run(const std::string& command) {
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
        // Another useradd may hold the password file's lock for a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

pid_t maker = 0;
Sharing made;

void RemoveTheSharing() {
    if (getpid() != maker) return;
    if (!made.auditor.empty()) Run("userdel " + made.auditor);
    for (const std::string& group : {made.group, made.auditors})
        if (!group.empty()) Run("groupdel " + group);
}

const Sharing& TheSharing() {
    static bool tried = false;
    if (tried) return made;
    tried = true;
    const OtherUser& other = TheOtherUser();
    if (other.name.empty()) {
        made.whyNot = other.whyNot;
        return made;
    }
    if (std::system("command -v groupadd >/dev/null 2>&1") != 0) {
        made.whyNot = "groupadd is not installed, so no group can be made";
        return made;
    }
    maker = getpid();
    std::atexit(RemoveTheSharing);
    const std::string id = std::to_string(getpid());
    if (!Run("groupadd --system kvhr" + id) || !Run("usermod -aG kvhr" + id + " " + other.name)) {
        made.whyNot = "groupadd or usermod could not make the group of the folder";
        return made;
    }
    made.group = "kvhr" + id;
    if (!Run("groupadd --system kvaud" + id)) {
        made.whyNot = "groupadd could not make the auditors' group";
        return made;
    }
    made.auditors = "kvaud" + id;
    if (!Run("useradd --system --no-create-home --gid kvaud" + id +
             " --shell /usr/sbin/nologin kvau" + id)) {
        made.whyNot = "useradd could not make the auditor";
        return made;
    }
    made.auditor = "kvau" + id;
    made.groupId = getgrnam(made.group.c_str())->gr_gid;
    made.auditorsId = getgrnam(made.auditors.c_str())->gr_gid;
    made.auditorId = getpwnam(made.auditor.c_str())->pw_uid;
    return made;
}

// Runs code in a child as the user with the group as their only other
// one; the child's exit code (what code returns; 99: it could not become
// the user).
int As(uid_t user, gid_t group, gid_t other, const std::function<int()>& code) {
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(1, &other) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(99);
        _exit(code());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
int AsTheMember(const std::function<int()>& code) {
    return As(TheOtherUser().uid, TheOtherUser().gid, TheSharing().groupId, code);
}
int AsTheAuditor(const std::function<int()>& code) {
    return As(TheSharing().auditorId, TheSharing().auditorsId, TheSharing().auditorsId, code);
}

struct SharedFolderTest : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        const Sharing& sharing = TheSharing();
        if (!sharing.whyNot.empty()) GTEST_SKIP() << sharing.whyNot;
        ASSERT_EQ(chown(directory.c_str(), 0, sharing.groupId), 0);
        ASSERT_EQ(chmod(directory.c_str(), 02770), 0);
    }
};

mode_t ModeOf(const std::string& name) {
    struct stat status {};
    return stat(name.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}
gid_t GroupOf(const std::string& name) {
    struct stat status {};
    return stat(name.c_str(), &status) == 0 ? status.st_gid : 0;
}

// A generation over the folder's file, from the files layer alone.
void Generate() {
    EmployeeFile employees;
    OpenEmployeeFile(employees);
    Generation generation;
    uint64_t bytesNeeded = 0;
    ASSERT_EQ(
        StartGeneration(generation, employees, {"50", "01-01-2025", 4242, true}, {}, bytesNeeded),
        PoolCopyRefusal::None);
    DrawAndCommit(generation);
}

// The pool copy the folder holds.
std::string PoolCopyHere() {
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (IsPoolCopyName(entry.path().filename().string()))
            return entry.path().filename().string();
    return "";
}

// Runs the roster tool's command line, its output dropped.
int Roster(std::vector<std::string> arguments) {
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) return 126;
    return RunRoster(arguments);
}

TEST_F(SharedFolderTest, EachMemberTakesTheOthersFilesAndFilesMadeThereAre0660OfTheGroup) {
    const gid_t group = TheSharing().groupId;
    // The other member makes the employee file, as an Add does.
    ASSERT_EQ(AsTheMember([] {
                  if (!ClaimDirectory().refusal.empty()) return 1;
                  EmployeeFile employees;
                  OpenEmployeeFile(employees);
                  for (const EmployeeRecord& record : Employees(12, "01-01-2020"))
                      AppendRecord(employees, record);
                  CloseEmployeeFile(employees);
                  return 0;
              }),
              0);
    EXPECT_EQ(ModeOf(EmployeeFileName), 0660u);
    EXPECT_EQ(GroupOf(EmployeeFileName), group);
    // The tests' user takes it, puts one on leave and draws: every file
    // made is the group's.
    DirectoryClaim claim = ClaimDirectory();
    ASSERT_EQ(claim.refusal, "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ChangeStatus("employee 3", "leave", "03-01-2026"), 0);
    testing::internal::GetCapturedStdout();
    Generate();
    ReleaseDirectory(claim.lock);
    const std::string pool = PoolCopyHere();
    for (const std::string& name :
         {std::string(DrawRecordFileName), pool, std::string(IdsFileName), PoolIdsNameOf(pool)}) {
        EXPECT_EQ(ModeOf(name), 0660u) << name;
        EXPECT_EQ(GroupOf(name), group) << name;
    }
    // And the other member checks that draw.
    EXPECT_EQ(AsTheMember([] { return Roster({"verify"}); }), 0);

    // A file others may read is not taken, with the folder's rule said.
    ASSERT_EQ(chmod(EmployeeFileName, 0664), 0);
    ASSERT_EQ(chown(EmployeeFileName, TheOtherUser().uid, group), 0);
    std::string refusal = ClaimDirectory().refusal;
    EXPECT_NE(refusal.find("In this folder, shared by the group " + TheSharing().group +
                           ", it takes too the files of the members of " + TheSharing().group +
                           " that belong to that group and have mode 0660 at most."),
              std::string::npos)
        << refusal;
    // Outside a folder shared on purpose the rules stay as they are.
    ASSERT_EQ(chmod(EmployeeFileName, 0660), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0770), 0);
    EXPECT_TRUE(ClaimDirectory().refusal.starts_with(std::string(EmployeeFileName) +
                                                     " belongs to " + TheOtherUser().name))
        << ClaimDirectory().refusal;
}

// Runs code as the other member in a child that holds the claim it made
// until finish() is called.
struct HeldClaim {
    int ready[2] = {-1, -1}, done[2] = {-1, -1};
    pid_t child = -1;
    explicit HeldClaim(Claimant claimant) {
        if (pipe(ready) != 0 || pipe(done) != 0) return;
        child = fork();
        if (child == 0) {
            _exit(AsTheMember([&] {
                DirectoryClaim claim = ClaimDirectory(claimant);
                char byte = claim.refusal.empty() ? 'y' : 'n';
                (void)!write(ready[1], &byte, 1);
                (void)!read(done[0], &byte, 1);
                return 0;
            }));
        }
    }
    bool Held() {
        char byte = 0;
        return child > 0 && read(ready[0], &byte, 1) == 1 && byte == 'y';
    }
    ~HeldClaim() {
        if (child <= 0) return;
        (void)!write(done[1], "x", 1);
        waitpid(child, nullptr, 0);
        for (int end : {ready[0], ready[1], done[0], done[1]})
            close(end);
    }
};

TEST_F(SharedFolderTest, TheLockKeepsTwoMembersFromWritingAtOnceAndNamesWhoHoldsIt) {
    WriteEmployeeFile(Employees(3, "01-01-2020"));
    ASSERT_EQ(chown(EmployeeFileName, 0, TheSharing().groupId), 0);
    ASSERT_EQ(chmod(EmployeeFileName, 0660), 0);
    const std::string by = " (started by " + TheOtherUser().name + ")";
    {
        HeldClaim kelvorin(Claimant::Kelvorin);
        ASSERT_TRUE(kelvorin.Held());
        EXPECT_EQ(ClaimDirectory().refusal,
                  "Kelvorin is already running in this directory" + by +
                      ". Only one copy may use EMPLOYEE.REC at a time; close the other one first.");
        // A reader goes on beside it without the lock.
        DirectoryClaim reading = ClaimDirectory(Claimant::Reader);
        EXPECT_EQ(reading.refusal, "");
        EXPECT_TRUE(reading.readable.besideWriter);
        EXPECT_EQ(reading.lock.directory, -1);
    }
    {
        HeldClaim reader(Claimant::Reader);
        ASSERT_TRUE(reader.Held());
        EXPECT_EQ(ClaimDirectory(Claimant::Roster).refusal,
                  "kelvorin-roster" + by +
                      " is reading the files in this folder (report, verify or export). Nothing "
                      "may change them meanwhile; wait until it has finished, then try again.");
        // Readers go on side by side.
        EXPECT_EQ(ClaimDirectory(Claimant::Reader).refusal, "");
    }
    EXPECT_EQ(ClaimDirectory().refusal, "");
}

// The names and bytes of the folder's files.
std::map<std::string, std::string> FilesHere() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        files[entry.path().filename().string()] = FileBytes(entry.path().c_str());
    return files;
}

TEST_F(SharedFolderTest, AnAuditorWhoMayOnlyReadReportsVerifiesAndExportsChangingNothing) {
    if (std::system("command -v setfacl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "setfacl (the acl package) is not installed, so no auditors' group can "
                        "be let read the folder";
    const std::string auditors = TheSharing().auditors;
    ASSERT_EQ(std::system(
                  ("setfacl -m g:" + auditors + ":rx,d:g:" + auditors + ":r " + directory).c_str()),
              0);
    {
        DirectoryClaim claim = ClaimDirectory();
        ASSERT_EQ(claim.refusal, "");
        EmployeeFile employees;
        OpenEmployeeFile(employees);
        for (const EmployeeRecord& record : Employees(12, "01-01-2020"))
            AppendRecord(employees, record);
        CloseEmployeeFile(employees);
        Generate();
    }
    const std::map<std::string, std::string> before = FilesHere();
    for (std::vector<std::string> command :
         {std::vector<std::string>{"verify"}, std::vector<std::string>{"report"},
          std::vector<std::string>{"export"}})
        EXPECT_EQ(AsTheAuditor([&] { return Roster(command); }), 0) << command[0];
    EXPECT_EQ(AsTheAuditor([] { return Roster({"tested", "07-22-2026"}); }), 1);
    EXPECT_EQ(FilesHere(), before);

    // A change cut short: the auditor is told, and nothing is undone.
    std::ofstream(JournalFileName, std::ios::binary) << "the journal of a change cut short";
    ASSERT_EQ(chmod(JournalFileName, 0660), 0);
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    EXPECT_EQ(AsTheAuditor([&] {
                  DirectoryClaim claim = ClaimDirectory(Claimant::Reader);
                  (void)!write(said[1], claim.refusal.data(), claim.refusal.size());
                  return claim.refusal.empty() ? 0 : 1;
              }),
              1);
    close(said[1]);
    char text[512] = {};
    EXPECT_GT(read(said[0], text, sizeof text - 1), 0);
    close(said[0]);
    EXPECT_TRUE(std::string(text).starts_with(
        "EMPLOYEE.JNL shows that a change of the files (a generation, an import or tested) was "
        "cut short and has not been undone yet"))
        << text;
    EXPECT_EQ(FileBytes(JournalFileName), "the journal of a change cut short");
}

} // namespace
