// The draw record's rows on any employee records and any answers, written
// into DRAWS.CSV as a generation writes them, then a generation of the same
// run that drew nobody (as a second kind is) and another such generation
// appended later behind them. The file is UTF-8 without a control byte apart
// from the CR LF ending each row; read with the program's CSV reader, it is
// the header, then rows of as many fields, holding the generation's values
// and each record's fields without the blanks and NUL bytes around them,
// turned from code page 437 into UTF-8, with a ' in front of those that a
// spreadsheet would take for a formula. Each employee field read back is
// the one its stored field makes for the check of a recorded draw, and the
// same with a byte more is not. The header ends in the file's start value
// of the chain; each generation's first row holds the value it goes on
// from (the start value, then the value of the generation before), its last row
// its own chain value, the SHA-256 of that and of its lines as they stand
// with the value left out, and no other row holds either.
//
// Input: a byte for the size of rows the writer gathers before it writes
// them (small, so that the rows cross from one write to the next), the
// percentage's answer and the
// exemption date's (each a length byte, up to 15, and the bytes), three
// counts of 8 bytes, a random state of 4, a byte whose last bit says
// whether the state was given, 32 bytes of a pool copy's SHA-256, then up
// to 16 records of 72 bytes, the last one completed with NUL bytes.
#include "draw_record.h"
#include "chain.h"
#include "cp437.h"
#include "csv.h"
#include "draw.h"
#include "fuzz_check.h"
#include "selection.h"
#include "sha256.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MostRecordsTried = 16;

// A directory of its own for the file every input writes. A fatal error
// ends the run with its report on standard error, the input saved.
void EnterScratchDirectory() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    ::EnterScratchDirectory("draws");
}

