// The employee file: records byte for byte, deletion through a temporary file
// that can never lose the employees, and the start-up checks.
#include "app_fixture.h"
#include "employee_rewrite.h"
#include "replacement_file.h"
#include "table_cases.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

struct EmployeeFile : AppTest {};

mode_t Permissions(const char* name) {
    struct stat status {};
    stat(name, &status);
    return status.st_mode & 0777;
}

TEST_F(EmployeeFile, StartingWithoutAFileCreatesAnEmptyOneForItsOwnerOnly) {
    DirectoryLock lock;
    ASSERT_EQ(ClaimEmployeeFile(lock), "");
    OpenEmployeeFile(App.Employees);
    EXPECT_EQ(RecordCount(App.Employees), 0);
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), "");
    EXPECT_EQ(Permissions("EMPLOYEE.REC"), 0600u);
}

TEST_F(EmployeeFile, TheRecordLayoutIsNameLastTestDateHireDateAndALittleEndianFlag) {
    OpenEmployeeFile(App.Employees);
    App.WorkRecord = MakeRecord("john smith", "05-31-1995", "01-02-1990", 1);
    AppendRecord(App.Employees, App.WorkRecord);
    std::string expected = "john smith" + std::string(40, ' ') + "05-31-1995" + "01-02-1990" +
                           std::string("\x01\x00", 2);
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), expected);
    SetDrawnFlag(App.WorkRecord, 258);
    WriteRecord(App.Employees, 1, App.WorkRecord);
    EXPECT_EQ(FileBytes("EMPLOYEE.REC").substr(70), std::string("\x02\x01", 2));
}

TEST_F(EmployeeFile, ReadWriteAndAppendGoThroughTheOneRecordBuffer) {
    WriteEmployeeFile(FiveEmployees);
    OpenEmployeeFile(App.Employees);
    EXPECT_EQ(RecordCount(App.Employees), 5);
    ReadRecord(App.Employees, 2, App.WorkRecord);
    EXPECT_EQ(FieldText(App.WorkRecord.Name), FieldText(FiveEmployees[1].Name));
    EXPECT_EQ(DrawnFlag(App.WorkRecord), 1);
    AppendRecord(App.Employees, App.WorkRecord);
    EXPECT_EQ(RecordCount(App.Employees), 6);
    EXPECT_EQ(FileBytes("EMPLOYEE.REC").substr(5 * 72), RecordBytes({FiveEmployees[1]}));
}

TEST(RecordNumbers, CountersRoundToTheNearestHalvesToEven) {
    EXPECT_EQ(RecordNumber(2.5), 2);
    EXPECT_EQ(RecordNumber(3.5), 4);
    EXPECT_EQ(RecordNumber(3.4999), 3);
    EXPECT_EQ(RecordNumber(1e12), 2147483647);
}

TEST_F(EmployeeFile, ABadRecordNumberIsFatal) {
    OpenEmployeeFile(App.Employees);
    device.Key("x", device.now + 1);
    EXPECT_THROW(ReadRecord(App.Employees, 0, App.WorkRecord), ProgramEnded);
    EXPECT_EQ(RowText(1), "Bad record number");
}

TEST_F(EmployeeFile, DeletingKeepsTheOrderAndLeavesNoTemporaryFile) {
    WriteEmployeeFile(FiveEmployees);
    OpenEmployeeFile(App.Employees);
    DeleteRecord(App.Employees, 3, App.WorkRecord);
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes({FiveEmployees[0], FiveEmployees[1],
                                                      FiveEmployees[3], FiveEmployees[4]}));
    EXPECT_EQ(access("EMPLOYEE.TMP", F_OK), -1);
    EXPECT_EQ(RecordCount(App.Employees), 4);
    // The buffer holds the last record copied.
    EXPECT_EQ(RecordBytes({App.WorkRecord}), RecordBytes({FiveEmployees[4]}));
    // The reopened file takes writes.
    App.WorkRecord = FiveEmployees[2];
    AppendRecord(App.Employees, App.WorkRecord);
    EXPECT_EQ(RecordCount(App.Employees), 5);
}

