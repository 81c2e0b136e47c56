// Files another user put beside the employee file, or may change there, in
// a folder open to all with the sticky bit (as /tmp is): the owner's next
// start refuses them, naming the file, its owner and its mode, and changes
// nothing; a file planted while the program runs is never written. The
// owner here is root, who runs the tests; the other user is made for them.
#include "app_fixture.h"
#include "draw_record.h"
#include "fatal_report.h"
#include "generation_files.h"
#include "other_user.h"
#include "table_cases.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct AnotherUser : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        const OtherUser& other = TheOtherUser();
        if (other.name.empty()) GTEST_SKIP() << other.whyNot;
        ASSERT_EQ(chmod(directory.c_str(), 01777), 0);
    }
    // The start of the program as the one who runs the tests.
    std::string Start() { return ClaimDirectory().refusal; }
    // What the other user's files are said to be: the name, the owner, the mode.
    static std::string OwnedByTheOther(const char* name, const char* mode) {
        const OtherUser& other = TheOtherUser();
        return std::string(name) + " belongs to " + other.name + " (uid " +
               std::to_string(other.uid) + "), not to root, who runs Kelvorin; its mode is " +
               mode + ".";
    }
};

// Whether a row of the screen begins with the text, as the fatal error
// report shows it over what was there.
bool Reported(const std::string& text) {
    for (int row = 1; row <= 24; ++row)
        if (RowText(row).starts_with(text)) return true;
    return false;
}

// The other user makes a file of the given bytes and mode, as their own.
bool PlantAsTheOther(const char* name, const std::string& bytes, mode_t mode) {
    return AsOtherUser([&] {
               int file = open(name, O_WRONLY | O_CREAT | O_EXCL, mode);
               if (file < 0 || fchmod(file, mode) != 0 ||
                   write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                   _exit(1);
               close(file);
           }) == 0;
}

int DieAtTheFirstMark(FileStep step) {
    if (step == FileStep::Write) _exit(9);
    return 0;
}

// The journal a generation over the employee file leaves when it is killed
// before its first mark; the files are as they were, and the journal is
// taken away again.
std::string JournalOfAGenerationCutShort() {
    pid_t child = fork();
    if (child == 0) {
        ScriptedDevice childDevice;
        childDevice.exitProcess = true;
        OPENCONSOLE(childDevice);
        App = Application{};
        childDevice.Type("50\r01-01-2025\rP");
        OpenEmployeeFile(App.Employees);
        FileFault = DieAtTheFirstMark;
        GenerateRandomList();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::string journal = FileBytes(JournalFileName);
    std::remove(JournalFileName);
    return journal;
}

// A journal made to say what another user would have it say: that every
// employee was marked before, and that there was no draw record. Its check
// value is made anew, as anyone who knows the layout can.
std::string ForgedJournal(std::string journal) {
    const size_t tailAt = journal.size() - JournalTailBytes;
    for (size_t at = JournalHeadBytes; at < tailAt;) {
        uint32_t kind = 0, file = 0;
        uint64_t bytes = 0;
        std::memcpy(&kind, journal.data() + at, 4);
        std::memcpy(&file, journal.data() + at + 4, 4);
        std::memcpy(&bytes, journal.data() + at + 8, 8);
        const size_t part = at + JournalSectionHeadBytes;
        if (kind == static_cast<uint32_t>(JournalSection::Marks)) {
            int64_t records = 0;
            std::memcpy(&records, journal.data() + part, 8);
            for (int64_t r = 1; r <= records; ++r)
                journal[part + 8 + static_cast<size_t>(r / 64) * 8 +
                        static_cast<size_t>(r % 64) / 8] |= static_cast<char>(1 << (r % 8));
        }
        if (kind == static_cast<uint32_t>(JournalSection::LengthBefore) &&
            file == static_cast<uint32_t>(JournalFile::DrawRecord)) {
            const int64_t none = -1;
            std::memcpy(journal.data() + part, &none, 8);
        }
        at = part + bytes;
    }
    uint64_t check = JournalCheckStart;
    for (size_t i = 0; i < tailAt; ++i)
        check = (check ^ static_cast<unsigned char>(journal[i])) * 1099511628211ull;
    std::memcpy(journal.data() + tailAt + 8, &check, 8);
    return journal;
}

const std::string EarlierRows = DrawRecordHeader() +
                                "2026-01-01T09:00:00+00:00,10,01-01-2024,12,12,2,1,2,employee "
                                "2,03-01-2010,01-01-2020,327680\r\n";

TEST_F(AnotherUser, AJournalAnotherUserWroteIsNotFollowedAndIsLeftInPlace) {
    WriteEmployeeFile(Employees(12, "01-01-2020"));
    std::ofstream(DrawRecordFileName, std::ios::binary) << EarlierRows;
    const std::string forged = ForgedJournal(JournalOfAGenerationCutShort());
    ASSERT_FALSE(forged.empty());
    ASSERT_TRUE(PlantAsTheOther(JournalFileName, forged, 0644));

    std::string refusal = Start();
    EXPECT_TRUE(refusal.starts_with(OwnedByTheOther(JournalFileName, "0644"))) << refusal;
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(Employees(12, "01-01-2020")));
    EXPECT_EQ(FileBytes(DrawRecordFileName), EarlierRows);
    EXPECT_EQ(FileBytes(JournalFileName), forged);
}

TEST_F(AnotherUser, ADrawRecordAnotherUserPutHereIsRefusedAndGetsNoRows) {
    const std::vector<EmployeeRecord> records = Employees(12, "01-01-2020");
    WriteEmployeeFile(records);
    ASSERT_TRUE(PlantAsTheOther(DrawRecordFileName, "", 0666));
    std::string refusal = Start();
    EXPECT_TRUE(refusal.starts_with(OwnedByTheOther(DrawRecordFileName, "0666"))) << refusal;

    // Put there while the program runs: the generation ends before it
    // changes anything, and no name of a drawn employee reaches the file.
    device.Type("50\r01-01-2025\rP");
    device.Key("x", device.now + 100);
    OpenEmployeeFile(App.Employees);
    EXPECT_THROW(GenerateRandomList(), ProgramEnded);
    EXPECT_TRUE(Reported("Permission denied"));
    CloseEmployeeFile(App.Employees);
    EXPECT_EQ(FileBytes(DrawRecordFileName), "");
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(records));
    EXPECT_EQ(access(JournalFileName, F_OK), -1);
}

