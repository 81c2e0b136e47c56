// The draw record DRAWS.CSV that every generation appends to, and the
// journal that makes a generation's marks and rows reach the files all or
// none: a failure at every file operation of a generation, and the program
// killed at every step of one, leave the marks and the rows of before or
// of after, in agreement, and a clean next start.
#include "app_fixture.h"
#include "chain.h"
#include "draw_record.h"
#include "fatal_report.h"
#include "generation.h"
#include "generation_files.h"
#include "helpers.h"
#include "interruptions.h"
#include "pool_copy.h"
#include "roster.h"
#include "sha256.h"
#include "step_order.h"
#include "table_cases.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A CSV text read back by RFC 4180: its lines as lists of fields.
// wellFormed is false when a line does not end in CR LF or a quoted field
// is not closed: a torn row.
struct Csv {
    std::vector<std::vector<std::string>> rows;
    bool wellFormed = true;
};

Csv ReadCsv(const std::string& text) {
    Csv csv;
    std::vector<std::string> row(1);
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c != '"')
                row.back() += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                row.back() += text[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            csv.rows.push_back(row);
            row.assign(1, "");
            ++i;
        } else if (c == '\r' || c == '\n') {
            csv.wellFormed = false;
        } else {
            row.back() += c;
        }
    }
    if (quoted || row.size() > 1 || !row[0].empty()) csv.wellFormed = false;
    return csv;
}

const std::vector<std::string> HeaderFields = {
    "drawn_at",       "percent",      "exemption_date", "employees",    "eligible",
    "to_draw",        "order",        "record",         "name",         "hire_date",
    "last_test_date", "random_state", "random_source",  "pool_sha256",  "pool_copy",
    "kind",           "method",       "seed",           "equal_chance", "employee_number",
    "status",         "chain_from",   "chain"};

// The header's fields without the last, which holds the chain's start value.
std::vector<std::string> HeaderColumns(std::vector<std::string> header) {
    EXPECT_TRUE(IsChainValue(ChainStartOfCell(header.back()))) << header.back();
    header.pop_back();
    return header;
}

// The fields of a row up to the random state: what the draw itself says.
std::vector<std::string> DrawFields(const std::vector<std::string>& row) {
    return std::vector<std::string>(row.begin(), row.begin() + std::min<long>(12, std::ssize(row)));
}