TEST_F(EmployeeFile, DeletingTheLastRecordLeavesTheOneBeforeItInTheBuffer) {
    WriteEmployeeFile(FiveEmployees);
    OpenEmployeeFile(App.Employees);
    DeleteRecord(App.Employees, 5, App.WorkRecord);
    EXPECT_EQ(RecordBytes({App.WorkRecord}), RecordBytes({FiveEmployees[3]}));
}

TEST_F(EmployeeFile, DeletingTheOnlyRecordLeavesAnEmptyFileAndTheBufferAsItWas) {
    WriteEmployeeFile({FiveEmployees[0]});
    OpenEmployeeFile(App.Employees);
    App.WorkRecord = FiveEmployees[4];
    DeleteRecord(App.Employees, 1, App.WorkRecord);
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), "");
    EXPECT_EQ(RecordBytes({App.WorkRecord}), RecordBytes({FiveEmployees[4]}));
}

TEST_F(EmployeeFile, ALeftOverTemporaryFileCarriesNothingIn) {
    {
        std::vector<EmployeeRecord> stale(10, MakeRecord("STALE", "", ""));
        std::ofstream("EMPLOYEE.TMP", std::ios::binary) << RecordBytes(stale);
    }
    WriteEmployeeFile(FiveEmployees);
    OpenEmployeeFile(App.Employees);
    DeleteRecord(App.Employees, 1, App.WorkRecord);
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes({FiveEmployees[1], FiveEmployees[2],
                                                      FiveEmployees[3], FiveEmployees[4]}));
}

TEST_F(EmployeeFile, ADeletionKeepsTheFilesPermissions) {
    WriteEmployeeFile(FiveEmployees);
    chmod("EMPLOYEE.REC", 0640);
    OpenEmployeeFile(App.Employees);
    DeleteRecord(App.Employees, 2, App.WorkRecord);
    EXPECT_EQ(Permissions("EMPLOYEE.REC"), 0640u);
}

