// The import: a CSV sheet checked row by row as it is read, its employees
// (and their numbers and statuses) appended in place behind the file's
// (under the journal of a change) or written in place of them through one
// rewrite; either is abandoned, leaving the files as they were, when any
// row is refused.
#include "fatal_report.h"
#include "roster.h"

#include "change_in_place.h"
#include "command_line.h"
#include "cp437.h"
#include "csv.h"
#include "dates.h"
#include "durable.h"
#include "employee_file.h"
#include "employee_record.h"
#include "employee_rewrite.h"
#include "helpers.h"
#include "progress.h"
#include "replace_matches.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// Counts a refusal; the first ones keep their line and reason.
void Refuse(RosterCheck& check, int line, const std::string& reason) {
    if (++check.refusalCount <= RosterCheck::ShownRefusals)
        check.refusals.push_back({line, reason});
}

void Note(RosterCheck& check, int line, const std::string& text) { AddNote(check, line, text); }

// A text of the file as a message shows it, without the quotes around it.
std::string Shown(std::string_view text) {
    std::string quoted = Quoted(text);
    return quoted.substr(1, quoted.size() - 2);
}

// The headers each column the import reads is known by.
struct KnownColumn {
    const char* what; // as the messages name the column
    int RosterCheck::*column;
    std::array<std::string_view, 5> headers;
};
const std::array<KnownColumn, 6> KnownColumns = {{
    {"the name", &RosterCheck::nameColumn, {"name", "employee name", "employee", "full name"}},
    {"the hire date",
     &RosterCheck::hireDateColumn,
     {"hire date", "date of hire", "hired", "start date"}},
    {"the last test date",
     &RosterCheck::lastTestDateColumn,
     {"last test date", "last test", "last tested", "date of last test"}},
    {"the employee number",
     &RosterCheck::numberColumn,
     {"employee id", "employee number", "id", "payroll id", "badge"}},
    {"the status", &RosterCheck::statusColumn, {"status"}},
    {"the date of the status", &RosterCheck::statusSinceColumn, {"status since", "status date"}},
}};

const char* const AskForNames = "; the first line must name the columns, for example "
                                "Employee Name,Hire Date,Last Test Date";

// Finds the columns in the header line; false when the import cannot go on.
bool CheckHeader(const CsvRecord& header, RosterCheck& check) {
    check.columnCount = header.fields.size();
    std::vector<std::string> ignored;
    std::array<std::string, KnownColumns.size()> found;
    bool drawn = false;
    for (size_t i = 0; i < header.fields.size(); ++i) {
        std::string words = LowerWords(header.fields[i]);
        const KnownColumn* known = nullptr;
        for (const KnownColumn& column : KnownColumns)
            if (std::find(column.headers.begin(), column.headers.end(), words) !=
                column.headers.end())
                known = &column;
        if (known == nullptr) {
            // The drawn marks of an export are the latest draw's, not the
            // new employees'.
            if (words != DrawnColumn) ignored.push_back(header.fields[i]);
            drawn |= words == DrawnColumn;
            continue;
        }
        size_t which = static_cast<size_t>(known - KnownColumns.data());
        int& column = check.*(known->column);
        if (column >= 0) {
            Refuse(check, header.line,
                   "two columns give " + std::string(known->what) + ": " + Quoted(found[which]) +
                       " and " + Quoted(header.fields[i]));
            return false;
        }
        column = static_cast<int>(i);
        found[which] = header.fields[i];
    }
    if (check.nameColumn < 0) {
        Refuse(check, header.line, std::string("no column gives the name") + AskForNames);
        return false;
    }
    // As the refusals name their columns.
    check.hireDateHeader = Shown(TrimmedBlanks(found[1]));
    check.lastTestDateHeader = Shown(TrimmedBlanks(found[2]));
    check.numberHeader = Shown(TrimmedBlanks(found[3]));
    check.statusHeader = Shown(TrimmedBlanks(found[4]));
    check.statusSinceHeader = Shown(TrimmedBlanks(found[5]));
    // An export imported again in place of its file is that file.
    check.asExport = drawn && check.options.replace;
    if (check.hireDateColumn < 0 && check.lastTestDateColumn < 0 && !check.options.noDates) {
        Refuse(check, header.line,
               "no column gives the hire date or the last test date: every employee would count "
               "as never tested. Name the columns as --help lists them, or give --no-dates to "
               "import the employees without dates");
        return false;
    }
    for (const std::string& column : ignored)
        Note(check, header.line,
             "the column " + Quoted(column) +
                 " is ignored; the columns read are the name, the hire date, the last test "
                 "date, the employee number, the status and its date (kelvorin-roster --help "
                 "lists the headers known)");
    if (check.lastTestDateColumn < 0 && check.hireDateColumn >= 0)
        Note(check, header.line,
             "no column gives the last test date: every employee imported counts as never "
             "tested");
    return true;
}

