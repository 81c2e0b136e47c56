// EMPLOYEE.IDS beside the employee file: a status on a date, the order of
// a rewrite of both files, a start that finds one cut short past its
// commit point, and a folder without numbers that keeps the files it had.
#include "app_fixture.h"
#include "change_in_place.h"
#include "employee_rewrite.h"
#include "interruptions.h"
#include "step_order.h"
#include "table_cases.h"

#include "dates.h"

#include <cerrno>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(EmployeeIds, AStatusHoldsFromItsDateOnAndBeforeItTheEmployeeWasActiveOrAway) {
    const int32_t march1 = DayNumber("03-01-2026");
    const TableCase<std::tuple<EmployeeStatus, const char*, int32_t>, EmployeeStatus> cases[] = {
        {{EmployeeStatus::Left, "", march1}, EmployeeStatus::Left},
        {{EmployeeStatus::Left, "03-01-2026", march1}, EmployeeStatus::Left},
        {{EmployeeStatus::Left, "03-01-2026", march1 - 1}, EmployeeStatus::Active},
        {{EmployeeStatus::Leave, "03-02-2026", march1}, EmployeeStatus::Active},
        {{EmployeeStatus::Active, "03-02-2026", march1}, EmployeeStatus::Leave},
        {{EmployeeStatus::Active, "", march1}, EmployeeStatus::Active},
    };
    CheckEachCase(
        cases, [](EmployeeStatus status, const char* since, int32_t day, EmployeeStatus expected) {
            EXPECT_EQ(StatusOn(MakeIds("7", status, since), day), expected);
        });
}

TEST(EmployeeIds, ARecordOfNoNumberIsBlanksAndActiveAndAStatusNoProgramWritesReadsAsActive) {
    const IdsRecord none = NoNumberActive();
    EXPECT_EQ(IdsBytes({none}), std::string(20, ' ') + std::string(2, '\0') + std::string(10, ' '));
    EXPECT_EQ(NumberOf(MakeIds("  E-7 ")), "E-7");
    IdsRecord odd = none;
    odd.Status[0] = 9;
    EXPECT_EQ(StatusOf(odd), EmployeeStatus::Active);
}

struct IdsFiles : AppTest {};

TEST_F(IdsFiles, AFolderWithoutNumbersKeepsItsFilesAndWritesNoJournalToDeleteOrAdd) {
    WriteEmployeeFile(FiveEmployees);
    OpenEmployeeFile(App.Employees);
    stepsSeen.taken.clear();
    FileFault = NoteEveryStep;
    DeleteRecord(App.Employees, 2, App.WorkRecord);
    AddEmployee(App.Employees, FiveEmployees[1]);
    FileFault = nullptr;
    CloseEmployeeFile(App.Employees);
    EXPECT_EQ(stepsSeen.Count(FileStep::CreateJournal), 0u);
    EXPECT_EQ(access(IdsFileName, F_OK), -1);
}

TEST_F(IdsFiles, ARewriteMakesBothNewFilesDurableThenRenamesTheEmployeesFirstAndTheNumbersAfter) {
    WriteEmployeeFile(FiveEmployees);
    WriteIdsFile(FiveNumbers);
    OpenEmployeeFile(App.Employees);
    stepsSeen.taken.clear();
    FileFault = NoteEveryStep;
    DeleteRecord(App.Employees, 4, App.WorkRecord);
    FileFault = nullptr;
    CloseEmployeeFile(App.Employees);
    std::vector<EmployeeRecord> records = FiveEmployees;
    std::vector<IdsRecord> ids = FiveNumbers;
    records.erase(records.begin() + 3);
    ids.erase(ids.begin() + 3);
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(records));
    EXPECT_EQ(FileBytes(IdsFileName), IdsBytes(ids));

    const StepOrder& order = stepsSeen;
    const size_t none = order.taken.size();
    const size_t sealed = order.First(FileStep::SyncJournal);
    const size_t employees = order.First(FileStep::Rename);
    const size_t numbers = order.First(FileStep::RenameIds);
    const size_t removed = order.First(FileStep::RemoveJournal);
    ASSERT_NE(employees, none);
    ASSERT_NE(numbers, none);
    // Sealed, then both new files durable before the first of them takes a
    // place, the employees' first, each rename durable, the journal last.
    EXPECT_LT(order.Last(FileStep::WriteTemporary), sealed);
    EXPECT_LT(sealed, order.First(FileStep::SyncTemporary));
    size_t syncsBefore = 0;
    for (size_t i = sealed; i < employees; ++i)
        syncsBefore += order.taken[i] == FileStep::SyncTemporary;
    EXPECT_GE(syncsBefore, 2u);
    EXPECT_TRUE(order.Between(FileStep::SyncDirectory, employees, numbers));
    EXPECT_TRUE(order.Between(FileStep::SyncDirectory, numbers, removed));
    EXPECT_TRUE(order.Between(FileStep::SyncDirectory, removed, none));
}