std::string FileBytes() {
    std::string bytes;
    int file = open(DrawRecordFileName, O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    for (ssize_t got; file >= 0 && (got = read(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(got));
    if (file >= 0) close(file);
    return bytes;
}

// Takes the input's bytes in order, NUL bytes once it is used up.
struct Bytes {
    std::string_view input;
    size_t at = 0;
    uint8_t Next() { return at < input.size() ? static_cast<uint8_t>(input[at++]) : 0; }
    std::string Text(size_t length) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += static_cast<char>(Next());
        return text;
    }
    template <typename T> T Number() {
        T value{};
        std::string bytes = Text(sizeof value);
        std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }
};

// What a field of the PC's characters is meant to read as: without the
// blanks and NUL bytes at either end, which the PC shows alike, in UTF-8,
// and never as a formula.
std::string Meant(std::string_view pcText) {
    size_t first = pcText.find_first_not_of(std::string_view(" \0", 2));
    if (first == std::string_view::npos) return "";
    size_t last = pcText.find_last_not_of(std::string_view(" \0", 2));
    std::string text = Utf8FromCp437(pcText.substr(first, last - first + 1));
    bool formula = text.find_first_not_of('\'') != std::string::npos &&
                   std::string_view("=+-@\t\r").find(text[text.find_first_not_of('\'')]) !=
                       std::string_view::npos;
    return formula ? "'" + text : text;
}

template <size_t N> std::string Meant(const char (&field)[N]) {
    return Meant(std::string_view(field, N));
}

// The local time as the rows give it: 2026-12-22T13:45:10+01:00.
bool IsLocalTime(std::string_view text) {
    std::string_view shape = "dddd-dd-ddTdd:dd:dd+dd:dd";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool fits = shape[i] == 'd'   ? text[i] >= '0' && text[i] <= '9'
                    : shape[i] == '+' ? text[i] == '+' || text[i] == '-'
                                      : text[i] == shape[i];
        if (!fits) return false;
    }
    return true;
}

// UTF-8 throughout, and no control character, of either set, but the CR LF
// that ends each row.
void CheckText(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        auto detail = [&] {
            return Shown(text.substr(at > 40 ? at - 40 : 0, 80)) + " at " + std::to_string(at);
        };
        if (text.compare(at, 2, "\r\n") == 0) {
            at += 2;
            continue;
        }
        char32_t character = 0;
        size_t length = DecodeUtf8(std::string_view(text).substr(at), character);
        FUZZ_CHECK(length > 0, detail() + ": not UTF-8");
        FUZZ_CHECK(character >= 0x20 && !(character >= 0x7F && character < 0xA0),
                   detail() + ": a control character");
        at += length;
    }
    FUZZ_CHECK(text.ends_with("\r\n"), Shown(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterScratchDirectory();
    Bytes bytes{std::string_view(reinterpret_cast<const char*>(data), size)};
    const size_t writeBytes = 64 + size_t{bytes.Next()} * 8;
    DrawFacts facts;
    facts.drawnAt = LocalTimeText();
    facts.percentTyped = bytes.Text(bytes.Next() % 16);
    facts.exemptionDate = bytes.Text(bytes.Next() % 16);
    facts.employees = bytes.Number<int64_t>();
    facts.eligible = bytes.Number<int64_t>();
    facts.toDraw = bytes.Number<int64_t>();
    facts.randomState = bytes.Number<uint32_t>();
    const uint32_t randomState = facts.randomState;
    facts.randomStateGiven = (bytes.Next() & 1) != 0;
    for (int i = 0; i < 32; ++i) {
        static constexpr char Hex[] = "0123456789abcdef";
        uint8_t byte = bytes.Next();
        facts.poolSha256 += Hex[byte >> 4];
        facts.poolSha256 += Hex[byte & 15];
    }
    facts.poolCopy = "POOL-20260101-090000.REC";
    facts.kind = (bytes.Next() & 1) != 0 ? TestKind::Alcohol : TestKind::Drug;
    facts.method = (bytes.Next() & 1) != 0 ? ProgramDrawMethod : SelectionMethod;
    // A seed of the selection's method, which leaves the state out.
    if (facts.method != ProgramDrawMethod) facts.seedHex = std::string(64, 'a');
    facts.equalChance = (bytes.Next() & 1) != 0;
    std::vector<EmployeeRecord> records;
    while (bytes.at < bytes.input.size() && records.size() < MostRecordsTried) {
        EmployeeRecord record{};
        std::string recordBytes = bytes.Text(sizeof record);
        std::memcpy(&record, recordBytes.data(), sizeof record);
        records.push_back(record);
    }

    // The rows meant: the generation's own fields, then the draw's.
    const std::vector<std::string> start = {
        Meant(facts.percentTyped), Meant(facts.exemptionDate), std::to_string(facts.employees),
        std::to_string(facts.eligible), std::to_string(facts.toDraw)};
    // The chain's columns, checked apart, come last.
    const std::vector<std::string> end = {facts.seedHex.empty() ? std::to_string(randomState) : "",
                                          facts.randomStateGiven ? "given" : "system",
                                          facts.poolSha256,
                                          facts.poolCopy,
                                          std::string(TestKindName(facts.kind)),
                                          std::string(facts.method),
                                          facts.seedHex,
                                          facts.equalChance ? "yes" : "no"};
    std::vector<std::vector<std::string>> meant;
    // drawn: the order, the record, the name and the dates, then the number
    // and the status.
    auto row = [&](std::vector<std::string> drawn) {
        std::vector<std::string> fields = {""};
        fields.insert(fields.end(), start.begin(), start.end());
        fields.insert(fields.end(), drawn.begin(), drawn.begin() + 5);
        fields.insert(fields.end(), end.begin(), end.end());
        fields.insert(fields.end(), drawn.begin() + 5, drawn.end());
        meant.push_back(fields);
    };

    unlink(DrawRecordFileName);
    {
        DrawRecord log;
        FUZZ_CHECK(OpenDrawRecord(log) == -1, "DRAWS.CSV is still there");
        StartDrawRows(log, facts, writeBytes);
        int64_t order = 0;
        for (const EmployeeRecord& record : records) {
            // Any record number, the negative ones as well.
            int32_t number = static_cast<int32_t>(randomState * static_cast<uint32_t>(order));
            ++order;
            // A number and a status of any bytes: those of the name and the mark.
            IdsRecord ids = NoNumberActive();
            std::memcpy(ids.Number, record.Name, sizeof ids.Number);
            StoreStatus(ids, static_cast<EmployeeStatus>(record.Drawn[0] % 3), "");
            AppendDrawRow(log, order, number, record, ids);
            row({std::to_string(order), std::to_string(number), Meant(record.Name),
                 Meant(record.HireDate), Meant(record.LastTestDate), Meant(ids.Number),
                 std::string(StatusWord(StatusOf(ids)))});
        }
        if (records.empty()) {
            AppendNobodyRow(log);
            row({"", "", "", "", "", "", ""});
        }
        // Another generation of the same run behind it, as a second kind is.
        NextDrawRows(log, facts);
        AppendNobodyRow(log);
        row({"", "", "", "", ""});
        CloseDrawRecord(log);
    }
    // A second generation, behind the first, without a header of its own.
    {
        DrawRecord log;
        FUZZ_CHECK(OpenDrawRecord(log) > 0, "DRAWS.CSV is not there");
        StartDrawRows(log, facts, writeBytes);
        AppendNobodyRow(log);
        row({"", "", "", "", "", "", ""});
        CloseDrawRecord(log);
    }

    const std::string text = FileBytes();
    CheckText(text);
    const std::string& columns = DrawRecordHeader();
    FUZZ_CHECK(text.starts_with(columns.substr(0, columns.size() - 2) + ",chain_start="),
               Shown(text.substr(0, 200)));
    CsvReader reader{text};
    CsvRecord record;
    std::string problem;
    FUZZ_CHECK(ReadCsvRecord(reader, record, problem) == CsvResult::Record, problem);
    const std::string chainStart(ChainStartOfCell(record.fields.back()));
    FUZZ_CHECK(IsChainValue(chainStart), Shown(record.fields.back()));
    record.fields.pop_back();
    const size_t fieldCount = record.fields.size();
    FUZZ_CHECK(fieldCount == DrawColumnCount() && CsvRow(record.fields) == DrawRecordHeader(),
               Shown(text));
    // Each generation's chain, reckoned from its lines as they stand.
    std::string from = chainStart;
    Sha256 chain;
    AddToSha256(chain, from.data(), from.size());
    const size_t firstEnds = std::max<size_t>(records.size(), 1);
    const size_t generationEnds[] = {firstEnds, firstEnds + 1, firstEnds + 2};
    size_t rowNumber = 0;
    size_t drawn = 0; // the rows of the records come first
    for (const std::vector<std::string>& fields : meant) {
        const size_t rowBegins = reader.at;
        CsvResult result = ReadCsvRecord(reader, record, problem);
        auto detail = [&] { return "row " + std::to_string(record.line) + " of " + Shown(text); };
        FUZZ_CHECK(result == CsvResult::Record, detail() + ": " + problem);
        FUZZ_CHECK(record.fields.size() == fieldCount,
                   detail() + ": " + std::to_string(record.fields.size()) + " fields");
        FUZZ_CHECK(IsLocalTime(record.fields[0]), detail() + ": " + Shown(record.fields[0]));
        for (size_t i = 1; i < fields.size(); ++i)
            FUZZ_CHECK(record.fields[i] == fields[i],
                       detail() + ": field " + std::to_string(i + 1) + " is " +
                           Shown(record.fields[i]) + ", meant " + Shown(fields[i]));
        ++rowNumber;
        const bool firstRow = rowNumber == 1 || rowNumber == generationEnds[0] + 1 ||
                              rowNumber == generationEnds[1] + 1;
        const bool lastRow = std::find(std::begin(generationEnds), std::end(generationEnds),
                                       rowNumber) != std::end(generationEnds);
        FUZZ_CHECK(record.fields[ChainFromColumn()] == (firstRow ? from : ""),
                   detail() + ": goes on from " + Shown(record.fields[ChainFromColumn()]));
        std::string line = text.substr(rowBegins, reader.at - rowBegins);
        const std::string& value = record.fields[ChainValueColumn()];
        if (lastRow) {
            FUZZ_CHECK(IsChainValue(value), detail() + ": no chain value");
            line.erase(line.rfind(value), value.size());
        } else {
            FUZZ_CHECK(value.empty(), detail() + ": a chain value before its last row");
        }
        AddToSha256(chain, line.data(), line.size());
        if (lastRow) {
            FUZZ_CHECK(Sha256Hex(chain) == value, detail() + ": not the chain of its lines");
            from = value;
            AddToSha256(chain, from.data(), from.size());
        }
        if (drawn == records.size()) continue;
        const EmployeeRecord& stored = records[drawn++];
        const std::string_view storedFields[] = {
            std::string_view(stored.Name, sizeof stored.Name),
            std::string_view(stored.HireDate, sizeof stored.HireDate),
            std::string_view(stored.LastTestDate, sizeof stored.LastTestDate)};
        for (size_t k = 0; k < 3; ++k) {
            const std::string& read = record.fields[8 + k];
            FUZZ_CHECK(IsDrawRecordTextOf(read, storedFields[k]),
                       detail() + ": " + Shown(read) + " is not taken for its stored field");
            FUZZ_CHECK(!IsDrawRecordTextOf(read + "x", storedFields[k]),
                       detail() + ": " + Shown(read) + "x is taken for its stored field");
        }
    }
    FUZZ_CHECK(ReadCsvRecord(reader, record, problem) == CsvResult::End,
               "more rows than drawn in " + Shown(text));
    return 0;
}