// Stores the name into the record; false, with the refusal, when it cannot be.
bool TakeName(const std::string& field, int line, EmployeeRecord& record, RosterCheck& check) {
    std::string text;
    char32_t refused = 0;
    bool changed = false;
    if (!Cp437NearestFromUtf8(field, text, refused, changed)) {
        if (refused == NotUtf8)
            Refuse(check, line, "the name is not UTF-8 text; save the file as CSV in UTF-8");
        else
            Refuse(check, line,
                   "the name " + Quoted(field) + " holds " + CharacterName(refused) +
                       ", for which code page 437 has no character and no near letter");
        return false;
    }
    // Trailing blanks are what padding adds anyway.
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty() && check.asExport) {
        Note(check, line, "the name is empty: an employee without a name, as the file held it");
    } else if (text.empty()) {
        Refuse(check, line, "the name is empty");
        return false;
    }
    if (text.size() > sizeof record.Name) {
        Refuse(check, line,
               "the name " + Quoted(field) + " is " + std::to_string(text.size()) +
                   " characters long; at most " + std::to_string(sizeof record.Name) + " fit");
        return false;
    }
    if (changed)
        Note(check, line,
             "the name " + Quoted(field) + " is imported as " + Quoted(Utf8FromCp437(text)));
    StoreAnswer(record.Name, sizeof record.Name, text);
    return true;
}

// A field of the row, without the blanks around it; "" where the column is missing.
std::string_view FieldOf(const CsvRecord& row, int column) {
    if (column < 0) return {};
    const std::string_view field = row.fields[static_cast<size_t>(column)];
    // Most fields have no blank at either end.
    if (field.empty() || (field.front() != ' ' && field.back() != ' ')) return field;
    return TrimmedBlanks(field);
}

// Stores a date into its field in the form MM-DD-YYYY, blanks when the
// column is missing or the cell empty; false, with the refusal, when it is
// not a date.
template <size_t N>
bool TakeDate(const CsvRecord& row, int column, const std::string& header, char (&field)[N],
              RosterCheck& check) {
    const std::string_view text = FieldOf(row, column);
    if (text.empty()) {
        std::memset(field, ' ', N);
        return true;
    }
    // As an export writes its dates: ReadDate would give the text back.
    if (text.size() == N && IsKeptDate(text)) {
        std::memcpy(field, text.data(), N);
        return true;
    }
    DateReading reading = ReadDate(text);
    if (!reading.read) {
        Refuse(check, row.line,
               "the " + header + " " + Quoted(text) + " is not a date" +
                   (reading.reason.empty() ? "" : ": " + reading.reason) + " (the forms read are " +
                   DateFormsRead + ")");
        return false;
    }
    StoreAnswer(field, N, reading.date);
    return true;
}

