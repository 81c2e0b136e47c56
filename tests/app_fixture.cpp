/*
 * Makes the files and the application state that tests start from, and reads files back for
 * comparison. Records are filled by the program's own storing functions and written byte for byte
 * under relative names, so the writers must run after AppTest::SetUp has moved into the test's own
 * folder. Two functions work on the text of a draw record: one takes out what differs from run to
 * run, the other computes the chain again over rows a test has altered.
 */
#include "app_fixture.h"

#include "chain.h"
#include "console.h"
#include "csv.h"
#include "draw.h"
#include "draw_record.h"
#include "fatal_report.h"
#include "sha256.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

EmployeeRecord MakeRecord(const std::string& name, const std::string& lastTestDate,
                          const std::string& hireDate, int16_t drawn) {
    // Initialised first, so that no member starts indeterminate when RecordBytes copies the whole
    // record.
    EmployeeRecord record{};
    StoreAnswer(record.Name, sizeof record.Name, name);
    StoreAnswer(record.LastTestDate, sizeof record.LastTestDate, lastTestDate);
    StoreAnswer(record.HireDate, sizeof record.HireDate, hireDate);
    SetDrawnFlag(record, drawn);
    return record;
}

// Names count from 1 while the vector counts from 0: "employee 12" of Employees(12, ...) is at
// index 11. A count of 0 gives no records.
std::vector<EmployeeRecord> Employees(int count, const std::string& lastTestDate, int16_t drawn) {
    std::vector<EmployeeRecord> records;
    for (int i = 1; i <= count; ++i)
        records.push_back(
            MakeRecord("employee " + std::to_string(i), lastTestDate, "03-01-2010", drawn));
    return records;
}

// Made at run time before main. A global of another source file must not be built from it, since
// the order of initialisation between source files is not fixed.
const std::vector<EmployeeRecord> FiveEmployees = {
    MakeRecord("Ann Able", "01-15-2025", "03-01-2010"),
    MakeRecord("bob baker", "02-20-2025", "04-02-2011", 1),
    MakeRecord("Cy Cole", "03-25-2025", "05-03-2012"),
    MakeRecord("Di Dunn", "04-30-2025", "06-04-2013"),
    MakeRecord("Ed Eng", "05-05-2025", "07-05-2014"),
};

// The layout in memory is taken as the layout of the file: the records lie one after another, so
// five give 5 * sizeof(EmployeeRecord) bytes and none give "".
std::string RecordBytes(const std::vector<EmployeeRecord>& records) {
    return std::string(reinterpret_cast<const char*>(records.data()),
                       records.size() * sizeof(EmployeeRecord));
}

// The stream closes on return, so whatever reads the file next finds all of it. An empty vector
// leaves an existing file of no bytes.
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

// Belongs to FiveEmployees by index, so the two lists must keep the same order.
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

// An empty file gives "" as well as a missing one; a test that must tell them apart has to ask for
// the file's existence itself.
std::string FileBytes(const char* name) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The ids are either empty or at least as many as the records, since they are read by the same
// index. With FiveEmployees, only the second is marked: toDraw becomes 1, and the one row has
// order 1 and record number 2.
void RecordTheMarkedAsDrawn(const std::vector<EmployeeRecord>& records, const std::string& drawnAt,
                            TestKind kind, const std::vector<IdsRecord>& ids,
                            const std::string& poolSha256) {
    DrawFacts facts;
    facts.drawnAt = drawnAt;
    facts.exemptionDate = "01-01-2026";
    facts.percentTyped = "50";
    facts.employees = static_cast<int64_t>(records.size());
    // Everyone counts as eligible, whatever their last test date is beside the exemption date.
    facts.eligible = facts.employees;
    facts.poolSha256 = poolSha256;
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
    // A generation that drew nobody still gets a row, or nothing in the file would show that it
    // took place.
    if (order == 0) AppendNobodyRow(rows);
    CloseDrawRecord(rows);
}