TEST_F(EmployeeFile, ADeletionNeverWritesThroughALinkNamedLikeTheTemporaryFile) {
    WriteEmployeeFile(FiveEmployees);
    std::ofstream("unrelated", std::ios::binary) << "someone else's file";
    OpenEmployeeFile(App.Employees);
    // Planted after the start-up checks.
    ASSERT_EQ(symlink("unrelated", "EMPLOYEE.TMP"), 0);
    DeleteRecord(App.Employees, 2, App.WorkRecord);
    EXPECT_EQ(FileBytes("unrelated"), "someone else's file");
    struct stat status {};
    ASSERT_EQ(lstat("EMPLOYEE.REC", &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes({FiveEmployees[0], FiveEmployees[2],
                                                      FiveEmployees[3], FiveEmployees[4]}));
    EXPECT_EQ(lstat("EMPLOYEE.TMP", &status), -1);
}

// Makes a replacement in a child process that then ends through exit(), as
// the fatal error report ends it; `meanwhile` runs before the end. The
// child's exit code.
int ReplacementLeftAtExit(void (*meanwhile)()) {
    pid_t child = fork();
    if (child == 0) {
        ReplacementFile replacement; // exit() ends the process in its scope: never destroyed
        if (!CreateReplacement(replacement, TemporaryFileName, -1) ||
            !WriteReplacement(replacement, "half", 4, 0))
            _exit(3);
        meanwhile();
        std::exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(EmployeeFile, AReplacementNotPutInPlaceGoesWhenTheProgramEndsButNotAFileThatTookItsName) {
    EXPECT_EQ(ReplacementLeftAtExit([] {}), 1);
    EXPECT_EQ(access(TemporaryFileName, F_OK), -1);
    // Someone else's file under the name meanwhile stays.
    EXPECT_EQ(ReplacementLeftAtExit([] {
                  std::ofstream("OTHER", std::ios::binary) << "another file";
                  std::rename("OTHER", TemporaryFileName);
              }),
              1);
    EXPECT_EQ(FileBytes(TemporaryFileName), "another file");
}

TEST_F(EmployeeFile, OpeningNeverFollowsALinkNorCreatesWhereItPoints) {
    ASSERT_EQ(symlink("elsewhere.rec", "EMPLOYEE.REC"), 0);
    device.Key("x", device.now + 1);
    EXPECT_THROW(OpenEmployeeFile(App.Employees), ProgramEnded);
    EXPECT_EQ(RowText(1), "Path/File access error");
    EXPECT_EQ(access("elsewhere.rec", F_OK), -1);
}

// Runs code in a child process as the user nobody, also in the group
// users (gid 100); its exit code.
constexpr gid_t Users = 100;
int AsNobody(void (*code)()) {
    pid_t child = fork();
    if (child == 0) {
        gid_t groups[] = {Users};
        if (setgroups(1, groups) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        ScriptedDevice childDevice;
        childDevice.exitProcess = true;
        OPENCONSOLE(childDevice);
        code();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(EmployeeFile, ADeletionKeepsTheFilesGroupWherePermitted) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user takes root";
    // The file of a user in a group other than their own, which they belong
    // to: the new file is theirs, in that group, with the same permissions.
    WriteEmployeeFile(FiveEmployees);
    ASSERT_EQ(chown(".", 65534, 65534), 0);
    ASSERT_EQ(chown("EMPLOYEE.REC", 65534, Users), 0);
    chmod("EMPLOYEE.REC", 0640);
    EXPECT_EQ(AsNobody([] {
                  OpenEmployeeFile(App.Employees);
                  DeleteRecord(App.Employees, 1, App.WorkRecord);
              }),
              0);
    struct stat status {};
    ASSERT_EQ(stat("EMPLOYEE.REC", &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, Users);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes({FiveEmployees[1], FiveEmployees[2],
                                                      FiveEmployees[3], FiveEmployees[4]}));
}

TEST_F(EmployeeFile, AddingBeyondTheMostRecordsIsFatalAndChangesNothing) {
    {
        int file = open("EMPLOYEE.REC", O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(ftruncate(file, 72 * off_t{MostRecords}), 0);
        close(file);
    }
    DirectoryLock lock;
    EXPECT_EQ(ClaimEmployeeFile(lock), "");
    OpenEmployeeFile(App.Employees);
    App.WorkRecord = FiveEmployees[0];
    device.Key("x", device.now + 1);
    EXPECT_THROW(AppendRecord(App.Employees, App.WorkRecord), ProgramEnded);
    EXPECT_EQ(RowText(1), "Bad record number");
    struct stat status {};
    ASSERT_EQ(stat("EMPLOYEE.REC", &status), 0);
    EXPECT_EQ(status.st_size, 72 * off_t{MostRecords});
    EXPECT_EQ(status.st_blocks, 0); // not a byte written
}

TEST_F(EmployeeFile, ASecondCopyInTheSameDirectoryIsRefused) {
    DirectoryLock lock;
    ASSERT_EQ(ClaimEmployeeFile(lock), "");
    // The second copy is another process.
    pid_t child = fork();
    if (child == 0) {
        DirectoryLock second;
        _exit(ClaimEmployeeFile(second).find("already running") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(access("EMPLOYEE.REC", F_OK), -1); // nothing created
}

TEST_F(EmployeeFile, AFileOfPartRecordsIsRefusedAndLeftAlone) {
    std::string bytes = RecordBytes(FiveEmployees) + "tail";
    std::ofstream("EMPLOYEE.REC", std::ios::binary) << bytes;
    std::string refusal = ClaimDirectory().refusal;
    EXPECT_NE(refusal.find("EMPLOYEE.REC is 364 bytes long"), std::string::npos) << refusal;
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"), bytes);
}

TEST_F(EmployeeFile, BlocksAndScatteredRecordsReadAsTheFileHoldsThemAndNulBeyondItsEnd) {
    WriteEmployeeFile(FiveEmployees);
    OpenEmployeeFile(App.Employees);
    App.WorkRecord = FiveEmployees[0];
    std::vector<EmployeeRecord> block(3);
    ReadRecords(App.Employees, 4, block); // records 4, 5 and one beyond the end
    EXPECT_EQ(RecordBytes(block),
              RecordBytes({FiveEmployees[3], FiveEmployees[4], EmployeeRecord{}}));
    std::vector<int32_t> numbers = {5, 1, 7, 3, 3};
    std::vector<EmployeeRecord> scattered(numbers.size());
    ReadScatteredRecords(App.Employees, numbers, scattered);
    EXPECT_EQ(RecordBytes(scattered),
              RecordBytes({FiveEmployees[4], FiveEmployees[0], EmployeeRecord{}, FiveEmployees[2],
                           FiveEmployees[2]}));
    WriteRecords(App.Employees, 2, std::vector<EmployeeRecord>{FiveEmployees[4], FiveEmployees[3]});
    EXPECT_EQ(FileBytes("EMPLOYEE.REC"),
              RecordBytes({FiveEmployees[0], FiveEmployees[4], FiveEmployees[3], FiveEmployees[3],
                           FiveEmployees[4]}));
    // None of them goes through the one record buffer.
    EXPECT_EQ(RecordBytes({App.WorkRecord}), RecordBytes({FiveEmployees[0]}));
}

int failingReads = 0;
int FailTheSecondRead(FileStep step) {
    return step == FileStep::Read && ++failingReads == 2 ? EIO : 0;
}

TEST_F(EmployeeFile, AScatteredReadFetchesFarApartRecordsWithReadsOfTheirOwnAndFailsAsAReadWould) {
    std::vector<EmployeeRecord> many(2000, FiveEmployees[1]);
    many[1499] = FiveEmployees[3];
    WriteEmployeeFile(many);
    OpenEmployeeFile(App.Employees);
    device.Key("x", device.now + 1);
    // Records 1500 and 1 lie 100 KB apart: two reads, the second one fails.
    std::vector<int32_t> numbers = {1500, 1};
    std::vector<EmployeeRecord> records(2);
    FileFault = FailTheSecondRead;
    EXPECT_THROW(ReadScatteredRecords(App.Employees, numbers, records), ProgramEnded);
    EXPECT_EQ(RowText(1), "Device I/O error");
    EXPECT_EQ(RowText(2), "in ReadScatteredRecords");
    FileFault = nullptr;
    ReadScatteredRecords(App.Employees, numbers, records);
    EXPECT_EQ(RecordBytes(records), RecordBytes({FiveEmployees[3], FiveEmployees[1]}));
}

// Asked from every thread that reads.
std::atomic<int> readsAtOnce{0};
int FailTheTenthRead(FileStep step) {
    return step == FileStep::Read && ++readsAtOnce == 10 ? EIO : 0;
}

// Writes records 1 to count, each named by its number, and opens the file.
void WriteNumberedRecords(int32_t count) {
    std::vector<EmployeeRecord> many;
    for (int32_t number = 1; number <= count; ++number)
        many.push_back(MakeRecord(std::to_string(number), "", ""));
    WriteEmployeeFile(many);
    OpenEmployeeFile(App.Employees);
}

TEST_F(EmployeeFile, ALargeFileIsLookedAtOnSeveralThreadsEachRecordOnceAndAFailedReadIsFatal) {
    // Records for four threads and a block cut short, each named by its number.
    const int32_t count = 4 * LeastRecordsAThread + 100;
    WriteNumberedRecords(count);
    std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
    std::atomic<int> misplaced{0};
    std::mutex threadsLock;
    std::set<std::thread::id> threads;
    LookAtEachBlockAtOnce(
        App.Employees, count, 1000, [&](int32_t first, std::span<const EmployeeRecord> block) {
            EXPECT_LE(block.size(), 1000u);
            for (size_t i = 0; i < block.size(); ++i) {
                const int32_t number = first + static_cast<int32_t>(i);
                if (std::atoi(std::string(block[i].Name, sizeof block[i].Name).c_str()) != number)
                    ++misplaced;
                ++seen[static_cast<size_t>(number - 1)];
            }
            std::lock_guard<std::mutex> held(threadsLock);
            threads.insert(std::this_thread::get_id());
        });
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& n) { return n != 1; }), 0);
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(threads.size(), 1u);
    }

    // A read that fails on any of the threads ends the program with its
    // error, on the caller's thread once the others are done.
    device.Key("x", device.now + 1);
    FileFault = FailTheTenthRead;
    EXPECT_THROW(LookAtEachBlockAtOnce(App.Employees, count, 1000,
                                       [](int32_t, std::span<const EmployeeRecord>) {}),
                 ProgramEnded);
    FileFault = nullptr;
    EXPECT_EQ(RowText(1), "Device I/O error");
    EXPECT_EQ(RowText(2), "in ReadRecords");
}

TEST_F(EmployeeFile, AStartedLookGoesOnBesideTheCallerAndALookGivenUpStopsItsThreads) {
    const int32_t count = 4 * LeastRecordsAThread + 100;
    WriteNumberedRecords(count);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
    std::atomic<int> byOthers{0};
    std::unique_ptr<BlockLook> looking = StartLookingAtEachBlock(
        App.Employees, count, 1000, [&](int32_t first, std::span<const EmployeeRecord> block) {
            for (size_t i = 0; i < block.size(); ++i)
                ++seen[static_cast<size_t>(first - 1) + i];
            if (std::this_thread::get_id() != caller) ++byOthers;
        });
    FinishLookingAtEachBlock(looking);
    EXPECT_EQ(looking, nullptr);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& n) { return n != 1; }), 0);
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(byOthers, 0);
    }

    // Given up at once, a slow look stops after the blocks under way, and
    // nothing is looked at afterwards.
    std::atomic<int> blocksLooked{0};
    looking = StartLookingAtEachBlock(App.Employees, count, 1000,
                                      [&](int32_t, std::span<const EmployeeRecord>) {
                                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                          ++blocksLooked;
                                      });
    looking.reset();
    const int whenGivenUp = blocksLooked;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(blocksLooked, whenGivenUp);
    EXPECT_LT(whenGivenUp, (count + 999) / 1000);

    // A read that fails on one of its threads ends the program when the
    // look is finished.
    device.Key("x", device.now + 1);
    readsAtOnce = 0;
    FileFault = FailTheTenthRead;
    looking = StartLookingAtEachBlock(App.Employees, count, 1000,
                                      [](int32_t, std::span<const EmployeeRecord>) {});
    EXPECT_THROW(FinishLookingAtEachBlock(looking), ProgramEnded);
    FileFault = nullptr;
    EXPECT_EQ(RowText(1), "Device I/O error");
    EXPECT_EQ(RowText(2), "in ReadRecords");
}