// Stores the employee number into the record; false, with the refusal,
// when it cannot be. A number is taken as written: no letter stands in for
// another, as the number names one employee alone.
bool TakeNumber(const CsvRecord& row, RosterCheck& check, IdsRecord& ids) {
    const std::string_view field = FieldOf(row, check.numberColumn);
    // Printable ASCII, as most numbers are, is its own code page 437: the
    // field is stored as it is.
    const bool ascii =
        std::all_of(field.begin(), field.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    std::string converted;
    char32_t refused = 0;
    if (!ascii && !Cp437FromUtf8(field, converted, refused)) {
        if (refused == NotUtf8)
            Refuse(check, row.line,
                   "the " + check.numberHeader +
                       " is not UTF-8 text; save the file as CSV in UTF-8");
        else
            Refuse(check, row.line,
                   "the " + check.numberHeader + " " + Quoted(field) + " holds " +
                       CharacterName(refused) + ", for which code page 437 has no character");
        return false;
    }
    const std::string_view number = ascii ? field : std::string_view(converted);
    if (number.size() > MostNumberCharacters) {
        Refuse(check, row.line,
               "the " + check.numberHeader + " " + Quoted(field) + " is " +
                   std::to_string(number.size()) + " characters long; at most " +
                   std::to_string(MostNumberCharacters) + " fit");
        return false;
    }
    StoreNumber(ids, number);
    return true;
}

// Stores the status and its date; false, with the refusal, when either is
// not one. A status without its date holds since always.
bool TakeStatus(const CsvRecord& row, RosterCheck& check, IdsRecord& ids) {
    const std::string_view field = FieldOf(row, check.statusColumn);
    EmployeeStatus status = EmployeeStatus::Active;
    bool taken = StatusNamed(field, status);
    if (!taken)
        Refuse(check, row.line,
               "the " + check.statusHeader + " " + Quoted(field) +
                   " is not a status; the statuses read are active, leave (or on leave) and "
                   "left (or terminated, inactive)");
    char since[sizeof ids.StatusSince];
    taken &= TakeDate(row, check.statusSinceColumn, check.statusSinceHeader, since, check);
    if (taken) StoreStatus(ids, status, std::string_view(since, sizeof since));
    return taken;
}

} // namespace

bool CheckRosterRow(const CsvRecord& read, RosterCheck& check, EmployeeRecord& employee) {
    IdsRecord ids;
    return CheckRosterRow(read, check, employee, ids);
}

bool CheckRosterRow(const CsvRecord& read, RosterCheck& check, EmployeeRecord& employee,
                    IdsRecord& ids) {
    if (read.fields.size() != check.columnCount) {
        Refuse(check, read.line,
               std::to_string(read.fields.size()) + " fields, where the first line names " +
                   std::to_string(check.columnCount) + " columns");
        return false;
    }
    employee = EmployeeRecord{};
    ids = NoNumberActive();
    // A field that an export guarded against formulas comes back as it was.
    CsvRecord unguarded;
    const CsvRecord* fields = &read;
    if (std::any_of(read.fields.begin(), read.fields.end(), [](const std::string& field) {
            return field.starts_with('\'') && WithoutFormulaGuard(field).size() != field.size();
        })) {
        unguarded = read;
        for (std::string& field : unguarded.fields)
            field.erase(0, field.size() - WithoutFormulaGuard(field).size());
        fields = &unguarded;
    }
    const CsvRecord& row = *fields;
    // Every field is checked, so that one pass shows all that is wrong.
    bool taken =
        TakeName(row.fields[static_cast<size_t>(check.nameColumn)], row.line, employee, check);
    taken &= TakeDate(row, check.hireDateColumn, check.hireDateHeader, employee.HireDate, check);
    taken &= TakeDate(row, check.lastTestDateColumn, check.lastTestDateHeader,
                      employee.LastTestDate, check);
    if (check.numberColumn >= 0) taken &= TakeNumber(row, check, ids);
    if (check.statusColumn >= 0 || check.statusSinceColumn >= 0)
        taken &= TakeStatus(row, check, ids);
    SetDrawnFlag(employee, 0);
    if (!taken) return false;
    ++check.taken;
    check.lastLine = row.line;
    check.lastKeyMade = false;
    // With a number, a duplicate is one of number: two employees may share
    // a name and a hire date, never a number.
    check.lastNumberHeldBack = false;
    if (const std::string_view number = NumberOf(ids); !number.empty()) {
        if (check.numberKeysHeldBack && check.refusalCount == 0) {
            check.lastNumberHeldBack = true;
        } else {
            RosterKey key = NumberKey(number);
            key.where = row.line;
            AddNumberKey(check.numberKeys, key);
        }
    } else if (!check.options.allowDuplicates && !check.asExport) {
        AddKey(check.keys, LastRowKey(check, employee), employee);
    }
    return true;
}

