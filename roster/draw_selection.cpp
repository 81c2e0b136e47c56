// draw: a selection for random testing from the command line, for a person
// or a timer: a list of each kind asked (drug, alcohol), each drawn apart
// from the other from the whole pool by the selection method (selection.h),
// all of them in one transaction with one copy of the pool; then the lists
// on standard output and, with --print, one print job each.
#include "roster.h"

#include "certificate_page.h"
#include "command_line.h"
#include "cp437.h"
#include "dates.h"
#include "draw.h"
#include "draw_record.h"
#include "durable.h"
#include "employee_file.h"
#include "generation_files.h"
#include "progress.h"
#include "random_stream.h"
#include "sha256.h"
#include "terminal/cups_printer.h"
#include "test_kind.h"
#include "year_reading.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The lists and the report are written out in pieces of about this size.
constexpr size_t WriteBytes = 1 << 16;

// An amount as it was typed.
std::string AmountTyped(const DrawAmount& amount) {
    return amount.isPercentage ? amount.percentTyped + "%" : std::to_string(amount.count);
}

std::string CheckAmount(std::string_view option, const std::string& value) {
    if (value == "planned") return "";
    DrawAmount amount;
    std::string wanted = ReadDrawAmount(value, amount);
    if (wanted.empty()) return "";
    return std::string(option) + " takes " + wanted + ", not " + Quoted(value);
}

// Text gathered to be written out, a line at a time: a list of ten million
// lines is made into it without a string of its own for any line.
struct ListText {
    std::vector<char> bytes;
    size_t used = 0;
    // Room for a line of at most that many bytes.
    char* Room(size_t most) {
        if (bytes.size() - used < most) bytes.resize(used + most + WriteBytes);
        return bytes.data() + used;
    }
    void Ends(char* end) { used = static_cast<size_t>(end - bytes.data()); }
    void Add(std::string_view text) {
        Ends(std::copy(text.begin(), text.end(), Room(text.size())));
    }
};

// The most bytes a line of the list takes: every byte of a field three of
// UTF-8, the blanks that pad it, the mark of one on leave, and the line end.
constexpr size_t MostLineBytes =
    24 +
    4 * (sizeof IdsRecord::Number + sizeof EmployeeRecord::Name + sizeof EmployeeRecord::HireDate +
         sizeof EmployeeRecord::LastTestDate) +
    24;

// What a line says after the dates of an employee on leave.
constexpr std::string_view OnLeave = "  (on leave)";

// Puts a stored field without the blanks around it at out, padded with
// blanks to width characters, in UTF-8 (the PC's characters become their
// glyphs, none of them a control). Returns where it ends.
char* PutField(char* out, std::string_view field, size_t width) {
    const std::string_view text = TrimmedField(field);
    char* to = out;
    for (char c : text) {
        if (c < ' ' || c > '~') {
            // Not plain ASCII, as few stored names are: the characters
            // counted, a byte that begins one of UTF-8 each.
            std::string glyphs = Utf8FromCp437(text);
            to = std::copy(glyphs.begin(), glyphs.end(), out);
            const auto characters =
                static_cast<size_t>(std::count_if(glyphs.begin(), glyphs.end(), [](char g) {
                    return (static_cast<unsigned char>(g) & 0xC0) != 0x80;
                }));
            return characters < width ? std::fill_n(to, width - characters, ' ') : to;
        }
        *to++ = c;
    }
    return text.size() < width ? std::fill_n(to, width - text.size(), ' ') : to;
}

// One employee of a list: the record, and where the folder keeps numbers
// the number and whether the employee was on leave on the list's day.
struct ListEmployee {
    const EmployeeRecord& record;
    const IdsRecord* ids; // nullptr: the folder keeps no numbers
    bool onLeave = false;
};

// The widths of a list's columns of number and name: a list without
// numbers has its names in 50, as ever; one with them has both as wide as
// their widest, so that its lines keep within 80 as far as they can.
struct ListColumns {
    size_t number = 0, name = 50;
};

