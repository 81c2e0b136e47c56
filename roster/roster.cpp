// The command line of kelvorin-roster: the table of its sub-commands, the
// usage and the help made from it, the arguments read by it, and the
// directory a command works in.
#include "roster.h"

#include "chain.h"
#include "command_line.h"
#include "durable.h"
#include "employee_file.h"
#include "fatal_report.h"
#include "progress.h"
#include "start_up.h"
#include "test_kind.h"
#include "year_reading.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#ifndef KELVORIN_VERSION
#define KELVORIN_VERSION "unknown"
#endif

namespace {

// tested's --kind: one of the kinds.
std::string CheckKind(const std::string& kind) {
    TestKind read = TestKind::Drug;
    if (ReadTestKind(kind, read)) return "";
    return "--kind takes drug or alcohol, not '" + kind + "'";
}

// report's --year: four digits.
std::string CheckYear(const std::string& year) {
    if (year.size() != 4 || year.find_first_not_of("0123456789") != std::string::npos)
        return "--year needs a year of four digits, not '" + year + "'";
    return "";
}

// verify's --through: a chain value, 64 hex digits in either case.
std::string CheckChainValue(const std::string& value) {
    std::string lower = value;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!IsChainValue(lower))
        return "--through needs a chain value of 64 hex digits, not '" + value + "'";
    return "";
}

