// Every writer of the employee file against a fault at each of its file
// operations and a crash at each of them: the n-th operation fails with
// each error the system can give there (a full disk also after taking part
// of a write), or the process dies there (as a kill leaves the page cache,
// and as a power cut forgets every write not yet durable), for every n
// until the writer gets through, and once more after. Each writer runs on a
// folder without EMPLOYEE.IDS and on one with it. Each time the files hold
// what they held before or what the writer makes of them, both the one or
// both the other, never a torn record, before the next start and after it;
// no EMPLOYEE.TMP or EMPLOYEE.IDT is left after the next start (none at all
// after a failure), nor a journal, and that start works.
#include "app_fixture.h"
#include "draw_record.h"
#include "interruptions.h"
#include "roster.h"
#include "selection.h"
#include "sha256.h"
#include "test_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The files of a folder: EMPLOYEE.REC's records, and EMPLOYEE.IDS's where
// it has one.
struct Folder {
    std::vector<EmployeeRecord> records;
    std::optional<std::vector<IdsRecord>> ids = std::nullopt;
};

// One writer: the keys it is given, what it runs, and the files before
// and after.
struct Writer {
    const char* name;
    std::function<void(ScriptedDevice&)> script;
    std::function<void()> run;
    Folder after;
    // It writes over records in place, which takes no new room: a full disk
    // never stops it half way.
    bool inPlace = false;
    Folder before = {FiveEmployees};
    // What is wrong with the other files it writes beside the old employee
    // file (false) or the new one (true); "" when nothing.
    std::string (*besideFile)(bool newFile) = nullptr;
};

// A screen as the menu loop runs it: on the open file, and what the screen
// wrote made durable when it hands back.
std::function<void()> FromTheMenu(void (*screen)()) {
    return [screen] {
        OpenEmployeeFile(App.Employees);
        screen();
        SyncEmployeeFile(App.Employees);
    };
}

// The roster tool's import of one employee.
void ImportFayFord() {
    EXPECT_EQ(ImportRoster("name,hire_date,last_test_date\r\nFay Ford,08-08-2015,06-06-2025\r\n",
                           "new.csv"),
              0);
}

// The roster tool's import in place of the file: the drawn employee again,
// keeping the mark, and a new one.
void ReplaceWithBobAndFay() {
    EXPECT_EQ(ImportRoster("name,hire_date,last_test_date\r\n"
                           "bob baker,04-02-2011,02-20-2025\r\n"
                           "Fay Ford,08-08-2015,06-06-2025\r\n",
                           "new.csv", {.replace = true}),
              0);
}

// The roster tool's recording of the tests of the drawn employee.
void RecordTheTests() { EXPECT_EQ(RecordTests("7/22/2026", {}), 0); }

// TESTS.CSV beside the employee file: none beside the old one, the drawn
// employee's negative beside the new one.
std::string TestsBeside(bool newFile) {
    const bool there = access(TestRecordFileName, F_OK) == 0;
    if (!newFile) return there ? "TESTS.CSV is there beside the old file" : "";
    const std::string bytes = there ? FileBytes(TestRecordFileName) : "";
    const size_t rowAt = bytes.find('\n');
    if (!bytes.starts_with(
            TestRecordHeaderLine("").substr(0, TestRecordHeaderLine("").size() - 2)) ||
        std::count(bytes.begin(), bytes.end(), '\n') != 2 ||
        bytes.find(",drug,1,2,bob baker,04-02-2011,", rowAt) == std::string::npos ||
        !std::regex_search(bytes,
                           std::regex(",negative,07-22-2026,,[0-9a-f]{64},[0-9a-f]{64}\r\n$")))
        return "TESTS.CSV does not hold the row of the test beside the new file";
    return "";
}

// The roster tool's status of one employee.
void PutCyOnLeave() { EXPECT_EQ(ChangeStatus("Cy Cole", "leave", "03-01-2026"), 0); }

// The first numbers, brought by an import and by an import in place of
// the file.
void ImportFayWithANumber() {
    EXPECT_EQ(ImportRoster("id,name,hire_date,last_test_date\r\n"
                           "F-6,Fay Ford,08-08-2015,06-06-2025\r\n",
                           "new.csv"),
              0);
}
void ReplaceWithNumberedBobAndFay() {
    EXPECT_EQ(ImportRoster("id,name,hire_date,last_test_date\r\n"
                           "E-2,bob baker,04-02-2011,02-20-2025\r\n"
                           "F-6,Fay Ford,08-08-2015,06-06-2025\r\n",
                           "new.csv", {.replace = true}),
              0);
}

