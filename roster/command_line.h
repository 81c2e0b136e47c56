// kelvorin-roster's command line as its sub-commands see it: the options
// a row of the command table lists, the line read, and what every command
// does before it works on the files. Adding a sub-command is a row of the
// table in roster.cpp and one source holding its function.
#pragma once

#include "start_up.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How an option takes its value, and how it may be typed.
enum class OptionForm {
    Switch,         // --csv: nothing more
    GluedOrNext,    // -oFILE or -o FILE
    EqualsOrNext,   // --except=NAME or --except NAME
    Next,           // --year YYYY
    SwitchOrEquals, // --print, or --print=QUEUE
};

// One option of a sub-command, as its row lists it.
struct RosterOption {
    std::string_view name; // as typed, without the value: "-o", "--except"
    OptionForm form = OptionForm::Switch;
    // The usage error when the value is not given (an empty value glued on
    // or after = names nothing either; a value of its own argument is left
    // to check).
    std::string_view missing = {};
    // Judges the value: "" when it is one, else the usage error.
    std::string (*check)(const std::string& value) = nullptr;
};

struct RosterCommand;

// The command line read: the sub-command, its one argument and the options
// given, in the order given.
struct CommandLine {
    const RosterCommand* command = nullptr;
    std::string operand; // the command's one argument (import's FILE, tested's DATE)
    bool operandGiven = false;
    std::string secondOperand; // a second one (status's STATUS)
    bool secondOperandGiven = false;
    std::vector<std::pair<std::string_view, std::string>> options; // name, value ("" for a switch)
    bool help = false;
    bool version = false;
    // Where EnterDirectory keeps the directory taken, held until the
    // command is done.
    DirectoryClaim* claim = nullptr;
};

// A sub-command: its row of the table. Its function runs it on the line
// read and returns the exit code (0 done, 1 refused or failed).
struct RosterCommand {
    std::string_view name;
    int (*run)(const CommandLine& line);
    std::vector<RosterOption> options; // its own, taken after its name
    // The usage error when its one argument is missing; "" when it takes none.
    std::string_view operandMissing;
    std::string_view usage; // what follows its name in the usage
    std::string_view help;  // its part of --help, as many lines as it needs
    // It only reads the files: it takes the directory's lock shared, beside
    // other readers, and works for a user who may only read them.
    bool readOnly = false;
    // Judges the options together once they are read: "" when they make a
    // command, else the usage error; nullptr when any of them do.
    std::string (*checkLine)(const CommandLine& line) = nullptr;
    // The same for a second argument; "" when it takes none.
    std::string_view secondOperandMissing = {};
};

// Whether the option was given.
bool OptionGiven(const CommandLine& line, std::string_view name);
// The value it was given last; "" when it was not.
std::string OptionValue(const CommandLine& line, std::string_view name);
// Every value it was given, in order.
std::vector<std::string> OptionValues(const CommandLine& line, std::string_view name);

// Goes to the directory -C names, if any, and takes it for this command as
// the program takes it; "" when that worked, else the message.
std::string EnterDirectory(const CommandLine& line);
// For a command that reads EMPLOYEE.REC beside a running program: why it
// must wait while a change of that program stands half made, or "".
std::string ChangeUnderWayRefusal(const CommandLine& line);
// A command refused or failed: the message on standard error, exit code 1.
int Failure(const std::string& message);

// The sub-commands, each beside its body.
int ExportCommand(const CommandLine& line);
int ImportCommand(const CommandLine& line);
int TestedCommand(const CommandLine& line);
int VerifyCommand(const CommandLine& line);
int ReportCommand(const CommandLine& line);
int CertificateCommand(const CommandLine& line);
int PlanCommand(const CommandLine& line);
int StatusCommand(const CommandLine& line);
int DrawCommand(const CommandLine& line);
// What draw's options make of a command, "" when they make one.
std::string CheckDrawLine(const CommandLine& line);
// draw's amounts, date and seed, each judged alone.
std::string CheckDrugAmount(const std::string& value);
std::string CheckAlcoholAmount(const std::string& value);
std::string CheckExemptionDate(const std::string& value);
std::string CheckSeed(const std::string& value);