TEST_F(AnotherUser, AnEmployeeFileAnotherUserPutHereIsRefusedAndGetsNoEmployees) {
    ASSERT_TRUE(PlantAsTheOther(EmployeeFileName, "", 0666));
    std::string refusal = Start();
    EXPECT_TRUE(refusal.starts_with(OwnedByTheOther(EmployeeFileName, "0666"))) << refusal;

    // Put there while the program runs: an Add ends before writing.
    device.Key(Keys::Enter);
    device.Type("Fay Ford\r\r08-08-2015\r\r06-06-2025\r");
    device.Key(Keys::Enter);
    device.Key("x", device.now + 100);
    EXPECT_THROW(
        {
            OpenEmployeeFile(App.Employees);
            AddScreen();
        },
        ProgramEnded);
    EXPECT_EQ(RowText(1), "Permission denied");
    EXPECT_EQ(FileBytes(EmployeeFileName), "");
}

TEST_F(AnotherUser, ATemporaryFileOfAnotherUserIsRefusedNamingItAndLeftAlone) {
    WriteEmployeeFile(FiveEmployees);
    ASSERT_TRUE(PlantAsTheOther(TemporaryFileName, "", 0644));
    std::string refusal = Start();
    EXPECT_TRUE(refusal.starts_with(OwnedByTheOther(TemporaryFileName, "0644"))) << refusal;
    struct stat status {};
    ASSERT_EQ(stat(TemporaryFileName, &status), 0);
    EXPECT_EQ(status.st_uid, TheOtherUser().uid);
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(FiveEmployees));
}

// A start as the other user in a folder of theirs; what it refuses with.
std::string StartAsTheOther() {
    int said[2];
    if (pipe(said) != 0) return "no pipe";
    int code = AsOtherUser([&] {
        close(said[0]);
        std::string refusal = ClaimDirectory().refusal;
        (void)!write(said[1], refusal.data(), refusal.size());
    });
    close(said[1]);
    std::string refusal;
    char buffer[4096];
    for (ssize_t got; (got = read(said[0], buffer, sizeof buffer)) > 0;)
        refusal.append(buffer, static_cast<size_t>(got));
    close(said[0]);
    return code == 0 ? refusal : "the start as the other user ended with " + std::to_string(code);
}

TEST_F(AnotherUser, AFileOnlyItsOwnersOwnGroupMayWriteIsTakenOneOthersMayWriteIsNot) {
    const OtherUser& other = TheOtherUser();
    ASSERT_EQ(chown(directory.c_str(), other.uid, other.gid), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0700), 0);
    WriteEmployeeFile(FiveEmployees);
    ASSERT_EQ(chown(EmployeeFileName, other.uid, other.gid), 0);
    // The user's own group, which has no other member (as useradd makes one).
    ASSERT_EQ(chmod(EmployeeFileName, 0664), 0);
    EXPECT_EQ(StartAsTheOther(), "");
    ASSERT_EQ(chmod(EmployeeFileName, 0666), 0);
    EXPECT_TRUE(StartAsTheOther().starts_with(
        std::string(EmployeeFileName) + " belongs to " + other.name + " (uid " +
        std::to_string(other.uid) +
        ") and has mode 0666: users other than its owner may write it."));
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(FiveEmployees));
}

