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
#include "employee_ids.h"
#include "employee_record.h"
#include "helpers.h"
#include "test_kind.h"
#include "test_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <vector>

std::string ShownName(std::string_view name) { return Capitals(TrimmedField(name)); }

namespace {

// A stored field as the rows record it.
std::string Trimmed(std::string_view field) { return std::string(TrimmedField(field)); }

// What the command line says of one employee it names: an outcome other
// than a negative (--result, --excused), or none yet (--except).
struct Named {
    std::string option; // as typed: "--result", "--excused", "--except"
    std::string given;  // the name as typed
    std::string name;   // as compared
    bool except = false;
    TestOutcome outcome = TestOutcome::Negative;
    std::string reason = {};
    std::string number = {}; // the name as typed taken as an employee number
    bool byNumber = false;   // a drawn employee has that number
    int drawn = 0;           // employees of the generation it names
};

// One employee of the generation, as its row names them.
struct DrawnEmployee {
    int64_t order = 0;
    int32_t record = 0;   // as recorded
    std::string name;     // the PC's characters, as stored without the blanks around
    std::string hireDate; // the same
    std::string number;   // the same; "" for none, or a row of a layout without numbers
    int32_t found = 0;    // the record that holds them now; 0 while not found
    const Named* named = nullptr;
    bool recorded = false; // TESTS.CSV has their outcome already
    TestRow earlier;       // that outcome
    // Left as they were: excepted, or recorded already.
    bool left() const { return recorded || (named && named->except); }
    TestOutcome outcome() const { return named ? named->outcome : TestOutcome::Negative; }
    // Their last test date is set: a drug test done.
    bool dated(TestKind kind) const {
        return kind == TestKind::Drug && !left() && IsTestDone(outcome());
    }
};

// The name as typed, as the names of the generation are compared: typed as
// the import takes a name, so that a name typed with ł meets the l it was
// stored with.
std::string ComparedName(const std::string& given) {
    std::string name;
    char32_t refused = 0;
    bool changed = false;
    if (!Cp437NearestFromUtf8(given, name, refused, changed)) name.clear();
    return ShownName(name);
}

// The name as typed taken as an employee number, as the numbers are stored.
std::string GivenNumber(const std::string& given) {
    std::string number;
    char32_t refused = 0;
    if (!Cp437FromUtf8(TrimmedBlanks(given), number, refused)) number.clear();
    return number;
}

// A reason as a row keeps it: UTF-8 without control characters, not
// longer than the rows keep; "" or why it is not one.
std::string ReasonRefusal(const std::string& option, const std::string& reason) {
    if (reason.empty()) return option + " " + Quoted(reason) + ": the reason is missing";
    if (reason.size() > MostReasonBytes)
        return option + ": the reason is longer than " + std::to_string(MostReasonBytes) + " bytes";
    for (size_t at = 0; at < reason.size();) {
        char32_t character = 0;
        const size_t length = DecodeUtf8(std::string_view(reason).substr(at), character);
        if (length == 0 || character < 0x20 || (character >= 0x7F && character < 0xA0))
            return option + " " + Quoted(reason) +
                   ": the reason holds a control character or bytes that are not UTF-8";
        at += length;
    }
    return "";
}

// Reads --result NAME=OUTCOME[:REASON], --excused NAME=REASON and --except
// NAME; "" or why one cannot be read.
std::string ReadNamed(const NamedInTests& typed, std::vector<Named>& named) {
    for (const std::string& given : typed.except)
        named.push_back({.option = "--except",
                         .given = given,
                         .name = ComparedName(given),
                         .except = true,
                         .number = GivenNumber(given)});
    for (const std::string& given : typed.excused) {
        const size_t equals = given.find('=');
        if (equals == std::string::npos || equals == 0)
            return "--excused " + Quoted(given) +
                   " is not NAME=REASON, the employee and why they are excused";
        Named one{.option = "--excused",
                  .given = given.substr(0, equals),
                  .name = ComparedName(given.substr(0, equals))};
        one.number = GivenNumber(one.given);
        one.outcome = TestOutcome::Excused;
        one.reason = given.substr(equals + 1);
        if (std::string why = ReasonRefusal("--excused", one.reason); !why.empty()) return why;
        named.push_back(std::move(one));
    }
    for (const std::string& given : typed.results) {
        const size_t equals = given.find('=');
        if (equals == std::string::npos || equals == 0)
            return "--result " + Quoted(given) + " is not NAME=OUTCOME";
        Named one{.option = "--result",
                  .given = given.substr(0, equals),
                  .name = ComparedName(given.substr(0, equals))};
        one.number = GivenNumber(one.given);
        std::string outcome = given.substr(equals + 1);
        if (const size_t colon = outcome.find(':'); colon != std::string::npos) {
            one.reason = outcome.substr(colon + 1);
            outcome.resize(colon);
        }
        if (!ReadTestOutcome(outcome, one.outcome))
            return "--result " + Quoted(given) + ": " + Quoted(outcome) +
                   " is none of negative, positive, refusal, cancelled, excused and not tested";
        if (NeedsReason(one.outcome) && one.reason.empty())
            return "--result " + Quoted(given) + ": " + std::string(TestOutcomeName(one.outcome)) +
                   " needs its reason: " + one.option +
                   " NAME=" + std::string(TestOutcomeName(one.outcome)) + ":REASON";
        if (!NeedsReason(one.outcome) && !one.reason.empty())
            return "--result " + Quoted(given) + ": a test result takes no reason";
        if (!one.reason.empty())
            if (std::string why = ReasonRefusal("--result", one.reason); !why.empty()) return why;
        named.push_back(std::move(one));
    }
    for (size_t i = 0; i < named.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (!named[i].name.empty() && named[i].name == named[k].name)
                return Quoted(named[i].given) + " is named twice (" + named[k].option + " and " +
                       named[i].option + ")";
    return "";
}

// The generation's rows that name an employee, in its order; "" or why they
// cannot be read.
std::string ReadDrawnEmployees(const FoundGeneration& generation,
                               std::vector<DrawnEmployee>& drawn) {
    static const size_t orderColumn = ColumnOf("order"), recordColumn = ColumnOf("record"),
                        nameColumn = ColumnOf("name"), hireDateColumn = ColumnOf("hire_date"),
                        numberColumn = ColumnOf("employee_number");
    std::string wrong;
    std::string problem = ReadGenerationRows(generation, [&](const CsvRecord& row) {
        const std::vector<std::string>& fields = row.fields;
        if (!wrong.empty() || fields.size() != DrawColumnCount() || fields[orderColumn].empty())
            return; // drew nobody
        DrawnEmployee employee;
        int64_t record = 0;
        if (!ReadWhole(fields[orderColumn], employee.order) ||
            !ReadWhole(fields[recordColumn], record) ||
            !PcTextOfDrawRecord(fields[nameColumn], employee.name) ||
            !PcTextOfDrawRecord(fields[hireDateColumn], employee.hireDate) ||
            !PcTextOfDrawRecord(fields[numberColumn], employee.number) || record < 1 ||
            record > MostRecords) {
            wrong = generation.file + ": line " + std::to_string(row.line) +
                    " names no employee that can be read";
            return;
        }
        employee.name = Trimmed(employee.name);
        employee.hireDate = Trimmed(employee.hireDate);
        employee.number = Trimmed(employee.number);
        employee.record = static_cast<int32_t>(record);
        drawn.push_back(std::move(employee));
    });
    return Escaped(problem.empty() ? wrong : problem);
}

// Marks those of the generation whose outcome the records of tests hold
// already; "" or why they cannot be read.
std::string FindRecordedOutcomes(const FoundGeneration& generation,
                                 std::vector<DrawnEmployee>& drawn) {
    for (const std::string& file : TestRecordFiles()) {
        TestHistory history;
        std::string problem;
        if (!OpenTestHistory(history, file, problem)) return Escaped(problem);
        ReadTestRow read;
        while (NextTestRow(history, read, problem)) {
            if (read.row.kind != generation.kind || read.row.drawnAt != generation.drawnAt)
                continue;
            // The rows come in the generation's order, from 1.
            const int64_t at = read.row.order - 1;
            if (at < std::ssize(drawn) && drawn[static_cast<size_t>(at)].order == read.row.order) {
                drawn[static_cast<size_t>(at)].recorded = true;
                drawn[static_cast<size_t>(at)].earlier = read.row;
            }
        }
        if (!problem.empty()) return Escaped(problem);
    }
    return "";
}

// Finds each employee whose date is set in the file: at their record number
// while it holds them, else by their number where the row has one, else by
// their name and hire date, one record each. "" when all are found, else
// who is not and why.
std::string FindInFile(const EmployeeFile& employees, int32_t n, TestKind kind,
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
        if (drawn[i].dated(kind) && drawn[i].record <= n) {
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
        moved = moved || (employee.dated(kind) && employee.found == 0);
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
        if (employee.dated(kind) && employee.found == 0) wanted[keyOf(employee)];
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
        if (!employee.dated(kind) || employee.found != 0) continue;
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

} // namespace

int RecordTests(const std::string& date, const NamedInTests& given, TestKind kind,
                const std::string& drawnAt) {
    DateReading reading = ReadDate(date);
    if (!reading.read) {
        std::fprintf(stderr, "%s: %s is not a date%s%s (the forms read are %s); nothing changed\n",
                     RosterName, Quoted(date).c_str(), reading.reason.empty() ? "" : ": ",
                     reading.reason.c_str(), DateFormsRead);
        return 1;
    }
    auto refuse = [](const std::string& why) {
        std::fprintf(stderr,
                     "%s: %s\n%s: nothing changed; EMPLOYEE.REC and TESTS.CSV are unchanged\n",
                     RosterName, why.c_str(), RosterName);
        return 1;
    };
    std::vector<Named> named;
    if (std::string why = ReadNamed(given, named); !why.empty()) return refuse(why);

    FoundGeneration generation;
    if (std::string why = FindGeneration(kind, drawnAt, false, generation); !why.empty())
        return refuse(Escaped(why));
    std::vector<DrawnEmployee> drawn;
    if (std::string why = ReadDrawnEmployees(generation, drawn); !why.empty()) return refuse(why);
    const std::string generationName = Escaped(GenerationName(generation));
    if (drawn.empty()) return refuse(generationName + " drew nobody");
    const int32_t day = DayNumber(reading.date);
    if (day < DayOfDrawnAt(generation.drawnAt))
        return refuse(reading.date + " is before " + generationName);
    if (day > TodayNow().day) return refuse(reading.date + " is after today");
    if (std::string why = FindRecordedOutcomes(generation, drawn); !why.empty()) return refuse(why);

    // Each name given meets the employees of the generation who have it: by
    // number where it is a drawn employee's number, else by name.
    std::string wrong;
    for (Named& one : named)
        one.byNumber = !one.number.empty() &&
                       std::any_of(drawn.begin(), drawn.end(), [&](const DrawnEmployee& employee) {
                           return employee.number == one.number;
                       });
    for (DrawnEmployee& employee : drawn)
        for (Named& one : named)
            if (one.byNumber ? employee.number == one.number
                             : !one.name.empty() && one.name == ShownName(employee.name)) {
                ++one.drawn;
                employee.named = &one;
            }
    // With the number the row has, which tells apart those of one name.
    auto shownName = [](const DrawnEmployee& employee) {
        return Escaped(Utf8FromCp437(ShownName(employee.name))) +
               (employee.number.empty() ? ""
                                        : " (" + Escaped(Utf8FromCp437(employee.number)) + ")");
    };
    // Where the lists show numbers, a number is given as often as a name.
    const bool numbersShown = std::any_of(drawn.begin(), drawn.end(), [](const auto& employee) {
        return !employee.number.empty();
    });
    for (const Named& one : named) {
        const std::string option = one.option + " " + Quoted(one.given);
        if (one.drawn == 0)
            wrong += "\n  " + option + ": no employee of that " +
                     (numbersShown ? "name or number" : "name") + " was drawn";
        else if (one.drawn > 1) {
            // Drawn employees of one name: their numbers tell them apart.
            std::string numbers;
            for (const DrawnEmployee& employee : drawn)
                if (employee.named == &one && !employee.number.empty())
                    numbers +=
                        (numbers.empty() ? "" : ", ") + Escaped(Utf8FromCp437(employee.number));
            if (!numbers.empty())
                wrong += "\n  " + option + ": " + std::to_string(one.drawn) +
                         " employees of that name were drawn (numbers " + numbers +
                         "): give the number of the one meant";
            else if (!one.except)
                wrong += "\n  " + option + ": " + std::to_string(one.drawn) +
                         " employees of that name were drawn, and one outcome cannot be told "
                         "from the other";
        }
    }
    for (const DrawnEmployee& employee : drawn)
        if (employee.recorded && employee.named)
            wrong += "\n  " + employee.named->option + " " + Quoted(employee.named->given) + ": " +
                     shownName(employee) + " has an outcome recorded already (" +
                     std::string(TestOutcomeName(employee.earlier.outcome)) +
                     (employee.earlier.collected.empty()
                          ? ""
                          : ", collected " + Escaped(employee.earlier.collected)) +
                     "), and a second is refused";
    if (!wrong.empty())
        return refuse("nothing was recorded, as the names given do not fit " + generationName +
                      ":" + wrong);
    const size_t toRecord = static_cast<size_t>(
        std::count_if(drawn.begin(), drawn.end(),
                      [](const DrawnEmployee& employee) { return !employee.left(); }));
    const size_t recordedBefore = static_cast<size_t>(
        std::count_if(drawn.begin(), drawn.end(),
                      [](const DrawnEmployee& employee) { return employee.recorded; }));
    if (toRecord == 0)
        return refuse(recordedBefore == drawn.size()
                          ? "every employee of " + generationName +
                                " has an outcome in TESTS.CSV already"
                          : "nobody of " + generationName +
                                " is left to record: the others have outcomes in TESTS.CSV "
                                "already");

    EmployeeFile employees;
    if (!OpenExistingEmployeeFile(employees))
        return refuse("EMPLOYEE.REC is not there, and the tests of its employees cannot be "
                      "recorded");
    const int32_t n = RecordNumber(RecordCount(employees));
    if (std::string why = FindInFile(employees, n, kind, drawn); !why.empty()) return refuse(why);

    RecordBits datedBits = NoRecords(n);
    size_t datedCount = 0;
    for (const DrawnEmployee& employee : drawn)
        if (employee.dated(kind)) {
            Add(datedBits, static_cast<size_t>(employee.found));
            ++datedCount;
        }
    TestRecord tests;
    (void)OpenTestRecord(tests);
    const std::string recordedAt = LocalTimeText();
    auto writeRows = [&] {
        for (const DrawnEmployee& employee : drawn) {
            if (employee.left()) continue;
            TestRow row;
            row.recordedAt = recordedAt;
            row.drawnAt = generation.drawnAt;
            row.kind = kind;
            row.order = employee.order;
            row.record = employee.record;
            row.name = employee.name;
            row.hireDate = employee.hireDate;
            row.number = employee.number;
            row.outcome = employee.outcome();
            if (HasCollection(row.outcome)) row.collected = reading.date;
            if (employee.named) row.reason = employee.named->reason;
            AppendTestRow(tests, row);
        }
    };
    std::function<void(int32_t, EmployeeRecord&)> setDates;
    if (datedCount > 0)
        setDates = [&](int32_t number, EmployeeRecord& record) {
            if (Has(datedBits, static_cast<size_t>(number)))
                StoreAnswer(record.LastTestDate, sizeof record.LastTestDate, reading.date);
        };
    ChangeFieldAndRecordTests(employees, LastTestDateOffset, sizeof(EmployeeRecord::LastTestDate),
                              setDates, tests, writeRows);

    // What was recorded, as the safety manager reads it back.
    std::vector<std::string> done, notDone, left, earlier;
    int64_t counts[TestOutcomeCount] = {};
    for (const DrawnEmployee& employee : drawn) {
        const std::string shown = shownName(employee);
        if (employee.recorded) {
            earlier.push_back(shown);
            continue;
        }
        if (employee.left()) {
            left.push_back(shown);
            continue;
        }
        const TestOutcome outcome = employee.outcome();
        ++counts[static_cast<size_t>(outcome)];
        if (IsTestDone(outcome))
            done.push_back(shown + (outcome == TestOutcome::Negative
                                        ? ""
                                        : " (" + std::string(TestOutcomeName(outcome)) + ")"));
        else
            notDone.push_back(shown + ": " + std::string(TestOutcomeName(outcome)) + " (" +
                              Escaped(employee.named->reason) + ")");
    }
    const size_t count = done.size();
    const std::string employeesOf = std::to_string(count) +
                                    (count == 1 ? " employee" : " employees") + " of " +
                                    generationName + (count == 0 ? "." : ":");
    if (kind == TestKind::Drug)
        std::printf("Last test date %s set for %s\n", reading.date.c_str(), employeesOf.c_str());
    else
        std::printf("Alcohol tests of %s for %s\n", reading.date.c_str(), employeesOf.c_str());
    for (const std::string& name : done)
        std::printf("  %s\n", name.c_str());
    if (kind == TestKind::Alcohol && count > 0)
        std::printf("EMPLOYEE.REC keeps their last test dates: the last test date is that of the "
                    "drug tests.\n");
    auto list = [](const char* heading, const std::vector<std::string>& names) {
        if (names.empty()) return;
        std::printf("%s\n", heading);
        for (const std::string& name : names)
            std::printf("  %s\n", name.c_str());
    };
    list("Not tested, their dates left as they were:", notDone);
    list("Left as they were (--except):", left);
    if (!earlier.empty()) std::printf("%zu recorded already, left as they are.\n", earlier.size());
    std::string summary;
    for (TestOutcome outcome : TestOutcomes)
        if (counts[static_cast<size_t>(outcome)] > 0)
            summary += (summary.empty() ? "" : ", ") +
                       std::to_string(counts[static_cast<size_t>(outcome)]) + " " +
                       std::string(TestOutcomeName(outcome));
    std::printf("Recorded in TESTS.CSV: %s.\n", summary.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int TestedCommand(const CommandLine& line) {
    std::string refusal = EnterDirectory(line);
    // The rows go behind the last line of TESTS.CSV: it must be whole, and
    // of this layout.
    if (refusal.empty()) refusal = UnendedFileRefusal(TestRecordFile);
    std::string keptApart;
    if (refusal.empty() && !KeepOlderTestRecord(keptApart))
        refusal = std::string("TESTS.CSV cannot be read, or its rows of an older layout kept "
                              "apart under a new name: ") +
                  std::strerror(errno) + ". Kelvorin has not changed anything.";
    if (!refusal.empty()) return Failure(refusal);
    if (!keptApart.empty()) std::fprintf(stderr, "%s: %s\n", RosterName, keptApart.c_str());
    TestKind kind = TestKind::Drug;
    if (OptionGiven(line, "--kind")) (void)ReadTestKind(OptionValue(line, "--kind"), kind);
    return RecordTests(line.operand,
                       {OptionValues(line, "--except"), OptionValues(line, "--result"),
                        OptionValues(line, "--excused")},
                       kind, OptionValue(line, "--drawn-at"));
}