std::string WithoutTimes(std::string text) {
    // The columns whose text is made of the time or of the chain, blanked.
    static const std::vector<size_t> blanked = [] {
        std::vector<size_t> columns;
        for (size_t i = 0; i < DrawColumnCount(); ++i)
            if (IsChainColumn(i) || DrawColumnName(i) == "drawn_at" ||
                DrawColumnName(i) == "pool_copy")
                columns.push_back(i);
        return columns;
    }();
    // Built anew line by line: a draw record of a large generation has a
    // million rows.
    size_t end = text.find("\r\n");
    // Without a line end there is no complete header, and the text is returned as it came.
    if (end == std::string::npos) return text;
    std::string kept = text.substr(0, end);
    // The header without the chain's start value.
    if (size_t start = kept.rfind(",chain_start="); start != std::string::npos) kept.resize(start);
    kept += "\r\n";
    for (size_t line = end + 2; line < text.size(); line = end + 2) {
        end = text.find("\r\n", line);
        if (end == std::string::npos) end = text.size();
        std::string_view row(text.data() + line, end - line);
        size_t at = 0;
        // The columns are in ascending order, so one pass does: what lies between two blanked
        // fields is copied, and the position moves past each. With columns 1 and 3 blanked,
        // a,b,c,d,e becomes a,,c,,e. A row too short for a column keeps the rest of its text.
        for (size_t column : blanked) {
            size_t begin = 0, fieldEnd = 0;
            if (!FindCsvField(row, column, begin, fieldEnd)) break;
            kept.append(row.substr(at, begin - at));
            at = fieldEnd;
        }
        kept.append(row.substr(at));
        if (end < text.size()) kept += "\r\n";
    }
    return kept;
}

std::string WithTheChainMadeAgain(const std::string& drawRecord) {
    std::vector<std::vector<std::string>> rows;
    CsvReader reader{drawRecord};
    CsvRecord record;
    std::string problem;
    // Reading ends at the first result that is not a record, so rows after a malformed one are
    // missing from the returned text.
    while (ReadCsvRecord(reader, record, problem) == CsvResult::Record)
        rows.push_back(record.fields);
    if (rows.empty()) return drawRecord;
    size_t order = 0;
    while (order < DrawColumnCount() && DrawColumnName(order) != "order")
        ++order;
    std::string from(ChainStartOfCell(rows[0].back()));
    // Makes the chain for rows first to end - 1. The value is carried in `from` from one call to
    // the next, so generations must be passed in file order.
    auto chain = [&](size_t first, size_t end) {
        Sha256 hash;
        AddToSha256(hash, from.data(), from.size());
        for (size_t i = first; i < end; ++i) {
            rows[i][ChainFromColumn()] = i == first ? from : "";
            // Emptied before the row is hashed; the new value can only be stored once the hash
            // over all the rows is finished.
            rows[i][ChainValueColumn()] = "";
            const std::string bytes = CsvRow(rows[i]);
            AddToSha256(hash, bytes.data(), bytes.size());
        }
        from = Sha256Hex(hash);
        rows[end - 1][ChainValueColumn()] = from;
    };
    size_t first = 1;
    // Row 0 is the header and row 1 begins the first generation, so the search for the next
    // beginning starts at 2. It runs one past the last row to close the last generation, testing
    // for that before rows[i] is read. With orders 1, 2, 1 in rows 1 to 3, the calls are chain(1,
    // 3) and chain(3, 4).
    for (size_t i = 2; i <= rows.size(); ++i)
        if (i == rows.size() || rows[i][order] == "1" || rows[i][order].empty()) {
            chain(first, i);
            first = i;
        }
    std::string text;
    for (const std::vector<std::string>& row : rows)
        text += CsvRow(row);
    return text;
}

void AppTest::SetUp() {
    char pattern[] = "/tmp/kelvorin-test-XXXXXX";
    directory = mkdtemp(pattern);
    previousDirectory = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    // The application, the fault hook and the fatal report are global and outlast a test in the
    // same process, so each is set again here.
    App = Application{};
    FileFault = nullptr;
    SetFatalFileReport(FATALERROR);
}

// The fault hook goes first, so that closing the employee file meets no fault a test had set. The
// folder is left before it is removed, and the next test starts from the directory this one found.
void AppTest::TearDown() {
    FileFault = nullptr;
    CloseEmployeeFile(App.Employees);
    std::filesystem::current_path(previousDirectory);
    std::filesystem::remove_all(directory);
}