// Adds the line of the order-th employee drawn: the order, the number (in
// a folder that keeps them), the name, the hire date and the last test date
// in their columns, marked when on leave, without blanks at its end.
void AddListLine(ListText& text, int64_t order, const ListEmployee& employee,
                 const ListColumns& columns) {
    const EmployeeRecord& record = employee.record;
    char* const start = text.Room(MostLineBytes);
    char digits[24];
    const char* digitsEnd = std::to_chars(digits, digits + sizeof digits, order).ptr;
    const auto length = static_cast<size_t>(digitsEnd - digits);
    char* out = length < 6 ? std::fill_n(start, 6 - length, ' ') : start;
    out = std::copy(static_cast<const char*>(digits), digitsEnd, out);
    *out++ = ' ';
    if (employee.ids) {
        out = PutField(out, std::string_view(employee.ids->Number, sizeof employee.ids->Number),
                       columns.number);
        *out++ = ' ';
    }
    out = PutField(out, std::string_view(record.Name, sizeof record.Name), columns.name);
    *out++ = ' ';
    out = PutField(out, std::string_view(record.HireDate, sizeof record.HireDate), 10);
    *out++ = ' ';
    out = PutField(out, std::string_view(record.LastTestDate, sizeof record.LastTestDate),
                   employee.onLeave ? 10 : 0);
    if (employee.onLeave) out = std::copy(OnLeave.begin(), OnLeave.end(), out);
    while (out > start && out[-1] == ' ')
        --out;
    *out++ = '\n';
    text.Ends(out);
}

// A list's lines as they go out on standard output.
struct ListOutput {
    ListText out; // UTF-8
};

// A line of the list's heading or summary.
void Line(ListOutput& output, std::string_view text) {
    output.out.Add(text);
    output.out.Add("\n");
}

// Writes what is gathered once there is enough of it; at the end of a
// list, the whole of it.
void Flush(ListOutput& output, bool whole) {
    if (whole || output.out.used >= WriteBytes) {
        ClearProgressLine();
        std::fwrite(output.out.bytes.data(), 1, output.out.used, stdout);
        output.out.used = 0;
    }
}

// What the selection was drawn from, as its summary says it.
std::string PoolText(const Generation& generation) {
    // Those who have left are no employees of the pool.
    const int64_t employed = generation.n - generation.goneCount;
    const std::string all = std::to_string(employed);
    const std::string gone = generation.goneCount == 0
                                 ? ""
                                 : ", but the " + std::to_string(generation.goneCount) +
                                       (generation.goneCount == 1 ? " who has" : " who have") +
                                       " left";
    if (generation.everyoneEligible)
        return all + (employed == 1 ? " employee" : " employees") +
               ", every employee of EMPLOYEE.REC" + gone;
    return std::to_string(generation.eligible) + " of the " + all +
           " employees, those not tested since " + generation.exemptionDate +
           (generation.goneCount == 0 ? ""
                                      : " (the " + std::to_string(generation.goneCount) +
                                            (generation.goneCount == 1 ? " who has" : " who have") +
                                            " left not counted)") +
           (generation.eligible == employed ? "" : " (not an equal chance)");
}

std::string AskedText(const GenerationList& list) {
    if (list.amount.isPercentage)
        return list.amount.percentTyped + " percent of the pool, " +
               std::to_string(list.start.toDraw) + " employees";
    return std::to_string(list.amount.count) +
           (list.amount.count == 1 ? " employee" : " employees");
}

