// The changes the roster tool makes in place of the employee file, an
// import's append and tested's dates, under their journal: the order of its
// syncs, the undo at start against a failure and a crash at each of its
// steps, and the journals it refuses to follow.
#include "app_fixture.h"
#include "draw_record.h"
#include "interruptions.h"
#include "roster.h"
#include "step_order.h"
#include "table_cases.h"
#include "test_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Five employees, the second and the fourth drawn in the latest generation.
std::vector<EmployeeRecord> TwoDrawn() {
    std::vector<EmployeeRecord> records = FiveEmployees;
    SetDrawnFlag(records[3], 1);
    return records;
}

std::vector<EmployeeRecord> WithTestsOf(std::vector<EmployeeRecord> records) {
    for (EmployeeRecord& record : records)
        if (DrawnFlag(record) == 1)
            StoreAnswer(record.LastTestDate, sizeof record.LastTestDate, "07-22-2026");
    return records;
}

std::vector<EmployeeRecord> WithFayAndGus(std::vector<EmployeeRecord> records) {
    records.push_back(MakeRecord("Fay Ford", "06-06-2025", "08-08-2015"));
    records.push_back(MakeRecord("Gus Gray", "", "09-09-2016"));
    return records;
}

// A change in place: what it runs, and the file before and after it.
struct Change {
    const char* name;
    std::function<void()> run;
    std::vector<EmployeeRecord> before, after;
};

const std::vector<Change>& Changes() {
    static const std::vector<Change> changes = {
        {"an import's append",
         [] {
             EXPECT_EQ(ImportRoster("name,hire_date,last_test_date\r\n"
                                    "Fay Ford,08-08-2015,06-06-2025\r\n"
                                    "Gus Gray,09-09-2016,\r\n",
                                    "new.csv"),
                       0);
         },
         TwoDrawn(), WithFayAndGus(TwoDrawn())},
        {"tested", [] { EXPECT_EQ(RecordTests("7/22/2026", {}), 0); }, TwoDrawn(),
         WithTestsOf(TwoDrawn())},
    };
    return changes;
}

int operations = 0;
int CountOperations(FileStep) {
    ++operations;
    return 0;
}
int DieAtTheJournalsEnd(FileStep step) {
    if (step == FileStep::RemoveJournal) _exit(9);
    return 0;
}

// Runs the change with the seam; the roster tool's messages are not wanted.
// Puts the files as they are before the change: the employee file, and
// the draw record of the generation whose employees are marked.
void PutBefore(const Change& change) {
    WriteEmployeeFile(change.before);
    std::remove(DrawRecordFileName);
    std::remove(TestRecordFileName);
    RecordTheMarkedAsDrawn(change.before);
}

void RunChange(const Change& change, int (*fault)(FileStep)) {
    std::fflush(stdout);
    FileFault = fault;
    change.run();
    FileFault = nullptr;
    CloseEmployeeFile(App.Employees);
}

// A start; its refusal, "" when it went on.
std::string StartWith(int (*fault)(FileStep)) {
    operations = 0;
    FileFault = fault;
    std::string refusal = ClaimDirectory().refusal;
    FileFault = nullptr;
    return refusal;
}

// The files of a change killed once all it wrote is durable, before its
// journal goes: the most a start has to undo. `torn` adds part of a record
// behind, as a write cut short by a crash leaves it.
struct CutShort {
    std::string employees, journal;
    std::string tests; // TESTS.CSV, "" when there is none
};

CutShort ChangeCutShortAtItsEnd(const Change& change, bool torn) {
    PutBefore(change);
    pid_t child = fork();
    if (child == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(4);
        RunChange(change, DieAtTheJournalsEnd);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    CutShort cut{FileBytes(EmployeeFileName), FileBytes(JournalFileName),
                 access(TestRecordFileName, F_OK) == 0 ? FileBytes(TestRecordFileName) : ""};
    if (torn) cut.employees += std::string(40, 'x');
    // tested's rows are durable beside its dates, for the undo to take away.
    if (std::string_view(change.name) == "tested") {
        EXPECT_NE(cut.tests, "");
    }
    return cut;
}

// Puts the files back as the change cut short left them. The employee file
// is written over in place: it stays the file the journal is bound to.
void PutCutShort(const CutShort& cut) {
    std::ofstream(EmployeeFileName, std::ios::binary | std::ios::trunc) << cut.employees;
    std::ofstream(JournalFileName, std::ios::binary | std::ios::trunc) << cut.journal;
    std::remove(TestRecordFileName);
    if (!cut.tests.empty())
        std::ofstream(TestRecordFileName, std::ios::binary | std::ios::trunc) << cut.tests;
}

struct ChangeJournalTest : AppTest {
    // A clean start after whatever happened, which leaves the file as it
    // was before the change and no journal.
    void ExpectUndoneByTheNextStart(const Change& change) {
        EXPECT_EQ(StartWith(nullptr), "");
        EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(change.before));
        EXPECT_EQ(access(JournalFileName, F_OK), -1);
        // The record of tests goes with the dates: it was not there before.
        EXPECT_EQ(access(TestRecordFileName, F_OK), -1);
    }
};