// A rewrite killed just after the new EMPLOYEE.REC took its place: the
// files as a start finds them then.
struct PastTheCommitPoint {
    std::string employees, ids, newIds, journal;
};

int DieAtTheNumbersRename(FileStep step) {
    if (step == FileStep::RenameIds) _exit(9);
    return 0;
}

PastTheCommitPoint DeletionKilledPastItsCommitPoint() {
    WriteEmployeeFile(FiveEmployees);
    WriteIdsFile(FiveNumbers);
    pid_t child = fork();
    if (child == 0) {
        OpenEmployeeFile(App.Employees);
        FileFault = DieAtTheNumbersRename;
        DeleteRecord(App.Employees, 1, App.WorkRecord);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    return {FileBytes(EmployeeFileName), FileBytes(IdsFileName), FileBytes(IdsTemporaryFileName),
            FileBytes(JournalFileName)};
}

// Puts the files back as the deletion left them, each written over in
// place, so that the new files stay the ones the journal names.
void PutPastTheCommitPoint(const PastTheCommitPoint& cut) {
    std::ofstream(EmployeeFileName, std::ios::binary | std::ios::trunc) << cut.employees;
    std::ofstream(IdsFileName, std::ios::binary | std::ios::trunc) << cut.ids;
    std::ofstream(IdsTemporaryFileName, std::ios::binary | std::ios::trunc) << cut.newIds;
    std::ofstream(JournalFileName, std::ios::binary | std::ios::trunc) << cut.journal;
}

TEST_F(IdsFiles, AStartPastARewritesCommitPointPutsTheNewNumbersInPlaceAtEveryStepOfItsOwn) {
    const PastTheCommitPoint cut = DeletionKilledPastItsCommitPoint();
    std::vector<EmployeeRecord> records(FiveEmployees.begin() + 1, FiveEmployees.end());
    std::vector<IdsRecord> ids(FiveNumbers.begin() + 1, FiveNumbers.end());
    ASSERT_EQ(cut.employees, RecordBytes(records));
    ASSERT_EQ(cut.ids, IdsBytes(FiveNumbers));
    ASSERT_EQ(cut.newIds, IdsBytes(ids));
    auto completed = [&] {
        EXPECT_EQ(ClaimDirectory().refusal, "");
        EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(records));
        EXPECT_EQ(FileBytes(IdsFileName), IdsBytes(ids));
        EXPECT_EQ(access(IdsTemporaryFileName, F_OK), -1);
        EXPECT_EQ(access(JournalFileName, F_OK), -1);
    };
    PutPastTheCommitPoint(cut);
    stepsSeen.taken.clear();
    FileFault = NoteEveryStep;
    ASSERT_EQ(ClaimDirectory().refusal, "");
    FileFault = nullptr;
    const int steps = static_cast<int>(stepsSeen.taken.size());
    EXPECT_EQ(FileBytes(IdsFileName), IdsBytes(ids));
    // Each time from a deletion killed there anew, as the files the journal
    // names are gone once it is completed.
    CrashAStartAtEveryStepOfItsUndo(
        steps, [&] { (void)DeletionKilledPastItsCommitPoint(); }, completed);
    FailAStartAtEveryStepOfItsUndo(
        steps, [&] { (void)DeletionKilledPastItsCommitPoint(); }, [] {}, completed);
}

TEST_F(IdsFiles, AddRecordBesideNumbersAddsAnEmptyNumberAndActiveInOneTransaction) {
    WriteEmployeeFile(FiveEmployees);
    WriteIdsFile(FiveNumbers);
    OpenEmployeeFile(App.Employees);
    stepsSeen.taken.clear();
    FileFault = NoteEveryStep;
    AddEmployee(App.Employees, MakeRecord("Fay Ford", "", "08-08-2015"));
    FileFault = nullptr;
    CloseEmployeeFile(App.Employees);
    std::vector<IdsRecord> ids = FiveNumbers;
    ids.push_back(NoNumberActive());
    EXPECT_EQ(FileBytes(IdsFileName), IdsBytes(ids));
    EXPECT_EQ(stepsSeen.Count(FileStep::CreateJournal), 1u);
    EXPECT_LT(stepsSeen.First(FileStep::SyncIds), stepsSeen.First(FileStep::RemoveJournal));
}

} // namespace