// The row names its generation's copy of the pool: the records as they were,
// every Drawn field 0, readable by the owner only, with their SHA-256.
void ExpectPoolCopyOf(const std::vector<std::string>& row, std::vector<EmployeeRecord> records) {
    ASSERT_EQ(row.size(), HeaderFields.size());
    EXPECT_EQ(row[12], "system");
    for (EmployeeRecord& record : records)
        SetDrawnFlag(record, 0);
    EXPECT_TRUE(IsPoolCopyName(row[14])) << row[14];
    EXPECT_EQ(FileBytes(row[14].c_str()), RecordBytes(records));
    Sha256 hash;
    AddToSha256(hash, records.data(), records.size() * sizeof(EmployeeRecord));
    EXPECT_EQ(row[13], Sha256Hex(hash));
    struct stat status {};
    ASSERT_EQ(stat(row[14].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A drug test of the program's method, which has no seed.
    EXPECT_EQ(std::vector<std::string>(row.begin() + 15, row.begin() + 18),
              (std::vector<std::string>{"drug", "lcg24/1", ""}));
}

// The local time now, as the draw record writes it.
std::string LocalTimeText(time_t at) {
    struct tm local {};
    localtime_r(&at, &local);
    char text[64];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string iso = text;
    return iso.insert(iso.size() - 2, ":");
}

// Whether a row of the screen shows the text, as the fatal error report does.
bool Reported(const std::string& text) {
    for (int row = 1; row <= 24; ++row)
        if (RowText(row) == text) return true;
    return false;
}

struct DrawRecordTest : AppTest {
    void Answer(const std::string& percentage, const std::string& exemptionDate,
                const std::string& key) {
        device.Type(percentage + "\r");
        device.Type(exemptionDate + "\r");
        device.Key(key);
    }
    void Generate() {
        OpenEmployeeFile(App.Employees);
        GenerateRandomList();
        CloseEmployeeFile(App.Employees);
    }
    Csv Record() const { return ReadCsv(FileBytes(DrawRecordFileName)); }
};

TEST_F(DrawRecordTest, ThirtyPercentOfTenLogsRecordsEightSixAndThreeWithTheFirstState) {
    std::vector<EmployeeRecord> records = Employees(10, "01-01-2020");
    SetDrawnFlag(records[4], 1); // a mark of an earlier generation
    WriteEmployeeFile(records);
    Answer("30", "01-01-2025", "P");
    time_t before = time(nullptr);
    Generate();
    time_t after = time(nullptr);

    std::string text = FileBytes(DrawRecordFileName);
    Csv csv = ReadCsv(text);
    ASSERT_TRUE(csv.wellFormed);
    ASSERT_EQ(csv.rows.size(), 4u);
    EXPECT_EQ(HeaderColumns(csv.rows[0]), HeaderFields);
    const std::string start(ChainStartOfCell(csv.rows[0].back()));
    EXPECT_EQ(text.substr(0, text.find("\r\n") + 2), DrawRecordHeaderLine(start));
    const int drawn[] = {8, 6, 3};
    for (size_t k = 1; k <= 3; ++k) {
        const std::vector<std::string>& row = csv.rows[k];
        ASSERT_EQ(row.size(), HeaderFields.size());
        std::string number = std::to_string(drawn[k - 1]);
        EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.begin() + 12),
                  (std::vector<std::string>{"30", "01-01-2025", "10", "10", "3", std::to_string(k),
                                            number, "employee " + number, "03-01-2010",
                                            "01-01-2020", "327680"}));
        // The local time of the generation, with its offset from UTC.
        EXPECT_TRUE(
            std::regex_match(row[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
            << row[0];
        EXPECT_GE(row[0], LocalTimeText(before));
        EXPECT_LE(row[0], LocalTimeText(after));
        EXPECT_EQ(row[0], csv.rows[1][0]);
        ExpectPoolCopyOf(row, records);
        EXPECT_EQ(row[18], "yes") << "every employee was eligible";
    }
    struct stat status {};
    ASSERT_EQ(stat(DrawRecordFileName, &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(access(JournalFileName, F_OK), -1);
}

TEST_F(DrawRecordTest, ASecondGenerationInTheSameRunAppendsBelowWithoutASecondHeader) {
    WriteEmployeeFile(Employees(10, "01-01-2020"));
    Answer("30", "01-01-2025", "P");
    Generate();
    std::string first = FileBytes(DrawRecordFileName);
    uint32_t stateBetween = App.RandomState;
    Answer("30", "01-01-2025", "P");
    Generate();
    std::string both = FileBytes(DrawRecordFileName);
    EXPECT_EQ(both.substr(0, first.size()), first);
    Csv csv = ReadCsv(both);
    ASSERT_TRUE(csv.wellFormed);
    ASSERT_EQ(csv.rows.size(), 7u);
    const char* records[] = {"4", "8", "1"};
    for (size_t k = 4; k <= 6; ++k) {
        EXPECT_EQ(csv.rows[k][6], std::to_string(k - 3));
        EXPECT_EQ(csv.rows[k][7], records[k - 4]);
        EXPECT_EQ(csv.rows[k][11], std::to_string(stateBetween));
    }
    EXPECT_NE(stateBetween, 327680u);
}

TEST_F(DrawRecordTest, AGenerationThatDrawsNobodyLogsItsOneRow) {
    // A file in which nobody is eligible on an exemption date.
    struct Case {
        const char* name;
        std::vector<EmployeeRecord> records;
        std::string exemptionDate;
        const char* equalChance;
    };
    const Case cases[] = {
        {"an empty file", {}, "01-01-2025", "yes"},
        {"nobody eligible", Employees(3, "01-01-2020", 1), "01-01-2020", "no"},
    };
    CheckEachCase(cases, [&](const Case& c) {
        WriteEmployeeFile(c.records);
        std::remove(DrawRecordFileName);
        App = Application{};
        Answer("50", c.exemptionDate, "P");
        Generate();
        Csv csv = Record();
        ASSERT_TRUE(csv.wellFormed);
        ASSERT_EQ(csv.rows.size(), 2u);
        std::vector<std::string> row = csv.rows[1];
        row[0] = "";
        EXPECT_EQ(DrawFields(row), (std::vector<std::string>{"", "50", TrimBlanks(c.exemptionDate),
                                                             std::to_string(c.records.size()), "0",
                                                             "0", "", "", "", "", "", "327680"}));
        ExpectPoolCopyOf(row, c.records);
        EXPECT_EQ(row[18], c.equalChance);
    });
}

TEST_F(DrawRecordTest, EachGenerationIsChainedToTheOneBeforeAsAnyoneMayReckonItFromTheRows) {
    WriteEmployeeFile(Employees(40, "01-01-2020"));
    // Rows written a few at a time, a generation of one row and one of nobody.
    for (const char* percentage : {"25", "2", "100"}) {
        Answer(percentage, "01-01-2025", "P");
        OpenEmployeeFile(App.Employees);
        RunGeneration(GenerationTuning{.drawBatchRecords = 3, .drawRecordWriteBytes = 300});
        CloseEmployeeFile(App.Employees);
    }
    Answer("50", "01-01-2019", "P");
    Generate();
    const std::string text = FileBytes(DrawRecordFileName);
    EXPECT_EQ(WithTheChainMadeAgain(text), text);
    // Only a generation's first row says what it goes on from, and only its
    // last its own value; the first goes on from the file's start value.
    Csv csv = ReadCsv(text);
    ASSERT_EQ(csv.rows.size(), 1u + 10 + 1 + 40 + 1);
    const std::set<size_t> firsts = {1, 11, 12, 52}, lasts = {10, 11, 51, 52};
    for (size_t k = 1; k < csv.rows.size(); ++k) {
        EXPECT_EQ(IsChainValue(csv.rows[k][ChainFromColumn()]), firsts.contains(k)) << k;
        EXPECT_EQ(IsChainValue(csv.rows[k][ChainValueColumn()]), lasts.contains(k)) << k;
    }
    EXPECT_EQ(csv.rows[1][ChainFromColumn()], ChainStartOfCell(csv.rows[0].back()));
    EXPECT_EQ(csv.rows[11][ChainFromColumn()], csv.rows[10][ChainValueColumn()]);
    // Another file begins from a start value of its own.
    std::rename(DrawRecordFileName, "DRAWS-kept.CSV");
    Answer("25", "01-01-2025", "P");
    Generate();
    EXPECT_NE(Record().rows[0].back(), csv.rows[0].back());
    EXPECT_EQ(WithTheChainMadeAgain(FileBytes(DrawRecordFileName)), FileBytes(DrawRecordFileName));
}

TEST_F(DrawRecordTest, AGenerationRunsFromTheFilesLayerAloneAsACommandLineWouldDriveIt) {
    // No console, no menu, no App: answers of its own, and the employees
    // drawn handed back in order, as the checking of a draw finds them.
    std::vector<EmployeeRecord> records = Employees(40, "01-01-2020");
    SetDrawnFlag(records[7], 1);
    WriteEmployeeFile(records);
    EmployeeFile employees;
    OpenEmployeeFile(employees);
    Generation generation;
    uint64_t bytesNeeded = 0;
    ASSERT_EQ(
        StartGeneration(generation, employees, {"25", "01-01-2025", 4242, true}, {}, bytesNeeded),
        PoolCopyRefusal::None);
    DrawAndCommit(generation);
    const DrawOutcome expected = DrawFromPool(records, "25", "01-01-2025", 4242);
    EXPECT_EQ(generation.eligible, 40);
    EXPECT_EQ(generation.toDraw, 10);
    EXPECT_EQ(generation.endState, expected.endState);
    std::vector<int32_t> drawn;
    std::span<const int32_t> numbers;
    std::span<const EmployeeRecord> batch;
    while (size_t count = NextDrawnEmployees(generation, numbers, batch)) {
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(DrawnFlag(batch[i]), 1);
        drawn.insert(drawn.end(), numbers.begin(), numbers.end());
    }
    EXPECT_EQ(drawn, expected.drawn);
    EXPECT_EQ(Record().rows.size(), 11u);
    EXPECT_EQ(access(JournalFileName, F_OK), -1);
    EXPECT_EQ(App.WorkRecord.Name[0], '\0');
}

TEST_F(DrawRecordTest, AnAbandonedGenerationLogsNothing) {
    WriteEmployeeFile(Employees(10, "01-01-2020"));
    for (const std::string& abort : {std::string("A"), Keys::F7}) {
        Answer("30", "01-01-2025", abort);
        Generate();
        EXPECT_EQ(access(DrawRecordFileName, F_OK), -1);
    }
    Answer("30", "01-01-2025", "P");
    Generate();
    std::string logged = FileBytes(DrawRecordFileName);
    Answer("30", "01-01-2025", "a");
    Generate();
    EXPECT_EQ(FileBytes(DrawRecordFileName), logged);
    EXPECT_EQ(access(JournalFileName, F_OK), -1);
}

TEST_F(DrawRecordTest, FieldsAreAsTypedOrStoredTrimmedQuotedWhereNeededAndInUtf8) {
    EmployeeRecord neverFilled{}; // a name only: the dates are NUL bytes
    StoreAnswer(neverFilled.Name, sizeof neverFilled.Name, "  Nul Dates ");
    WriteEmployeeFile({
        MakeRecord("Ann \"Nan\" O'Neil, Jr.", "", "  01-02-03"),
        MakeRecord("Jos\x82 M\x81ller", "", "\x9b"), // code page 437 e acute, u umlaut, cent
        neverFilled,
        MakeRecord("bell\x07"
                   "chime",
                   "", ""),
        MakeRecord("=HYPERLINK(\"http://x.example\")", "", "+1-555"),
    });
    Answer(" 12.3E1 ", "01-01-2025", "P");
    Generate();
    Csv csv = Record();
    ASSERT_TRUE(csv.wellFormed);
    ASSERT_EQ(csv.rows.size(), 6u);
    std::map<std::string, std::vector<std::string>> byRecord;
    for (size_t k = 1; k < csv.rows.size(); ++k) {
        EXPECT_EQ(csv.rows[k][1], "12.3E1");
        byRecord[csv.rows[k][7]] = {csv.rows[k][8], csv.rows[k][9], csv.rows[k][10]};
    }
    EXPECT_EQ(byRecord["1"], (std::vector<std::string>{"Ann \"Nan\" O'Neil, Jr.", "01-02-03", ""}));
    EXPECT_EQ(byRecord["2"], (std::vector<std::string>{"Jos\u00e9 M\u00fcller", "\u00a2", ""}));
    EXPECT_EQ(byRecord["3"], (std::vector<std::string>{"Nul Dates", "", ""}));
    EXPECT_EQ(byRecord["4"], (std::vector<std::string>{"bell\u2022chime", "", ""}));
    // What a spreadsheet would run as a formula shows as text.
    EXPECT_EQ(byRecord["5"],
              (std::vector<std::string>{"'=HYPERLINK(\"http://x.example\")", "'+1-555", ""}));
    // The quotes stand in the file doubled, inside a quoted field.
    EXPECT_NE(FileBytes(DrawRecordFileName).find(",\"Ann \"\"Nan\"\" O'Neil, Jr.\","),
              std::string::npos);
}

TEST(DrawRecordField, AFieldReadBackMatchesItsStoredTextExactlyAsTheRowsWriteIt) {
    // Stored fields as the record holds them: padded with blanks or NULs.
    auto stored = [](std::string text, char pad) {
        text.resize(50, pad);
        return text;
    };
    const std::string fields[] = {stored("Ann Able", ' '),   stored("Ann Able", '\0'),
                                  stored("  Ann Able", ' '), stored("Smith, \"Jo\"", ' '),
                                  stored("M\x81ller", ' '),  stored("=SUM(A1)", ' '),
                                  stored("'=x", ' '),        stored("-5", '\0'),
                                  stored("", ' '),           stored("", '\0'),
                                  std::string(50, 'x'),      stored("a\rb", ' '),
                                  std::string("01-02-2003"), std::string("01-02-03\0\0", 10)};
    for (const std::string& field : fields) {
        const std::string written = DrawRecordText(field);
        const std::string trimmed = std::string(field.c_str());
        for (const std::string& read :
             {written, written + "x", written + " ", " " + written, "'" + written, trimmed, field,
              written.substr(0, written.size() / 2)})
            EXPECT_EQ(IsDrawRecordTextOf(read, field), read == written)
                << testing::PrintToString(field) << " read as " << testing::PrintToString(read);
    }
}

TEST_F(DrawRecordTest, ALinkADirectoryOrAPipeInItsPlaceIsRefusedBeforeAnythingChanges) {
    const std::vector<EmployeeRecord> records = Employees(10, "01-01-2020", 1);
    std::ofstream("ELSEWHERE", std::ios::binary) << "someone else's file";
    const char* cases[] = {"a link", "a directory", "a pipe"};
    CheckEachCase(cases, [&](const char* what) {
        WriteEmployeeFile(records);
        std::filesystem::remove_all(DrawRecordFileName);
        if (what == cases[0]) std::filesystem::create_symlink("ELSEWHERE", DrawRecordFileName);
        if (what == cases[1]) std::filesystem::create_directory(DrawRecordFileName);
        if (what == cases[2]) mkfifo(DrawRecordFileName, 0600);
        OPENCONSOLE(device);
        Answer("30", "01-01-2025", "P");
        device.Key("x", device.now + 100);
        EXPECT_THROW(Generate(), ProgramEnded);
        EXPECT_TRUE(Reported("Path/File access error"));
        CloseEmployeeFile(App.Employees);
        EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(records));
        EXPECT_EQ(FileBytes("ELSEWHERE"), "someone else's file");
        EXPECT_EQ(access(JournalFileName, F_OK), -1);
    });
}

// The name under which an older draw record is kept today, the copy-th of the day.
std::string KeptName(int copy) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char day[16];
    strftime(day, sizeof day, "%Y-%m-%d", &local);
    return std::string("DRAWS-") + day + (copy > 1 ? "-" + std::to_string(copy) : "") + ".CSV";
}

TEST_F(DrawRecordTest, AnOlderLayoutIsKeptWholeUnderANameOfItsOwnAndANewFileBegun) {
    WriteEmployeeFile(Employees(10, "01-01-2020"));
    // A layout without the random state, and a file kept earlier today.
    const std::string older =
        "drawn_at,percent,exemption_date,employees,eligible,to_draw,order,record,name,"
        "hire_date,last_test_date\r\n2025-01-01T09:00:00+00:00,30,01-01-2024,10,10,3,1,8,"
        "employee 8,03-01-2010,01-01-2020\r\n";
    std::ofstream(DrawRecordFileName, std::ios::binary) << older;
    std::ofstream(KeptName(1), std::ios::binary) << "kept before";

    // At start: kept apart, and the user is told where.
    DirectoryClaim claim = ClaimDirectory();
    ReleaseDirectory(claim.lock);
    EXPECT_EQ(claim.refusal, "");
    EXPECT_NE(claim.note.find(KeptName(2)), std::string::npos) << claim.note;
    EXPECT_EQ(FileBytes(KeptName(2).c_str()), older);
    EXPECT_EQ(FileBytes(KeptName(1).c_str()), "kept before");
    EXPECT_EQ(access(DrawRecordFileName, F_OK), -1);
    Answer("30", "01-01-2025", "P");
    Generate();
    Csv csv = Record();
    ASSERT_EQ(csv.rows.size(), 4u);
    EXPECT_EQ(HeaderColumns(csv.rows[0]), HeaderFields);
    for (size_t k = 1; k < csv.rows.size(); ++k)
        EXPECT_EQ(csv.rows[k].size(), HeaderFields.size());

    // Put back behind the program's back, it is kept apart before the next
    // generation adds a row.
    std::ofstream(DrawRecordFileName, std::ios::binary) << older;
    Answer("30", "01-01-2025", "P");
    Generate();
    EXPECT_EQ(FileBytes(KeptName(3).c_str()), older);
    EXPECT_EQ(Record().rows.size(), 4u);
    EXPECT_EQ(HeaderColumns(Record().rows[0]), HeaderFields);

    // A draw record of the current layout is appended to, never moved.
    Answer("30", "01-01-2025", "P");
    Generate();
    EXPECT_EQ(Record().rows.size(), 7u);
    EXPECT_EQ(access(KeptName(4).c_str(), F_OK), -1);
}

// ---- All or none ----

// What the files hold: the employee file and the draw record (times left
// out), or "none", and EMPLOYEE.IDS, which a generation leaves as it is.
struct Files {
    std::string employees;
    std::string draws;
    std::string ids;
    bool operator==(const Files&) const = default;
};

Files FilesNow() {
    bool logged = access(DrawRecordFileName, F_OK) == 0;
    return {FileBytes(EmployeeFileName),
            logged ? WithoutTimes(FileBytes(DrawRecordFileName)) : "none", FileBytes(IdsFileName)};
}

// The pool copies of the earlier generation of a start, by name.
std::map<std::string, std::string> earlierPoolCopies;

// The pool copies in the directory, of the employee file or of EMPLOYEE.IDS.
std::set<std::string> PoolCopiesThere(bool ofIds = false) {
    std::set<std::string> there;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (ofIds ? IsPoolIdsName(name) : IsPoolCopyName(name)) there.insert(name);
    }
    return there;
}

// Whether the generations of the start are made beside EMPLOYEE.IDS.
bool besideNumbers = false;

// Every pool copy in the directory is named by a row of the draw record,
// and every row's copy is there; beside numbers, the copy of EMPLOYEE.IDS
// beside each copy a generation of the test made.
bool PoolCopiesExactlyForTheRecordedGenerations() {
    std::set<std::string> named, idsNamed;
    Csv csv = ReadCsv(FileBytes(DrawRecordFileName));
    for (size_t k = 1; k < csv.rows.size(); ++k)
        if (csv.rows[k].size() == HeaderFields.size()) {
            named.insert(csv.rows[k][14]);
            if (besideNumbers && !earlierPoolCopies.contains(csv.rows[k][14]))
                idsNamed.insert(PoolIdsNameOf(csv.rows[k][14]));
        }
    return PoolCopiesThere() == named && PoolCopiesThere(true) == idsNamed;
}
void ExpectPoolCopiesExactlyForTheRecordedGenerations() {
    EXPECT_TRUE(PoolCopiesExactlyForTheRecordedGenerations());
}

// Puts the files as they were before the generation.
void PutFiles(const std::vector<EmployeeRecord>& records, const std::string& draws) {
    WriteEmployeeFile(records);
    std::remove(DrawRecordFileName);
    for (bool ofIds : {false, true})
        for (const std::string& name : PoolCopiesThere(ofIds))
            std::remove(name.c_str());
    if (draws == "none") return;
    std::ofstream(DrawRecordFileName, std::ios::binary) << draws;
    for (const auto& [name, bytes] : earlierPoolCopies)
        if (draws.find(name) != std::string::npos) std::ofstream(name, std::ios::binary) << bytes;
}

// The starting points: marks of an earlier generation, among them unusual
// ones from outside, and a draw record that does not exist yet or holds an
// earlier generation.
struct Start {
    const char* what;
    std::vector<EmployeeRecord> records;
    std::string draws;
    std::vector<IdsRecord> ids = {}; // EMPLOYEE.IDS beside them, where not empty
};

void PutFiles(const Start& start) {
    PutFiles(start.records, start.draws);
    besideNumbers = !start.ids.empty();
    if (besideNumbers) {
        WriteIdsFile(start.ids);
    } else {
        std::remove(IdsFileName);
    }
}

void GenerateOn(ScriptedDevice& on, uint32_t state, int (*fault)(FileStep));

std::vector<Start> Starts() {
    std::vector<EmployeeRecord> records = Employees(12, "01-01-2020");
    SetDrawnFlag(records[1], 1);
    SetDrawnFlag(records[4], 256);
    SetDrawnFlag(records[7], -1);
    records[10] = MakeRecord("tested later", "01-01-2030", "", 1);
    // The earlier generation is the program's own, with its pool copy and
    // without numbers, so that the record verifies before and after.
    static std::string earlier;
    if (earlier.empty()) {
        PutFiles(Start{"", Employees(8, "01-01-2020"), "none"});
        static ScriptedDevice quiet;
        GenerateOn(quiet, 4242, nullptr);
        CloseEmployeeFile(App.Employees);
        earlier = FileBytes(DrawRecordFileName);
        for (const std::string& name : PoolCopiesThere())
            earlierPoolCopies[name] = FileBytes(name.c_str());
        PutFiles(records, "none");
    }
    std::vector<IdsRecord> ids;
    for (size_t i = 0; i < records.size(); ++i)
        ids.push_back(MakeIds("E-" + std::to_string(i),
                              i % 3 == 1 ? EmployeeStatus::Leave : EmployeeStatus::Active));
    return {{"no draw record yet", records, "none"},
            {"an earlier draw record", records, earlier},
            {"an earlier draw record, beside numbers", records, earlier, ids}};
}

int operations = 0;
int stopAt = 0;
int stopError = 0;
// A step whose failure only costs time: the generation goes the slower way.
bool OnlyAHelpToSpeed(FileStep step) {
    return step == FileStep::ClonePoolCopy || step == FileStep::SetAside;
}
// The probe of unnamed files is made once in a directory, and what it finds
// refuses a generation before anything changes (tested on its own): no step
// of a generation here.
bool TheProbe(FileStep step) {
    return step == FileStep::ProbeUnnamedFile || step == FileStep::ProbeNaming;
}
int everyStep = 0; // the helps to speed too
int CountOperations(FileStep step) {
    if (TheProbe(step)) return 0;
    ++everyStep;
    if (!OnlyAHelpToSpeed(step)) ++operations;
    return 0;
}
int FailAtTheStop(FileStep step) {
    if (OnlyAHelpToSpeed(step) || TheProbe(step)) return 0;
    return ++operations == stopAt ? stopError : 0;
}

// One generation at 50 percent to the printer on a device of its own, from
// a given random state; `fault` sees every file operation.
void GenerateOn(ScriptedDevice& on, uint32_t state, int (*fault)(FileStep)) {
    App = Application{};
    App.RandomState = state;
    OPENCONSOLE(on);
    on.Type("50\r01-01-2025\rP");
    on.Key("x", on.now + 100); // for the fatal error report
    OpenEmployeeFile(App.Employees);
    operations = 0;
    FileFault = fault;
    GenerateRandomList();
    FileFault = nullptr;
}

// A selection of kelvorin-roster draw, run as the generation is: 50
// percent for drugs and 2 for alcohol, from a fixed seed (state picks it),
// its lists kept off the test's output. A refusal ends it as the fatal
// report would.
void DrawOn(ScriptedDevice& on, uint32_t state, int (*fault)(FileStep)) {
    App = Application{};
    OPENCONSOLE(on);
    on.Key("x", on.now + 100); // for the fatal error report
    SelectionAnswers selection;
    selection.seed.bytes.fill(static_cast<uint8_t>(state));
    selection.seedGiven = true;
    selection.lists = {{TestKind::Drug, {}}, {TestKind::Alcohol, {}}};
    EXPECT_EQ(ReadDrawAmount("50%", selection.lists[0].amount), "");
    EXPECT_EQ(ReadDrawAmount("2", selection.lists[1].amount), "");
    OutputKeptAway lists;
    operations = 0;
    FileFault = fault;
    const int code = DrawSelection(selection);
    FileFault = nullptr;
    if (code != 0) throw ProgramEnded{code};
}

// How a generation is run: the program's, or a selection of the roster tool.
using GenerationRun = void (*)(ScriptedDevice& on, uint32_t state, int (*fault)(FileStep));

// A clean start after whatever happened: the generation is undone or
// complete, and no journal is left.
void NextStart() {
    FileFault = nullptr;
    CloseEmployeeFile(App.Employees);
    ASSERT_EQ(ClaimDirectory().refusal, "");
    EXPECT_EQ(access(JournalFileName, F_OK), -1);
    ExpectPoolCopiesExactlyForTheRecordedGenerations();
}

// What is wrong with the files, "" when they are the ones before or after
// the generation, marks and rows alike.
std::string NeitherBeforeNorAfter(const Files& before, const Files& after) {
    Files now = FilesNow();
    bool marksAfter = now.employees == after.employees;
    if (!marksAfter && now.employees != before.employees) return "marks neither old nor new";
    bool rowsAfter = now.draws == after.draws;
    if (!rowsAfter && now.draws != before.draws) return "draw record neither old nor new";
    if (marksAfter != rowsAfter) return "marks and draw record disagree";
    if (now.draws != "none" && !ReadCsv(FileBytes(DrawRecordFileName)).wellFormed)
        return "a torn row";
    return "";
}

void ExpectBeforeOrAfter(const Files& before, const Files& after) {
    EXPECT_EQ(NeitherBeforeNorAfter(before, after), "");
}

// Runs a generation in a child process that ends there (exit code 9) or
// is killed, or else crashes once it is done (exit code 0); returns the
// child.
pid_t GenerationInAChild(int (*fault)(FileStep), Crash how = Crash::KeepsPageCache,
                         GenerationRun run = GenerateOn) {
    pid_t child = fork();
    if (child == 0) {
        ScriptedDevice childDevice;
        childDevice.exitProcess = true;
        CrashesFromNowOn(how);
        run(childDevice, 327680, fault);
        CloseEmployeeFile(App.Employees);
        CrashNow(0);
    }
    return child;
}

struct AllOrNone : AppTest {
    void TearDown() override {
        SyncLeftOut = nullptr;
        OPENCONSOLE(device);
        AppTest::TearDown();
    }
    Files before, after;
    int steps = 0;     // the file operations of a generation that completes
    int killSteps = 0; // and the helps to speed among them, where it may be killed too
    // The files before and after a generation that completes, which leaves
    // them as they were before.
    void BeforeAndAfter(const Start& start, GenerationRun run = GenerateOn) {
        PutFiles(start);
        ScriptedDevice quiet;
        everyStep = 0;
        run(quiet, 327680, CountOperations);
        steps = operations;
        killSteps = everyStep;
        CloseEmployeeFile(App.Employees);
        after = FilesNow();
        PutFiles(start);
        before = FilesNow();
    }
};

// What verify says of the directory's draw records: every generation
// verified, or none recorded.
void ExpectVerified() {
    testing::internal::CaptureStdout();
    const int code = VerifyDraws();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << said;
}

// Fails every file operation of the generation in turn with each error.
void FailAtEveryFileOperation(AllOrNone& test, GenerationRun run) {
    for (const Start& start : Starts()) {
        SCOPED_TRACE(start.what);
        test.BeforeAndAfter(start, run);
        ASSERT_GT(test.steps, 15);
        for (int error : {ENOSPC, EIO, EACCES, EROFS}) {
            for (stopAt = 1; stopAt <= test.steps; ++stopAt) {
                SCOPED_TRACE("operation " + std::to_string(stopAt) + " failing with " +
                             std::strerror(error));
                PutFiles(start);
                stopError = error;
                ScriptedDevice failing;
                EXPECT_THROW(run(failing, 327680, FailAtTheStop), ProgramEnded);
                EXPECT_TRUE(Reported(FileErrorText(error)));
                NextStart();
                ExpectBeforeOrAfter(test.before, test.after);
                // The record checks whole, its chain too.
                ExpectVerified();
            }
        }
    }
}

TEST_F(AllOrNone, AFailureAtEveryFileOperationOfAGenerationLeavesTheFilesBeforeOrAfter) {
    FailAtEveryFileOperation(*this, GenerateOn);
}

TEST_F(AllOrNone, AFailureAtEveryFileOperationOfADrawLeavesTheFilesBeforeOrAfter) {
    FailAtEveryFileOperation(*this, DrawOn);
}

// Ends the process at the stop, as a crash would; `tear` first leaves half
// a row at the end of the draw record, as a write cut short would.
bool tear = false;
int DieAtTheStop(FileStep step) {
    if (TheProbe(step) || ++operations != stopAt) return 0;
    if (tear && step == FileStep::WriteDrawRecord)
        std::ofstream(DrawRecordFileName, std::ios::binary | std::ios::app) << "2026-12-22T12:00";
    CrashNow(9);
}

// What is wrong after a generation crashed at each of its steps in turn and
// once more when done (then the files must be those after), one line for
// each crash that leaves them wrong.
std::vector<std::string> WhatCrashesOfAGenerationLeave(const Start& start, const Files& before,
                                                       const Files& after, int killSteps, Crash how,
                                                       bool torn, GenerationRun run = GenerateOn) {
    std::vector<std::string> wrong;
    for (stopAt = 1; stopAt <= killSteps + 1; ++stopAt) {
        const std::string when = "crashed at step " + std::to_string(stopAt) + ": ";
        PutFiles(start);
        tear = torn;
        int status = 0;
        waitpid(GenerationInAChild(DieAtTheStop, how, run), &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != (stopAt <= killSteps ? 9 : 0))
            wrong.push_back(when + "it ended otherwise");
        std::string refusal = ClaimDirectory().refusal;
        if (!refusal.empty()) wrong.push_back(when + "the next start refuses: " + refusal);
        if (access(JournalFileName, F_OK) == 0) wrong.push_back(when + "the journal is left");
        if (!PoolCopiesExactlyForTheRecordedGenerations())
            wrong.push_back(when + "pool copies that no row names, or rows without theirs");
        std::string problem = NeitherBeforeNorAfter(before, after);
        if (stopAt > killSteps && problem.empty() && FilesNow() != after) problem = "it is lost";
        if (!problem.empty()) wrong.push_back(when + problem);
        testing::internal::CaptureStdout();
        const int code = VerifyDraws();
        const std::string said = testing::internal::GetCapturedStdout();
        if (code != 0) wrong.push_back(when + "verify says " + said);
    }
    return wrong;
}

void CrashAtEveryStep(AllOrNone& test, GenerationRun run) {
    for (Crash how : EveryCrash)
        for (const Start& start : Starts()) {
            SCOPED_TRACE(start.what);
            test.BeforeAndAfter(start, run);
            for (bool torn : {false, true}) {
                SCOPED_TRACE(std::string(CrashName(how)) + (torn ? ", torn" : ""));
                EXPECT_EQ(WhatCrashesOfAGenerationLeave(start, test.before, test.after,
                                                        test.killSteps, how, torn, run),
                          std::vector<std::string>{});
            }
        }
}

TEST_F(AllOrNone, AGenerationKilledAtEveryStepLeavesWholeRowsAndTheFilesBeforeOrAfter) {
    CrashAtEveryStep(*this, GenerateOn);
}

TEST_F(AllOrNone, ADrawKilledAtEveryStepLeavesWholeRowsAndTheFilesBeforeOrAfter) {
    CrashAtEveryStep(*this, DrawOn);
}

TEST_F(AllOrNone, ACrashThatForgetsWhatWasNotSyncedSeesAJournalLeftUnsyncedThatAKillCannot) {
    // The journal's sync left out: killed, its bytes stay in the page cache
    // and reach the disk; after a power cut a start may find it empty,
    // with the rows made durable before the marks.
    const Start start = Starts()[1];
    BeforeAndAfter(start);
    SyncLeftOut = [](FileStep step) { return step == FileStep::SyncJournal; };
    const std::vector<std::string> killed = WhatCrashesOfAGenerationLeave(
        start, before, after, killSteps, Crash::KeepsPageCache, false);
    const std::vector<std::string> cut = WhatCrashesOfAGenerationLeave(
        start, before, after, killSteps, Crash::ForgetsUnsynced, false);
    SyncLeftOut = nullptr;
    EXPECT_EQ(killed, std::vector<std::string>{});
    EXPECT_NE(cut, std::vector<std::string>{});
}

TEST_F(AllOrNone, AGenerationKilledAtRandomMomentsLeavesTheFilesBeforeOrAfter) {
    // Big enough that a kill lands inside its passes and its syncs.
    std::vector<EmployeeRecord> records = Employees(5000, "01-01-2020");
    for (size_t i = 0; i < records.size(); i += 3)
        SetDrawnFlag(records[i], 1);
    const Start start{"5,000 employees", records, "none"};
    BeforeAndAfter(start);
    std::mt19937 random(7);
    for (int run = 0; run < 12; ++run) {
        PutFiles(start);
        pid_t child = GenerationInAChild(nullptr);
        usleep(std::uniform_int_distribution<useconds_t>(0, 15000)(random));
        kill(child, SIGKILL);
        // A process killed inside a sync dies when the sync returns.
        int status = 0;
        waitpid(child, &status, 0);
        NextStart();
        ExpectBeforeOrAfter(before, after);
    }
}

int DieAtTheFirstMark(FileStep step) {
    if (step == FileStep::Write) _exit(9);
    return 0;
}

TEST_F(AllOrNone, TheJournalIsDurableBeforeAnyMarkOrRowAndGoesOnlyOnceBothAreDurable) {
    for (const Start& start : Starts()) {
        SCOPED_TRACE(start.what);
        PutFiles(start);
        stepsSeen.taken.clear();
        ScriptedDevice quiet;
        GenerateOn(quiet, 327680, NoteEveryStep);
        CloseEmployeeFile(App.Employees);
        const StepOrder& order = stepsSeen;
        const size_t none = order.taken.size();
        auto first = [&](FileStep step) { return order.First(step); };
        auto last = [&](FileStep step) { return order.Last(step); };
        auto between = [&](FileStep step, size_t from, size_t to) {
            return order.Between(step, from, to);
        };
        const size_t sealed = first(FileStep::SyncJournal);
        const size_t firstChange =
            std::min(first(FileStep::Write), first(FileStep::WriteDrawRecord));
        const size_t lastMark = last(FileStep::Write);
        const size_t lastRow = last(FileStep::WriteDrawRecord);
        const size_t removed = first(FileStep::RemoveJournal);
        ASSERT_NE(sealed, none);
        ASSERT_NE(lastMark, none);
        ASSERT_NE(lastRow, none);
        ASSERT_NE(removed, none);
        // The journal and its name are durable before the first mark or row.
        EXPECT_LT(sealed, firstChange);
        EXPECT_TRUE(between(FileStep::SyncDirectory, sealed, firstChange));
        // The marks and the rows are durable before the journal goes...
        EXPECT_TRUE(between(FileStep::Sync, lastMark, removed));
        EXPECT_TRUE(between(FileStep::SyncDrawRecord, lastRow, removed));
        // ...the pool copy too, its bytes after the last of them is written
        // and its name after the journal is sealed...
        EXPECT_TRUE(between(FileStep::SyncPoolCopy, last(FileStep::WritePoolCopy), removed));
        EXPECT_LT(sealed, first(FileStep::NamePoolCopy));
        EXPECT_TRUE(between(FileStep::SyncDirectory, first(FileStep::NamePoolCopy), removed));
        // ...a new draw record's name too...
        if (start.draws == "none") {
            EXPECT_TRUE(between(FileStep::SyncDirectory, lastRow, removed));
        }
        // ...and the journal's removal is made durable.
        EXPECT_TRUE(between(FileStep::SyncDirectory, removed, none));
        EXPECT_EQ(order.Count(FileStep::RemoveJournal), 1u);
    }
}

TEST_F(AllOrNone, AJournalForAnotherEmployeeFileIsRefusedWithNothingChanged) {
    Start start = Starts()[0];
    PutFiles(start);
    int status = 0;
    waitpid(GenerationInAChild(DieAtTheFirstMark), &status, 0);
    ASSERT_EQ(access(JournalFileName, F_OK), 0);
    // The file is replaced meanwhile by one of another size.
    WriteEmployeeFile(Employees(5, "01-01-2020"));
    std::string journal = FileBytes(JournalFileName);
    std::string refusal = ClaimDirectory().refusal;
    EXPECT_NE(refusal.find("over 12 employees, but EMPLOYEE.REC now holds 5"), std::string::npos)
        << refusal;
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(Employees(5, "01-01-2020")));
    EXPECT_EQ(FileBytes(JournalFileName), journal);
}

// ---- The undo at start ----

int DieAtTheJournalsEnd(FileStep step) {
    if (step == FileStep::RemoveJournal) _exit(9);
    return 0;
}

// The files of a generation killed once all its marks and rows are written,
// before its journal goes: the most a start has to undo.
struct CutShort {
    std::string employees, draws, journal;
    // The pool copies by name, of both kinds, each kept under a second name
    // of its own: put back, a copy is the file its journal names, not one of
    // the same bytes.
    std::map<std::string, std::string> poolCopies;
};

CutShort GenerationCutShortAtItsEnd(const Start& start) {
    PutFiles(start);
    int status = 0;
    waitpid(GenerationInAChild(DieAtTheJournalsEnd), &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    CutShort cut{FileBytes(EmployeeFileName),
                 access(DrawRecordFileName, F_OK) == 0 ? FileBytes(DrawRecordFileName) : "none",
                 FileBytes(JournalFileName),
                 {}};
    for (bool ofIds : {false, true})
        for (const std::string& name : PoolCopiesThere(ofIds)) {
            const std::string kept = "kept-" + name;
            std::remove(kept.c_str());
            EXPECT_EQ(link(name.c_str(), kept.c_str()), 0);
            cut.poolCopies[name] = kept;
        }
    return cut;
}

// Puts the files back as the generation cut short left them. The employee
// file is written over in place: it stays the file the journal is bound to.
void PutCutShort(const CutShort& cut) {
    std::ofstream(EmployeeFileName, std::ios::binary | std::ios::trunc) << cut.employees;
    std::remove(DrawRecordFileName);
    if (cut.draws != "none") std::ofstream(DrawRecordFileName, std::ios::binary) << cut.draws;
    std::ofstream(JournalFileName, std::ios::binary | std::ios::trunc) << cut.journal;
    for (bool ofIds : {false, true})
        for (const std::string& name : PoolCopiesThere(ofIds))
            std::remove(name.c_str());
    for (const auto& [name, kept] : cut.poolCopies)
        EXPECT_EQ(link(kept.c_str(), name.c_str()), 0);
}

// A start; its refusal, "" when it went on.
std::string StartWith(int (*fault)(FileStep)) {
    operations = 0;
    FileFault = fault;
    std::string refusal = ClaimDirectory().refusal;
    FileFault = nullptr;
    return refusal;
}

TEST_F(AllOrNone, AFailureAtEveryStepOfTheUndoStopsTheStartAndKeepsTheJournalForTheNext) {
    for (const Start& start : Starts()) {
        SCOPED_TRACE(start.what);
        BeforeAndAfter(start);
        const CutShort cut = GenerationCutShortAtItsEnd(start);
        ASSERT_NE(cut.employees, before.employees);
        PutCutShort(cut);
        ASSERT_EQ(StartWith(CountOperations), "");
        const int undoSteps = operations;
        ASSERT_EQ(FilesNow(), before);
        FailAStartAtEveryStepOfItsUndo(
            undoSteps, [&] { PutCutShort(cut); }, [&] { EXPECT_EQ(FilesNow(), before); },
            [&] {
                NextStart();
                EXPECT_EQ(FilesNow(), before);
            });
    }
}

TEST_F(AllOrNone, AStartKilledAtEveryStepOfTheUndoLeavesWhatTheNextStartCompletes) {
    for (const Start& start : Starts()) {
        SCOPED_TRACE(start.what);
        BeforeAndAfter(start);
        const CutShort cut = GenerationCutShortAtItsEnd(start);
        PutCutShort(cut);
        ASSERT_EQ(StartWith(CountOperations), "");
        const int undoSteps = operations;
        CrashAStartAtEveryStepOfItsUndo(
            undoSteps, [&] { PutCutShort(cut); },
            [&] {
                NextStart();
                EXPECT_EQ(FilesNow(), before);
            });
    }
}

int readsOfTheJournal = 0;
int CountJournalReads(FileStep step) {
    readsOfTheJournal += step == FileStep::ReadJournal ? 1 : 0;
    return 0;
}
// Fails the read of the journal with the given number (counted from 1).
int failingRead = 0;
int FailAJournalRead(FileStep step) {
    return step == FileStep::ReadJournal && ++readsOfTheJournal == failingRead ? EIO : 0;
}
int FailEveryJournalRead(FileStep step) { return step == FileStep::ReadJournal ? EIO : 0; }

TEST_F(AllOrNone, AnErrorReadingTheJournalIsNeverTakenForAJournalThatIsNotWhole) {
    const Start start = Starts()[1];
    BeforeAndAfter(start);
    const CutShort cut = GenerationCutShortAtItsEnd(start);
    PutCutShort(cut);
    std::string refusal = StartWith(FailEveryJournalRead);
    EXPECT_TRUE(refusal.starts_with("A change of the files was interrupted, and Kelvorin cannot "
                                    "undo it now: EMPLOYEE.JNL cannot be read (Device I/O error"))
        << refusal;
    EXPECT_EQ(FileBytes(JournalFileName), cut.journal);
    EXPECT_EQ(FileBytes(EmployeeFileName), cut.employees);
    NextStart();
    EXPECT_EQ(FilesNow(), before);
}

TEST_F(AllOrNone, AnErrorReadingTheUnusualMarksIsNeverTakenForTheirEnd) {
    // The last read of the journal in an undo is that of the unusual Drawn
    // fields (256 and -1 here).
    const Start start = Starts()[0];
    BeforeAndAfter(start);
    const CutShort cut = GenerationCutShortAtItsEnd(start);
    PutCutShort(cut);
    readsOfTheJournal = 0;
    ASSERT_EQ(StartWith(CountJournalReads), "");
    failingRead = readsOfTheJournal;
    PutCutShort(cut);
    readsOfTheJournal = 0;
    std::string refusal = StartWith(FailAJournalRead);
    EXPECT_NE(refusal.find("Device I/O error"), std::string::npos) << refusal;
    EXPECT_EQ(FileBytes(JournalFileName), cut.journal);
    NextStart();
    EXPECT_EQ(FilesNow(), before);
}

TEST_F(AllOrNone, AJournalThatCannotBeFollowedIsRefusedAndKeptWithNothingChanged) {
    struct Case {
        const char* name;
        void (*change)(std::string& journal);
        const char* refusal; // what the refusal says
    };
    const Case cases[] = {
        {"its employee file replaced by a copy",
         [](std::string&) {
             std::string copy = FileBytes(EmployeeFileName);
             std::ofstream("COPY.REC", std::ios::binary) << copy;
             std::rename("COPY.REC", EmployeeFileName);
         },
         "in another EMPLOYEE.REC than the one here"},
        {"a byte changed", [](std::string& journal) { journal[journal.size() / 2] ^= 4; },
         "its check value does not match its contents"},
        {"of an older version", [](std::string& journal) { journal.replace(0, 8, "KVJOURN1"); },
         "it was written by an older version of Kelvorin"},
    };
    const Start start = Starts()[1];
    BeforeAndAfter(start);
    const CutShort cut = GenerationCutShortAtItsEnd(start);
    CheckEachCase(cases, [&](const Case& c) {
        PutCutShort(cut);
        std::string journal = cut.journal;
        c.change(journal);
        std::ofstream(JournalFileName, std::ios::binary | std::ios::trunc) << journal;
        std::string refusal = StartWith(nullptr);
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("left EMPLOYEE.JNL in place"), std::string::npos) << refusal;
        EXPECT_EQ(FileBytes(JournalFileName), journal);
        EXPECT_EQ(FileBytes(EmployeeFileName), cut.employees);
        EXPECT_EQ(FileBytes(DrawRecordFileName), cut.draws);
    });
}

} // namespace
