// The export: every record of the employee file as one CSV row, in file
// order, the fields converted from code page 437 to UTF-8; where the folder
// keeps EMPLOYEE.IDS, with each employee's number, status and its date
// behind them. A folder without numbers is exported as it always was.
#include "roster.h"

#include "command_line.h"
#include "cp437.h"
#include "csv.h"
#include "employee_file.h"
#include "employee_record.h"
#include "journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A field as stored, without the blanks and NUL bytes that pad it, and
// never read as a formula by a spreadsheet.
template <size_t N> std::string ExportedField(const char (&field)[N]) {
    std::string_view text(field, N);
    size_t end = text.find_last_not_of(std::string_view(" \0", 2));
    return GuardedFromFormula(
        Utf8FromCp437(end == std::string_view::npos ? "" : text.substr(0, end + 1)));
}

} // namespace

bool WriteOut(int output, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(output, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string RosterHeaderRow(bool withIds) {
    std::vector<std::string> header = {std::string(NameColumn), std::string(HireDateColumn),
                                       std::string(LastTestDateColumn), std::string(DrawnColumn)};
    if (withIds)
        header.insert(header.end(), {std::string(NumberColumn), std::string(StatusColumn),
                                     std::string(StatusSinceColumn)});
    return CsvRow(header);
}

void AppendRosterRow(std::string& csv, const EmployeeRecord& record, const IdsRecord* ids) {
    if (!ids) {
        const std::array<std::string, 4> row = {
            ExportedField(record.Name), ExportedField(record.HireDate),
            ExportedField(record.LastTestDate), DrawnFlag(record) != 0 ? "1" : "0"};
        csv += CsvRow(row);
        return;
    }
    const std::array<std::string, 7> row = {
        ExportedField(record.Name),         ExportedField(record.HireDate),
        ExportedField(record.LastTestDate), DrawnFlag(record) != 0 ? "1" : "0",
        ExportedField(ids->Number),         std::string(StatusWord(StatusOf(*ids))),
        ExportedField(ids->StatusSince)};
    csv += CsvRow(row);
}

int ExportRoster(int output, const std::string& outputName, int32_t* exported) {
    std::string csv;
    auto flush = [&] {
        if (WriteOut(output, csv)) {
            csv.clear();
            return true;
        }
        std::fprintf(stderr, "%s: cannot write %s: %s\n", RosterName, Escaped(outputName).c_str(),
                     std::strerror(errno));
        return false;
    };
    int32_t count = 0;
    EmployeeFile employees;
    const bool there = OpenEmployeeFileToRead(employees);
    csv += RosterHeaderRow(HasIds(employees));
    if (there) {
        count = RecordNumber(RecordCount(employees));
        constexpr size_t BlockRecords = 4096;
        bool written = true;
        std::vector<IdsRecord> ids(HasIds(employees) ? BlockRecords : 0);
        auto exportBlock = [&](int32_t first, std::span<EmployeeRecord> block) {
            if (HasIds(employees))
                ReadIdsRecords(employees, first, std::span(ids).first(block.size()));
            for (size_t i = 0; i < block.size(); ++i)
                AppendRosterRow(csv, block[i], HasIds(employees) ? &ids[i] : nullptr);
            written = flush();
            return written;
        };
        ReadEachBlock(employees, count, BlockRecords, exportBlock);
        if (!written) return 1;
    }
    if (!flush()) return 1;
    if (exported) *exported = count;
    return 0;
}

int ExportCommand(const CommandLine& line) {
    // -o names a file where the command was started, before -C.
    std::string file = OptionValue(line, "-o");
    bool toStandardOutput = file.empty() || file == "-";
    StartDirectory startDirectory;
    if (std::string problem = OpenStartDirectory(startDirectory, !toStandardOutput);
        !problem.empty())
        return Failure(problem);
    std::string refusal = EnterDirectory(line);
    if (refusal.empty()) refusal = ChangeUnderWayRefusal(line);
    if (!refusal.empty()) return Failure(refusal);
    // Beside a running program, a change it made meanwhile may be in part
    // of what was read.
    struct stat before {};
    const bool beside = line.claim->readable.besideWriter;
    if (beside && stat(EmployeeFileName, &before) != 0) before = {};
    int code = toStandardOutput ? ExportRoster(STDOUT_FILENO, "standard output")
                                : ExportToFile(startDirectory.file, file);
    struct stat after {};
    if (code == 0 && beside &&
        (access(JournalFileName, F_OK) == 0 || stat(EmployeeFileName, &after) != 0 ||
         after.st_ino != before.st_ino || after.st_size != before.st_size ||
         after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         after.st_mtim.tv_nsec != before.st_mtim.tv_nsec))
        return Failure("the program running in this folder changed EMPLOYEE.REC while it was "
                       "exported, and the export may hold part of the change: export again");
    return code;
}
