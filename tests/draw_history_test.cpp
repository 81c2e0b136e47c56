// The draw record read back row by row, a block at a time: the same
// generations, rows and line numbers whatever the size of the blocks, with
// CR LF or LF line ends, and the problem of a malformed row told where the
// generation it cuts short ends.
#include "draw_history.h"
#include "draw_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What a reader is given: per generation its first line and head, then its
// rows' lines and fields; and the problem at the end.
struct ReadBack {
    std::vector<std::string> said;
    std::string problem;
    bool operator==(const ReadBack&) const = default;
};

std::string Joined(const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields)
        text += "[" + field + "]";
    return text;
}

// With keepRowBytes, each row's bytes are said too.
ReadBack ReadHistory(const std::string& name, size_t blockBytes, bool keepRowBytes = false) {
    ReadBack read;
    DrawHistory history;
    if (!OpenDrawHistory(history, name, read.problem, blockBytes, keepRowBytes)) return read;
    RecordedGeneration generation;
    while (NextRecordedGeneration(history, generation, read.problem)) {
        read.said.push_back("generation at " + std::to_string(generation.line) + " " +
                            Joined(generation.head));
        while (const CsvRecord* row = NextGenerationRow(history, read.problem))
            read.said.push_back(std::to_string(row->line) + " " + Joined(row->fields) +
                                (keepRowBytes ? " " + history.rowBytes : ""));
        if (!read.problem.empty()) read.said.push_back("cut short");
    }
    return read;
}

// A row of a generation at the time, drawing the order-th employee.
std::string Row(const std::string& at, const std::string& order, const std::string& name,
                const char* end = "\r\n") {
    return at + "T09:00:00+01:00,10,01-01-2026,120,110,3," + order + ",7," + name +
           ",03-01-2010,06-15-2025,5,system,00,POOL-20260331-090000.REC" + end;
}

TEST(DrawHistoryRead, InBlocksOfAnySizeGivesTheSameGenerationsRowsAndLines) {
    const std::string text =
        DrawRecordHeader() + Row("2026-03-31", "1", "Ann") + Row("2026-03-31", "2", "Bob", "\n") +
        Row("2026-03-31", "3", "\"Smith,\r\n\"\"Jo\"\"\"") + "\r\n" + // and an empty line
        Row("2026-03-31", "1", "Cy") +                                // drawn first: another
        Row("2026-06-30", "2", "Di", "\n") +                          // other fields: another
        Row("2026-06-30", "", "") + Row("2026-06-30", "", "", "");
    const std::string name = testing::TempDir() + "kelvorin-draw-history.csv";
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
    const ReadBack whole = ReadHistory(name, 0);
    EXPECT_EQ(whole.problem, "");
    ASSERT_EQ(whole.said.size(), 12u) << testing::PrintToString(whole.said);
    EXPECT_EQ(whole.said[0].substr(0, 16), "generation at 2 ");
    EXPECT_EQ(whole.said[3],
              "4 " + Joined({"2026-03-31T09:00:00+01:00", "10", "01-01-2026", "120", "110", "3",
                             "3", "7", "Smith,\r\n\"Jo\"", "03-01-2010", "06-15-2025", "5",
                             "system", "00", "POOL-20260331-090000.REC"}));
    EXPECT_EQ(whole.said[4].substr(0, 16), "generation at 7 ");
    EXPECT_EQ(whole.said[6].substr(0, 16), "generation at 8 ");
    EXPECT_EQ(whole.said[8].substr(0, 16), "generation at 9 ");
    EXPECT_EQ(whole.said[10].substr(0, 17), "generation at 10 ");
    EXPECT_EQ(whole.said[11].substr(0, 3), "10 ");
    for (size_t blockBytes : {1, 2, 3, 5, 8, 13, 64})
        EXPECT_EQ(ReadHistory(name, blockBytes), whole) << blockBytes << " bytes a block";

    // A malformed row: the generation before it is cut short there.
    std::ofstream(name, std::ios::binary | std::ios::app)
        << "\n"
        << Row("2026-09-30", "1", "Ed") << Row("2026-09-30", "2", "E\"d");
    const ReadBack malformed = ReadHistory(name, 0);
    EXPECT_EQ(malformed.problem, "line 12: a quote inside a field that is not in quotes");
    ASSERT_EQ(malformed.said.size(), 15u) << testing::PrintToString(malformed.said);
    EXPECT_EQ(malformed.said.back(), "cut short");
    for (size_t blockBytes : {1, 7, 64})
        EXPECT_EQ(ReadHistory(name, blockBytes), malformed) << blockBytes << " bytes a block";
    std::remove(name.c_str());
}