const RosterKey& LastRowKey(RosterCheck& check, const EmployeeRecord& employee) {
    if (!check.lastKeyMade) {
        check.lastKey = EmployeeKey(employee);
        check.lastKey.where = check.lastLine;
        check.lastKeyMade = true;
    }
    return check.lastKey;
}

void KnowFileEmployee(const EmployeeRecord& employee, int32_t recordNumber, RosterCheck& check) {
    if (!MayHaveRowNamed(check.keys, employee)) return;
    RosterKey key = EmployeeKey(employee);
    key.where = -recordNumber;
    AddKey(check.keys, key, employee);
}

void KnowFileNumber(const IdsRecord& ids, int32_t recordNumber, RosterCheck& check) {
    const std::string_view number = NumberOf(ids);
    if (number.empty()) return;
    RosterKey key = NumberKey(number);
    if (!MayHaveRowNumbered(check.numberKeys, key)) return;
    key.where = -recordNumber;
    AddNumberKey(check.numberKeys, key);
}

void RefuseDuplicates(RosterCheck& check) {
    // Each row after the first of its name and hire date, or of its number,
    // the file's employees first: its line, where the first is, and whether
    // it is of number. Only those of the first lines are kept, as many as
    // are shown; the rest are counted.
    std::vector<std::tuple<int32_t, int32_t, bool>> duplicates;
    int duplicateCount = 0;
    auto found = [&](bool ofNumber) {
        return [&, ofNumber](int32_t line, int32_t first) {
            ++duplicateCount;
            duplicates.push_back({line, first, ofNumber});
            std::push_heap(duplicates.begin(), duplicates.end());
            if (duplicates.size() > static_cast<size_t>(RosterCheck::ShownRefusals)) {
                std::pop_heap(duplicates.begin(), duplicates.end());
                duplicates.pop_back();
            }
        };
    };
    EachDuplicate(check.keys, found(false));
    EachDuplicate(check.numberKeys, found(true));
    if (duplicates.empty()) return;
    std::sort(duplicates.begin(), duplicates.end());
    // Shown with the other refusals, in the order of the lines.
    std::vector<RosterMessage> shown = std::move(check.refusals);
    check.refusals.clear();
    int others = check.refusalCount;
    check.refusalCount = 0;
    auto refuseDuplicate = [&](const std::tuple<int32_t, int32_t, bool>& duplicate) {
        const auto& [line, first, ofNumber] = duplicate;
        const std::string same =
            ofNumber ? "the same employee number" : "the same name and hire date";
        std::string where = first < 0 ? "an employee of " + same + " is already in EMPLOYEE.REC"
                                      : same + " as line " + std::to_string(first);
        Refuse(check, line,
               "a duplicate: " + where +
                   (ofNumber ? " (an employee number belongs to one employee alone)"
                             : " (--allow-duplicates imports it all the same)"));
    };
    size_t next = 0;
    for (const RosterMessage& refusal : shown) {
        while (next < duplicates.size() && std::get<0>(duplicates[next]) < refusal.line)
            refuseDuplicate(duplicates[next++]);
        Refuse(check, refusal.line, refusal.text);
    }
    for (; next < duplicates.size(); ++next)
        refuseDuplicate(duplicates[next]);
    // The refusals beyond those shown are counted all the same.
    check.refusalCount = others + duplicateCount;
}

bool ReadRosterHeader(CsvStream& sheet, RosterCheck& check) {
    CsvRecord header;
    std::string problem;
    // Spreadsheets saving "CSV UTF-8" put a byte order mark in front.
    CsvResult result = DropByteOrderMark(sheet, problem)
                           ? ReadCsvStreamRecord(sheet, header, problem)
                           : CsvResult::Unreadable;
    if (result == CsvResult::Unreadable) problem = "the file cannot be read: " + problem;
    if (result == CsvResult::End) {
        // Blank lines are all there is: the line that should name the
        // columns is the first.
        Refuse(check, 1, std::string("the file is empty") + AskForNames);
        return false;
    }
    if (result != CsvResult::Record) {
        Refuse(check, header.line, problem);
        return false;
    }
    return CheckHeader(header, check);
}

