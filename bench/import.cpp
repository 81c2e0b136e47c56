// How long kelvorin-roster takes to import, and how much memory it needs,
// next to sqlite3's .import of the same rows (in one transaction, synced at
// its commit) and to the writing no import can avoid: the export of the
// same rows plus a copy of the employee file made durable (cp + sync).
//
// A file of 10^6 employees (or the count given) with unique names, hire
// dates and last test dates, a tenth of them drawn, is exported once. Then,
// in turns, each figure the median of the runs and each ratio taken run by
// run:
//   the sheet   its rows imported into a directory without an employee
//               file (the duplicates checked among the rows), and with
//               --replace into one holding the same employees (their drawn
//               marks kept); sqlite3 .import of it into a new database;
//               the same rows with an employee number and a status each,
//               the export of a folder that keeps EMPLOYEE.IDS, imported
//               the same two ways (the numbers' duplicates checked, and
//               matched), each as a ratio to the same rows without numbers
//               (of the other build where one is given: what they took
//               before there were numbers);
//   one row     imported into a copy of the file, which is cut back to its
//               employees after each run, the duplicates checked
//               against its employees and with --allow-duplicates; sqlite3
//               .import of the row into a table of the same employees;
//   names       a sheet of as many rows of names alone (the largest the
//               import takes at 10^7), imported with --no-dates into a
//               directory without an employee file, next to sqlite3, into
//               one holding the employees (their duplicates looked for),
//               and with --replace into one, for the peak memory of the
//               duplicate check and of the marks kept.
// Given another kelvorin-roster, it runs the same in the same turns, for a
// before and after side by side. With --one-row it times only the one row,
// for the many runs a figure of milliseconds needs.
//
//   bench_import [COUNT [RUNS [OTHER]]] [--one-row]
//
// The files go to a folder in the temporary directory, removed at the end:
// about 250 MB for 10^6 employees, 2.5 GB for 10^7.
#include "bench_support.h"
#include "employee_file.h"
#include "roster.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef KELVORIN_ROSTER
#define KELVORIN_ROSTER "kelvorin-roster"
#endif

namespace {

// The employee file of count employees, written a block at a time.
void WriteEmployees(const std::string& name, long count) {
    static const char* const Surnames[] = {"Garcia", "M\x81ller", "O'Brien", "Nowak",
                                           "Rossi",  "Smith",     "Nguyen",  "Kowalski"};
    static const char* const GivenNames[] = {"Anna",    "Kofi", "Olivia", "Ravi",
                                             "Jos\x82", "Mei",  "Lars",   "Ines"};
    std::mt19937 random(1);
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    std::vector<EmployeeRecord> block;
    for (long i = 0; i < count; ++i) {
        EmployeeRecord record{};
        char text[64];
        std::snprintf(text, sizeof text, "%s%ld, %s", Surnames[random() % 8], i,
                      GivenNames[random() % 8]);
        StoreAnswer(record.Name, sizeof record.Name, text);
        std::snprintf(text, sizeof text, "%02u-%02u-%04u", 1 + static_cast<unsigned>(random() % 12),
                      1 + static_cast<unsigned>(random() % 28),
                      1990 + static_cast<unsigned>(random() % 30));
        StoreAnswer(record.HireDate, sizeof record.HireDate, text);
        if (random() % 5 != 0) {
            std::snprintf(text, sizeof text, "%02u-%02u-%04u",
                          1 + static_cast<unsigned>(random() % 12),
                          1 + static_cast<unsigned>(random() % 28),
                          2020 + static_cast<unsigned>(random() % 6));
            StoreAnswer(record.LastTestDate, sizeof record.LastTestDate, text);
        } else {
            StoreAnswer(record.LastTestDate, sizeof record.LastTestDate, "");
        }
        SetDrawnFlag(record, random() % 10 == 0 ? 1 : 0);
        block.push_back(record);
        if (block.size() == 65536 || i + 1 == count) {
            file.write(reinterpret_cast<const char*>(block.data()),
                       static_cast<std::streamsize>(block.size() * sizeof(EmployeeRecord)));
            block.clear();
        }
    }
}

// EMPLOYEE.IDS beside them: a payroll number each, one in twenty on leave
// and one in fifty gone since a date.
void WriteNumbers(const std::string& name, long count) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    std::vector<IdsRecord> block;
    for (long i = 0; i < count; ++i) {
        IdsRecord ids = NoNumberActive();
        char number[32];
        std::snprintf(number, sizeof number, "P%07ld", i + 1);
        StoreNumber(ids, number);
        if (i % 20 == 7) StoreStatus(ids, EmployeeStatus::Leave, "03-01-2026");
        if (i % 50 == 9) StoreStatus(ids, EmployeeStatus::Left, "");
        block.push_back(ids);
        if (block.size() == 65536 || i + 1 == count) {
            file.write(reinterpret_cast<const char*>(block.data()),
                       static_cast<std::streamsize>(block.size() * sizeof(IdsRecord)));
            block.clear();
        }
    }
}