// A row of the current layout: the generation's fields, the employee's,
// and the chain's, each field given as it stands in the file.
std::string CurrentRow(const std::string& toDraw, const std::string& order, const std::string& name,
                       const std::string& source = "system", const std::string& chain = "",
                       const char* end = "\r\n") {
    return "2026-03-31T09:00:00+01:00,10,01-01-2026,120,110," + toDraw + "," + order + ",7," +
           name + ",03-01-2010,06-15-2025,5," + source +
           ",00,POOL-20260331-090000.REC,drug,program,,yes,D7,active,," + chain + end;
}

TEST(DrawHistoryRead, RowsLikeTheRowBeforeAreReadAsAnyRowInBlocksOfAnySize) {
    // Rows of one generation, read like the row before them, among rows
    // that differ from it in a field of the generation, before the
    // employee's fields or after them, or are not plain.
    const std::string text =
        DrawRecordHeader() + CurrentRow("6", "1", "Ann", "system", "", "\n") +
        CurrentRow("6", "2", "Bob") + CurrentRow("6", "3", "Cy", "system", "", "\n") +
        CurrentRow("6", "4", "\"Smith, Jo\"") + CurrentRow("6", "5", "Di") +
        CurrentRow("7", "6", "Ed") +            // the amount: another generation
        CurrentRow("7", "7", "Fay", "sistem") + // the source: another
        CurrentRow("7", "8", "Gil") + // the fields of the row before the one before: another
        CurrentRow("7", "8", "Fay", "sistem") + CurrentRow("7", "9", "Fay", "given") +
        CurrentRow("7", "8", "Gus", "given", "ab") +    // a chain value
        CurrentRow("7", "9", "\"Hy\r\nHo\"", "given") + // a line end: two lines
        CurrentRow("7", "10", "Ida", "given,x") +       // a field more
        CurrentRow("7", "11", "Jo", "given", "", "");
    const std::string name = testing::TempDir() + "kelvorin-draw-history-current.csv";
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
    const ReadBack whole = ReadHistory(name, 0, true);
    EXPECT_EQ(whole.problem, "");
    ASSERT_EQ(whole.said.size(), 22u) << testing::PrintToString(whole.said);
    EXPECT_EQ(whole.said[0].substr(0, 16), "generation at 2 ");
    EXPECT_EQ(whole.said[2], "3 " +
                                 Joined({"2026-03-31T09:00:00+01:00",
                                         "10",
                                         "01-01-2026",
                                         "120",
                                         "110",
                                         "6",
                                         "2",
                                         "7",
                                         "Bob",
                                         "03-01-2010",
                                         "06-15-2025",
                                         "5",
                                         "system",
                                         "00",
                                         "POOL-20260331-090000.REC",
                                         "drug",
                                         "program",
                                         "",
                                         "yes",
                                         "D7",
                                         "active",
                                         "",
                                         ""}) +
                                 " " + CurrentRow("6", "2", "Bob"));
    EXPECT_EQ(whole.said[5].substr(0, 2), "6 ");
    for (auto [at, line] :
         {std::pair(6, 7), {8, 8}, {10, 9}, {12, 10}, {14, 11}, {18, 15}, {20, 16}})
        EXPECT_TRUE(whole.said[at].starts_with("generation at " + std::to_string(line) + " ["))
            << whole.said[at];
    EXPECT_EQ(whole.said[16].substr(0, 3), "12 ");
    EXPECT_EQ(whole.said[17].substr(0, 3), "13 ");
    for (size_t blockBytes : {1, 2, 3, 7, 64, 255, 256, 257})
        EXPECT_EQ(ReadHistory(name, blockBytes, true), whole) << blockBytes << " bytes a block";
    // Read without the rows' bytes, the rows are the same.
    ReadBack plain = ReadHistory(name, 0);
    for (size_t i = 0; i < whole.said.size(); ++i)
        if (!whole.said[i].starts_with("generation")) {
            EXPECT_TRUE(whole.said[i].starts_with(plain.said[i] + " ")) << i;
        }
    std::remove(name.c_str());
}

} // namespace