int injectedError = 0;
FileStep injectedStep = FileStep::Open;
int InjectFault(FileStep step) { return step == injectedStep ? injectedError : 0; }

TEST_F(EmployeeFile, AFailingFileOperationEndsWithTheErrorsOwnText) {
    // The step that fails and its error, and the report's text.
    const TableCase<std::tuple<FileStep, int>, std::string> cases[] = {
        {{FileStep::Write, ENOSPC}, "Disk full"},
        {{FileStep::Write, EACCES}, "Permission denied"},
        {{FileStep::Read, EIO}, "Device I/O error"},
        {{FileStep::Open, ENOENT}, "File not found"},
        {{FileStep::Rename, EISDIR}, "Path/File access error"},
        {{FileStep::Sync, EROFS}, "Permission denied"},
    };
    WriteEmployeeFile(FiveEmployees);
    CheckEachCase(cases, [&](FileStep step, int error, const std::string& text) {
        OPENCONSOLE(device);
        FileFault = nullptr;
        CloseEmployeeFile(App.Employees);
        OpenEmployeeFile(App.Employees);
        injectedStep = step;
        injectedError = error;
        FileFault = InjectFault;
        device.Key("x", device.now + 1);
        try {
            switch (step) {
            case FileStep::Write:
                WriteRecord(App.Employees, 1, App.WorkRecord);
                break;
            case FileStep::Read:
                ReadRecord(App.Employees, 1, App.WorkRecord);
                break;
            case FileStep::Open:
                OpenEmployeeFile(App.Employees);
                break;
            case FileStep::Sync:
                WriteRecord(App.Employees, 1, App.WorkRecord);
                SyncEmployeeFile(App.Employees);
                break;
            default:
                DeleteRecord(App.Employees, 1, App.WorkRecord);
                break;
            }
            ADD_FAILURE() << text << ": no fatal error";
        } catch (const ProgramEnded& ended) {
            EXPECT_EQ(ended.exitCode, 1);
        }
        EXPECT_EQ(RowText(1), text);
    });
}

