// kelvorin-roster: the employee file of a directory as CSV and back, for
// the spreadsheets a company keeps its staff in. No terminal is needed.
#pragma once

#include "csv.h"
#include "duplicate_keys.h"
#include "employee_ids.h"
#include "employee_record.h"
#include "generation_files.h"
#include "replace_matches.h"
#include "test_kind.h"
#include "year_reading.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The whole command: the arguments after the program's name; returns the
// exit code (0 done, 1 refused or failed, 2 a usage error). Messages go to
// standard error, the export to standard output unless -o names a file.
[[nodiscard]] int RunRoster(std::span<const std::string> arguments);

// The columns of the export, in order, and the names the import reads.
constexpr std::string_view NameColumn = "name";
constexpr std::string_view HireDateColumn = "hire_date";
constexpr std::string_view LastTestDateColumn = "last_test_date";
constexpr std::string_view DrawnColumn = "drawn";
// Behind those where the folder keeps numbers (EMPLOYEE.IDS).
constexpr std::string_view NumberColumn = "employee_number";
constexpr std::string_view StatusColumn = "status";
constexpr std::string_view StatusSinceColumn = "status_since";

// Writes the employee file of the current directory as CSV to the file
// descriptor; outputName names it in messages. Returns the exit code, and
// the employees written in *exported.
[[nodiscard]] int ExportRoster(int output, const std::string& outputName,
                               int32_t* exported = nullptr);
// Writes the export into the file -o names, relative to the directory
// `from`: never through a link, over a file only of the user's own that no
// other user may write, and into a new file that takes the name once it is
// whole, so that a failed export leaves nothing. Says how many were
// exported. Returns the exit code.
[[nodiscard]] int ExportToFile(int from, const std::string& name);
// A paper written into a file the user names (a certificate, the year's
// page) as the export is by ExportToFile, and how the messages name it.
struct PaperFile {
    std::string_view command; // the command that writes it: "certificate"
    std::string_view what;    // what it is: "certificate", "export"
    std::string_view verb;    // how a refusal says to write it elsewhere: "write the page"
    std::function<int(int output)> write;              // 0 once written, else the exit code
    std::function<void(const std::string& name)> said; // once it is in place; may be empty
};
[[nodiscard]] int WritePaperFile(int from, const std::string& name, const PaperFile& paper);
// The directory the command was started in, held open while a file its
// command line names (before -C) is written there; closed when it goes.
struct StartDirectory {
    int file = -1; // -1 while none is needed
    StartDirectory() = default;
    StartDirectory(const StartDirectory&) = delete;
    StartDirectory& operator=(const StartDirectory&) = delete;
    ~StartDirectory();
};
// Opens it when a file is named: "" or why it cannot be.
[[nodiscard]] std::string OpenStartDirectory(StartDirectory& start, bool fileNamed);
// Writes all bytes; false with errno set when the output refuses them.
[[nodiscard]] bool WriteOut(int output, std::string_view bytes);

// The export's first line, and the row of one record: its fields without
// their padding, in UTF-8; with the columns of the numbers where withIds,
// the row then with ids.
std::string RosterHeaderRow(bool withIds = false);
void AppendRosterRow(std::string& csv, const EmployeeRecord& record,
                     const IdsRecord* ids = nullptr);

// How an import takes a sheet.
struct ImportOptions {
    bool replace = false;         // the file is to hold the sheet's employees alone
    bool allowDuplicates = false; // rows of the same name and hire date are taken
    bool noDates = false;         // a sheet without a column of dates is taken
    bool sheetDates = false;      // --replace takes the sheet's last test dates as they are
};

// The sizes an import works in. Tests make them small, so that a small
// sheet takes the ways of a large one.
struct ImportTuning {
    size_t mostHeldKeys = DuplicateKeys::DefaultMostHeld;     // of the duplicate check, in memory
    size_t mostHeldMatches = ReplaceMatches::DefaultMostHeld; // of --replace, each kind in memory
};

// Imports the employees of a CSV sheet into the employee file of the current
// directory, all of them or, when any row is refused, none; sourceName
// names the sheet in the messages. Returns the exit code.
[[nodiscard]] int ImportRoster(CsvStream& sheet, const std::string& sourceName,
                               const ImportOptions& options, const ImportTuning& tuning = {});