RosterRow ReadRosterRow(CsvStream& sheet, RosterCheck& check, CsvRecord& row,
                        EmployeeRecord& employee, IdsRecord& ids) {
    std::string problem;
    CsvResult result = ReadCsvStreamRecord(sheet, row, problem);
    if (result == CsvResult::End) return RosterRow::End;
    if (result != CsvResult::Record) {
        if (result == CsvResult::Unreadable) check.stopped = "the file cannot be read: " + problem;
        Refuse(check, row.line,
               result == CsvResult::Unreadable ? "the file cannot be read: " + problem : problem);
        return RosterRow::End;
    }
    return CheckRosterRow(row, check, employee, ids) ? RosterRow::Taken : RosterRow::Refused;
}

RosterCheck CheckRoster(std::string_view csv, const ImportOptions& options) {
    RosterCheck check;
    check.options = options;
    CsvStream sheet = CsvTextStream(csv);
    if (!ReadRosterHeader(sheet, check)) return check;
    CsvRecord row;
    EmployeeRecord employee;
    IdsRecord ids;
    for (RosterRow read;
         (read = ReadRosterRow(sheet, check, row, employee, ids)) != RosterRow::End;)
        if (read == RosterRow::Taken) {
            check.employees.push_back(employee);
            check.ids.push_back(ids);
        }
    RefuseDuplicates(check);
    if (check.refusalCount > 0) {
        check.employees.clear();
        check.ids.clear();
    }
    return check;
}

namespace {

void PrintMessages(const RosterCheck& check, const std::string& sourceName) {
    SayRosterMessages(check, sourceName);
}

int NothingImported(const RosterCheck& check, const std::string& sourceName) {
    PrintMessages(check, sourceName);
    if (!check.stopped.empty() && check.refusalCount > RosterCheck::ShownRefusals)
        std::fprintf(stderr, "%s: %s\n", Escaped(sourceName).c_str(),
                     Escaped(check.stopped).c_str());
    std::fprintf(stderr, "%s: nothing imported; EMPLOYEE.REC is unchanged\n", RosterName);
    return 1;
}

} // namespace