// The sub-commands, in the order the usage and the help list them: name,
// function, options, the refusal when its one argument is missing, usage
// and help.
const RosterCommand Commands[] = {
    {"export",
     ExportCommand,
     {{"-o", OptionForm::GluedOrNext, "-o needs a file"}},
     "",
     "[-o FILE]",
     "  export [-o FILE]  writes every employee as CSV (UTF-8, RFC 4180) on\n"
     "                    standard output (also for -o -) or into FILE: the\n"
     "                    header name,hire_date,last_test_date,drawn (then\n"
     "                    employee_number,status,status_since where the\n"
     "                    folder keeps numbers in EMPLOYEE.IDS), then one row\n"
     "                    per employee in file order, drawn 1 for the\n"
     "                    employees of the latest draw. FILE is written\n"
     "                    anew and takes its place once whole: a failed\n"
     "                    export leaves it as it was. A link is not\n"
     "                    followed, and an old FILE is replaced only when it\n"
     "                    is the user's own and no other user may write it;\n"
     "                    it keeps its mode. The files Kelvorin keeps\n"
     "                    (EMPLOYEE.*, DRAWS*.CSV, TESTS.CSV, POOL-*) are\n"
     "                    refused, under any name or path. A named pipe of\n"
     "                    the user's own, a terminal, /dev/null and\n"
     "                    /dev/stdout (or /dev/fd/N) are written straight\n"
     "                    into.\n",
     true},
    {"import",
     ImportCommand,
     {{"--replace"}, {"--allow-duplicates"}, {"--no-dates"}, {"--sheet-dates"}},
     "import needs a file (- for standard input)",
     "[--replace [--sheet-dates]] [--allow-duplicates] [--no-dates] FILE",
     "  import FILE       appends the employees of a CSV file (- for standard\n"
     "                    input), a sheet as a spreadsheet saves it. Its first\n"
     "                    line names the columns, in any order and case, with\n"
     "                    blanks or _ between the words:\n"
     "                      name            name, employee name, employee or\n"
     "                                      full name (required)\n"
     "                      hire date       hire date, date of hire, hired or\n"
     "                                      start date\n"
     "                      last test date  last test date, last test,\n"
     "                                      last tested or date of last test\n"
     "                      number          employee id, employee number, id,\n"
     "                                      payroll id or badge\n"
     "                      status          status: active, leave (on leave)\n"
     "                                      or left (terminated, inactive)\n"
     "                      its date        status since or status date\n"
     "                    Other columns are ignored, with a note. A date is\n"
     "                    MM-DD-YYYY, M-D-YYYY, MM/DD/YYYY, M/D/YYYY or\n"
     "                    YYYY-MM-DD, stored as MM-DD-YYYY, or empty (never\n"
     "                    tested); a year of two digits is refused. A name\n"
     "                    has 1 to 50 characters of code page 437; a letter it\n"
     "                    lacks becomes its nearest (l for an l with a stroke,\n"
     "                    e for an e with a circumflex and a tilde), with a\n"
     "                    note. A number has up to 20 characters of code page\n"
     "                    437, taken as written. A row of the same name and\n"
     "                    hire date as another row, or as an employee of the\n"
     "                    file, is a duplicate and refused; a row with a\n"
     "                    number is a duplicate only of one with the same\n"
     "                    number. A column of numbers or of statuses keeps\n"
     "                    them in EMPLOYEE.IDS. If any row is refused nothing\n"
     "                    is imported, and each refusal is shown as\n"
     "                    FILE:LINE: reason (the first 20). A file of more\n"
     "                    than 100 MB is refused.\n"
     "    --replace       the file then holds the sheet's employees alone. A\n"
     "                    row that is an employee of the file (the same\n"
     "                    number, else the same name and hire date) keeps\n"
     "                    that one's mark of the latest draw, a later last\n"
     "                    test date than the sheet's (with a note), and the\n"
     "                    number and status where the sheet has no column of\n"
     "                    them. An export imported again in place of its file\n"
     "                    gives the same file.\n"
     "    --sheet-dates   with --replace, takes the sheet's last test dates\n"
     "                    even where they are older than the file's.\n"
     "    --allow-duplicates  takes duplicates of name and hire date too;\n"
     "                    never two of one number.\n"
     "    --no-dates      takes a sheet without a column of dates, whose\n"
     "                    employees all count as never tested; such a sheet is\n"
     "                    otherwise refused.\n"},
    {"draw",
     DrawCommand,
     {{"--drug", OptionForm::EqualsOrNext, "--drug needs an amount", CheckDrugAmount},
      {"--alcohol", OptionForm::EqualsOrNext, "--alcohol needs an amount", CheckAlcoholAmount},
      {"--exempt-tested-since", OptionForm::EqualsOrNext, "--exempt-tested-since needs a date",
       CheckExemptionDate},
      {"--seed", OptionForm::EqualsOrNext, "--seed needs a seed of 64 hex digits", CheckSeed},
      {"--print", OptionForm::SwitchOrEquals, "--print= needs the name of a queue"},
      {"--program", OptionForm::EqualsOrNext, "--program needs the name of a program",
       CheckProgram},
      {"--minimum", OptionForm::EqualsOrNext, "--minimum needs drug=P,alcohol=P", CheckMinimum},
      {"--periods", OptionForm::EqualsOrNext, "--periods needs 4 or 12", CheckPeriods},
      {"--make-up"},
      {"--kind", OptionForm::EqualsOrNext, "--kind needs drug or alcohol", CheckKind}},
     "",
     "[--drug AMOUNT] [--alcohol AMOUNT] [--exempt-tested-since DATE] [--seed HEX] "
     "[--print[=QUEUE]] [--program NAME] [--minimum drug=P,alcohol=P] [--periods 4|12] "
     "[--make-up [--kind drug|alcohol]]",
     "  draw [--drug AMOUNT] [--alcohol AMOUNT]\n"
     "                    draws a list of employees for drug tests, one for\n"
     "                    alcohol tests, or both, each apart from the other from\n"
     "                    every employee of EMPLOYEE.REC, so that everyone has an\n"
     "                    equal chance at every selection, as the DOT rules ask\n"
     "                    (an employee may be drawn for both). AMOUNT is a count\n"
     "                    (17) or a percentage of the pool (12.5%), rounded up to\n"
     "                    a whole employee. The lists come from ChaCha20 (RFC\n"
     "                    8439) keyed by a 256-bit seed from the system; the\n"
     "                    employees drawn are marked, each list is recorded in\n"
     "                    DRAWS.CSV with its seed and one copy of the pool\n"
     "                    (verify draws them again), and the lists and their\n"
     "                    pool, amount and count are shown. It needs no terminal\n"
     "                    and runs from a timer. For a DOT program, draw with\n"
     "                    this command (or give the program's generation an\n"
     "                    exemption date after every last test).\n"
     "    --exempt-tested-since DATE  leaves out those tested on or after\n"
     "                    DATE, for a program outside the DOT rules (recorded,\n"
     "                    and the lists then have no equal chance).\n"
     "    --seed HEX      draws from that seed (64 hex digits, as DRAWS.CSV\n"
     "                    records it) instead, to draw a selection again;\n"
     "                    recorded as given, since such lists can be foreseen.\n"
     "    --print[=QUEUE] also prints the certificate of each list (see\n"
     "                    certificate) on the default CUPS queue (or QUEUE).\n"
     "    --program NAME  refuses a kind the program does not test at random\n"
     "                    (an alcohol list under phmsa or uscg). AMOUNT\n"
     "                    planned draws the number plan asks for now, under\n"
     "                    --program, --minimum or KELVORIN.CFG's program, by\n"
     "                    quarters unless --periods 12.\n"
     "  draw --make-up [--kind drug|alcohol]\n"
     "                    draws, for the latest drug generation (or of KIND),\n"
     "                    as many employees as TESTS.CSV records excused in it,\n"
     "                    from its copy of the pool, leaving out everyone it and\n"
     "                    its make-ups drew and those who have left: a make-up\n"
     "                    of it, recorded in DRAWS.CSV with a seed of its own\n"
     "                    (verify draws it again). Refused when nobody was\n"
     "                    excused, or all of them are made up already.\n",
     false,
     CheckDrawLine},
    {"tested",
     TestedCommand,
     {{"--kind", OptionForm::EqualsOrNext, "--kind needs drug or alcohol", CheckKind},
      {"--drawn-at", OptionForm::EqualsOrNext, "--drawn-at needs the time of a generation"},
      {"--result", OptionForm::EqualsOrNext, "--result needs NAME=OUTCOME"},
      {"--excused", OptionForm::EqualsOrNext, "--excused needs NAME=REASON"},
      {"--except", OptionForm::EqualsOrNext, "--except needs the name of an employee"}},
     "tested needs the date of the tests",
     "DATE [--kind drug|alcohol] [--drawn-at TIME] [--result NAME=OUTCOME]... "
     "[--excused NAME=REASON]... [--except NAME]...",
     "  tested DATE       records the tests on DATE (in any form of the import)\n"
     "                    of every employee of the latest drug generation (or\n"
     "                    make-up) that DRAWS.CSV records, and lists them: each\n"
     "                    gets a row in TESTS.CSV, negative unless named\n"
     "                    otherwise, and the last test date of those tested\n"
     "                    becomes DATE. DATE may not be before the generation\n"
     "                    nor after today. An employee's outcome is recorded\n"
     "                    once: a later tested records those left out, and\n"
     "                    refuses a name recorded already.\n"
     "    --kind KIND     the latest generation of KIND, drug or alcohol. An\n"
     "                    alcohol test changes nothing in EMPLOYEE.REC: the last\n"
     "                    test date is the drug tests'.\n"
     "    --drawn-at TIME the generation drawn at TIME, as DRAWS.CSV records it\n"
     "                    or as report shows it (2026-03-31 09:15).\n"
     "    --result NAME=OUTCOME  NAME's outcome: negative, positive, refusal,\n"
     "                    or cancelled:REASON or not tested:REASON (the test\n"
     "                    was not done; REASON says why). Only tests done set\n"
     "                    the date; cancelled and not tested ones never count.\n"
     "    --excused NAME=REASON  NAME was excused (long-term leave, say) and\n"
     "                    is not tested; draw --make-up draws in their place.\n"
     "    --except NAME   records nothing of NAME yet (an employee not tested\n"
     "                    so far); a later tested records them. Each NAME as\n"
     "                    the lists show it, in any case, or the employee\n"
     "                    number a list shows, which a name that drawn\n"
     "                    employees of several numbers share needs; a NAME\n"
     "                    that was not drawn refuses the command. Each option\n"
     "                    may be given more than once.\n"},
    {"status",
     StatusCommand,
     {{"--since", OptionForm::EqualsOrNext, "--since needs a date"}},
     "status needs the employee's number or name",
     "NUMBER-OR-NAME active|leave|left [--since DATE]",
     "  status NUMBER-OR-NAME active|leave|left [--since DATE]\n"
     "                    sets one employee's status, from DATE on (in any\n"
     "                    form of the import; today unless given): active,\n"
     "                    on leave, or left the company. The employee is\n"
     "                    named by number, else by name as the lists show\n"
     "                    it, in any case; a name two employees have is\n"
     "                    refused, with their numbers. Makes EMPLOYEE.IDS\n"
     "                    where there is none.\n",
     false,
     nullptr,
     "status needs the status: active, leave or left"},
    {"verify",
     VerifyCommand,
     {{"--chain"},
      {"--through", OptionForm::EqualsOrNext, "--through needs a chain value", CheckChainValue}},
     "",
     "[--chain] [--through VALUE]",
     "  verify            checks every generation DRAWS.CSV records: its copy\n"
     "                    of the pool (POOL-*.REC) is there and unchanged\n"
     "                    (SHA-256), and drawing again from it with the\n"
     "                    answers and random state recorded gives exactly\n"
     "                    the rows and counts recorded; and the chain\n"
     "                    through them: each generation's chain value is the\n"
     "                    SHA-256 of the one before and of its rows as they\n"
     "                    stand, its time is not earlier than the one before,\n"
     "                    and every pool copy is named by a generation. One\n"
     "                    line a generation, and where the chain breaks first\n"
     "                    and how; then the chain of TESTS.CSV, each tested\n"
     "                    one link; exit status 0 when all are verified.\n"
     "    --chain         says only the last chain value of DRAWS.CSV once all\n"
     "                    is verified (and what fails, if anything does): keep\n"
     "                    it elsewhere to pin every generation up to it. With\n"
     "                    TESTS.CSV's too, a line each: \"DRAWS.CSV VALUE\" and\n"
     "                    \"TESTS.CSV VALUE\".\n"
     "    --through VALUE checks also that the chain passes through VALUE, a\n"
     "                    chain value of either record kept elsewhere: a record\n"
     "                    rewritten at or before it no longer holds it.\n",
     true},
    {"certificate",
     CertificateCommand,
     {{"--drawn-at", OptionForm::EqualsOrNext, "--drawn-at needs the time of a generation"},
      {"--kind", OptionForm::EqualsOrNext, "--kind needs drug or alcohol", CheckKind},
      {"--organisation", OptionForm::EqualsOrNext, "--organisation needs a name"},
      {"--program", OptionForm::EqualsOrNext, "--program needs the name of a program",
       CheckProgram},
      {"--html", OptionForm::EqualsOrNext, "--html needs a file"},
      {"--print", OptionForm::SwitchOrEquals, "--print= needs the name of a queue"}},
     "",
     "[--drawn-at TIME] [--kind drug|alcohol] [--organisation NAME] [--program NAME] "
     "[--html FILE] [--print[=QUEUE]]",
     "  certificate       shows the certificate of the latest selection that\n"
     "                    DRAWS.CSV records, made again from it, TESTS.CSV and\n"
     "                    its pool copy alone, the same to the letter each time:\n"
     "                    the organisation, the program, the kind, the time, the\n"
     "                    method and its version, the seed, the pool's size and\n"
     "                    SHA-256, the chain value, the amount asked and drawn,\n"
     "                    the list, the excusals and make-ups recorded for it,\n"
     "                    and lines for the signature and date of the person\n"
     "                    who ran it; within 80 columns. Refused when verify\n"
     "                    finds that selection or its make-ups wrong, the record\n"
     "                    before it, or TESTS.CSV.\n"
     "    --drawn-at TIME the selection drawn at TIME, as DRAWS.CSV records it\n"
     "                    or as report shows it (2026-03-31 09:15).\n"
     "    --kind KIND     the latest selection of KIND, drug or alcohol.\n"
     "    --organisation NAME  the organisation it names; else the line\n"
     "                    organisation = NAME of KELVORIN.CFG beside\n"
     "                    EMPLOYEE.REC.\n"
     "    --program NAME  the testing program it names; else KELVORIN.CFG's.\n"
     "    --html FILE     writes it instead as one HTML page that prints on\n"
     "                    Letter or A4, as export -o writes a file.\n"
     "    --print[=QUEUE] prints it too, on the default CUPS queue or QUEUE.\n",
     true},
    {"plan",
     PlanCommand,
     {{"--program", OptionForm::EqualsOrNext, "--program needs the name of a program",
       CheckProgram},
      {"--minimum", OptionForm::EqualsOrNext, "--minimum needs drug=P,alcohol=P", CheckMinimum},
      {"--periods", OptionForm::EqualsOrNext, "--periods needs 4 or 12", CheckPeriods}},
     "",
     "[--program NAME] [--minimum drug=P,alcohol=P] [--periods 4|12]",
     "  plan [--program NAME] [--periods 4|12]\n"
     "                    for the current quarter (or month) and each kind, how\n"
     "                    many to draw now so that the year meets the minimum:\n"
     "                    the rate times the average pool so far (this period's\n"
     "                    pool the employees of EMPLOYEE.REC now), less the\n"
     "                    tests done, spread over the periods left, less what\n"
     "                    this period's selections took. draw --drug planned\n"
     "                    draws that number.\n",
     true},
    {"report",
     ReportCommand,
     {{"--year", OptionForm::Next, "--year needs a year", CheckYear},
      {"--program", OptionForm::EqualsOrNext, "--program needs the name of a program",
       CheckProgram},
      {"--minimum", OptionForm::EqualsOrNext, "--minimum needs drug=P,alcohol=P", CheckMinimum},
      {"--csv"},
      {"--html", OptionForm::EqualsOrNext, "--html needs a file"}},
     "",
     "[--year YYYY] [--program NAME] [--minimum drug=P,alcohol=P] [--csv] [--html FILE]",
     "  report [--year YYYY] [--program NAME] [--csv]\n"
     "                    the year's random testing (this year's unless given)\n"
     "                    per kind and quarter, from DRAWS.CSV and TESTS.CSV:\n"
     "                    each quarter's pool, the average pool (the sum of the\n"
     "                    quarters' pools over the quarters), selections,\n"
     "                    employees drawn, tests done (negatives, positives and\n"
     "                    refusals; cancelled, excused and not tested apart),\n"
     "                    the rate met against the minimum and the shortfall,\n"
     "                    the MIS report's random-test rows, warnings, and a\n"
     "                    line a selection; --csv for a spreadsheet.\n"
     "    --program NAME  the agency whose minimum rates the year is measured\n"
     "                    against: fmcsa, faa, fra, fra-mow, fra-mechanical,\n"
     "                    fta, phmsa or uscg (the rates of 2026). Without it,\n"
     "                    the line program = NAME of KELVORIN.CFG.\n"
     "    --minimum drug=P,alcohol=P  the minimum rates given instead.\n"
     "    --html FILE     writes instead the year on one HTML page that prints\n"
     "                    on Letter or A4 in black and white: the figures by\n"
     "                    quarter, the rate met month by month against the\n"
     "                    minimum, how often each employee was drawn against\n"
     "                    chance, every generation with its chain value and\n"
     "                    the warnings; written as export -o writes a file.\n",
     true},
};