// The roster tool's selection of two employees for drug tests and one for
// alcohol tests, from a seed given.
SelectionAnswers TwoAndOne() {
    SelectionAnswers selection;
    selection.seed.bytes.fill(7);
    selection.seedGiven = true;
    selection.lists = {{TestKind::Drug, {}}, {TestKind::Alcohol, {}}};
    EXPECT_EQ(ReadDrawAmount("2", selection.lists[0].amount), "");
    EXPECT_EQ(ReadDrawAmount("1", selection.lists[1].amount), "");
    return selection;
}

void DrawTwoAndOne() {
    OutputKeptAway lists;
    EXPECT_EQ(DrawSelection(TwoAndOne()), 0);
}

// The employees with the marks of TwoAndOne: everyone either list draws.
std::vector<EmployeeRecord> MarkedByTwoAndOne(std::vector<EmployeeRecord> records) {
    const SelectionAnswers selection = TwoAndOne();
    for (EmployeeRecord& record : records)
        SetDrawnFlag(record, 0);
    for (const SelectionAnswers::List& list : selection.lists) {
        std::vector<int32_t> drawn;
        EXPECT_TRUE(SelectRecords(selection.seed, TestKindName(list.kind),
                                  static_cast<int32_t>(records.size()), list.amount.count, drawn));
        for (int32_t r : drawn)
            SetDrawnFlag(records[static_cast<size_t>(r - 1)], 1);
    }
    return records;
}

template <typename Record> std::vector<Record> Without(std::vector<Record> records, size_t index) {
    records.erase(records.begin() + static_cast<long>(index));
    return records;
}

std::vector<EmployeeRecord> WithHireDate(std::vector<EmployeeRecord> records, size_t index,
                                         const char* date) {
    StoreAnswer(records[index].HireDate, sizeof records[index].HireDate, date);
    return records;
}

std::vector<EmployeeRecord> WithLastTestDate(std::vector<EmployeeRecord> records, size_t index,
                                             const char* date) {
    StoreAnswer(records[index].LastTestDate, sizeof records[index].LastTestDate, date);
    return records;
}

std::vector<EmployeeRecord> WithAdded(std::vector<EmployeeRecord> records) {
    records.push_back(MakeRecord("Fay Ford", "06-06-2025", "08-08-2015"));
    return records;
}

template <typename Record> std::vector<Record> With(std::vector<Record> records, Record added) {
    records.push_back(added);
    return records;
}

// A drug generation of July 2026 of the second and the fourth employee,
// its pool copy the five as they were, and the second excused: the
// make-up's start.
void ExcuseBobOfAGenerationBefore() {
    std::remove(DrawRecordFileName);
    std::remove(TestRecordFileName);
    const std::string pool = RecordBytes(FiveEmployees);
    std::ofstream("POOL-20260701-090000.REC", std::ios::binary) << pool;
    Sha256 hash;
    AddToSha256(hash, pool.data(), pool.size());
    std::vector<EmployeeRecord> drawn = FiveEmployees;
    SetDrawnFlag(drawn[3], 1);
    RecordTheMarkedAsDrawn(drawn, "2026-07-01T09:00:00+02:00", TestKind::Drug, {}, Sha256Hex(hash));
    OutputKeptAway said;
    EXPECT_EQ(RecordTests("7/22/2026", {{}, {}, {"bob baker=long-term leave"}}), 0);
}

void MakeUpForBob() {
    OutputKeptAway list;
    // A refusal changes nothing, as a failure must not either.
    if (DrawMakeUp(TestKind::Drug) != 0) throw ProgramEnded{1};
}

// DRAWS.CSV holds the generation alone, or it and the make-up of one
// employee; "" when it does.
std::string MakeUpBeside(bool) {
    const std::string rows = FileBytes(DrawRecordFileName);
    const auto lines = std::count(rows.begin(), rows.end(), '\n');
    return lines == 3 || lines == 4 ? "" : "DRAWS.CSV holds " + std::to_string(lines) + " lines";
}

