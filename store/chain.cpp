#include "chain.h"

#include "csv.h"
#include "durable.h"
#include "fatal_report.h"
#include "random_stream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

bool IsChainValue(std::string_view text) {
    return text.size() == ChainValueDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool NewChainStart(std::string& start) {
    // 256 bits of the system's randomness, written as a seed is.
    Seed random;
    if (!SystemSeed(random)) return false;
    start = SeedHex(random);
    return true;
}

namespace {

constexpr std::string_view StartCellBegins = "chain_start=";

} // namespace

std::string ChainStartCell(std::string_view start) { return std::string(StartCellBegins) += start; }

std::string_view ChainStartOfCell(std::string_view cell) {
    if (!cell.starts_with(StartCellBegins)) return {};
    cell.remove_prefix(StartCellBegins.size());
    return IsChainValue(cell) ? cell : std::string_view();
}

void StartChainLink(ChainLink& link, std::string_view from) {
    StartSha256OnAThread(link.hash);
    AddToSha256OnAThread(link.hash, from.data(), from.size());
}

void AddToChainLink(ChainLink& link, std::string_view bytes) {
    AddToSha256OnAThread(link.hash, bytes.data(), bytes.size());
}

void AddFileBytesToChainLink(ChainLink& link, int file, off_t begin, off_t end) {
    AddFileBytesToSha256OnAThread(link.hash, file, begin, end);
}

std::string ChainLinkValue(ChainLink& link) { return Sha256OnAThreadHex(link.hash); }

void StopChainLink(ChainLink& link) { StopSha256OnAThread(link.hash); }

bool ReadCarriedChainValue(int file, size_t chainColumn, FileStep step, std::string& value) {
    value.clear();
    struct stat status {};
    if (fstat(file, &status) != 0) return false;
    // The last line is a row of a few hundred bytes; one longer than the
    // longest record a reader takes carries nothing.
    const auto length = static_cast<size_t>(status.st_size);
    const size_t tail = std::min(length, LongestCsvRecord);
    std::string bytes(tail, '\0');
    size_t got = 0;
    if (!ReadAt(file, bytes.data(), tail, static_cast<off_t>(length - tail), got, step))
        return false;
    bytes.resize(got);
    // The line ends after the last line, then back to the line end before it.
    size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r'))
        --end;
    if (end == 0) return true;
    const size_t lineEnd = bytes.rfind('\n', end - 1);
    if (lineEnd == std::string::npos && tail < length) return true;
    const size_t begin = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    CsvReader reader{std::string_view(bytes).substr(begin, end - begin)};
    CsvRecord line;
    std::string problem;
    if (ReadCsvRecord(reader, line, problem) != CsvResult::Record) return true;
    const bool header = begin == 0 && tail == length;
    if (header) {
        value = ChainStartOfCell(line.fields.back());
    } else if (chainColumn < line.fields.size() && IsChainValue(line.fields[chainColumn])) {
        value = line.fields[chainColumn];
    }
    return true;
}

int OpenChainedRecord(const char* name, FileStep openStep, FileStep readStep, size_t chainColumn,
                      const char* place, int64_t& length, std::string& chainFrom) {
    // Without waiting for a reader should a pipe stand in its place.
    const int file = OpenOwnFile(name, O_RDWR, 0, openStep);
    if (file < 0 && errno != ENOENT) FatalFileError(errno, place);
    length = -1;
    chainFrom.clear();
    if (file >= 0) {
        struct stat status {};
        if (fstat(file, &status) != 0) FatalFileError(errno, place);
        length = status.st_size;
        // The value the next link goes on from: the last link's, or the header's start.
        if (!ReadCarriedChainValue(file, chainColumn, readStep, chainFrom))
            FatalFileError(errno, place);
    }
    return file;
}
