// `tested`: the tests of one generation recorded in one step. The
// generation is the latest of its kind that the draw records hold (or the
// one drawn at a time given), and its employees are the ones its rows name,
// found in EMPLOYEE.REC by their record number, or by their name and hire
// date where the file has changed since. A drug test sets the date for
// every one of them but the excepted, in place of the old dates under the
// journal of a change; an alcohol test changes no field, as the last test
// date is the one the exemption date of a drug draw reads.
#include "roster.h"

#include "change_in_place.h"
#include "command_line.h"
#include "cp437.h"
#include "dates.h"
#include "draw.h"
#include "draw_history.h"
#include "draw_record.h"
#include "employee_file.h"
#include "employee_record.h"
#include "helpers.h"
#include "test_kind.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

std::string ShownName(std::string_view name) { return Capitals(TrimmedField(name)); }

namespace {

// A stored field as the rows record it.
std::string Trimmed(std::string_view field) { return std::string(TrimmedField(field)); }

struct Excepted {
    std::string given;     // as on the command line
    std::string name;      // as compared
    std::string number;    // the same taken as an employee number
    bool byNumber = false; // a drawn employee has that number
    bool drawn = false;
};

// The generation whose tests are recorded: where it is, and what it is.
struct TestedGeneration {
    std::string file;
    int line = 0; // of its first row
    std::string drawnAt;
    int64_t at = 0; // drawnAt in seconds
};

// One employee of the generation, as its row names them.
struct DrawnEmployee {
    int64_t order = 0;
    int32_t record = 0;    // as recorded
    std::string name;      // the PC's characters, as stored without the blanks around
    std::string hireDate;  // the same
    std::string number;    // the same; "" for none, or a row of a layout without numbers
    int32_t found = 0;     // the record that holds them now; 0 while not found
    bool excepted = false; // left as they were
};

// The exception that names the employee, or none: by number where the
// exception is a drawn employee's number, else by name.
Excepted* ExceptionFor(const DrawnEmployee& employee, std::vector<Excepted>& excepted) {
    const std::string name = ShownName(employee.name);
    for (Excepted& one : excepted)
        if (one.byNumber ? !employee.number.empty() && one.number == employee.number
                         : !name.empty() && one.name == name)
            return &one;
    return nullptr;
}

// The columns the rows of a draw record are read by, by its own header;
// false for a layout without them.
struct RowColumns {
    size_t drawnAt, kind, order, record, name, hireDate, number;
    bool Read(const DrawHistory& history) {
        auto column = [&](std::string_view columnName) {
            for (size_t i = 0; i < history.header.size(); ++i)
                if (history.header[i] == columnName) return i;
            return history.header.size();
        };
        drawnAt = column("drawn_at");
        kind = column("kind");
        order = column("order");
        record = column("record");
        name = column("name");
        hireDate = column("hire_date");
        number = column("employee_number");
        const size_t none = history.header.size();
        return drawnAt != none && order != none && record != none && name != none &&
               hireDate != none;
    }
    // A row's field, "" where the row has none.
    static const std::string& Of(const std::vector<std::string>& fields, size_t column) {
        static const std::string none;
        return column < fields.size() ? fields[column] : none;
    }
};

// Finds the generation of the kind: the latest, or the one drawn at the
// time given; "" when it is found, else the refusal.
std::string FindGeneration(TestKind kind, const std::string& time, TestedGeneration& tested) {
    const std::string kindName(TestKindName(kind));
    std::vector<TestedGeneration> matching;
    bool found = false;
    for (const std::string& file : DrawRecordFiles()) {
        DrawHistory history;
        std::string problem;
        if (!OpenDrawHistory(history, file, problem)) return problem;
        RowColumns columns;
        if (history.header.empty() || !columns.Read(history)) continue;
        RecordedGeneration generation;
        while (NextRecordedGeneration(history, generation, problem)) {
            const std::string& rowKind = RowColumns::Of(generation.head, columns.kind);
            // Rows from before the kinds were recorded are the program's drug tests.
            if ((rowKind.empty() ? "drug" : rowKind) != kindName) continue;
            TestedGeneration candidate{file, generation.line,
                                       RowColumns::Of(generation.head, columns.drawnAt), 0};
            if (!DrawnAtSeconds(candidate.drawnAt, candidate.at)) continue;
            if (!time.empty()) {
                if (DrawnAtIs(candidate.drawnAt, time)) matching.push_back(candidate);
                continue;
            }
            if (!found || candidate.at >= tested.at) tested = candidate;
            found = true;
        }
        if (!problem.empty()) return Escaped(problem);
    }
    if (time.empty()) return found ? "" : "no " + kindName + " generation is recorded in DRAWS.CSV";
    if (matching.size() == 1) {
        tested = matching[0];
        return "";
    }
    if (matching.empty())
        return "no " + kindName + " generation drawn at " + Quoted(time) + " is recorded";
    std::string times;
    for (const TestedGeneration& one : matching)
        times += (times.empty() ? "" : ", ") + one.drawnAt;
    return "--drawn-at " + Quoted(time) + " names " + std::to_string(matching.size()) + " " +
           kindName + " generations (" + Escaped(times) +
           "); give the time whole, as DRAWS.CSV records it";
}

// The employees the generation drew, in its order; "" or why they cannot
// be read.
std::string ReadDrawnEmployees(const TestedGeneration& tested, std::vector<DrawnEmployee>& drawn) {
    DrawHistory history;
    std::string problem;
    if (!OpenDrawHistory(history, tested.file, problem)) return problem;
    RowColumns columns;
    if (!columns.Read(history)) return "the rows of " + tested.file + " name no employees";
    RecordedGeneration generation;
    while (NextRecordedGeneration(history, generation, problem)) {
        if (generation.line != tested.line) continue;
        while (const CsvRecord* row = NextGenerationRow(history, problem)) {
            const std::vector<std::string>& fields = row->fields;
            if (RowColumns::Of(fields, columns.order).empty()) continue; // drew nobody
            DrawnEmployee employee;
            int64_t record = 0;
            if (!ReadWhole(RowColumns::Of(fields, columns.order), employee.order) ||
                !ReadWhole(RowColumns::Of(fields, columns.record), record) ||
                !PcTextOfDrawRecord(RowColumns::Of(fields, columns.name), employee.name) ||
                !PcTextOfDrawRecord(RowColumns::Of(fields, columns.hireDate), employee.hireDate) ||
                !PcTextOfDrawRecord(RowColumns::Of(fields, columns.number), employee.number) ||
                record < 1 || record > MostRecords)
                return tested.file + ": line " + std::to_string(row->line) +
                       " names no employee that can be read";
            employee.record = static_cast<int32_t>(record);
            drawn.push_back(std::move(employee));
        }
        break;
    }
    return Escaped(problem);
}

// Finds each employee not excepted in the file: at their record number
// while it holds them, else by their number where the row has one, else by
// their name and hire date, one record each. "" when all are found, else
// who is not and why.
std::string FindInFile(const EmployeeFile& employees, int32_t n,
                       std::vector<DrawnEmployee>& drawn) {
    // The employee drawn with a number is the one of that number alone.
    auto holds = [](const EmployeeRecord& record, const IdsRecord& ids,
                    const DrawnEmployee& employee) {
        if (!employee.number.empty()) return NumberOf(ids) == employee.number;
        return Trimmed(std::string_view(record.Name, sizeof record.Name)) == employee.name &&
               Trimmed(std::string_view(record.HireDate, sizeof record.HireDate)) ==
                   employee.hireDate;
    };
    // At their numbers, read in file order.
    std::vector<int32_t> numbers;
    std::vector<size_t> of;
    for (size_t i = 0; i < drawn.size(); ++i)
        if (!drawn[i].excepted && drawn[i].record <= n) {
            numbers.push_back(drawn[i].record);
            of.push_back(i);
        }
    std::vector<EmployeeRecord> records(numbers.size());
    std::vector<IdsRecord> ids(numbers.size());
    ReadScatteredRecords(employees, numbers, records);
    ReadScatteredIdsRecords(employees, numbers, ids);
    bool moved = false;
    for (size_t k = 0; k < numbers.size(); ++k)
        if (holds(records[k], ids[k], drawn[of[k]])) drawn[of[k]].found = numbers[k];
    for (const DrawnEmployee& employee : drawn)
        moved = moved || (!employee.excepted && employee.found == 0);
    if (!moved) return "";
    // The others by name and hire date: the records that hold each, the
    // ones found already counted out.
    // By number, kept apart from names by a key no name and date have.
    auto keyOf = [](const DrawnEmployee& employee) {
        return employee.number.empty() ? std::make_pair(employee.name, employee.hireDate)
                                       : std::make_pair(std::string(1, '\0'), employee.number);
    };
    std::map<std::pair<std::string, std::string>, std::vector<int32_t>> wanted;
    for (const DrawnEmployee& employee : drawn)
        if (!employee.excepted && employee.found == 0) wanted[keyOf(employee)];
    std::vector<IdsRecord> blockIds(4096);
    ReadEachBlock(
        employees, n, blockIds.size(), [&](int32_t first, std::span<EmployeeRecord> block) {
            ReadIdsRecords(employees, first, std::span(blockIds).first(block.size()));
            for (size_t i = 0; i < block.size(); ++i) {
                auto key = std::make_pair(
                    Trimmed(std::string_view(block[i].Name, sizeof block[i].Name)),
                    Trimmed(std::string_view(block[i].HireDate, sizeof block[i].HireDate)));
                if (auto it = wanted.find(key); it != wanted.end())
                    it->second.push_back(first + static_cast<int32_t>(i));
                const std::string_view number = NumberOf(blockIds[i]);
                if (number.empty()) continue;
                if (auto it = wanted.find({std::string(1, '\0'), std::string(number)});
                    it != wanted.end())
                    it->second.push_back(first + static_cast<int32_t>(i));
            }
            return true;
        });
    std::vector<int32_t> taken;
    for (const DrawnEmployee& employee : drawn)
        if (employee.found != 0) taken.push_back(employee.found);
    std::string missing;
    for (DrawnEmployee& employee : drawn) {
        if (employee.excepted || employee.found != 0) continue;
        std::vector<int32_t> holding;
        for (int32_t record : wanted[keyOf(employee)])
            if (std::find(taken.begin(), taken.end(), record) == taken.end())
                holding.push_back(record);
        const std::string who =
            Quoted(Utf8FromCp437(employee.name)) + " (hired " +
            Quoted(Utf8FromCp437(employee.hireDate)) +
            (employee.number.empty()
                 ? ""
                 : ", employee number " + Quoted(Utf8FromCp437(employee.number))) +
            "), number " + std::to_string(employee.order);
        if (holding.size() == 1) {
            employee.found = holding[0];
            taken.push_back(holding[0]);
        } else if (holding.empty()) {
            missing += "\n  " + who + ": no longer in EMPLOYEE.REC";
        } else {
            missing += "\n  " + who + ": " + std::to_string(holding.size()) +
                       " employees of EMPLOYEE.REC have that name and hire date";
        }
    }
    if (missing.empty()) return "";
    return "employees of the generation cannot be found:" + missing +
           "\nLeave them out with --except NAME, or put EMPLOYEE.REC back as it was";
}

// The day of a drawn_at's local date, as DayNumber counts days.
int32_t DayOfDrawnAt(const std::string& drawnAt) {
    return DayNumber(drawnAt.substr(5, 2) + "-" + drawnAt.substr(8, 2) + "-" +
                     drawnAt.substr(0, 4));
}

int32_t Today() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[16];
    strftime(text, sizeof text, "%m-%d-%Y", &local);
    return DayNumber(text);
}

} // namespace

