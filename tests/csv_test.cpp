// The CSV reader and writer: fields quoted only when they must be, and the
// records and line numbers of texts as spreadsheets write them.
#include "csv.h"
#include "table_cases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <unistd.h>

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

// Every record of the text and where it ends: the fields and line of each,
// then the result that stopped the reading and its problem.
struct ReadRecords {
    std::vector<std::vector<std::string>> fields;
    std::vector<int> lines;
    CsvResult last = CsvResult::End;
    std::string problem;
    bool operator==(const ReadRecords&) const = default;
};

ReadRecords ReadStream(CsvStream stream) {
    ReadRecords read;
    CsvRecord record;
    while ((read.last = ReadCsvStreamRecord(stream, record, read.problem)) == CsvResult::Record) {
        read.fields.push_back(record.fields);
        read.lines.push_back(record.line);
    }
    return read;
}

// Texts whose records end in every way, some malformed at the end.
const std::string PartedTexts[] = {
    "a,b\r\n\"x\r\ny\",\"q\"\"\"\n\r\n,\n\"last\"",
    "\"\"\"\"\r\n\r\r\n\"a\"\"b\",\"\"\r\nend,\r",
    "\n\n\"open\r\nfield",
    "a,\"b\"c\r\n",
    "x\r\n\"\"\r\n",
};

TEST(Csv, ATextReadInTwoPartsAtAnyPointGivesTheSameRecordsAsReadWhole) {
    for (const std::string& text : PartedTexts) {
        ReadRecords whole = ReadStream(CsvTextStream(text));
        for (size_t part = 0; part <= text.size(); ++part) {
            // The first part while more may follow, then the whole text
            // from where the reader stopped.
            CsvReader reader{std::string_view(text).substr(0, part)};
            reader.more = true;
            ReadRecords read;
            CsvRecord record;
            for (bool more = true;;) {
                read.last = ReadCsvRecord(reader, record, read.problem);
                if (read.last == CsvResult::CutShort && more) {
                    reader.text = text;
                    reader.more = more = false;
                    continue;
                }
                if (read.last != CsvResult::Record) break;
                read.fields.push_back(record.fields);
                read.lines.push_back(record.line);
            }
            EXPECT_EQ(read, whole) << testing::PrintToString(text) << " parted at " << part;
        }
    }
}

// A file of many blocks: rows with quoted line ends, doubled quotes and
// commas, and its text.
std::string LongText() {
    std::string text = "name,hire_date\r\n";
    for (int row = 0; row < 80000; ++row)
        text += row % 7 == 0 ? "\"Smith, \"\"Jo\"\"\r\nthe " + std::to_string(row) + "th\",\n"
                             : "employee " + std::to_string(row) + ",03-01-2010\r\n";
    return text;
}

TEST(Csv, AStreamReadsAFileOrAPipeBlockByBlockAsTheTextReadWhole) {
    char name[] = "/tmp/kelvorin-csv-XXXXXX";
    int file = mkstemp(name);
    ASSERT_GE(file, 0);
    unlink(name);
    const std::string text = LongText();
    ASSERT_GT(text.size(), 2 * (1u << 20));
    ASSERT_EQ(write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    lseek(file, 0, SEEK_SET);
    ReadRecords whole = ReadStream(CsvTextStream(text));
    ASSERT_EQ(whole.fields.size(), 80001u);
    EXPECT_EQ(ReadStream(CsvFileStream(file)), whole);
    close(file);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::thread writer([&] {
        // In small and uneven pieces, as a pipe hands them on.
        for (size_t at = 0; at < text.size(); at += 4093)
            (void)!write(pipeEnds[1], text.data() + at, std::min<size_t>(4093, text.size() - at));
        close(pipeEnds[1]);
    });
    EXPECT_EQ(ReadStream(CsvFileStream(pipeEnds[0])), whole);
    writer.join();
    close(pipeEnds[0]);
}

TEST(Csv, AStreamRefusesARecordLongerThanAMegabyte) {
    // A quote left open: the rest of the file would be one field.
    std::string text = "name\r\n\"open" + std::string(3 * LongestCsvRecord, 'x') + "\r\nBob\r\n";
    char name[] = "/tmp/kelvorin-csv-XXXXXX";
    int file = mkstemp(name);
    ASSERT_GE(file, 0);
    unlink(name);
    ASSERT_EQ(write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    lseek(file, 0, SEEK_SET);
    ReadRecords read = ReadStream(CsvFileStream(file));
    close(file);
    EXPECT_EQ(read.fields.size(), 1u);
    EXPECT_EQ(read.last, CsvResult::Malformed);
    EXPECT_EQ(read.problem,
              "a record runs on for more than 1 MB: a quoted field may not be closed");
}

} // namespace