// The same writer on a folder that keeps numbers: before, FiveNumbers
// beside the five employees; after, the numbers the writer leaves.
Writer BesideNumbers(const Writer& writer, const char* name, std::vector<IdsRecord> after) {
    Writer beside = writer;
    beside.name = name;
    beside.before.ids = FiveNumbers;
    beside.after.ids = std::move(after);
    return beside;
}

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = [] {
        std::vector<Writer> without = {
            {"Add",
             [](ScriptedDevice& device) {
                 device.Key(Keys::Enter);
                 device.Type("Fay Ford\r\r08-08-2015\r\r06-06-2025\r");
                 device.Key(Keys::Enter); // "Save Record"
             },
             FromTheMenu(AddScreen),
             {WithAdded(FiveEmployees)}},
            {"Change",
             [](ScriptedDevice& device) {
                 device.Key(Keys::Down); // the second employee
                 device.Key(Keys::Enter);
                 device.Key(Keys::Down); // the hire date
                 device.Key(Keys::Enter);
                 device.Type("12-24-2026\r");
                 device.Key(Keys::Esc);
             },
             FromTheMenu(ChangeScreen),
             {WithHireDate(FiveEmployees, 1, "12-24-2026")},
             true},
            {"Delete",
             [](ScriptedDevice& device) {
                 device.Key(Keys::Down); // the second employee
                 device.Key(Keys::Enter);
             },
             FromTheMenu(DeleteScreen),
             {Without(FiveEmployees, 1)}},
            {"Import", [](ScriptedDevice&) {}, ImportFayFord, {WithAdded(FiveEmployees)}},
            {"Replace",
             [](ScriptedDevice&) {},
             ReplaceWithBobAndFay,
             {{FiveEmployees[1], MakeRecord("Fay Ford", "06-06-2025", "08-08-2015")}}},
            {"Tested",
             [](ScriptedDevice&) {
                 // The generation whose tests it records, the second employee's.
                 std::remove(DrawRecordFileName);
                 std::remove(TestRecordFileName);
                 RecordTheMarkedAsDrawn(FiveEmployees);
             },
             RecordTheTests,
             {WithLastTestDate(FiveEmployees, 1, "07-22-2026")},
             false,
             {FiveEmployees},
             TestsBeside},
            {"Status",
             [](ScriptedDevice&) {},
             PutCyOnLeave,
             {FiveEmployees,
              std::vector<IdsRecord>{NoNumberActive(), NoNumberActive(),
                                     MakeIds("", EmployeeStatus::Leave, "03-01-2026"),
                                     NoNumberActive(), NoNumberActive()}}},
            {"Import of the first numbers",
             [](ScriptedDevice&) {},
             ImportFayWithANumber,
             {WithAdded(FiveEmployees),
              std::vector<IdsRecord>{NoNumberActive(), NoNumberActive(), NoNumberActive(),
                                     NoNumberActive(), NoNumberActive(), MakeIds("F-6")}}},
            {"Replace with the first numbers",
             [](ScriptedDevice&) {},
             ReplaceWithNumberedBobAndFay,
             {{FiveEmployees[1], MakeRecord("Fay Ford", "06-06-2025", "08-08-2015")},
              std::vector<IdsRecord>{MakeIds("E-2"), MakeIds("F-6")}}},
            {"Draw", [](ScriptedDevice&) {}, DrawTwoAndOne, {MarkedByTwoAndOne(FiveEmployees)}},
            {"Make-up",
             [](ScriptedDevice&) { ExcuseBobOfAGenerationBefore(); },
             MakeUpForBob,
             {WithLastTestDate(FiveEmployees, 3, "07-22-2026")},
             false,
             {FiveEmployees},
             MakeUpBeside},
        };
        std::vector<Writer> all = without;
        const std::vector<IdsRecord> kept = FiveNumbers;
        all.push_back(
            BesideNumbers(without[0], "Add beside numbers", With(kept, NoNumberActive())));
        all.push_back(BesideNumbers(without[1], "Change beside numbers", kept));
        all.push_back(BesideNumbers(without[2], "Delete beside numbers", Without(kept, 1)));
        all.push_back(
            BesideNumbers(without[3], "Import beside numbers", With(kept, NoNumberActive())));
        // Bob, the same employee again, keeps his number; Fay has none.
        all.push_back(
            BesideNumbers(without[4], "Replace beside numbers", {kept[1], NoNumberActive()}));
        all.push_back(BesideNumbers(without[5], "Tested beside numbers", kept));
        std::vector<IdsRecord> cyOnLeave = kept;
        cyOnLeave[2] = MakeIds("E-3", EmployeeStatus::Leave, "03-01-2026");
        all.push_back(BesideNumbers(without[6], "Status beside numbers", cyOnLeave));
        all.push_back(BesideNumbers(without[9], "Draw beside numbers", kept));
        all.push_back(BesideNumbers(without[10], "Make-up beside numbers", kept));
        return all;
    }();
    return writers;
}