// The same for a sheet held whole in memory.
[[nodiscard]] int ImportRoster(std::string_view csv, const std::string& sourceName,
                               const ImportOptions& options = {}, const ImportTuning& tuning = {});

// How verify reads and draws; tests make both small, to cross the
// boundaries of blocks and batches with a few rows.
struct VerifyTuning {
    size_t blockBytes = 0; // of a draw record read at a time; 0: from 64 KB up to 1 MB
    size_t replayBatchRecords = 1 << 18; // drawn employees whose records are held at once
};

// What verify is asked of the chain besides the check.
struct VerifyAsk {
    bool lastValue = false; // say the last chain values alone (DRAWS.CSV's, and TESTS.CSV's
                            // where it has one), once all is verified
    std::string through;    // a chain value kept elsewhere, which the chain must pass through
    ReadableFiles readable; // beside a running program, what finished changes made
};

// Checks every generation the draw records of the current directory hold
// against its copy of the pool and the chain through them, a line each on
// standard output, and that every pool copy is named by a generation.
// Returns the exit code: 0 when every one is verified.
[[nodiscard]] int VerifyDraws(const VerifyTuning& tuning = VerifyTuning{},
                              const VerifyAsk& ask = VerifyAsk{});
// A year's random testing (YYYY; "" for the current one) per kind and
// quarter against the minimums chosen, with a line a selection, as text of
// 80 columns or as CSV, on standard output. Returns the exit code.
// With pageFile, the year on one HTML page (report_page.h) written into
// the file it names, relative to the directory `from`, as export -o writes.
[[nodiscard]] int ReportDraws(const std::string& year, bool asCsv,
                              const ChosenMinimums& chosen = {}, const std::string& pageFile = "",
                              int from = -1, const ReadableFiles& readable = {});

// The organisation the papers name, from KELVORIN.CFG beside the employee
// file: the value of its line "organisation = NAME"; "" without one. False
// with the problem when the file cannot be read or holds what is no setting.
[[nodiscard]] bool ReadOrganisation(std::string& organisation, std::string& problem);
// The program KELVORIN.CFG names ("program = NAME"), as it is written; ""
// without one. False with the problem as ReadOrganisation.
[[nodiscard]] bool ReadProgramSetting(std::string& program, std::string& problem);

// Which selection a certificate is made of.
struct CertificateAsk {
    std::string drawnAt;            // as --drawn-at takes it; "" for the latest
    bool anyKind = true;            // the latest of either kind, or the one drawn at drawnAt
    TestKind kind = TestKind::Drug; // else the kind
    std::string organisation;       // as given; "" to read it from KELVORIN.CFG
    std::string program;            // the testing program's name as given; "" for KELVORIN.CFG's
};
struct SelectionCertificate;
// The certificate of the selection asked for, from DRAWS.CSV and its pool
// copy in the current directory; "" when it is made, else the refusal,
// which is given where verify finds anything wrong with the selection or
// with the draw record before it.
[[nodiscard]] std::string MakeCertificate(const CertificateAsk& ask,
                                          SelectionCertificate& certificate,
                                          const VerifyTuning& tuning = VerifyTuning{});
// Prints the certificate's text as one job of the printer; "" or why it
// could not be printed.
class CupsPrinter;
[[nodiscard]] std::string PrintCertificate(const SelectionCertificate& certificate,
                                           CupsPrinter& printer);

// How a selection is shown and worked.
struct DrawOptions {
    bool print = false;                        // each list printed too
    std::string queue;                         // the CUPS queue; "": the default one
    std::string printLibrary = "libcups.so.2"; // the print service's library
    std::string program; // the program --program names, for the printed certificates
    // Drawn employees fetched at once: small batches keep a selection of
    // ten million employees within a few tens of megabytes.
    GenerationTuning tuning = {.drawBatchRecords = 1 << 16};
};

// Draws the selection's lists from the employee file of the current
// directory, which has been claimed, shows them on standard output (and
// prints them), and returns the exit code. A selection the pool cannot give,
// a printer that cannot take it, a generator that cannot be loaded are
// refused with nothing changed.
[[nodiscard]] int DrawSelection(SelectionAnswers selection, const DrawOptions& options = {});

