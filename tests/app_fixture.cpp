#include "app_fixture.h"

#include "console.h"
#include "draw.h"
#include "draw_record.h"
#include "fatal_report.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

EmployeeRecord MakeRecord(const std::string& name, const std::string& lastTestDate,
                          const std::string& hireDate, int16_t drawn) {
    EmployeeRecord record{};
    StoreAnswer(record.Name, sizeof record.Name, name);
    StoreAnswer(record.LastTestDate, sizeof record.LastTestDate, lastTestDate);
    StoreAnswer(record.HireDate, sizeof record.HireDate, hireDate);
    SetDrawnFlag(record, drawn);
    return record;
}

std::vector<EmployeeRecord> Employees(int count, const std::string& lastTestDate, int16_t drawn) {
    std::vector<EmployeeRecord> records;
    for (int i = 1; i <= count; ++i)
        records.push_back(
            MakeRecord("employee " + std::to_string(i), lastTestDate, "03-01-2010", drawn));
    return records;
}

const std::vector<EmployeeRecord> FiveEmployees = {
    MakeRecord("Ann Able", "01-15-2025", "03-01-2010"),
    MakeRecord("bob baker", "02-20-2025", "04-02-2011", 1),
    MakeRecord("Cy Cole", "03-25-2025", "05-03-2012"),
    MakeRecord("Di Dunn", "04-30-2025", "06-04-2013"),
    MakeRecord("Ed Eng", "05-05-2025", "07-05-2014"),
};

std::string RecordBytes(const std::vector<EmployeeRecord>& records) {
    return std::string(reinterpret_cast<const char*>(records.data()),
                       records.size() * sizeof(EmployeeRecord));
}

void WriteEmployeeFile(const std::vector<EmployeeRecord>& records) {
    std::ofstream file("EMPLOYEE.REC", std::ios::binary | std::ios::trunc);
    file << RecordBytes(records);
}

IdsRecord MakeIds(const std::string& number, EmployeeStatus status, const std::string& since) {
    IdsRecord ids = NoNumberActive();
    StoreNumber(ids, number);
    StoreStatus(ids, status, since);
    return ids;
}

const std::vector<IdsRecord> FiveNumbers = {
    MakeIds("E-1"), MakeIds("E-2"),
    MakeIds("E-3"), MakeIds("E-4", EmployeeStatus::Leave, "01-02-2026"),
    MakeIds("E-5"),
};

std::string IdsBytes(const std::vector<IdsRecord>& records) {
    return std::string(reinterpret_cast<const char*>(records.data()),
                       records.size() * sizeof(IdsRecord));
}

void WriteIdsFile(const std::vector<IdsRecord>& records) {
    std::ofstream file("EMPLOYEE.IDS", std::ios::binary | std::ios::trunc);
    file << IdsBytes(records);
}

std::string FileBytes(const char* name) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void RecordTheMarkedAsDrawn(const std::vector<EmployeeRecord>& records, const std::string& drawnAt,
                            TestKind kind, const std::vector<IdsRecord>& ids) {
    DrawFacts facts;
    facts.drawnAt = drawnAt;
    facts.exemptionDate = "01-01-2026";
    facts.percentTyped = "50";
    facts.employees = static_cast<int64_t>(records.size());
    facts.eligible = facts.employees;
    facts.poolSha256 = std::string(64, '0');
    facts.poolCopy = "POOL-20260701-090000.REC";
    facts.kind = kind;
    facts.method = ProgramDrawMethod;
    facts.equalChance = true;
    for (const EmployeeRecord& record : records)
        facts.toDraw += DrawnFlag(record) == 1 ? 1 : 0;
    DrawRecord rows;
    (void)OpenDrawRecord(rows);
    StartDrawRows(rows, facts);
    int64_t order = 0;
    for (size_t i = 0; i < records.size(); ++i)
        if (DrawnFlag(records[i]) == 1)
            AppendDrawRow(rows, ++order, static_cast<int32_t>(i) + 1, records[i],
                          ids.empty() ? NoNumberActive() : ids[i]);
    if (order == 0) AppendNobodyRow(rows);
    CloseDrawRecord(rows);
}

namespace {

// How many columns of the draw record stand behind the pool copy's name.
size_t ColumnsBehindPoolCopy() {
    for (size_t i = 0; i < DrawColumnCount(); ++i)
        if (DrawColumnName(i) == "pool_copy") return DrawColumnCount() - 1 - i;
    return 0;
}

} // namespace

std::string WithoutTimes(std::string text) {
    // Built anew line by line: a draw record of a large generation has a
    // million rows.
    size_t end = text.find("\r\n");
    if (end == std::string::npos) return text;
    std::string kept = text.substr(0, end + 2);
    for (size_t line = end + 2; line < text.size(); line = end + 2) {
        end = text.find("\r\n", line);
        if (end == std::string::npos) end = text.size();
        std::string_view row(text.data() + line, end - line);
        // The pool copy's name is made of the time too; no field behind it
        // holds a comma.
        size_t first = row.find(','), poolEnd = row.size(), poolStart = row.size();
        for (size_t behind = 0; behind <= ColumnsBehindPoolCopy(); ++behind) {
            poolEnd = poolStart;
            poolStart = poolEnd == 0 ? std::string_view::npos : row.rfind(',', poolEnd - 1);
            if (poolStart == std::string_view::npos) break;
        }
        if (first == std::string_view::npos || poolStart == std::string_view::npos) {
            kept += row;
        } else {
            kept += row.substr(first, poolStart - first + 1);
            kept += row.substr(poolEnd);
        }
        if (end < text.size()) kept += "\r\n";
    }
    return kept;
}

void AppTest::SetUp() {
    char pattern[] = "/tmp/kelvorin-test-XXXXXX";
    directory = mkdtemp(pattern);
    previousDirectory = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    App = Application{};
    FileFault = nullptr;
    SetFatalFileReport(FATALERROR);
}

void AppTest::TearDown() {
    FileFault = nullptr;
    CloseEmployeeFile(App.Employees);
    std::filesystem::current_path(previousDirectory);
    std::filesystem::remove_all(directory);
}