// A full disk that takes part of the record, then a failing cut-back or
// sync of it: which of them the report names.
FileStep alsoFailing = FileStep::CutBack;
int FailTheAppendThenAlso(FileStep step) {
    if (step == FileStep::Write) return ENOSPC;
    return step == alsoFailing ? EIO : 0;
}

TEST_F(EmployeeFile, AnAppendWhoseCutBackIsNotDurableSaysSoRatherThanTheFullDisk) {
    // What fails after the write, and the report's text.
    const TableCase<FileStep, std::string> cases[] = {
        {FileStep::Write, "Disk full"}, // nothing more: the cut-back is durable
        {FileStep::CutBack, "Device I/O error"},
        {FileStep::Sync, "Device I/O error"},
    };
    CheckEachCase(cases, [&](FileStep also, const std::string& text) {
        WriteEmployeeFile(FiveEmployees);
        OPENCONSOLE(device);
        CloseEmployeeFile(App.Employees);
        OpenEmployeeFile(App.Employees);
        alsoFailing = also;
        FileFault = FailTheAppendThenAlso;
        FileFaultWritesFirst = 40;
        device.Key("x", device.now + 1);
        EXPECT_THROW(AppendRecord(App.Employees, FiveEmployees[0]), ProgramEnded);
        FileFault = nullptr;
        FileFaultWritesFirst = 0;
        EXPECT_EQ(RowText(1), text);
        EXPECT_EQ(RowText(2), "in WriteRecord");
        if (also == FileStep::Write) {
            EXPECT_EQ(FileBytes("EMPLOYEE.REC"), RecordBytes(FiveEmployees));
        }
    });
}