// Writes the folder's files.
// The files of a writer's start: the folder's, with no draw record and no
// pool copy left by the writer run before.
void WriteFolder(const Folder& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("DRAWS") || name.starts_with("POOL-")) std::remove(name.c_str());
    }
    WriteEmployeeFile(folder.records);
    if (folder.ids) {
        WriteIdsFile(*folder.ids);
    } else {
        unlink(IdsFileName);
    }
}

// Whether the files are those of the folder.
bool Holds(const Folder& folder) {
    if (FileBytes(EmployeeFileName) != RecordBytes(folder.records)) return false;
    const bool ids = access(IdsFileName, F_OK) == 0;
    if (ids != folder.ids.has_value()) return false;
    return !ids || FileBytes(IdsFileName) == IdsBytes(*folder.ids);
}

// Fails the n-th file operation with the error; counts them all but the
// probe of unnamed files, whose failure only tells the writer to do without.
int operations = 0;
int failAt = 0;
int failWith = 0;
int FailNth(FileStep step) {
    if (step == FileStep::ProbeUnnamedFile || step == FileStep::ProbeNaming) return 0;
    return ++operations == failAt ? failWith : 0;
}

int DieAtNth(FileStep) {
    if (++operations == failAt) CrashNow(0);
    return 0;
}

// Runs the writer; true when it got through.
bool RunWriter(const Writer& writer) {
    try {
        writer.run();
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.exitCode, 1);
        return false;
    } catch (const ScriptRanOut&) {
        ADD_FAILURE() << writer.name << " waited for more keys than its script has";
        return false;
    }
    return true;
}

// What is wrong with the files a failure or a crash left, "" when nothing: the file is
// the old one or the new one (the new one once the writer got through),
// and a new start takes it, removing what a rewrite cut short left and
// undoing what a change in place did not commit, and leaves it so.
std::string WhatIsWrongAfter(const Writer& writer, bool gotThrough) {
    auto oldOrNew = [&] { return Holds(writer.after) || (!gotThrough && Holds(writer.before)); };
    // While a journal stands beside EMPLOYEE.IDS the two may be anywhere
    // between: the next start undoes what it holds, or completes a rewrite
    // past its commit point. EMPLOYEE.REC alone is old or new at any time.
    const bool betweenUntilStart =
        access(JournalFileName, F_OK) == 0 && (writer.before.ids || writer.after.ids);
    if (!betweenUntilStart && !oldOrNew())
        return gotThrough ? "the new files are lost" : "the files are neither old nor new";
    if (std::string refusal = ClaimDirectory().refusal; !refusal.empty())
        return "the next start refuses: " + refusal;
    if (access(TemporaryFileName, F_OK) == 0) return "EMPLOYEE.TMP is left";
    if (access(IdsTemporaryFileName, F_OK) == 0) return "EMPLOYEE.IDT is left";
    if (access(JournalFileName, F_OK) == 0) return "EMPLOYEE.JNL is left";
    if (!oldOrNew()) return "the next start leaves files neither old nor new";
    // The chains through the draw record and the record of tests hold, and
    // no pool copy is left that no generation names (the generation of Tested has no copy of its
    // pool, which verify names apart).
    testing::internal::CaptureStdout();
    (void)VerifyDraws();
    const std::string said = testing::internal::GetCapturedStdout();
    if (said.find("chain") != std::string::npos || said.find("not recorded") != std::string::npos)
        return "verify says " + said;
    // TESTS.CSV's lines, which name no pool copy, say only that it verifies.
    for (size_t at = said.find("TESTS.CSV"); at != std::string::npos;
         at = said.find("TESTS.CSV", at + 1)) {
        const std::string line = said.substr(at, said.find('\n', at) - at);
        if (!line.ends_with(": verified")) return "verify says " + said;
    }
    return writer.besideFile ? writer.besideFile(Holds(writer.after)) : "";
}

struct WriterFaults : AppTest {
    void TearDown() override {
        SyncLeftOut = nullptr;
        AppTest::TearDown();
    }
};