// Taken before or after the command's name, by every command.
const RosterOption DirectoryOption{"-C", OptionForm::GluedOrNext, "-C needs a directory"};

constexpr std::string_view HelpBefore =
    "Copies the employees of Kelvorin's employee file, EMPLOYEE.REC in the\n"
    "current directory, to a CSV file and back, for spreadsheets, draws the\n"
    "lists for random drug and alcohol tests, records the tests of the\n"
    "employees drawn, and checks and reports the draws.\n"
    "\n";

constexpr std::string_view HelpAfter =
    "  -C DIR            works on the employee file in DIR instead; FILE\n"
    "                    names stay relative to where the command is run.\n"
    "  --help            shows this help.\n"
    "  --version         shows the version.\n"
    "\n"
    "No command that changes the files runs while Kelvorin runs in the same\n"
    "directory. export, report, verify, plan and certificate only read:\n"
    "several may run at once, for any user who may read the files, and\n"
    "change nothing; beside a program at work they read only what its\n"
    "finished changes made (plan, export and certificate wait while a change\n"
    "stands). An import that adds employees writes them behind the file's,\n"
    "tested its dates over the old ones, and draw its marks and rows, under\n"
    "the journal EMPLOYEE.JNL;\n"
    "import --replace writes the whole file anew through EMPLOYEE.TMP and\n"
    "puts it in place in one step, keeping its permissions. An interruption\n"
    "leaves the file as it was or with every change, once the next start of\n"
    "kelvorin or kelvorin-roster has undone what was cut short. A new\n"
    "EMPLOYEE.REC is readable and writable by its owner only; so is a new\n"
    "export file. A file beside it that is another user's, or that others\n"
    "may write, is refused, as by Kelvorin. A field that a spreadsheet\n"
    "would run as a formula (beginning with =, +, -, @, a tab or CR) is\n"
    "exported with a ' in front, which the import takes off again.\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 wrong usage.\n"
    "See kelvorin-roster(1).\n";