// Runs a deletion of record 2 of 5 in a child process that stops at the
// step: killed there (exit at once) or failing there with a system error.
enum class Interruption { Killed, Failed };

FileStep stopStep;
int StopHere(FileStep step) {
    if (step == stopStep) _exit(0);
    return 0;
}
int FailHere(FileStep step) { return step == stopStep ? EIO : 0; }

TEST_F(EmployeeFile, AnInterruptedDeletionLeavesAllRecordsBeforeOrExactlyThoseAfter) {
    const std::string before = RecordBytes(FiveEmployees);
    const std::string after =
        RecordBytes({FiveEmployees[0], FiveEmployees[2], FiveEmployees[3], FiveEmployees[4]});
    const FileStep steps[] = {FileStep::CreateTemporary, FileStep::Read,   FileStep::WriteTemporary,
                              FileStep::SyncTemporary,   FileStep::Sync,   FileStep::Rename,
                              FileStep::SyncDirectory,   FileStep::Reopen, FileStep::Open};
    for (Interruption how : {Interruption::Killed, Interruption::Failed}) {
        for (FileStep step : steps) {
            WriteEmployeeFile(FiveEmployees);
            pid_t child = fork();
            if (child == 0) {
                ScriptedDevice childDevice;
                childDevice.exitProcess = true;
                childDevice.Key("x", childDevice.now + 1);
                OPENCONSOLE(childDevice);
                OpenEmployeeFile(App.Employees);
                ReadRecord(App.Employees, 1, App.WorkRecord);
                WriteRecord(App.Employees, 1,
                            App.WorkRecord); // an unsynced write before the deletion
                stopStep = step;
                FileFault = how == Interruption::Killed ? StopHere : FailHere;
                DeleteRecord(App.Employees, 2, App.WorkRecord);
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            std::string bytes = FileBytes("EMPLOYEE.REC");
            EXPECT_TRUE(bytes == before || bytes == after)
                << "step " << static_cast<int>(step)
                << (how == Interruption::Killed ? " killed" : " failed") << ": " << bytes.size()
                << " bytes";
            // The next start works.
            EXPECT_EQ(ClaimDirectory().refusal, "");
        }
    }
}

} // namespace