TEST_F(ChangeJournalTest, TheJournalIsDurableBeforeTheFirstWriteAndGoesOnlyOnceAllIsDurable) {
    for (const Change& change : Changes()) {
        SCOPED_TRACE(change.name);
        PutBefore(change);
        stepsSeen.taken.clear();
        RunChange(change, NoteEveryStep);
        ASSERT_EQ(FileBytes(EmployeeFileName), RecordBytes(change.after));
        const StepOrder& order = stepsSeen;
        const size_t none = order.taken.size();
        auto first = [&](FileStep step) { return order.First(step); };
        auto between = [&](FileStep step, size_t from, size_t to) {
            return order.Between(step, from, to);
        };
        const size_t sealed = first(FileStep::SyncJournal);
        const size_t firstWrite = first(FileStep::Write);
        const size_t lastWrite = order.Last(FileStep::Write);
        const size_t removed = first(FileStep::RemoveJournal);
        ASSERT_NE(sealed, none);
        ASSERT_NE(firstWrite, none);
        ASSERT_NE(removed, none);
        // The journal and its name are durable before the first write...
        EXPECT_LT(first(FileStep::CreateJournal), sealed);
        EXPECT_LT(sealed, firstWrite);
        EXPECT_TRUE(between(FileStep::SyncDirectory, sealed, firstWrite));
        // ...what was written is durable before the journal goes...
        EXPECT_TRUE(between(FileStep::Sync, lastWrite, removed));
        // ...and the journal's removal is made durable.
        EXPECT_TRUE(between(FileStep::SyncDirectory, removed, none));
        EXPECT_EQ(order.Count(FileStep::RemoveJournal), 1u);
        // In place: the file is not written anew.
        EXPECT_EQ(first(FileStep::CreateTemporary), none);
    }
}

TEST_F(ChangeJournalTest, AFailureAtEveryStepOfTheUndoStopsTheStartAndKeepsTheJournalForTheNext) {
    for (const Change& change : Changes()) {
        for (bool torn : {false, true}) {
            if (torn && change.after.size() == change.before.size()) continue;
            SCOPED_TRACE(std::string(change.name) + (torn ? ", torn" : ""));
            const CutShort cut = ChangeCutShortAtItsEnd(change, torn);
            ASSERT_NE(cut.employees, RecordBytes(change.before));
            PutCutShort(cut);
            ASSERT_EQ(StartWith(CountOperations), "");
            const int undoSteps = operations;
            ASSERT_EQ(FileBytes(EmployeeFileName), RecordBytes(change.before));
            FailAStartAtEveryStepOfItsUndo(
                undoSteps, [&] { PutCutShort(cut); },
                [&] { EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(change.before)); },
                [&] { ExpectUndoneByTheNextStart(change); });
        }
    }
}

TEST_F(ChangeJournalTest, AStartKilledAtEveryStepOfTheUndoLeavesWhatTheNextStartCompletes) {
    for (const Change& change : Changes()) {
        SCOPED_TRACE(change.name);
        const CutShort cut = ChangeCutShortAtItsEnd(change, false);
        PutCutShort(cut);
        ASSERT_EQ(StartWith(CountOperations), "");
        const int undoSteps = operations;
        CrashAStartAtEveryStepOfItsUndo(
            undoSteps, [&] { PutCutShort(cut); }, [&] { ExpectUndoneByTheNextStart(change); });
    }
}

TEST_F(ChangeJournalTest, AJournalThatDoesNotFitItsFileIsRefusedAndKeptWithNothingChanged) {
    struct Case {
        const char* name;
        size_t change; // in Changes()
        void (*alter)(std::string& employees, std::string& journal);
        const char* refusal; // what the refusal says
    };
    const Case cases[] = {
        {"the employee file replaced by a copy", 0,
         [](std::string&, std::string&) {
             std::ofstream("COPY.REC", std::ios::binary) << FileBytes(EmployeeFileName);
             std::rename("COPY.REC", EmployeeFileName);
         },
         "in another EMPLOYEE.REC than the one here"},
        {"the file shorter than before the append", 0,
         [](std::string& employees, std::string&) { employees.resize(4 * RecordLength); },
         "an import that was cut short while it appended to 5 employees in EMPLOYEE.REC, but "
         "EMPLOYEE.REC is now 288 bytes long"},
        {"a record more than tested found", 1,
         [](std::string& employees, std::string&) {
             employees += RecordBytes({MakeRecord("Hal Hill", "", "")});
         },
         "a change by tested that was cut short of 5 employees in EMPLOYEE.REC, but "
         "EMPLOYEE.REC is now 432 bytes long"},
        {"a byte of an old date changed", 1,
         [](std::string&, std::string& journal) {
             // The third byte of the first old date: behind the head, the
             // section of TESTS.CSV's length before, the section's head,
             // the field's offset and length and the record number.
             journal[JournalHeadBytes + JournalSectionHeadBytes + 8 + JournalSectionHeadBytes + 8 +
                     4 + 2] ^= 4;
         },
         "its check value does not match its contents"},
        {"cut in its middle", 1, [](std::string&, std::string& journal) { journal.erase(50, 14); },
         "its parts do not fit its length"},
    };
    CheckEachCase(cases, [&](const Case& c) {
        const Change& change = Changes()[c.change];
        CutShort cut = ChangeCutShortAtItsEnd(change, false);
        PutCutShort(cut);
        c.alter(cut.employees, cut.journal);
        PutCutShort(cut);
        const std::string employees = FileBytes(EmployeeFileName);
        std::string refusal = StartWith(nullptr);
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("left EMPLOYEE.JNL in place"), std::string::npos) << refusal;
        EXPECT_EQ(FileBytes(JournalFileName), cut.journal);
        EXPECT_EQ(FileBytes(EmployeeFileName), employees);
        std::remove(JournalFileName);
    });
}

} // namespace