std::string UsageText() {
    std::string usage;
    for (const RosterCommand& command : Commands) {
        usage += usage.empty() ? "usage: " : "       ";
        usage += RosterName;
        usage += " [-C DIR] ";
        usage += command.name;
        if (!command.usage.empty()) usage += " " + std::string(command.usage);
        usage += "\n";
    }
    return usage + "       " + RosterName + " --help | --version\n";
}

std::string HelpText() {
    std::string help(HelpBefore);
    for (const RosterCommand& command : Commands)
        help += command.help;
    return help += HelpAfter;
}

// A wrong command line: what is wrong, then the usage, exit code 2.
int UsageError(const std::string& problem) {
    std::fprintf(stderr, "%s: %s\n%s", RosterName, problem.c_str(), UsageText().c_str());
    return 2;
}

const RosterCommand* FindCommand(const std::string& name) {
    for (const RosterCommand& command : Commands)
        if (command.name == name) return &command;
    return nullptr;
}

// Whether the argument is the option, in any of the ways its form may be
// typed.
bool IsOption(const std::string& argument, const RosterOption& option) {
    switch (option.form) {
    case OptionForm::GluedOrNext:
        return argument.starts_with(option.name);
    case OptionForm::EqualsOrNext:
    case OptionForm::SwitchOrEquals:
        return argument == option.name || argument.starts_with(std::string(option.name) + "=");
    case OptionForm::Switch:
    case OptionForm::Next:
        break;
    }
    return argument == option.name;
}