void PrintHeading(const char* section) {
    std::printf("\n%s\n%-34s %10s %9s %-14s %8s\n", section, "", "median", "ratio", "(to)",
                "peak MB");
}

// A sheet of count rows of names alone, each its own.
void WriteNames(const std::string& name, long count) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << "name\n";
    char text[32];
    for (long i = 0; i < count; ++i) {
        int length = std::snprintf(text, sizeof text, "N%07ld\n", i);
        file.write(text, length);
    }
}

bool HaveSqlite() { return std::system("sqlite3 -version >/dev/null 2>&1") == 0; }

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> given;
    bool oneRowOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--one-row")
            oneRowOnly = true;
        else
            given.push_back(argv[i]);
    }
    long count = given.size() > 0 ? std::atol(given[0].c_str()) : 1000000;
    int runs = given.size() > 1 ? std::atoi(given[1].c_str()) : 5;
    std::string other = given.size() > 2 ? std::filesystem::absolute(given[2]).string() : "";
    const std::string roster = std::filesystem::absolute(KELVORIN_ROSTER).string();
    const bool sqlite = HaveSqlite();
    namespace fs = std::filesystem;
    fs::path directory = fs::temp_directory_path() / "kelvorin-bench-import";
    fs::remove_all(directory);
    fs::create_directories(directory / "source");
    fs::create_directories(directory / "numbered");
    const std::string source = (directory / "source").string();
    const std::string numbered = (directory / "numbered").string();
    const std::string sheet = (directory / "rows.csv").string();
    const std::string numberedSheet = (directory / "numbered.csv").string();
    const std::string oneRow = (directory / "one.csv").string();
    const std::string names = (directory / "names.csv").string();
    WriteEmployees(source + "/EMPLOYEE.REC", count);
    fs::copy_file(source + "/EMPLOYEE.REC", numbered + "/EMPLOYEE.REC");
    WriteNumbers(numbered + "/EMPLOYEE.IDS", count);
    WriteNames(names, count);
    std::ofstream(oneRow) << "name,hire_date,last_test_date\nFay Ford,08-08-2015,06-06-2025\n";

    auto fresh = [&](const char* name, bool withFile, bool withNumbers = false) {
        fs::path folder = directory / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (withFile) fs::copy_file(source + "/EMPLOYEE.REC", folder / "EMPLOYEE.REC");
        if (withNumbers) fs::copy_file(numbered + "/EMPLOYEE.IDS", folder / "EMPLOYEE.IDS");
        return folder.string();
    };
    Run({roster, "export", "-o", sheet}, source); // the sheet, and a warm cache
    Run({roster, "export", "-o", numberedSheet}, numbered);
    // The table sqlite3 adds the one row to: the same employees.
    const std::string tableFolder = fresh("table", false);
    const std::string oneFolder = fresh("one", true);
    if (sqlite) Run({"sqlite3", "staff.db", ".import --csv " + sheet + " staff"}, tableFolder);
    std::printf("%ld employees, a sheet of %.1f MB, names alone %.1f MB, %d runs%s\n", count,
                static_cast<double>(fs::file_size(sheet)) / 1e6,
                static_cast<double>(fs::file_size(names)) / 1e6, runs,
                sqlite ? "" : " (no sqlite3 here: apt-get install sqlite3 to compare)");

    Figures floor, append, replace, sqliteSheet, olderAppend, olderReplace;
    Figures appendNumbers, replaceNumbers;
    Figures oneChecked, oneAllowed, oneSqlite, olderOneChecked, olderOneAllowed;
    Figures namesAppend, olderNamesAppend, namesSqlite, namesReplace, olderNamesReplace;
    Figures namesIntoFile, olderNamesIntoFile;
    // A sheet larger than the import reads is refused: at 10^7 only its
    // names alone are imported.
    const bool sheetTaken = !oneRowOnly && fs::file_size(sheet) <= MostImportBytes;
    for (int run = 0; run < runs; ++run) {
        // The sheet.
        if (sheetTaken) {
            Took sqliteTook;
            if (sqlite) {
                std::string folder = fresh("sqlite", false);
                sqliteTook =
                    Run({"sqlite3", "staff.db", ".import --csv " + sheet + " staff"}, folder);
            }
            double toSqlite = sqlite ? sqliteTook.seconds : 0;
            Took exported = Run({roster, "export", "-o", sheet}, source);
            Took copied =
                Run({"sh", "-c", "cp EMPLOYEE.REC EMPLOYEE.CPY && sync EMPLOYEE.CPY"}, source);
            fs::remove(source + "/EMPLOYEE.CPY");
            double yardstick = exported.seconds + copied.seconds;
            floor.Add({yardstick, 0, true}, yardstick);
            if (sqlite) sqliteSheet.Add(sqliteTook, yardstick);
            Took appended = Run({roster, "import", sheet}, fresh("append", false));
            Took replaced = Run({roster, "import", "--replace", sheet}, fresh("replace", true));
            append.Add(appended, toSqlite);
            replace.Add(replaced, toSqlite);
            if (!other.empty()) {
                appended = Run({other, "import", sheet}, fresh("older", false));
                replaced = Run({other, "import", "--replace", sheet}, fresh("older", true));
                olderAppend.Add(appended, toSqlite);
                olderReplace.Add(replaced, toSqlite);
            }
            // The same rows with numbers, next to those without them.
            appendNumbers.Add(Run({roster, "import", numberedSheet}, fresh("numbers", false)),
                              appended.seconds);
            replaceNumbers.Add(
                Run({roster, "import", "--replace", numberedSheet}, fresh("numbers", true, true)),
                replaced.seconds);
        }

        // One row, into one copy of the file cut back after each import: a
        // file in use, as sqlite3's table is, which every run reuses.
        auto intoTheFile = [&](const std::vector<std::string>& command) {
            Took took = Run(command, oneFolder);
            fs::resize_file(oneFolder + "/EMPLOYEE.REC", fs::file_size(source + "/EMPLOYEE.REC"));
            return took;
        };
        Took sqliteOne;
        if (sqlite)
            sqliteOne = Run({"sqlite3", "staff.db", ".import --csv --skip 1 " + oneRow + " staff"},
                            tableFolder);
        oneSqlite.Add(sqliteOne, sqliteOne.seconds);
        double toOne = sqlite ? sqliteOne.seconds : 0;
        oneChecked.Add(intoTheFile({roster, "import", oneRow}), toOne);
        oneAllowed.Add(intoTheFile({roster, "import", "--allow-duplicates", oneRow}), toOne);
        if (!other.empty()) {
            olderOneChecked.Add(intoTheFile({other, "import", oneRow}), toOne);
            olderOneAllowed.Add(intoTheFile({other, "import", "--allow-duplicates", oneRow}),
                                toOne);
        }

        if (oneRowOnly) continue;
        // Names alone.
        Took sqliteNames;
        if (sqlite)
            sqliteNames = Run({"sqlite3", "names.db", ".import --csv " + names + " staff"},
                              fresh("names", false));
        namesSqlite.Add(sqliteNames, sqliteNames.seconds);
        double toNames = sqlite ? sqliteNames.seconds : 0;
        namesAppend.Add(Run({roster, "import", "--no-dates", names}, fresh("names", false)),
                        toNames);
        if (!other.empty())
            olderNamesAppend.Add(Run({other, "import", "--no-dates", names}, fresh("names", false)),
                                 toNames);
        namesIntoFile.Add(Run({roster, "import", "--no-dates", names}, fresh("names", true)), 0);
        if (!other.empty())
            olderNamesIntoFile.Add(
                Run({other, "import", "--no-dates", names}, fresh("names", true)), 0);
        namesReplace.Add(
            Run({roster, "import", "--replace", "--no-dates", names}, fresh("names", true)), 0);
        if (!other.empty())
            olderNamesReplace.Add(
                Run({other, "import", "--replace", "--no-dates", names}, fresh("names", true)), 0);
    }
    const char* toSqlite = sqlite ? "sqlite3" : "";
    if (!oneRowOnly)
        PrintHeading(sheetTaken ? "the sheet" : "the sheet: larger than an import takes, left out");
    if (sheetTaken) floor.Print("export + cp + sync", ""); // the floor of an import
    sqliteSheet.Print("sqlite3 .import", "export+cp+sync");
    append.Print("import (append)", toSqlite);
    replace.Print("import --replace", toSqlite);
    olderAppend.Print("other import (append)", toSqlite);
    olderReplace.Print("other import --replace", toSqlite);
    const char* withoutNumbers = other.empty() ? "without" : "other, without";
    appendNumbers.Print("import (append) with numbers", withoutNumbers);
    replaceNumbers.Print("import --replace with numbers", withoutNumbers);
    PrintHeading(("one row into " + std::to_string(count) + " employees").c_str());
    if (sqlite) oneSqlite.Print("sqlite3 .import", "sqlite3");
    oneChecked.Print("import", toSqlite);
    oneAllowed.Print("import --allow-duplicates", toSqlite);
    olderOneChecked.Print("other import", toSqlite);
    olderOneAllowed.Print("other import --allow-duplicates", toSqlite);
    if (!oneRowOnly) PrintHeading((std::to_string(count) + " rows of names alone").c_str());
    if (sqlite) namesSqlite.Print("sqlite3 .import", "sqlite3");
    namesAppend.Print("import --no-dates", toSqlite);
    olderNamesAppend.Print("other import --no-dates", toSqlite);
    namesIntoFile.Print("import --no-dates into the file", "");
    olderNamesIntoFile.Print("other import --no-dates into file", "");
    namesReplace.Print("import --replace --no-dates", "");
    olderNamesReplace.Print("other import --replace --no-dates", "");
    if (!other.empty()) std::printf("\nother: %s\n", other.c_str());
    fs::remove_all(directory);
}
