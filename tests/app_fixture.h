// Tests of the application: a fresh console on a scripted device, a fresh
// application state and an empty working directory of its own.
#pragma once

#include "application.h"
#include "durable.h"
#include "employee_file.h"
#include "fatal_report.h"
#include "journal.h"
#include "start_up.h"
#include "test_kind.h"
#include "test_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// An employee record from its fields, cut and padded as the screens store them.
EmployeeRecord MakeRecord(const std::string& name, const std::string& lastTestDate,
                          const std::string& hireDate, int16_t drawn = 0);

// Employees "employee 1" to "employee count", all last tested on the date
// and hired on 03-01-2010.
std::vector<EmployeeRecord> Employees(int count, const std::string& lastTestDate,
                                      int16_t drawn = 0);

// Five employees of different names and dates, the second marked as drawn.
extern const std::vector<EmployeeRecord> FiveEmployees;

// Writes records as the whole of "EMPLOYEE.REC".
void WriteEmployeeFile(const std::vector<EmployeeRecord>& records);

// A record of EMPLOYEE.IDS from its fields, as the writers store them.
IdsRecord MakeIds(const std::string& number, EmployeeStatus status = EmployeeStatus::Active,
                  const std::string& since = "");
// The numbers of FiveEmployees: E-1 to E-5, Di Dunn on leave since 01-02-2026.
extern const std::vector<IdsRecord> FiveNumbers;
// The bytes of records of EMPLOYEE.IDS.
std::string IdsBytes(const std::vector<IdsRecord>& records);
// Writes records as the whole of "EMPLOYEE.IDS".
void WriteIdsFile(const std::vector<IdsRecord>& records);

// All bytes of a file ("" when it does not exist).
std::string FileBytes(const char* name);

// The text of a draw record with what differs from run to run left out:
// the chain's start value in the header, and in every row the time, the
// pool copy's name (made of the time) and the fields of the chain (made of
// both).
std::string WithoutTimes(std::string text);

// The draw record with the fields of the chain made anew from its rows, as
// someone who rewrote it and knew how the chain is made would leave it:
// each generation (its first row drawn first, or drawing nobody) goes on
// from the value before it (the header's start value first), and its value
// is the SHA-256 of that and of its rows as CsvRow writes them, the last
// row's chain field empty.
std::string WithTheChainMadeAgain(const std::string& drawRecord);
// Appends to DRAWS.CSV (begun when there is none) one generation of the
// kind, drawn at drawnAt, of the records marked as drawn, in file order, as
// the draw record holds a generation whose tests `tested` records; with
// ids, its rows carry their numbers and statuses.
void RecordTheMarkedAsDrawn(const std::vector<EmployeeRecord>& records,
                            const std::string& drawnAt = "2026-07-01T09:00:00+00:00",
                            TestKind kind = TestKind::Drug, const std::vector<IdsRecord>& ids = {},
                            const std::string& poolSha256 = std::string(64, '0'));

// The bytes of records, as they stand in the file.
std::string RecordBytes(const std::vector<EmployeeRecord>& records);

// Keeps what a test runs from writing on standard output (a selection's
// lists) out of the test's own, while it lives.
struct OutputKeptAway {
    OutputKeptAway() { testing::internal::CaptureStdout(); }
    ~OutputKeptAway() { (void)testing::internal::GetCapturedStdout(); }
    OutputKeptAway(const OutputKeptAway&) = delete;
    OutputKeptAway& operator=(const OutputKeptAway&) = delete;
};

struct AppTest : ::testing::Test, ConsoleTest {
    std::string directory;
    std::string previousDirectory;
    void SetUp() override;
    void TearDown() override;
};
