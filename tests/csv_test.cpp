// The CSV reader and writer: fields quoted only when they must be, and the
// records and line numbers of texts as spreadsheets write them.
#include "csv.h"
#include "table_cases.h"

#include <gtest/gtest.h>

namespace {

TEST(Csv, AFieldIsQuotedOnlyWhenItHoldsACommaAQuoteOrALineEnd) {
    // The text, and the field it is written as.
    const TableCase<std::string, std::string> cases[] = {
        {"", ""},
        {"Ann Able", "Ann Able"},
        {" leading and trailing ", " leading and trailing "},
        {"Smith, Jo", "\"Smith, Jo\""},
        {"Jo \"JJ\" Smith", "\"Jo \"\"JJ\"\" Smith\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"one\nline end", "\"one\nline end\""},
        {"\"", "\"\"\"\""},
        {"O'Neil; Jr.", "O'Neil; Jr."},
    };
    CheckEachCase(cases, [](const std::string& text, const std::string& field) {
        EXPECT_EQ(CsvField(text), field);
        std::string line = "x,";
        AppendCsvField(line, text);
        EXPECT_EQ(line, "x," + field);
    });
    const std::string fields[] = {"a", "b,c", ""};
    EXPECT_EQ(CsvRow(fields), "a,\"b,c\",\r\n");
}

TEST(Csv, ARecordOfOneEmptyFieldIsWrittenQuotedAndReadBack) {
    const std::string empty[] = {""};
    std::string text = "a\r\n" + CsvRow(empty) + "b\r\n";
    EXPECT_EQ(text, "a\r\n\"\"\r\nb\r\n");
    CsvReader reader{text};
    CsvRecord record;
    std::string problem;
    std::vector<std::vector<std::string>> records;
    while (ReadCsvRecord(reader, record, problem) == CsvResult::Record)
        records.push_back(record.fields);
    EXPECT_EQ(records, (std::vector<std::vector<std::string>>{{"a"}, {""}, {"b"}}));
}

std::vector<std::vector<std::string>> ReadAll(std::string_view text, std::vector<int>& lines) {
    CsvReader reader{text};
    CsvRecord record;
    std::string problem;
    std::vector<std::vector<std::string>> records;
    while (ReadCsvRecord(reader, record, problem) == CsvResult::Record) {
        records.push_back(record.fields);
        lines.push_back(record.line);
    }
    return records;
}

TEST(Csv, ReadsWhatItWritesAndCountsTheLinesOfQuotedLineEnds) {
    std::vector<int> lines;
    auto records = ReadAll("a,b\r\n\"x\r\ny\",\"q\"\"\"\n\r\n,\n\"last\"", lines);
    using Fields = std::vector<std::string>;
    EXPECT_EQ(records, (std::vector<Fields>{{"a", "b"}, {"x\r\ny", "q\""}, {"", ""}, {"last"}}));
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 5, 6}));
}

} // namespace