int RecordTests(const std::string& date, const std::vector<std::string>& except, TestKind kind,
                const std::string& drawnAt) {
    DateReading reading = ReadDate(date);
    if (!reading.read) {
        std::fprintf(stderr, "%s: %s is not a date%s%s (the forms read are %s); nothing changed\n",
                     RosterName, Quoted(date).c_str(), reading.reason.empty() ? "" : ": ",
                     reading.reason.c_str(), DateFormsRead);
        return 1;
    }
    auto refuse = [](const std::string& why) {
        std::fprintf(stderr, "%s: %s\n%s: nothing changed; EMPLOYEE.REC is unchanged\n", RosterName,
                     why.c_str(), RosterName);
        return 1;
    };
    std::vector<Excepted> excepted;
    for (const std::string& given : except) {
        // Typed as the import takes a name, so that a name typed with ł
        // meets the l it was stored with.
        std::string name;
        char32_t refused = 0;
        bool changed = false;
        if (!Cp437NearestFromUtf8(given, name, refused, changed)) name.clear();
        std::string number;
        if (!Cp437FromUtf8(TrimmedBlanks(given), number, refused)) number.clear();
        excepted.push_back({given, ShownName(name), number});
    }

    TestedGeneration tested;
    if (std::string why = FindGeneration(kind, drawnAt, tested); !why.empty()) return refuse(why);
    std::vector<DrawnEmployee> drawn;
    if (std::string why = ReadDrawnEmployees(tested, drawn); !why.empty()) return refuse(why);
    const std::string kindName(TestKindName(kind));
    const std::string generationName =
        "the " + kindName + " generation drawn at " + Escaped(tested.drawnAt);
    if (drawn.empty()) return refuse(generationName + " drew nobody");
    const int32_t day = DayNumber(reading.date);
    if (day < DayOfDrawnAt(tested.drawnAt))
        return refuse(reading.date + " is before " + generationName);
    if (day > Today()) return refuse(reading.date + " is after today");
    bool refused = false;
    // An exception is a drawn employee's number where one has it, else a
    // name; a name drawn employees of other numbers share is refused.
    for (Excepted& one : excepted)
        one.byNumber = !one.number.empty() &&
                       std::any_of(drawn.begin(), drawn.end(), [&](const DrawnEmployee& employee) {
                           return employee.number == one.number;
                       });
    for (const Excepted& one : excepted) {
        if (one.byNumber) continue;
        std::vector<std::string> numbers;
        for (const DrawnEmployee& employee : drawn)
            if (!one.name.empty() && ShownName(employee.name) == one.name &&
                !employee.number.empty())
                numbers.push_back(Escaped(Utf8FromCp437(employee.number)));
        if (numbers.size() < 2) continue;
        std::string listed;
        for (const std::string& number : numbers)
            listed += (listed.empty() ? "" : ", ") + number;
        std::fprintf(stderr,
                     "%s: --except %s: %zu employees of that name were drawn in %s (numbers "
                     "%s): give the number of the one meant\n",
                     RosterName, Quoted(one.given).c_str(), numbers.size(), generationName.c_str(),
                     listed.c_str());
        refused = true;
    }
    for (DrawnEmployee& employee : drawn)
        if (Excepted* exception = ExceptionFor(employee, excepted)) {
            exception->drawn = true;
            employee.excepted = true;
        }
    for (const Excepted& one : excepted)
        if (!one.drawn) {
            std::fprintf(stderr, "%s: --except %s: no employee of that name was drawn in %s\n",
                         RosterName, Quoted(one.given).c_str(), generationName.c_str());
            refused = true;
        }
    if (refused) return refuse("nothing was recorded");

    EmployeeFile employees;
    int32_t n = 0;
    if (OpenExistingEmployeeFile(employees)) n = RecordNumber(RecordCount(employees));
    if (std::string why = FindInFile(employees, n, drawn); !why.empty()) return refuse(why);

    std::vector<std::string> set, left;
    RecordBits testedBits = NoRecords(n);
    for (const DrawnEmployee& employee : drawn) {
        // With the number the row has, which tells apart those of one name.
        const std::string shown =
            Escaped(Utf8FromCp437(ShownName(employee.name))) +
            (employee.number.empty() ? "" : " (" + Escaped(Utf8FromCp437(employee.number)) + ")");
        if (employee.excepted) {
            left.push_back(shown);
            continue;
        }
        set.push_back(shown);
        Add(testedBits, static_cast<size_t>(employee.found));
    }
    const size_t count = set.size();
    const std::string employeesOf = std::to_string(count) +
                                    (count == 1 ? " employee" : " employees") + " of " +
                                    generationName + (count == 0 ? "." : ":");
    if (kind == TestKind::Drug) {
        if (count > 0)
            ChangeField(employees, LastTestDateOffset, sizeof(EmployeeRecord::LastTestDate),
                        [&](int32_t number, EmployeeRecord& record) {
                            if (Has(testedBits, static_cast<size_t>(number)))
                                StoreAnswer(record.LastTestDate, sizeof record.LastTestDate,
                                            reading.date);
                        });
        std::printf("Last test date %s set for %s\n", reading.date.c_str(), employeesOf.c_str());
    } else {
        std::printf("Alcohol tests of %s for %s\n", reading.date.c_str(), employeesOf.c_str());
    }
    for (const std::string& name : set)
        std::printf("  %s\n", name.c_str());
    if (kind == TestKind::Alcohol && count > 0)
        std::printf("EMPLOYEE.REC keeps their last test dates: the last test date is that of the "
                    "drug tests.\n");
    if (!left.empty()) {
        std::printf("Left as they were (--except):\n");
        for (const std::string& name : left)
            std::printf("  %s\n", name.c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int TestedCommand(const CommandLine& line) {
    std::string refusal = EnterDirectory(line);
    if (!refusal.empty()) return Failure(refusal);
    TestKind kind = TestKind::Drug;
    if (OptionGiven(line, "--kind")) (void)ReadTestKind(OptionValue(line, "--kind"), kind);
    return RecordTests(line.operand, OptionValues(line, "--except"), kind,
                       OptionValue(line, "--drawn-at"));
}