TEST_F(AnotherUser, AReadOnlyDrawRecordIsRefusedBeforeAGenerationMarksAnything) {
    // The other user's own folder and files; as root, the tests could write
    // any read-only file.
    const OtherUser& other = TheOtherUser();
    ASSERT_EQ(chown(directory.c_str(), other.uid, other.gid), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0700), 0);
    const std::vector<EmployeeRecord> records = Employees(12, "01-01-2020");
    WriteEmployeeFile(records);
    std::ofstream(DrawRecordFileName, std::ios::binary) << EarlierRows;
    for (const char* name : {EmployeeFileName, DrawRecordFileName})
        ASSERT_EQ(chown(name, other.uid, other.gid), 0);
    ASSERT_EQ(chmod(DrawRecordFileName, 0444), 0);

    EXPECT_TRUE(StartAsTheOther().starts_with(
        "DRAWS.CSV cannot be opened for writing: Permission denied."));

    // Made read-only while the program runs: the generation ends before a
    // single mark, and leaves no journal for the next start to undo.
    int code = AsOtherUser([] {
        ScriptedDevice childDevice;
        childDevice.exitProcess = true;
        OPENCONSOLE(childDevice);
        App = Application{};
        childDevice.Type("50\r01-01-2025\rP");
        childDevice.Key("x", childDevice.now + 100);
        OpenEmployeeFile(App.Employees);
        GenerateRandomList();
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(records));
    EXPECT_EQ(FileBytes(DrawRecordFileName), EarlierRows);
    EXPECT_EQ(access(JournalFileName, F_OK), -1);
    // Writable again, the next start goes on with the files as they are.
    ASSERT_EQ(chmod(DrawRecordFileName, 0644), 0);
    EXPECT_EQ(StartAsTheOther(), "");
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(records));
}

// A generation whose pool copy cannot take its name: someone puts a file
// under it first (plant, given the name), so that the naming fails with
// EEXIST after the journal is sealed. Run in a child; its exit code.
int GenerationWhoseNamingIsTaken(const std::function<bool(const std::string&)>& plant) {
    pid_t child = fork();
    if (child == 0) {
        SetFatalFileReport([](std::string_view, std::string_view) { _exit(7); });
        EmployeeFile employees;
        OpenEmployeeFile(employees);
        Generation generation;
        uint64_t bytesNeeded = 0;
        if (StartGeneration(generation, employees, {"50", "01-01-2025", 4242, true}, {},
                            bytesNeeded) != PoolCopyRefusal::None ||
            !plant(generation.pool.name))
            _exit(8);
        DrawAndCommit(generation);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(AnotherUser, AFilePutUnderAPoolCopysNameAfterItsNamingFailedIsLeftInPlaceWithANote) {
    const std::vector<EmployeeRecord> records = Employees(12, "01-01-2020", 1);
    struct Case {
        const char* name;
        const char* owner; // as the note names the file
        std::function<bool(const std::string&)> plant;
    };
    const std::string other = "a file of " + TheOtherUser().name + " (uid " +
                              std::to_string(TheOtherUser().uid) + ") with mode 0644";
    const Case cases[] = {
        {"another user's", other.c_str(),
         [](const std::string& name) {
             return PlantAsTheOther(name.c_str(), "not a pool copy", 0644);
         }},
        // The user's own, yet another file than the one the journal names.
        {"the user's own", "a file of root (uid 0) with mode 0600",
         [](const std::string& name) {
             std::ofstream(name, std::ios::binary) << "not a pool copy";
             return chmod(name.c_str(), 0600) == 0;
         }},
    };
    CheckEachCase(cases, [&](const Case& c) {
        WriteEmployeeFile(records);
        ASSERT_EQ(GenerationWhoseNamingIsTaken(c.plant), 7);
        std::string planted;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (IsPoolCopyName(entry.path().filename().string()))
                planted = entry.path().filename().string();
        ASSERT_EQ(access(JournalFileName, F_OK), 0);
        DirectoryClaim claim = ClaimDirectory();
        EXPECT_EQ(claim.refusal, "");
        EXPECT_EQ(claim.note, planted + ", " + c.owner +
                                  ", is not the copy of the pool that the generation cut short "
                                  "made, and has been left in place: DRAWS.CSV records no "
                                  "generation for it.");
        EXPECT_EQ(FileBytes(planted.c_str()), "not a pool copy");
        EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(records));
        EXPECT_EQ(access(JournalFileName, F_OK), -1);
        EXPECT_EQ(access(DrawRecordFileName, F_OK), -1);
        std::remove(planted.c_str());
    });
}

} // namespace
