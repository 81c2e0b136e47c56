#include "csv.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether a byte may end an unquoted field or make it malformed: a comma,
// a quote, or the CR or LF of a line end.
constexpr bool EndsPlainRun(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

// Where the first byte from `at` on is one that EndsPlainRun, or the end of
// the text. Fields are read by the million from a draw record: the bytes
// are looked at sixteen at a time where the processor compares so many at
// once (every x86-64 does), else eight at a time, each word's bytes
// compared with the four at once (a byte equal to c makes its byte of
// x ^ c zero, and the lowest zero byte of a word sets the lowest of the
// high bits the test leaves).
size_t PlainRunEnd(std::string_view text, size_t at) {
    const char* bytes = text.data();
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'),
                  lf = _mm_set1_epi8('\n');
    for (; at + 16 <= text.size(); at += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, comma), _mm_cmpeq_epi8(block, quote)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
        if (int mask = _mm_movemask_epi8(found); mask != 0)
            return at + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
        auto zeroByte = [](uint64_t x) { return (x - Ones) & ~x & Highs; };
        for (; at + 8 <= text.size(); at += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            uint64_t found = zeroByte(word ^ (Ones * ',')) | zeroByte(word ^ (Ones * '"')) |
                             zeroByte(word ^ (Ones * '\r')) | zeroByte(word ^ (Ones * '\n'));
            if (found != 0) return at + static_cast<size_t>(std::countr_zero(found)) / 8;
        }
    }
    while (at < text.size() && !EndsPlainRun(text[at]))
        ++at;
    return at;
}

} // namespace

