#include "csv.h"

void AppendCsvField(std::string& line, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += text;
        return;
    }
    line += '"';
    for (char c : text) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

std::string CsvField(std::string_view text) {
    std::string field;
    AppendCsvField(field, text);
    return field;
}

std::string CsvRow(std::span<const std::string> fields) {
    std::string row;
    // A lone empty field written as it is would be an empty line, which a
    // reader passes over: the record would be lost.
    if (fields.size() == 1 && fields[0].empty()) return "\"\"\r\n";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) row += ',';
        row += CsvField(fields[i]);
    }
    row += "\r\n";
    return row;
}

bool NeedsFormulaGuard(std::string_view text) {
    size_t first = text.find_first_not_of('\'');
    return first != std::string_view::npos &&
           std::string_view("=+-@\t\r").find(text[first]) != std::string_view::npos;
}

std::string GuardedFromFormula(std::string_view text) {
    return NeedsFormulaGuard(text) ? "'" + std::string(text) : std::string(text);
}

void AppendSpreadsheetField(std::string& line, std::string_view text) {
    if (!NeedsFormulaGuard(text)) return AppendCsvField(line, text);
    AppendCsvField(line, GuardedFromFormula(text));
}

std::string_view WithoutFormulaGuard(std::string_view field) {
    if (field.starts_with('\'') && NeedsFormulaGuard(field)) field.remove_prefix(1);
    return field;
}

namespace {

// Whether a line ends at `at` (CR LF or LF); length is how many bytes it
// takes.
bool LineEnd(std::string_view text, size_t at, size_t& length) {
    if (at < text.size() && text[at] == '\n') {
        length = 1;
        return true;
    }
    if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n') {
        length = 2;
        return true;
    }
    return false;
}

} // namespace

CsvResult ReadCsvRecord(CsvReader& reader, CsvRecord& record, std::string& problem) {
    std::string_view text = reader.text;
    size_t length = 0;
    while (LineEnd(text, reader.at, length)) {
        reader.at += length;
        ++reader.line;
    }
    record.fields.clear();
    record.line = reader.line;
    if (reader.at >= text.size()) return CsvResult::End;

    size_t at = reader.at;
    int line = reader.line;
    for (;;) {
        // At the start of a field.
        std::string field;
        if (at < text.size() && text[at] == '"') {
            ++at;
            for (;;) {
                if (at >= text.size()) {
                    problem = "a quoted field is not closed: its closing quote is missing";
                    return CsvResult::Malformed;
                }
                char c = text[at++];
                if (c == '"') {
                    if (at < text.size() && text[at] == '"') {
                        field += '"';
                        ++at;
                        continue;
                    }
                    break;
                }
                if (c == '\n') ++line;
                field += c;
            }
            if (at < text.size() && text[at] != ',' && !LineEnd(text, at, length)) {
                problem = "text follows the closing quote of a field";
                return CsvResult::Malformed;
            }
        } else {
            while (at < text.size() && text[at] != ',' && !LineEnd(text, at, length)) {
                if (text[at] == '"') {
                    problem = "a quote inside a field that is not in quotes";
                    return CsvResult::Malformed;
                }
                field += text[at++];
            }
        }
        record.fields.push_back(std::move(field));
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        if (LineEnd(text, at, length)) {
            at += length;
            ++line;
        }
        break;
    }
    reader.at = at;
    reader.line = line;
    return CsvResult::Record;
}