// Shows the list of the kind drawn.
void ShowList(Generation& generation, size_t index) {
    const GenerationList& list = generation.lists[index];
    std::string kind(TestKindName(list.facts.kind));
    kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
    ListOutput output;
    if (index > 0) output.out.Add("\n");
    Line(output,
         kind + " tests: drawn " + generation.facts.drawnAt + " from " + generation.pool.name);
    Line(output, "");
    // A folder that keeps numbers has them on its lists, and marks those on
    // leave on the day of the list.
    const bool numbered = HasIds(*generation.employees);
    const int32_t day = DayOfDrawnAt(generation.facts.drawnAt);
    ListColumns columns;
    if (numbered)
        columns = {std::max<size_t>(list.widestNumber, 6), std::max<size_t>(list.widestName, 4)};
    Line(output, std::string(" Order ") +
                     (numbered ? "Number" + std::string(columns.number - 5, ' ') : "") + "Name" +
                     std::string(columns.name - 3, ' ') + "Hired      Last test");
    std::span<const int32_t> numbers;
    std::span<const EmployeeRecord> records;
    std::vector<IdsRecord> ids;
    int64_t order = 0;
    while (NextDrawnEmployees(generation, index, numbers, records) > 0) {
        if (numbered) {
            ids.resize(numbers.size());
            ReadScatteredIdsRecords(*generation.employees, numbers, ids);
        }
        for (size_t i = 0; i < records.size(); ++i) {
            ++order;
            const ListEmployee employee{records[i], numbered ? &ids[i] : nullptr,
                                        numbered && StatusOn(ids[i], day) == EmployeeStatus::Leave};
            AddListLine(output.out, order, employee, columns);
            Flush(output, false);
        }
        ShowProgress("showing the " + std::string(TestKindName(list.facts.kind)) + " list", order,
                     list.start.toDraw);
    }
    Line(output, "");
    Line(output, "Pool:   " + PoolText(generation));
    Line(output, "Asked:  " + AskedText(list));
    Line(output, "Drawn:  " + std::to_string(order));
    Line(output, "Method: " + std::string(list.facts.method) + ", seed " +
                     (list.facts.randomStateGiven ? "given (--seed)" : "from the system") + ":");
    Line(output, "        " + list.facts.seedHex);
    Flush(output, true);
}

// Why a copy of the pool could not be begun, in the user's words.
std::string CannotCopyPool(PoolCopyRefusal refusal, uint64_t bytesNeeded) {
    switch (refusal) {
    case PoolCopyRefusal::NoRoom: {
        // Under a megabyte in kilobytes, so that a small need reads as small.
        const bool inKilobytes = bytesNeeded < (1 << 20);
        const uint64_t unit = inKilobytes ? 1 << 10 : 1 << 20;
        return "the disk has not room for the copy of the pool and the rows: " +
               std::to_string((bytesNeeded + unit - 1) / unit) +
               (inKilobytes ? " KB needed" : " MB needed");
    }
    case PoolCopyRefusal::NoHash:
        return std::string("the copy of the pool cannot be checked: ") + Sha256Library +
               " cannot be loaded";
    case PoolCopyRefusal::CannotName: {
        const int error = ProbeUnnamedFiles().namedError;
        return "the copy of the pool cannot be given a name here: " +
               (error == ENOENT ? std::string("/proc is not mounted") : std::strerror(error));
    }
    case PoolCopyRefusal::NoUnnamedFile:
    case PoolCopyRefusal::None:
        break;
    }
    return "this file system makes no file without a name, which the copy of the pool is "
           "begun as";
}

} // namespace

std::string CheckDrugAmount(const std::string& value) { return CheckAmount("--drug", value); }
std::string CheckAlcoholAmount(const std::string& value) { return CheckAmount("--alcohol", value); }

std::string CheckExemptionDate(const std::string& value) {
    DateReading reading = ReadDate(value);
    if (reading.read) return "";
    return "--exempt-tested-since takes a date (" + std::string(DateFormsRead) + "), not " +
           Quoted(value) + (reading.reason.empty() ? "" : ": " + reading.reason);
}

std::string CheckSeed(const std::string& value) {
    Seed seed;
    if (ReadSeed(value, seed)) return "";
    return "--seed takes a seed of 64 hex digits, as DRAWS.CSV records it, not " + Quoted(value);
}