CsvResult ReadCsvRecord(CsvReader& reader, CsvRecord& record, std::string& problem) {
    std::string_view text = reader.text;
    // Whether the text read so far ends at `at`, or at the CR of what may be
    // a CR LF, while more of it may follow.
    auto endsBeforeMore = [&](size_t at) {
        return reader.more && (at >= text.size() || (at + 1 == text.size() && text[at] == '\r'));
    };
    size_t length = 0;
    while (LineEnd(text, reader.at, length)) {
        reader.at += length;
        ++reader.line;
    }
    record.line = reader.line;
    reader.recordAt = reader.at;
    if (endsBeforeMore(reader.at)) return CsvResult::CutShort;
    if (reader.at >= text.size()) {
        record.fields.clear();
        return CsvResult::End;
    }

    size_t at = reader.at;
    int line = reader.line;
    // The fields' texts are kept from record to record, so that reading one
    // takes no memory of its own once the first few are read.
    size_t count = 0;
    for (;;) {
        // At the start of a field.
        if (count == record.fields.size()) record.fields.emplace_back();
        std::string& field = record.fields[count++];
        field.clear();
        if (at < text.size() && text[at] == '"') {
            ++at;
            for (;;) {
                size_t quote = text.find('"', at);
                if (quote == std::string_view::npos) {
                    if (reader.more) return CsvResult::CutShort;
                    problem = "a quoted field is not closed: its closing quote is missing";
                    return CsvResult::Malformed;
                }
                std::string_view run = text.substr(at, quote - at);
                line += static_cast<int>(std::count(run.begin(), run.end(), '\n'));
                field += run;
                at = quote + 1;
                if (at < text.size() && text[at] == '"') {
                    field += '"';
                    ++at;
                    continue;
                }
                break;
            }
            // What follows the closing quote may be its doubled twin.
            if (endsBeforeMore(at)) return CsvResult::CutShort;
            if (at < text.size() && text[at] != ',' && !LineEnd(text, at, length)) {
                problem = "text follows the closing quote of a field";
                return CsvResult::Malformed;
            }
        } else {
            size_t end = PlainRunEnd(text, at);
            // A CR that begins no line end is a byte of the field.
            while (end < text.size() && text[end] == '\r' && !LineEnd(text, end, length))
                end = PlainRunEnd(text, end + 1);
            if (end < text.size() && text[end] == '"') {
                problem = "a quote inside a field that is not in quotes";
                return CsvResult::Malformed;
            }
            field += text.substr(at, end - at);
            at = end;
        }
        // A field that runs to the end of the text read so far may go on.
        if (endsBeforeMore(at)) return CsvResult::CutShort;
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
    record.fields.resize(count);
    reader.at = at;
    reader.line = line;
    return CsvResult::Record;
}

CsvStream CsvFileStream(int file) {
    CsvStream stream;
    stream.file = file;
    stream.reader.more = true;
    return stream;
}

CsvStream CsvTextStream(std::string_view text) {
    CsvStream stream;
    stream.text = text;
    return stream;
}

namespace {

// Bytes read from the file at a time: as many as were read before, from
// 64 KB up to 1 MB, so that a sheet of a few rows does not pay for the
// pages of a megabyte.
constexpr size_t FirstReadBytes = 64 << 10;
constexpr size_t MostReadBytes = 1 << 20;

// Reads the next block of the file behind the bytes not yet used up; false
// with errno set when reading fails.
bool ReadMore(CsvStream& stream) {
    if (stream.mostBytes > 0 && stream.bytesRead > stream.mostBytes) {
        errno = EFBIG;
        return false;
    }
    stream.bytes.erase(0, stream.reader.at);
    stream.reader.at = 0;
    size_t had = stream.bytes.size();
    size_t readBytes = stream.blockBytes > 0
                           ? stream.blockBytes
                           : std::clamp(stream.bytesRead, FirstReadBytes, MostReadBytes);
    if (stream.endAt >= 0)
        readBytes = std::min(readBytes, static_cast<size_t>(stream.endAt) - stream.bytesRead);
    stream.bytes.resize(had + readBytes);
    ssize_t got = 0;
    while (readBytes > 0 && (got = read(stream.file, stream.bytes.data() + had, readBytes)) < 0 &&
           errno == EINTR) {
    }
    stream.bytes.resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    stream.bytesRead += static_cast<size_t>(std::max<ssize_t>(got, 0));
    if (got == 0) stream.reader.more = false;
    return got >= 0;
}

} // namespace

bool DropByteOrderMark(CsvStream& stream, std::string& problem) {
    constexpr std::string_view Mark = "\xEF\xBB\xBF";
    if (stream.file < 0) {
        if (stream.text.starts_with(Mark)) stream.text.remove_prefix(Mark.size());
        return true;
    }
    while (stream.bytes.size() < Mark.size() && stream.reader.more)
        if (!ReadMore(stream)) {
            problem = std::strerror(errno);
            return false;
        }
    if (std::string_view(stream.bytes).substr(stream.reader.at).starts_with(Mark))
        stream.reader.at += Mark.size();
    return true;
}

CsvResult ReadCsvStreamRecord(CsvStream& stream, CsvRecord& record, std::string& problem) {
    for (;;) {
        // The stream may have moved since the last record, its bytes with it.
        stream.reader.text = stream.file >= 0 ? std::string_view(stream.bytes) : stream.text;
        CsvResult result = ReadCsvRecord(stream.reader, record, problem);
        if (result == CsvResult::Record) {
            const CsvReader& reader = stream.reader;
            stream.recordBytes = reader.text.substr(reader.recordAt, reader.at - reader.recordAt);
            // The bytes held begin where those read before them end.
            const size_t heldFrom = stream.file >= 0 ? stream.bytesRead - stream.bytes.size() : 0;
            stream.recordOffset = heldFrom + reader.recordAt;
        }
        if (result != CsvResult::CutShort) return result;
        if (stream.bytes.size() - stream.reader.at > LongestCsvRecord) {
            problem = "a record runs on for more than " + std::to_string(LongestCsvRecord >> 20) +
                      " MB: a quoted field may not be closed";
            return CsvResult::Malformed;
        }
        if (!ReadMore(stream)) {
            problem = errno == EFBIG
                          ? "it is longer than " + std::to_string(stream.mostBytes / 1'000'000) +
                                " MB, the most that is read"
                          : std::strerror(errno);
            return CsvResult::Unreadable;
        }
    }
}

bool FindCsvField(std::string_view record, size_t index, size_t& begin, size_t& end) {
    size_t at = 0;
    for (size_t field = 0;; ++field) {
        begin = at;
        if (at < record.size() && record[at] == '"') {
            // To the closing quote, over doubled ones.
            for (++at; at < record.size(); ++at)
                if (record[at] == '"' && (at + 1 == record.size() || record[++at] != '"')) break;
        }
        while (at < record.size() && record[at] != ',' && record[at] != '\n' &&
               !(record[at] == '\r' && at + 1 < record.size() && record[at + 1] == '\n'))
            ++at;
        end = at;
        if (field == index) return true;
        if (at >= record.size() || record[at] != ',') return false;
        ++at;
    }
}