// The option the argument is: one of the command's own, once its name has
// been read, or -C; nullptr for none.
const RosterOption* FindOption(const std::string& argument, const RosterCommand* command) {
    if (command)
        for (const RosterOption& option : command->options)
            if (IsOption(argument, option)) return &option;
    return IsOption(argument, DirectoryOption) ? &DirectoryOption : nullptr;
}

// Takes the option at i with its value (i moves on to a value of an
// argument of its own) into the line; "" when it is whole, else the
// problem.
std::string TakeOption(const RosterOption& option, std::span<const std::string> arguments,
                       size_t& i, CommandLine& line) {
    const std::string& argument = arguments[i];
    bool nextGiven = i + 1 < arguments.size();
    std::string value;
    switch (option.form) {
    case OptionForm::Switch:
        break;
    case OptionForm::GluedOrNext:
    case OptionForm::EqualsOrNext:
        if (argument.size() > option.name.size())
            value = argument.substr(option.name.size() +
                                    (option.form == OptionForm::EqualsOrNext ? 1 : 0));
        else if (nextGiven)
            value = arguments[++i];
        if (value.empty()) return std::string(option.missing);
        break;
    case OptionForm::Next:
        if (!nextGiven) return std::string(option.missing);
        value = arguments[++i];
        break;
    case OptionForm::SwitchOrEquals:
        if (argument.size() > option.name.size()) {
            value = argument.substr(option.name.size() + 1);
            if (value.empty()) return std::string(option.missing);
        }
        break;
    }
    if (option.check) {
        std::string problem = option.check(value);
        if (!problem.empty()) return problem;
    }
    line.options.emplace_back(option.name, std::move(value));
    return "";
}