// Draws the make-up of the latest generation of the kind in the current
// directory, which has been claimed: as many as TESTS.CSV records excused
// in it (less those its make-ups drew), from its pool copy, everyone drawn
// from that copy for the kind left out; records it in DRAWS.CSV and shows
// it. Refused with nothing changed when nobody is left to make up. A seed
// given (a replay, a test) is recorded as given. Returns the exit code.
[[nodiscard]] int DrawMakeUp(TestKind kind, const Seed* given = nullptr);
// What is said of a line of an imported text.
struct RosterMessage {
    int line = 0; // counted from 1
    std::string text;
};

// A CSV sheet checked row by row for the import, and what was found.
struct RosterCheck {
    ImportOptions options;
    // Where the columns the import reads stand in a row (-1: not there), and
    // the date columns' headers as the sheet writes them.
    int nameColumn = -1;
    int hireDateColumn = -1;
    int lastTestDateColumn = -1;
    int numberColumn = -1;
    int statusColumn = -1;
    int statusSinceColumn = -1;
    size_t columnCount = 0;
    std::string hireDateHeader;
    std::string lastTestDateHeader;
    std::string numberHeader;
    std::string statusHeader;
    std::string statusSinceHeader;
    // The sheet is an export of Kelvorin's (it has the drawn column) that
    // --replace takes as the file it came from: an employee without a name
    // and employees of the same name and hire date are taken.
    bool asExport = false;
    // Whether the sheet speaks of numbers or statuses: EMPLOYEE.IDS is
    // written then, made where the folder has none.
    bool WithIds() const {
        return numberColumn >= 0 || statusColumn >= 0 || statusSinceColumn >= 0;
    }

    int64_t taken = 0; // rows that were employees
    int lastLine = 0;  // of the row taken last
    RosterKey lastKey; // of its name and hire date, once made (LastRowKey)
    bool lastKeyMade = false;
    DuplicateKeys keys;       // of those and of the file's employees, for the duplicates
    DuplicateKeys numberKeys; // the same for their numbers
    // import --replace holds back the number keys of the rows that are the
    // file's records at their own places with their own numbers (an export
    // imported again): those numbers are one each, as in the file. The
    // matching adds them once a row is not (ReleaseNumberKeys).
    bool numberKeysHeldBack = false;
    bool lastNumberHeldBack = false;       // the row taken last is one of them, if it matches
    std::vector<EmployeeRecord> employees; // every row's, from CheckRoster only
    std::vector<IdsRecord> ids;            // their numbers, from CheckRoster only

    // Columns not read and names put otherwise, then the refusals: the first
    // ones, as many as a screen shows, and the count of all, as a sheet
    // refused on every row would otherwise bury them, and a large one fill
    // the memory.
    std::vector<RosterMessage> notes;
    int noteCount = 0;
    std::vector<RosterMessage> refusals;
    int refusalCount = 0;
    // Why the sheet could not be read to its end, said after the refusals
    // however many there are; "" when it was.
    std::string stopped;
    // Of each kind: a sheet of a million columns or a million changed names
    // says twenty of them and the count of the rest.
    static constexpr int ShownMessages = 20;
    static constexpr int ShownNotes = ShownMessages;
    static constexpr int ShownRefusals = ShownMessages;
};

// Reads the header of a sheet: the columns, or the refusal of the sheet.
[[nodiscard]] bool ReadRosterHeader(CsvStream& sheet, RosterCheck& check);
// Checks the sheet's next row: Taken with the employee (its Drawn field 0)
// and its number and status, Refused with the refusal counted, or End
// after the last row (also after a record the reader cannot read past,
// which is refused).
enum class RosterRow { Taken, Refused, End };
// The row read is kept in row, whose texts the next row reuses.
[[nodiscard]] RosterRow ReadRosterRow(CsvStream& sheet, RosterCheck& check, CsvRecord& row,
                                      EmployeeRecord& employee, IdsRecord& ids);
// Checks one record of the sheet as a row of employees.
[[nodiscard]] bool CheckRosterRow(const CsvRecord& row, RosterCheck& check,
                                  EmployeeRecord& employee, IdsRecord& ids);