int ImportRoster(CsvStream& sheet, const std::string& sourceName, const ImportOptions& options,
                 const ImportTuning& tuning) {
    StartProgress();
    struct stat status {};
    const uint64_t sheetBytes =
        sheet.file >= 0 && fstat(sheet.file, &status) == 0 && S_ISREG(status.st_mode)
            ? static_cast<uint64_t>(status.st_size)
            : 0;
    const std::string reading = "importing " + Escaped(sourceName);
    RosterCheck check;
    check.options = options;
    check.keys.mostHeld = tuning.mostHeldKeys;
    // Before anything is written: whether the keys set aside can go into an
    // unnamed file here, or into a named one removed at once.
    (void)ProbeUnnamedFiles();
    if (!ReadRosterHeader(sheet, check)) return NothingImported(check, sourceName);

    // An append goes in place of an existing file, under a journal; a file
    // not there yet is made by the rewrite, as --replace makes its file, so
    // that a refused import leaves none behind.
    EmployeeFile file;
    const bool inPlace = !options.replace && OpenExistingEmployeeFile(file);
    const bool fileThere = inPlace || OpenEmployeeFileToRead(file);
    const int32_t before = fileThere ? RecordNumber(RecordCount(file)) : 0;
    // A file that holds all it may takes no more, whatever the sheet holds.
    if (!options.replace && before >= MostRecords)
        FatalFileFault("Bad record number", "AppendRecords");
    check.keys.fileToCheck = !options.replace && !options.allowDuplicates && before > 0;
    check.numberKeys.mostHeld = tuning.mostHeldKeys;
    check.numberKeys.fileToCheck = !options.replace && before > 0 && HasIds(file);
    // The file's employees the rows would duplicate, once the rows' names
    // are known. First every core looks at a part of the file for the
    // employees a row may have the name of, one bit each, and a bit for
    // each block that has any; then those are read again, in file order,
    // for their keys. The bits are calloc's, which takes memory only for
    // the pages a bit is set on.
    const size_t blockRecords = 1024; // stays in the processor's cache while looked at
    const size_t employees = static_cast<size_t>(before);
    std::unique_ptr<uint64_t[], decltype(&std::free)> named(nullptr, &std::free);
    std::vector<uint64_t> blocksNamed;
    std::unique_ptr<BlockLook> looking;
    // Once, at the end of the sheet; false when there is nothing to look for.
    auto startKnowingTheFile = [&] {
        if (options.replace || options.allowDuplicates || check.taken == 0) return false;
        const size_t blocks = (employees + blockRecords - 1) / blockRecords;
        named.reset(static_cast<uint64_t*>(std::calloc((employees + 63) / 64, sizeof(uint64_t))));
        if (!named) FatalFileError(ENOMEM, "RefuseDuplicates");
        blocksNamed.assign((blocks + 63) / 64, 0);
        auto setBit = [](uint64_t* bits, size_t at) {
            std::atomic_ref(bits[at / 64])
                .fetch_or(uint64_t{1} << (at % 64), std::memory_order_relaxed);
        };
        looking = StartLookingAtEachBlock(
            file, before, blockRecords,
            [&, setBit](int32_t first, std::span<const EmployeeRecord> block) {
                bool any = false;
                EachMayHaveRowNamed(check.keys, block, [&](size_t at) {
                    setBit(named.get(), static_cast<size_t>(first - 1) + at);
                    any = true;
                });
                if (any) setBit(blocksNamed.data(), static_cast<size_t>(first - 1) / blockRecords);
            });
        return true;
    };
    // The file's numbers the rows would duplicate: EMPLOYEE.IDS is read a
    // block at a time for those a row may have.
    auto knowTheNumbers = [&] {
        if (!check.numberKeys.fileToCheck || !check.numberKeys.names) return;
        std::vector<IdsRecord> block(4096);
        for (int32_t first = 1; first <= before; first += static_cast<int32_t>(block.size())) {
            const size_t count = std::min(block.size(), static_cast<size_t>(before - first + 1));
            ReadIdsRecords(file, first, std::span(block).first(count));
            for (size_t i = 0; i < count; ++i)
                KnowFileNumber(block[i], first + static_cast<int32_t>(i), check);
        }
    };
    auto knowTheNames = [&] {
        if (!looking && !startKnowingTheFile()) return;
        FinishLookingAtEachBlock(looking);
        std::vector<int32_t> numbers;
        std::vector<EmployeeRecord> found;
        auto knowThose = [&] {
            found.resize(numbers.size());
            ReadScatteredRecords(file, numbers, found);
            for (size_t i = 0; i < numbers.size(); ++i)
                KnowFileEmployee(found[i], numbers[i], check);
            numbers.clear();
        };
        auto eachBit = [](uint64_t word, size_t firstBit, auto each) {
            for (uint64_t bits = word; bits != 0; bits &= bits - 1)
                each(firstBit + static_cast<size_t>(std::countr_zero(bits)));
        };
        for (size_t word = 0; word < blocksNamed.size(); ++word)
            eachBit(blocksNamed[word], word * 64, [&](size_t block) {
                const size_t end = std::min(employees, (block + 1) * blockRecords);
                for (size_t at = block * blockRecords / 64; at * 64 < end; ++at)
                    eachBit(named[at], at * 64, [&](size_t employee) {
                        numbers.push_back(static_cast<int32_t>(employee) + 1);
                        if (numbers.size() == 4096) knowThose();
                    });
            });
        knowThose();
        named.reset();
        std::vector<uint64_t>().swap(blocksNamed);
    };
    auto knowTheFile = [&] {
        knowTheNames();
        knowTheNumbers();
    };
    ReplaceMatches matches;
    if (options.replace)
        StartMatches(matches, fileThere ? &file : nullptr, before, check, options.sheetDates,
                     tuning.mostHeldMatches);
    check.numberKeysHeldBack =
        options.replace && check.numberColumn >= 0 && fileThere && HasIds(file);

    // The rows, checked as the writer takes them; once one is refused the
    // rest are only checked, and the writing is abandoned at the end.
    bool ended = false;
    int32_t written = 0; // rows handed to the writer
    CsvRecord row;
    // At the end of the sheet: whether the rows go in.
    auto noneRefused = [&] {
        knowTheFile();
        RefuseDuplicates(check);
        // With nothing to import the file is left alone.
        return check.refusalCount == 0 && check.taken > 0;
    };
    auto more = [&](std::span<EmployeeRecord> block, std::span<IdsRecord> idsBlock) -> size_t {
        // The last rows went in while the file was looked at: now they stay or go.
        if (looking) return noneRefused() ? 0 : AbandonRewrite;
        size_t count = 0;
        EmployeeRecord employee;
        IdsRecord ids;
        ShowByteProgress(reading, sheet.bytesRead, sheetBytes);
        while (count < block.size() && !ended) {
            RosterRow read = ReadRosterRow(sheet, check, row, employee, ids);
            // Once a row is refused every duplicate is looked for, to be shown.
            if (options.replace && check.refusalCount > 0) ReleaseNumberKeys(matches, check);
            if (read == RosterRow::End) {
                ended = true;
                // The last rows go in under the journal while every core looks
                // at a large file; should one turn out a duplicate, they are
                // cut away again, as the first rows of a long sheet are.
                if (count > 0 && check.refusalCount == 0 && startKnowingTheFile() &&
                    !looking->threads.empty())
                    break;
                if (!noneRefused()) return AbandonRewrite;
                break;
            }
            if (read != RosterRow::Taken || check.refusalCount > 0) continue;
            ++written;
            if (options.replace) MatchRow(matches, check, written, employee, ids);
            if (!idsBlock.empty()) idsBlock[count] = ids;
            block[count++] = employee;
        }
        return count;
    };
    bool done = inPlace ? AppendRecords(file, more, check.WithIds())
                        : ReplaceRecords(file, more, check.WithIds(), [&](NewRecords& into) {
                              MatchRowsAfter(matches, check, into);
                          });
    EndProgress();
    if (check.refusalCount > 0) return NothingImported(check, sourceName);
    PrintMessages(check, sourceName);
    if (!done && options.replace) {
        std::fprintf(stderr,
                     "%s: %s holds no employees; --replace would leave EMPLOYEE.REC empty, so "
                     "nothing is changed\n",
                     RosterName, Escaped(sourceName).c_str());
        return 1;
    }
    int32_t total = done ? RecordNumber(RecordCount(file)) : before;
    const char* plural = check.taken == 1 ? "" : "s";
    if (options.replace) {
        std::printf("Imported %lld employee%s in place of the %d before; %lld kept the mark of the "
                    "latest draw.\n",
                    static_cast<long long>(check.taken), plural, before,
                    static_cast<long long>(matches.marksKept));
        if (matches.datesKept > 0)
            std::printf("%lld kept a last test date later than the sheet's (--sheet-dates takes "
                        "the sheet's).\n",
                        static_cast<long long>(matches.datesKept));
    } else
        std::printf("Imported %lld employee%s; EMPLOYEE.REC now holds %d.\n",
                    static_cast<long long>(check.taken), plural, total);
    return 0;
}

