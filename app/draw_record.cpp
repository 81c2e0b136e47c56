// The draw record: CSV rows appended by every generation that reaches its
// draws, written in large pieces on their way to the disk at once, and made
// durable before the generation shows anything. The journal of the
// generation holds the file's length before it, so that rows of a
// generation that did not complete are cut away at the next start.
#include "draw_record.h"

#include "cp437.h"
#include "csv.h"
#include "employee_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

size_t DrawRecordWriteBytes = 1 << 20;

namespace {

// Puts a whole number in decimal at `out`; returns where it ends.
char* PutWhole(char* out, int64_t value) { return std::to_chars(out, out + 24, value).ptr; }

// Appends a whole number in decimal.
void AppendWhole(std::string& text, int64_t value) {
    char digits[24];
    text.append(digits, PutWhole(digits, value));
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
    AppendUtf8FromCp437(utf8, pcText);
    AppendCsvField(line, utf8);
}

// The most bytes a stored field of `length` bytes can take in a row: every
// byte three bytes of UTF-8, and the quotes around them.
constexpr size_t MostFieldBytes(size_t length) { return 3 * length + 2; }

// Puts a stored field at `out`, as AppendPcField would append it; returns
// where the field ends. Rows are made by the million, so the plain field is
// copied as it is checked.
template <size_t N> char* PutStoredField(char* out, const char (&field)[N]) {
    std::string_view text = TrimmedShownBlanks(std::string_view(field, N));
    char* to = out;
    for (char c : text) {
        if (c < ' ' || c > '~' || c == ',' || c == '"') {
            std::string line;
            AppendPcField(line, text);
            return std::copy(line.begin(), line.end(), out);
        }
        *to++ = c;
    }
    return to;
}

char* PutText(char* out, const std::string& text) {
    return std::copy(text.begin(), text.end(), out);
}

void WritePending(DrawRecord& log, const char* place) {
    if (log.used == 0) return;
    FileStepCheck(FileStep::WriteDrawRecord, place);
    WriteAllAt(log.file, log.rows.data(), log.used, log.at, place);
    // On its way to the disk while the next rows are made; nothing depends
    // on it, a failure shows again at the sync.
    sync_file_range(log.file, log.at, static_cast<off_t>(log.used), SYNC_FILE_RANGE_WRITE);
    log.at += static_cast<int64_t>(log.used);
    log.used = 0;
}

// Makes room for one more row.
char* RowPlace(DrawRecord& log, const char* place) {
    if (log.rows.size() - log.used < log.mostRowBytes) WritePending(log, place);
    return log.rows.data() + log.used;
}

void RowEnds(DrawRecord& log, char* end, const char* place) {
    log.used = static_cast<size_t>(end - log.rows.data());
    if (log.used >= DrawRecordWriteBytes) WritePending(log, place);
}

} // namespace

int64_t DrawRecordLength() {
    const char* place = "DrawRecordLength";
    FileStepCheck(FileStep::OpenDrawRecord, place);
    // Not through a link, and without waiting for a writer should a pipe
    // stand in its place.
    int file = open(DrawRecordFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        if (errno == ENOENT) return -1;
        FatalFileError(errno, place);
    }
    struct stat status {};
    if (fstat(file, &status) != 0) FatalFileError(errno, place);
    close(file);
    // A directory, a device or a pipe is not a record to append to.
    if (!S_ISREG(status.st_mode)) FatalFileError(EINVAL, place);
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
    log.file =
        open(DrawRecordFileName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (log.file < 0) FatalFileError(errno, place);
    log.created = length < 0;
    log.at = std::max<int64_t>(length, 0);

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

    const EmployeeRecord& record = App.WorkRecord;
    log.mostRowBytes = log.rowStart.size() + 2 * 24 + 4 + MostFieldBytes(sizeof record.Name) +
                       MostFieldBytes(sizeof record.HireDate) +
                       MostFieldBytes(sizeof record.LastTestDate) + log.rowEnd.size();
    log.rows.assign(std::max(DrawRecordWriteBytes, std::string_view(DrawRecordHeader).size()) +
                        log.mostRowBytes,
                    '\0');
    log.used = 0;
    if (log.at == 0) log.used = PutText(log.rows.data(), DrawRecordHeader) - log.rows.data();
}

void AppendDrawRow(DrawRecord& log, int64_t order, int32_t recordNumber,
                   const EmployeeRecord& record) {
    const char* place = "AppendDrawRow";
    char* out = PutText(RowPlace(log, place), log.rowStart);
    out = PutWhole(out, order);
    *out++ = ',';
    out = PutWhole(out, recordNumber);
    *out++ = ',';
    out = PutStoredField(out, record.Name);
    *out++ = ',';
    out = PutStoredField(out, record.HireDate);
    *out++ = ',';
    out = PutStoredField(out, record.LastTestDate);
    RowEnds(log, PutText(out, log.rowEnd), place);
}

void AppendNobodyRow(DrawRecord& log) {
    const char* place = "AppendNobodyRow";
    char* out = PutText(RowPlace(log, place), log.rowStart);
    out = PutText(out, ",,,,");
    RowEnds(log, PutText(out, log.rowEnd), place);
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