[[nodiscard]] bool CheckRosterRow(const CsvRecord& row, RosterCheck& check,
                                  EmployeeRecord& employee);
// The key of the name and hire date of the row taken last (employee), its
// where its line: made when first asked for, as a row with a number needs
// none to be checked.
const RosterKey& LastRowKey(RosterCheck& check, const EmployeeRecord& employee);
// After the last row: an employee of the file, for the rows that would be
// its duplicates (only one whose name a row may have is kept), and its
// number (only one a row may have).
void KnowFileEmployee(const EmployeeRecord& employee, int32_t recordNumber, RosterCheck& check);
void KnowFileNumber(const IdsRecord& ids, int32_t recordNumber, RosterCheck& check);
// After the last row and the file's employees: refuses the rows that are
// duplicates of an earlier row or of an employee of the file, unless
// duplicates are allowed.
void RefuseDuplicates(RosterCheck& check);

// A whole CSV text checked as the import checks it, with every row's
// employee and number when nothing is refused (no file is looked at).
RosterCheck CheckRoster(std::string_view csv, const ImportOptions& options = {});

// The employees tested names on its command line, as typed: --except
// NAME, --result NAME=OUTCOME[:REASON], --excused NAME=REASON.
struct NamedInTests {
    std::vector<std::string> except, results, excused;
};

// Records the tests of the employees of the latest generation of the kind
// that the draw records hold (a make-up among them), or of the one drawn at
// drawnAt: a row in TESTS.CSV for every employee of it without one yet, a
// negative unless named otherwise, none for the excepted; for drug tests
// done, their last test date is set in place, in the same transaction.
// Names are compared as the screens show them (in capitals, blanks around
// them left out). Refuses a date that is not one, is before the generation
// or after today, a name that was not drawn or has an outcome already, and
// an employee whose date is set and who can no longer be found, changing
// nothing. Returns the exit code.
[[nodiscard]] int RecordTests(const std::string& date, const NamedInTests& named,
                              TestKind kind = TestKind::Drug, const std::string& drawnAt = "");

// Sets the status of the employee of that number or, where none has it, of
// that name (as the lists show it): active, leave or left (StatusNamed),
// from the date since on (today where ""), in EMPLOYEE.IDS, made where
// there is none; refuses a status or a date that is not one, and a name
// that no employee or several have, changing nothing. Returns the exit code.
[[nodiscard]] int ChangeStatus(const std::string& who, const std::string& status,
                               const std::string& since);

// The most bytes an import reads: a larger file is refused.
constexpr size_t MostImportBytes = 100'000'000;

// A text of the file as a message quotes it: in quotes, its first 60
// characters and "..." after them, a byte that is not UTF-8, a control
// character or one that changes how text shows (bidi controls, joiners,
// line separators) as an escape (\x9B, \t, \u202E, and \\ for \).
std::string Quoted(std::string_view text);
// A text of a file as the readers show a field of it: whole, without
// quotes, but with the same escapes, so that nothing in it reaches the
// terminal as a control.
std::string Escaped(std::string_view text);
// A character as a message names it: itself and its code, or only the code
// for one that shows nothing itself.
std::string CharacterName(char32_t character);
// Notes a column or a row; the first ShownMessages keep their line and text.
void AddNote(RosterCheck& check, int line, std::string text);
// Writes the notes and refusals on standard error as FILE:LINE: text, each
// kind followed by the count of those not shown.
void SayRosterMessages(const RosterCheck& check, const std::string& sourceName);

// How the tool ends on a file failure it cannot go on from (the fatal
// report it sets): a line on standard error and exit status 1. A full disk
// and the record limit are said in words, with "nothing was changed" only
// where the files show it, once a change cut short is undone as the next
// start would undo it; other failures as "TEXT in PLACE".
[[noreturn]] void ReportRosterFileFailure(std::string_view errorText, std::string_view place);
// Once the directory is claimed: EMPLOYEE.REC as the command found it, which
// the report of a failure compares the file with.
void RememberEmployeeFileAsFound();

// A name as the screens show it and as `tested` and `status` compare it: in
// capitals (a to z), without the blanks and NUL bytes around it.
std::string ShownName(std::string_view name);

// The program's name, as its messages begin.
constexpr const char* RosterName = "kelvorin-roster";
