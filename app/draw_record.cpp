// The draw record: CSV rows appended by every generation that reaches its
// draws, written in large pieces on their way to the disk at once, and made
// durable before the generation shows anything. The journal of the
// generation holds the file's length before it, so that rows of a
// generation that did not complete are cut away at the next start.
#include "draw_record.h"

#include "employee_file.h"
#include "terminal/cp437.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Rows gathered before they are written.
constexpr size_t WriteBytes = 1 << 20;

// Appends a whole number in decimal.
void AppendWhole(std::string& text, int64_t value) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    text.append(digits, end);
}

// The local time in ISO 8601 with its offset from UTC: 2026-12-22T13:45:10+01:00.
std::string LocalTimeNow() {
    tzset();
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[64];
    size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    long offset = local.tm_gmtoff;
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld", sign, offset / 3600,
                  offset / 60 % 60);
    return text;
}

// A text as the PC shows it: NUL bytes and blanks at either end are both
// blanks there, and both go.
std::string_view TrimmedShownBlanks(std::string_view text) {
    auto shownBlank = [](char c) { return c == ' ' || c == '\0'; };
    size_t first = 0, end = text.size();
    while (first < end && shownBlank(text[first]))
        ++first;
    while (end > first && shownBlank(text[end - 1]))
        --end;
    return text.substr(first, end - first);
}

// Appends a field of the PC character set, trimmed, as a CSV field in UTF-8.
void AppendPcField(std::string& line, std::string_view pcText) {
    pcText = TrimmedShownBlanks(pcText);
    // Nearly every stored name and date is plain ASCII without a comma or
    // a quote: it goes as it is.
    bool plain = std::all_of(pcText.begin(), pcText.end(),
                             [](char c) { return c >= ' ' && c <= '~' && c != ',' && c != '"'; });
    if (plain) {
        line += pcText;
        return;
    }
    std::string utf8;
    AppendPcTextAsUtf8(utf8, pcText);
    AppendCsvField(line, utf8);
}

template <size_t N> void AppendStoredField(std::string& line, const char (&field)[N]) {
    AppendPcField(line, std::string_view(field, N));
}

void WritePending(DrawRecord& log, const char* place) {
    if (log.pending.empty()) return;
    FileStepCheck(FileStep::WriteDrawRecord, place);
    WriteAllAt(log.file, log.pending.data(), log.pending.size(), log.at, place);
    // On its way to the disk while the next rows are made; nothing depends
    // on it, a failure shows again at the sync.
    sync_file_range(log.file, log.at, static_cast<off_t>(log.pending.size()),
                    SYNC_FILE_RANGE_WRITE);
    log.at += static_cast<int64_t>(log.pending.size());
    log.pending.clear();
}

// Opens the file for reading without following a link, as `place`.
int OpenExisting(int flags, const char* place) {
    int file = open(DrawRecordFileName, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        if (errno == ENOENT) return -1;
        FatalFileError(errno, place);
    }
    struct stat status {};
    if (fstat(file, &status) != 0) FatalFileError(errno, place);
    // A directory, a device or a pipe in its place is not a record to
    // append to.
    if (!S_ISREG(status.st_mode)) FatalFileError(EINVAL, place);
    return file;
}

} // namespace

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

void AppendPcTextAsUtf8(std::string& text, std::string_view pcText) {
    for (char c : pcText)
        text += Cp437Glyph(static_cast<uint8_t>(c));
}

int64_t DrawRecordLength() {
    const char* place = "DrawRecordLength";
    FileStepCheck(FileStep::OpenDrawRecord, place);
    int file = OpenExisting(O_RDONLY, place);
    if (file < 0) return -1;
    struct stat status {};
    if (fstat(file, &status) != 0) FatalFileError(errno, place);
    close(file);
    return status.st_size;
}

DrawRecord::~DrawRecord() {
    if (file >= 0) close(file);
}

void OpenDrawRecord(DrawRecord& log, const GenerationValues& generation, uint32_t randomState,
                    int64_t length) {
    const char* place = "OpenDrawRecord";
    FileStepCheck(FileStep::OpenDrawRecord, place);
    // Its rows say who is sent for drug testing: its owner's only.
    log.file = open(DrawRecordFileName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (log.file < 0) FatalFileError(errno, place);
    log.created = length < 0;
    log.at = std::max<int64_t>(length, 0);
    log.pending.clear();
    if (log.at == 0) log.pending = DrawRecordHeader;

    std::string& start = log.rowStart;
    start = LocalTimeNow();
    start += ',';
    AppendPcField(start, generation.PercentageTyped);
    start += ',';
    AppendPcField(start, generation.ExemptionDate);
    for (int64_t count : {generation.EmployeeCount, generation.EligibleCount, generation.ToDraw}) {
        start += ',';
        AppendWhole(start, count);
    }
    start += ',';
    log.rowEnd = ",";
    AppendWhole(log.rowEnd, randomState);
    log.rowEnd += "\r\n";
}

void AppendDrawRow(DrawRecord& log, int64_t order, int32_t recordNumber,
                   const EmployeeRecord& record) {
    std::string& line = log.pending;
    line += log.rowStart;
    AppendWhole(line, order);
    line += ',';
    AppendWhole(line, recordNumber);
    line += ',';
    AppendStoredField(line, record.Name);
    line += ',';
    AppendStoredField(line, record.HireDate);
    line += ',';
    AppendStoredField(line, record.LastTestDate);
    line += log.rowEnd;
    if (line.size() >= WriteBytes) WritePending(log, "AppendDrawRow");
}

void AppendNobodyRow(DrawRecord& log) {
    log.pending += log.rowStart;
    log.pending += ",,,,";
    log.pending += log.rowEnd;
}

void CloseDrawRecord(DrawRecord& log) {
    const char* place = "CloseDrawRecord";
    WritePending(log, place);
    FileStepCheck(FileStep::SyncDrawRecord, place);
    if (fdatasync(log.file) != 0) FatalFileError(errno, place);
    if (log.created) SyncWorkingDirectory(place);
    close(log.file);
    log.file = -1;
}