// Reads the arguments; "" when they make a command line, else the problem.
std::string ReadCommandLine(std::span<const std::string> arguments, CommandLine& line) {
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            if (!line.command) {
                line.command = FindCommand(argument);
                if (!line.command) return "unknown command '" + argument + "'";
            } else if (!line.command->operandMissing.empty() && !line.operandGiven) {
                line.operand = argument;
                line.operandGiven = true;
            } else if (!line.command->secondOperandMissing.empty() && !line.secondOperandGiven) {
                line.secondOperand = argument;
                line.secondOperandGiven = true;
            } else {
                return "unexpected argument '" + argument + "'";
            }
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (const RosterOption* option = FindOption(argument, line.command)) {
            std::string problem = TakeOption(*option, arguments, i, line);
            if (!problem.empty()) return problem;
        } else {
            return "unknown option '" + argument + "'";
        }
    }
    if (line.help || line.version) return "";
    if (!line.command) return "no command given";
    if (!line.command->operandMissing.empty() && !line.operandGiven)
        return std::string(line.command->operandMissing);
    if (!line.command->secondOperandMissing.empty() && !line.secondOperandGiven)
        return std::string(line.command->secondOperandMissing);
    if (line.command->checkLine) return line.command->checkLine(line);
    return "";
}

} // namespace

