#include "replace_matches.h"

#include "dates.h"
#include "draw.h"
#include "roster.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

namespace {

// The file's records read at once beside the rows, in one long run, and
// after them.
constexpr int32_t RowsBlockRecords = 16384;
constexpr int32_t BlockRecords = 4096;
// Rows matched after whose employees are fetched at once.
constexpr size_t MatchesAtATime = size_t{1} << 15;

// The record and the numbers of employee number r of the file, read a
// block at a time as the rows go on; false beyond the last.
bool EmployeeAt(ReplaceMatches& matches, int32_t r, const EmployeeRecord*& record,
                const IdsRecord*& ids) {
    if (r > matches.n) return false;
    if (matches.blockFirst == 0 ||
        r >= matches.blockFirst + static_cast<int32_t>(matches.block.size())) {
        const size_t count = static_cast<size_t>(std::min(RowsBlockRecords, matches.n - r + 1));
        matches.block.resize(count);
        matches.idsBlock.resize(count);
        ReadRecords(*matches.file, r, matches.block);
        ReadIdsRecords(*matches.file, r, matches.idsBlock);
        matches.blockFirst = r;
    }
    record = &matches.block[static_cast<size_t>(r - matches.blockFirst)];
    ids = &matches.idsBlock[static_cast<size_t>(r - matches.blockFirst)];
    return true;
}

// Whether the row taken last has the employee's name and hire date: at
// once where their bytes are the same.
bool SameNameAndHireDate(RosterCheck& check, const EmployeeRecord& row,
                         const EmployeeRecord& employee) {
    if (std::memcmp(row.Name, employee.Name, sizeof row.Name) == 0 &&
        std::memcmp(row.HireDate, employee.HireDate, sizeof row.HireDate) == 0)
        return true;
    return SameKey(LastRowKey(check, row), EmployeeKey(employee));
}

template <size_t N> std::string_view Unpadded(const char (&field)[N]) {
    size_t end = N;
    while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == '\0'))
        --end;
    return std::string_view(field, end);
}

// What the row keeps of the employee it is, on its line.
void Keep(ReplaceMatches& matches, RosterCheck& check, int line, const EmployeeRecord& employee,
          const IdsRecord& employeeIds, EmployeeRecord& row, IdsRecord& ids) {
    std::memcpy(row.Drawn, employee.Drawn, sizeof row.Drawn);
    matches.marksKept += DrawnFlag(employee) != 0;
    // A test the file knows of and the sheet does not yet is not undone.
    const bool sameDate =
        std::memcmp(row.LastTestDate, employee.LastTestDate, sizeof row.LastTestDate) == 0;
    const std::string_view sheetDate = Unpadded(row.LastTestDate);
    const DateReading fileDate =
        sameDate || matches.sheetDates ? DateReading{} : ReadDate(Unpadded(employee.LastTestDate));
    if (fileDate.read && (sheetDate.empty() || DayNumber(fileDate.date) > DayNumber(sheetDate))) {
        AddNote(check, line,
                "the last test date " + std::string(Unpadded(employee.LastTestDate)) +
                    " of EMPLOYEE.REC is kept over the sheet's " +
                    (sheetDate.empty() ? std::string("empty one") : std::string(sheetDate)) +
                    " (--sheet-dates takes the sheet's)");
        std::memcpy(row.LastTestDate, employee.LastTestDate, sizeof row.LastTestDate);
        ++matches.datesKept;
    }
    if (!matches.sheetNumbers) std::memcpy(ids.Number, employeeIds.Number, sizeof ids.Number);
    if (!matches.sheetStatus) {
        std::memcpy(ids.Status, employeeIds.Status, sizeof ids.Status);
        std::memcpy(ids.StatusSince, employeeIds.StatusSince, sizeof ids.StatusSince);
    } else if (!matches.sheetSince) {
        // The same status goes on since its date; another begins today.
        StoreStatus(ids, StatusOf(ids),
                    StatusOf(ids) == StatusOf(employeeIds) ? StatusSinceOf(employeeIds)
                                                           : std::string_view(matches.today));
    }
}

// Notes the line of the row the new file holds as record number
// `written`, in lines: only where its distance from the record number changes.
void NoteLine(std::vector<std::pair<int32_t, int32_t>>& lines, int32_t written, int line) {
    const int32_t shift = line - written;
    if (lines.empty() || lines.back().second != shift) lines.push_back({written, shift});
}

// The line of the row the new file holds as record number `written`, by lines.
int LineOf(const std::vector<std::pair<int32_t, int32_t>>& lines, int32_t written) {
    auto after = std::upper_bound(lines.begin(), lines.end(),
                                  std::pair<int32_t, int32_t>(written, INT32_MAX));
    return after == lines.begin() ? written : written + std::prev(after)->second;
}
int LineOf(const ReplaceMatches& matches, int32_t written) {
    return LineOf(matches.lines, written);
}

// The key of the row taken last, of its number, for the duplicates.
void AddRowNumberKey(RosterCheck& check, const IdsRecord& ids) {
    RosterKey key = NumberKey(NumberOf(ids));
    key.where = check.lastLine;
    AddNumberKey(check.numberKeys, key);
}