std::string CheckDrawLine(const CommandLine& line) {
    if (OptionGiven(line, "--make-up")) {
        for (const char* option :
             {"--drug", "--alcohol", "--exempt-tested-since", "--seed", "--print", "--periods"})
            if (OptionGiven(line, option))
                return std::string("draw --make-up takes no ") + option +
                       ": it draws as many as were excused, from the generation's pool";
        return "";
    }
    if (OptionGiven(line, "--kind"))
        return "--kind is for draw --make-up; a list of a kind is drawn with --drug AMOUNT or "
               "--alcohol AMOUNT";
    for (TestKind kind : TestKinds)
        if (OptionGiven(line, "--" + std::string(TestKindName(kind)))) return "";
    return "draw needs --drug AMOUNT, --alcohol AMOUNT or both";
}

int DrawSelection(SelectionAnswers selection, const DrawOptions& options) {
    const std::string unchanged = "; nothing was changed";
    if (!RandomStreamAvailable())
        return Failure(std::string("the selection cannot be drawn: its generator's library ") +
                       Sha256Library + " cannot be loaded" + unchanged);
    EmployeeFile employees;
    if (!OpenExistingEmployeeFile(employees))
        return Failure("there is no EMPLOYEE.REC here to draw from" + unchanged);
    // Those who left the company by today are no part of the pool.
    const int64_t eligible =
        EligibleCount(employees, selection.exemptionDate, DayNumber(TodayDate()));
    for (const SelectionAnswers::List& list : selection.lists) {
        if (eligible == 0)
            return Failure(RecordCount(employees) == 0
                               ? "EMPLOYEE.REC holds no employee to draw" + unchanged
                               : "every employee was tested on or after " +
                                     selection.exemptionDate + ": nobody is left to draw" +
                                     unchanged);
        if (AmountToDraw(list.amount, eligible) > eligible)
            return Failure("--" + std::string(TestKindName(list.kind)) + " " +
                           AmountTyped(list.amount) + " asks for more than the " +
                           std::to_string(eligible) + " employees of the pool" + unchanged);
    }
    std::unique_ptr<CupsPrinter> printer;
    if (options.print) {
        printer = std::make_unique<CupsPrinter>("Kelvorin selection", options.printLibrary,
                                                options.queue);
        std::string notReady = printer->Ready();
        if (!notReady.empty())
            return Failure("the printer cannot take the lists: " + notReady +
                           (printer->Fault().empty() ? "" : " (" + printer->Fault() + ")") +
                           unchanged);
    }
    if (!selection.seedGiven && !SystemSeed(selection.seed))
        return Failure(std::string("the system gives no randomness to draw from: ") +
                       std::strerror(errno) + unchanged);

    StartProgress();
    Generation generation;
    generation.progress = [](std::string_view step, int64_t done, int64_t all) {
        ShowProgress(step, done, all);
    };
    uint64_t bytesNeeded = 0;
    if (PoolCopyRefusal why =
            StartSelection(generation, employees, selection, options.tuning, bytesNeeded);
        why != PoolCopyRefusal::None)
        return Failure(CannotCopyPool(why, bytesNeeded) + unchanged);
    DrawAndCommit(generation);
    std::string printError;
    for (size_t list = 0; list < generation.lists.size(); ++list)
        ShowList(generation, list);
    // What is printed is each list's certificate, made again from what was
    // recorded, as certificate makes it later.
    for (size_t list = 0; printer && list < generation.lists.size() && printError.empty(); ++list) {
        CertificateAsk ask;
        ask.drawnAt = generation.facts.drawnAt;
        ask.anyKind = false;
        ask.kind = generation.lists[list].facts.kind;
        ask.program = options.program;
        SelectionCertificate certificate;
        printError = MakeCertificate(ask, certificate);
        if (printError.empty()) printError = PrintCertificate(certificate, *printer);
    }
    EndProgress();
    CloseEmployeeFile(employees);
    if (std::fflush(stdout) != 0)
        return Failure("the lists were drawn and recorded in DRAWS.CSV, but standard output "
                       "could not take them: " +
                       std::string(std::strerror(errno)));
    if (!printError.empty())
        return Failure("the lists were drawn and recorded in DRAWS.CSV, but not printed: " +
                       printError);
    return 0;
}