int ImportRoster(std::string_view csv, const std::string& sourceName, const ImportOptions& options,
                 const ImportTuning& tuning) {
    CsvStream sheet = CsvTextStream(csv);
    return ImportRoster(sheet, sourceName, options, tuning);
}

int ImportCommand(const CommandLine& line) {
    ImportOptions options;
    options.replace = OptionGiven(line, "--replace");
    options.allowDuplicates = OptionGiven(line, "--allow-duplicates");
    options.noDates = OptionGiven(line, "--no-dates");
    options.sheetDates = OptionGiven(line, "--sheet-dates");
    // The file is opened where the command was started, before -C, and read
    // a block at a time as the import goes.
    int source = STDIN_FILENO;
    std::string sourceName = line.operand;
    if (line.operand == "-") {
        sourceName = "(standard input)";
    } else {
        source = open(line.operand.c_str(), O_RDONLY | O_CLOEXEC);
        if (source < 0) return Failure("cannot read " + line.operand + ": " + std::strerror(errno));
    }
    std::string refusal = EnterDirectory(line);
    if (!refusal.empty()) {
        if (source != STDIN_FILENO) close(source);
        return Failure(refusal);
    }
    CsvStream sheet = CsvFileStream(source);
    sheet.mostBytes = MostImportBytes;
    int code = ImportRoster(sheet, sourceName, options);
    if (source != STDIN_FILENO) close(source);
    return code;
}