// Keeps the row's keys for the matching after the last row.
void KeepKeys(ReplaceMatches& matches, RosterCheck& check, int32_t written,
              const EmployeeRecord& row, const IdsRecord& ids) {
    NoteLine(matches.lines, written, check.lastLine);
    RosterKey key = LastRowKey(check, row);
    key.where = written;
    AddKey(matches.rowNames, key, row);
    const std::string_view number = NumberOf(ids);
    if (matches.sheetNumbers && !number.empty()) {
        RosterKey numberKey = NumberKey(number);
        numberKey.where = written;
        AddNumberKey(matches.rowNumbers, numberKey);
    }
}

bool KeyBefore(const RosterKey& a, const RosterKey& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.moreHash < b.moreHash;
}

// The k-th row of each key with the k-th employee of it: both come in the
// order of their keys, and of their places among equal keys. A row that
// skip says is taken already is passed over.
template <typename Skip, typename Pair>
void Join(DuplicateKeys& rowKeys, DuplicateKeys& employeeKeys, Skip skip, Pair pair) {
    KeysInOrder rows(rowKeys), employees(employeeKeys);
    RosterKey row, employee;
    auto nextRow = [&] {
        while (rows.Next(row))
            if (!skip(row.where)) return true;
        return false;
    };
    bool haveRow = nextRow(), haveEmployee = employees.Next(employee);
    while (haveRow && haveEmployee) {
        if (KeyBefore(row, employee)) {
            haveRow = nextRow();
        } else if (KeyBefore(employee, row)) {
            haveEmployee = employees.Next(employee);
        } else {
            pair(row.where, employee.where);
            haveRow = nextRow();
            haveEmployee = employees.Next(employee);
        }
    }
}

// Writes what the rows keep of their employees into the new files: each
// pair a (row, employee) of record numbers.
void WriteKept(ReplaceMatches& matches, RosterCheck& check,
               std::vector<std::pair<int32_t, int32_t>>& pairs, NewRecords& into) {
    if (pairs.empty()) return;
    std::sort(pairs.begin(), pairs.end());
    std::vector<int32_t> numbers(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        numbers[i] = pairs[i].second;
    std::vector<EmployeeRecord> employees(pairs.size());
    std::vector<IdsRecord> employeesIds(pairs.size());
    ReadScatteredRecords(*matches.file, numbers, employees);
    ReadScatteredIdsRecords(*matches.file, numbers, employeesIds);
    std::vector<EmployeeRecord> block(BlockRecords);
    std::vector<IdsRecord> ids(BlockRecords, NoNumberActive());
    for (size_t i = 0; i < pairs.size();) {
        // The rows that lie within one block from this one on.
        const int32_t first = pairs[i].first;
        size_t j = i;
        while (j < pairs.size() && pairs[j].first - first < BlockRecords)
            ++j;
        const size_t count = static_cast<size_t>(pairs[j - 1].first - first) + 1;
        std::span<EmployeeRecord> rows = std::span(block).first(count);
        std::span<IdsRecord> rowsIds = std::span(ids).first(count);
        ReadNewRecords(into, first, rows);
        if (into.withIds) ReadNewIds(into, first, rowsIds);
        for (; i < j; ++i) {
            const size_t at = static_cast<size_t>(pairs[i].first - first);
            Keep(matches, check, LineOf(matches, pairs[i].first), employees[i], employeesIds[i],
                 rows[at], rowsIds[at]);
        }
        WriteNewRecords(into, first, rows);
        if (into.withIds) WriteNewIds(into, first, rowsIds);
    }
    pairs.clear();
}

} // namespace

void StartMatches(ReplaceMatches& matches, const EmployeeFile* file, int32_t n,
                  const RosterCheck& check, bool sheetDates, size_t mostHeld) {
    matches.file = file;
    matches.n = file ? n : 0;
    matches.sheetNumbers = check.numberColumn >= 0;
    matches.sheetStatus = check.statusColumn >= 0;
    matches.sheetSince = check.statusSinceColumn >= 0;
    matches.sheetDates = sheetDates;
    matches.today = TodayDate();
    matches.mostHeld = std::max<size_t>(mostHeld, 1);
    matches.rowNumbers.mostHeld = matches.mostHeld;
    matches.rowNames.mostHeld = matches.mostHeld;
}

void ReleaseNumberKeys(ReplaceMatches& matches, RosterCheck& check) {
    if (!check.numberKeysHeldBack) return;
    check.numberKeysHeldBack = false;
    std::vector<IdsRecord> block(BlockRecords);
    for (int32_t first = 1; first <= matches.heldBack; first += BlockRecords) {
        const size_t count =
            static_cast<size_t>(std::min(BlockRecords, matches.heldBack - first + 1));
        ReadIdsRecords(*matches.file, first, std::span(block).first(count));
        for (size_t i = 0; i < count; ++i) {
            // A row of these without a number was an employee without one.
            const std::string_view number = NumberOf(block[i]);
            if (number.empty()) continue;
            const int32_t written = first + static_cast<int32_t>(i);
            RosterKey key = NumberKey(number);
            key.where = LineOf(matches.heldBackLines, written);
            AddNumberKey(check.numberKeys, key);
        }
    }
    matches.heldBack = 0;
    std::vector<std::pair<int32_t, int32_t>>().swap(matches.heldBackLines);
}