int DrawCommand(const CommandLine& line) {
    SelectionAnswers selection;
    for (TestKind kind : TestKinds) {
        const std::string option = "--" + std::string(TestKindName(kind));
        if (!OptionGiven(line, option)) continue;
        SelectionAnswers::List& list = selection.lists.emplace_back();
        list.kind = kind;
        (void)ReadDrawAmount(OptionValue(line, option), list.amount);
    }
    if (OptionGiven(line, "--exempt-tested-since"))
        selection.exemptionDate = ReadDate(OptionValue(line, "--exempt-tested-since")).date;
    selection.seedGiven = OptionGiven(line, "--seed");
    if (selection.seedGiven) (void)ReadSeed(OptionValue(line, "--seed"), selection.seed);
    DrawOptions options;
    options.print = OptionGiven(line, "--print");
    options.queue = OptionValue(line, "--print");
    options.program = OptionValue(line, "--program");
    std::string refusal = EnterDirectory(line);
    // The rows go behind the last line: it must be whole.
    if (refusal.empty()) refusal = UnendedDrawRecordRefusal();
    if (!refusal.empty()) return Failure(refusal);
    ChosenMinimums chosen;
    if (std::string why = ChooseMinimums(line, chosen); !why.empty()) return Failure(why);
    if (OptionGiven(line, "--make-up")) {
        TestKind kind = TestKind::Drug;
        if (OptionGiven(line, "--kind")) (void)ReadTestKind(OptionValue(line, "--kind"), kind);
        if (chosen.program &&
            chosen.program->minimums.of(kind).testing == RandomTesting::NotAtRandom)
            return Failure(NotAtRandomMessage(*chosen.program, kind) + "; nothing was changed");
        return DrawMakeUp(kind);
    }
    for (const SelectionAnswers::List& list : selection.lists)
        if (chosen.program &&
            chosen.program->minimums.of(list.kind).testing == RandomTesting::NotAtRandom)
            return Failure(NotAtRandomMessage(*chosen.program, list.kind) +
                           "; nothing was changed");
    // A list of the number the plan asks for now.
    std::vector<SelectionAnswers::List> lists;
    std::optional<SelectionAnswers::List> noneDrawn;
    for (SelectionAnswers::List& list : selection.lists) {
        const std::string kind(TestKindName(list.kind));
        if (OptionValue(line, "--" + kind) != "planned") {
            lists.push_back(list);
            continue;
        }
        if (chosen.named.empty())
            return Failure("--" + kind +
                           " planned needs the program's minimum: --program NAME, --minimum "
                           "drug=P,alcohol=P, or a line program = NAME in KELVORIN.CFG");
        PeriodPlan plan;
        int64_t pool = 0;
        if (std::string why = PlanNow(chosen, PeriodsOf(line), plan, pool); !why.empty())
            return Failure(Escaped(why));
        const int64_t toDraw = plan.of(list.kind).toDrawNow;
        if (toDraw <= 0) {
            std::printf("The plan asks for no %s tests this period: no %s list is drawn.\n",
                        kind.c_str(), kind.c_str());
            if (!plan.poolRecorded && !noneDrawn) noneDrawn = list;
            continue;
        }
        list.amount = DrawAmount{};
        list.amount.count = toDraw;
        lists.push_back(list);
    }
    // A period without a selection would have no pool in the year's
    // average, which counts every period's: a list of none records it.
    if (lists.empty() && noneDrawn) {
        std::printf("Its pool is recorded in DRAWS.CSV by a %s list of none, as the year's "
                    "average pool counts every period's.\n",
                    std::string(TestKindName(noneDrawn->kind)).c_str());
        noneDrawn->amount = DrawAmount{};
        lists.push_back(*noneDrawn);
    }
    if (lists.empty()) return std::fflush(stdout) == 0 ? 0 : 1;
    selection.lists = std::move(lists);
    return DrawSelection(std::move(selection), options);
}