bool OptionGiven(const CommandLine& line, std::string_view name) {
    for (const auto& [given, value] : line.options)
        if (given == name) return true;
    return false;
}

std::string OptionValue(const CommandLine& line, std::string_view name) {
    std::string last;
    for (const auto& [given, value] : line.options)
        if (given == name) last = value;
    return last;
}

std::vector<std::string> OptionValues(const CommandLine& line, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [given, value] : line.options)
        if (given == name) values.push_back(value);
    return values;
}

int Failure(const std::string& message) {
    EndProgress();
    std::fprintf(stderr, "%s: %s\n", RosterName, message.c_str());
    return 1;
}

std::string EnterDirectory(const CommandLine& line) {
    std::string directory = OptionValue(line, DirectoryOption.name);
    if (!directory.empty() && chdir(directory.c_str()) != 0)
        return "cannot work in " + directory + ": " + std::strerror(errno);
    DirectoryClaim& claim = *line.claim;
    claim = ClaimDirectory(line.command && line.command->readOnly ? Claimant::Reader
                                                                  : Claimant::Roster);
    if (!claim.note.empty()) std::fprintf(stderr, "%s: %s\n", RosterName, claim.note.c_str());
    if (claim.refusal.empty()) RememberEmployeeFileAsFound();
    return claim.refusal;
}

std::string ChangeUnderWayRefusal(const CommandLine& line) {
    if (!line.claim->readable.changeUnderWay) return "";
    return "the program running in this folder is changing the files (EMPLOYEE.JNL stands), and "
           "EMPLOYEE.REC may hold part of the change; try again once it is done. Nothing has "
           "been changed.";
}

int RunRoster(std::span<const std::string> arguments) {
    SetFatalFileReport(ReportRosterFileFailure);
    CommandLine line;
    std::string problem = ReadCommandLine(arguments, line);
    if (!problem.empty()) return UsageError(problem);
    if (line.help) {
        std::printf("%s\n%s", UsageText().c_str(), HelpText().c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (line.version) {
        std::printf("%s %s\n", RosterName, KELVORIN_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    DirectoryClaim claim; // the directory, held until the command is done
    line.claim = &claim;
    int code = line.command->run(line);
    return code;
}
