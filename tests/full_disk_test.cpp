// The writers on a disk that is full, in a small file system of its own: an
// Add leaves whole records, a deletion and an import leave the file as it
// was and no EMPLOYEE.TMP behind, closed standard outputs put nothing
// into the employee file, and no import makes the file longer than a start
// takes. Run as root, which may mount one; skipped otherwise.
#include "app_fixture.h"
#include "roster.h"
#include "run_program.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a row of the screen begins with the text, as the fatal error
// report shows it over what was there.
bool Reported(const std::string& text) {
    for (int row = 1; row <= 24; ++row)
        if (RowText(row).starts_with(text)) return true;
    return false;
}

off_t FileSize(const char* name) {
    struct stat status {};
    return stat(name, &status) == 0 ? status.st_size : -1;
}

bool Exists(const char* name) { return access(name, F_OK) == 0; }

// 56 records fill the first 4 KB page but for 64 bytes: the 57th is the
// record a full disk takes in part.
const std::vector<EmployeeRecord> FiftySix = Employees(56, "01-01-2020");

struct FullDisk : AppTest {
    std::string disk; // where the small file system is mounted
    void SetUp() override {
        AppTest::SetUp();
        disk = directory + "/disk";
        ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            GTEST_SKIP() << "a small file system to fill cannot be mounted here ("
                         << std::strerror(errno) << "); that takes root";
        mounted = true;
        ASSERT_EQ(chdir(disk.c_str()), 0);
    }
    void TearDown() override {
        FileFault = nullptr;
        CloseEmployeeFile(App.Employees);
        EXPECT_EQ(chdir(directory.c_str()), 0);
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
        AppTest::TearDown();
    }
    // Fills what room is left with a file of its own.
    void FillUp() {
        int filler = open("FILLER", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(filler, 0);
        const std::string block(4096, 'x');
        while (write(filler, block.data(), block.size()) > 0) {
        }
        while (write(filler, "x", 1) > 0) {
        }
        close(filler);
    }
    bool mounted = false;
};

TEST_F(FullDisk, AnAddThatTheDiskTakesInPartLeavesWholeRecordsAndAFileTheNextStartTakes) {
    WriteEmployeeFile(FiftySix);
    FillUp();
    OpenEmployeeFile(App.Employees);
    device.Key(Keys::Enter);
    device.Type("Fay Ford\r\r08-08-2015\r\r06-06-2025\r");
    device.Key(Keys::Enter); // "Save Record"
    device.Key("x", device.now + 100);
    EXPECT_THROW(AddScreen(), ProgramEnded);
    EXPECT_TRUE(Reported("Disk full"));
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(FiftySix));
    CloseEmployeeFile(App.Employees);
    EXPECT_EQ(ClaimDirectory().refusal, "");
}

TEST_F(FullDisk, ADeletionThatFindsNoRoomLeavesTheFileAndNoTemporaryFile) {
    WriteEmployeeFile(FiftySix);
    FillUp();
    OpenEmployeeFile(App.Employees);
    device.Key("x", device.now + 100);
    EXPECT_THROW(DeleteRecord(App.Employees, 2, App.WorkRecord), ProgramEnded);
    EXPECT_TRUE(Reported("Disk full"));
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(FiftySix));
    EXPECT_FALSE(Exists(TemporaryFileName));
}

const std::string OneNewcomer = "name,hire_date\r\nFay Ford,08-08-2015\r\n";

TEST_F(FullDisk, AnImportThatFindsNoRoomLeavesTheFileAndNoTemporaryFile) {
    WriteEmployeeFile(FiftySix);
    FillUp();
    Ran ran = RunProgram(KELVORIN_ROSTER, {"import", "-"}, OneNewcomer);
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_EQ(ran.err, "kelvorin-roster: the disk is full: nothing was changed\n");
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(FiftySix));
    EXPECT_FALSE(Exists(TemporaryFileName));
    EXPECT_FALSE(Exists(JournalFileName));
}

TEST_F(FullDisk, TestedOnAFullDiskSaysSoAndChangesNothing) {
    const std::vector<EmployeeRecord> drawn = Employees(56, "01-01-2020", 1);
    WriteEmployeeFile(drawn);
    RecordTheMarkedAsDrawn(drawn);
    FillUp();
    Ran ran = RunProgram(KELVORIN_ROSTER, {"tested", "07-22-2026"});
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_EQ(ran.err, "kelvorin-roster: the disk is full: nothing was changed\n");
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(drawn));
    EXPECT_FALSE(Exists(JournalFileName));
}

TEST_F(FullDisk, AnExportThatFindsNoRoomLeavesNoFileAndTheOldOneWhole) {
    WriteEmployeeFile(FiftySix);
    std::ofstream("old.csv") << "the old roster\n";
    FillUp();
    for (const char* target : {"new.csv", "old.csv"}) {
        Ran ran = RunProgram(KELVORIN_ROSTER, {"export", "-o", target});
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_EQ(ran.err, "kelvorin-roster: cannot write " + std::string(target) +
                               ": No space left on device\n");
    }
    EXPECT_FALSE(Exists("new.csv"));
    EXPECT_EQ(FileBytes("old.csv"), "the old roster\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"EMPLOYEE.REC", "FILLER", "old.csv"}));
}

TEST_F(FullDisk, WithItsOutputsClosedTheReportNeverLandsInTheEmployeeFile) {
    // Started as `kelvorin-roster import - >&- 2>&-`: the lock of the
    // directory would take descriptor 1 and the employee file 2.
    WriteEmployeeFile(FiftySix);
    FillUp();
    Ran ran = RunProgram(KELVORIN_ROSTER, {"import", "-"}, OneNewcomer, [] {
        close(1);
        close(2);
    });
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(FiftySix));
    EXPECT_FALSE(Exists(TemporaryFileName));
}

TEST_F(FullDisk, NoImportMakesTheFileHoldMoreRecordsThanAStartTakes) {
    // Files of the most records there may be and of one fewer, as holes:
    // they take no room.
    for (int64_t records : {MostRecords, MostRecords - 1}) {
        SCOPED_TRACE(records);
        int file = open(EmployeeFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_EQ(ftruncate(file, records * 72), 0);
        close(file);
        // Duplicates allowed: two billion records are no list to look for them in.
        Ran ran = RunProgram(KELVORIN_ROSTER, {"import", "--allow-duplicates", "-"},
                             "name,hire_date\r\nFay Ford,08-08-2015\r\nGus Gray,09-09-2016\r\n");
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_EQ(ran.err, "kelvorin-roster: EMPLOYEE.REC would hold more than 2,000,000,000 "
                           "employees: nothing was changed\n");
        EXPECT_EQ(FileSize(EmployeeFileName), records * 72);
        EXPECT_FALSE(Exists(TemporaryFileName));
    }
}

} // namespace