void MatchRow(ReplaceMatches& matches, RosterCheck& check, int32_t written, EmployeeRecord& row,
              IdsRecord& ids) {
    // A row whose number key was held back that is not the file's record
    // at its place, with its number: the keys are all added from here on.
    const bool heldBack = std::exchange(check.lastNumberHeldBack, false);
    auto notHeldBack = [&] {
        if (!heldBack) return;
        ReleaseNumberKeys(matches, check);
        AddRowNumberKey(check, ids);
    };
    if (!matches.inOrder) {
        notHeldBack();
        if (matches.firstAfter != 0) KeepKeys(matches, check, written, row, ids);
        return;
    }
    const EmployeeRecord* employee = nullptr;
    const IdsRecord* employeeIds = nullptr;
    // Every employee had a row of their own: no row after is any of them.
    if (!EmployeeAt(matches, written, employee, employeeIds)) {
        matches.inOrder = false;
        notHeldBack();
        return;
    }
    const std::string_view number = matches.sheetNumbers ? NumberOf(ids) : std::string_view();
    const std::string_view employeeNumber = NumberOf(*employeeIds);
    // Without a number on either side no row after can claim this employee
    // by number (a sheet without numbers claims none).
    const bool same = !number.empty() ? number == employeeNumber
                                      : (employeeNumber.empty() || !matches.sheetNumbers) &&
                                            SameNameAndHireDate(check, row, *employee);
    if (same) {
        Keep(matches, check, check.lastLine, *employee, *employeeIds, row, ids);
        if (heldBack) {
            matches.heldBack = written;
            NoteLine(matches.heldBackLines, written, check.lastLine);
        }
        return;
    }
    notHeldBack();
    matches.inOrder = false;
    matches.firstAfter = written;
    KeepKeys(matches, check, written, row, ids);
}

void MatchRowsAfter(ReplaceMatches& matches, RosterCheck& check, NewRecords& into) {
    const int32_t from = matches.firstAfter;
    if (from == 0) return;
    const auto rows = static_cast<size_t>(into.records - from + 1);
    const auto employees = static_cast<size_t>(std::max(matches.n - from + 1, 0));
    std::vector<uint64_t> rowTaken(rows / 64 + 1), employeeTaken(employees / 64 + 1);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    auto pair = [&](int32_t row, int32_t employee) {
        Add(rowTaken, static_cast<size_t>(row - from));
        Add(employeeTaken, static_cast<size_t>(employee - from));
        pairs.push_back({row, employee});
        if (pairs.size() == MatchesAtATime) WriteKept(matches, check, pairs, into);
    };
    // Each block of the employees left, from record number `from` on: their
    // records, or their numbers.
    auto eachBlock = [&](bool numbers, auto each) {
        std::vector<EmployeeRecord> block(numbers ? 0 : BlockRecords);
        std::vector<IdsRecord> ids(numbers ? BlockRecords : 0);
        for (int32_t first = from; first <= matches.n; first += BlockRecords) {
            const size_t count = static_cast<size_t>(std::min(BlockRecords, matches.n - first + 1));
            if (numbers)
                ReadIdsRecords(*matches.file, first, std::span(ids).first(count));
            else
                ReadRecords(*matches.file, first, std::span(block).first(count));
            for (size_t i = 0; i < count; ++i)
                each(first + static_cast<int32_t>(i), numbers ? EmployeeRecord{} : block[i],
                     numbers ? ids[i] : IdsRecord{});
        }
    };
    // 1: by number.
    if (HasIds(*matches.file) &&
        (!matches.rowNumbers.held.empty() || !matches.rowNumbers.runs.empty())) {
        DuplicateKeys numbers;
        numbers.mostHeld = matches.mostHeld;
        eachBlock(true, [&](int32_t record, const EmployeeRecord&, const IdsRecord& ids) {
            const std::string_view number = NumberOf(ids);
            if (number.empty()) return;
            RosterKey key = NumberKey(number);
            key.where = record;
            AddNumberKey(numbers, key);
        });
        Join(
            matches.rowNumbers, numbers, [](int32_t) { return false; }, pair);
        WriteKept(matches, check, pairs, into);
    }
    // 2: the rows left by name and hire date.
    DuplicateKeys names;
    names.mostHeld = matches.mostHeld;
    eachBlock(false, [&](int32_t record, const EmployeeRecord& employee, const IdsRecord&) {
        if (Has(employeeTaken, static_cast<size_t>(record - from))) return;
        RosterKey key = EmployeeKey(employee);
        key.where = record;
        AddKey(names, key, employee);
    });
    Join(
        matches.rowNames, names,
        [&](int32_t row) { return Has(rowTaken, static_cast<size_t>(row - from)); }, pair);
    WriteKept(matches, check, pairs, into);
}