TEST_F(WriterFaults, AFailingFileOperationAnywhereLeavesTheOldOrTheNewFile) {
    struct Failure {
        int error;
        const char* text;
        size_t writesFirst = 0; // bytes a failing write takes before it fails
    };
    const Failure failures[] = {
        {ENOSPC, "Disk full"},         {ENOSPC, "Disk full", 40},    {EIO, "Device I/O error"},
        {EACCES, "Permission denied"}, {EROFS, "Permission denied"},
    };
    for (const Writer& writer : Writers()) {
        for (const auto& [error, text, writesFirst] : failures) {
            if (writesFirst > 0 && writer.inPlace) continue;
            for (failAt = 1;; ++failAt) {
                std::string when = "operation " + std::to_string(failAt) + " failing with " + text +
                                   (writesFirst > 0 ? " after part of a write" : "");
                WriteFolder(writer.before);
                ScriptedDevice fresh;
                OPENCONSOLE(fresh);
                App = Application{};
                writer.script(fresh);
                fresh.Key("x", fresh.now + 100); // the key the report waits for
                operations = 0;
                failWith = error;
                FileFault = FailNth;
                FileFaultWritesFirst = writesFirst;
                bool through = RunWriter(writer);
                FileFault = nullptr;
                FileFaultWritesFirst = 0;
                CloseEmployeeFile(App.Employees);
                EXPECT_EQ(access(TemporaryFileName, F_OK), -1) << writer.name << " " << when;
                // Past a rewrite's commit point the new EMPLOYEE.IDS waits
                // under its own name for the next start.
                if (access(JournalFileName, F_OK) != 0) {
                    EXPECT_EQ(access(IdsTemporaryFileName, F_OK), -1) << writer.name << " " << when;
                }
                EXPECT_EQ(WhatIsWrongAfter(writer, through), "") << writer.name << " " << when;
                if (through) {
                    EXPECT_GT(failAt, 2) << writer.name << ": every operation was tried";
                    break;
                }
                // The report says what failed, and the terminal was given back.
                bool reported = false;
                for (int row = 1; row <= 24; ++row)
                    reported |= RowText(row).starts_with(text);
                EXPECT_TRUE(reported) << writer.name << " " << when;
                EXPECT_NE(fresh.farewell.find(text), std::string::npos) << when;
                ASSERT_LT(failAt, 100) << writer.name << " never gets through";
            }
        }
    }
}

// Crashes the writer at each of its file operations in turn, and once more
// after it got through; what was wrong after each crash, nothing when all
// is well.
std::vector<std::string> WhatCrashesLeave(const Writer& writer, Crash how) {
    std::vector<std::string> wrong;
    for (failAt = 1;; ++failAt) {
        WriteFolder(writer.before);
        pid_t child = fork();
        if (child == 0) {
            ScriptedDevice childDevice;
            childDevice.exitProcess = true;
            OPENCONSOLE(childDevice);
            writer.script(childDevice);
            operations = 0;
            CrashesFromNowOn(how);
            FileFault = DieAtNth;
            CrashNow(RunWriter(writer) ? 3 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const bool gotThrough = WIFEXITED(status) && WEXITSTATUS(status) == 3;
        if (!WIFEXITED(status) || (!gotThrough && WEXITSTATUS(status) != 0)) {
            wrong.push_back(std::string(writer.name) + " ends otherwise at operation " +
                            std::to_string(failAt));
            return wrong;
        }
        if (std::string what = WhatIsWrongAfter(writer, gotThrough); !what.empty())
            wrong.push_back(std::string(writer.name) + " crashed at operation " +
                            std::to_string(failAt) + (gotThrough ? " (got through)" : "") + ": " +
                            what);
        if (gotThrough) return wrong; // every step was tried
        if (failAt == 100) return {std::string(writer.name) + " never gets through"};
    }
}

TEST_F(WriterFaults, ACrashAtAnyFileOperationLeavesTheOldOrTheNewFile) {
    for (Crash how : EveryCrash)
        for (const Writer& writer : Writers())
            EXPECT_EQ(WhatCrashesLeave(writer, how), std::vector<std::string>{}) << CrashName(how);
}

TEST_F(WriterFaults, ACrashThatForgetsWhatWasNotSyncedSeesASyncLeftOutThatAKillCannot) {
    // tested's dates with the employee file's sync left out: a killed
    // process leaves them in the page cache, whence they reach the disk all
    // the same; a power cut may lose them after tested said they were set.
    const Writer& tested = Writers()[5];
    ASSERT_STREQ(tested.name, "Tested");
    SyncLeftOut = [](FileStep step) { return step == FileStep::Sync; };
    const std::vector<std::string> killed = WhatCrashesLeave(tested, Crash::KeepsPageCache);
    const std::vector<std::string> cut = WhatCrashesLeave(tested, Crash::ForgetsUnsynced);
    SyncLeftOut = nullptr;
    EXPECT_EQ(killed, std::vector<std::string>{});
    EXPECT_NE(cut, std::vector<std::string>{});
    EXPECT_NE(std::find(cut.begin(), cut.end(),
                        "Tested crashed at operation " + std::to_string(failAt) +
                            " (got through): the new files are lost"),
              cut.end());
}

} // namespace
