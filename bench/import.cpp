// How long kelvorin-roster takes to import a large sheet, and how much
// memory it needs, next to the writing no import can avoid: the export of
// the same rows plus a copy of the employee file made durable (cp + sync).
//
// A file of 10^6 employees (or the count given) with unique names, hire
// dates and last test dates, a tenth of them drawn, is exported once; its
// rows are then imported, in turns with the yardstick:
//   append   into a directory without an employee file (the duplicates
//            checked among the rows),
//   replace  --replace into a directory holding the same employees (their
//            drawn marks kept).
// Each figure is the median of the runs; the ratio is taken run by run.
// Given another kelvorin-roster, its append is timed in the same turns, for
// a before and after side by side (an older one without --replace has its
// replace left out).
//
// The files go to a folder in the temporary directory, removed at the end:
// about 250 MB for 10^6 employees.
#include "employee_file.h"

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

using Clock = std::chrono::steady_clock;

// What one run of a command took: wall seconds and its peak resident memory.
struct Took {
    double seconds = 0;
    double peakMegabytes = 0;
    bool ok = false;
};

// Runs a command (no shell) in a directory, its output thrown away.
Took Run(const std::vector<std::string>& command, const std::string& directory) {
    std::fflush(stdout); // not written twice by the child
    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(126);
        std::vector<char*> argv;
        for (const std::string& argument : command)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    Took took;
    took.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    took.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    took.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!took.ok) std::fprintf(stderr, "%s failed in %s\n", command[0].c_str(), directory.c_str());
    return took;
}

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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string other = argc > 3 ? argv[3] : "";
    const std::string roster = std::filesystem::absolute(KELVORIN_ROSTER).string();
    namespace fs = std::filesystem;
    fs::path directory = fs::temp_directory_path() / "kelvorin-bench-import";
    fs::remove_all(directory);
    fs::create_directories(directory / "source");
    const std::string source = (directory / "source").string();
    const std::string sheet = (directory / "rows.csv").string();
    WriteEmployees(source + "/EMPLOYEE.REC", count);
    if (std::system(("sync " + source + "/EMPLOYEE.REC").c_str()) != 0)
        std::fprintf(stderr, "sync failed\n");

    auto fresh = [&](const char* name, bool withFile) {
        fs::path folder = directory / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (withFile) fs::copy_file(source + "/EMPLOYEE.REC", folder / "EMPLOYEE.REC");
        return folder.string();
    };
    Run({roster, "export", "-o", sheet}, source); // the sheet, and a warm cache
    std::printf("%ld employees, a sheet of %.1f MB, %d runs\n", count,
                static_cast<double>(fs::file_size(sheet)) / 1e6, runs);

    std::vector<double> floor, append, replace, older, appendRatio, replaceRatio, olderRatio;
    double appendPeak = 0, replacePeak = 0, olderPeak = 0;
    for (int run = 0; run < runs; ++run) {
        Took exported = Run({roster, "export", "-o", sheet}, source);
        Took copied =
            Run({"sh", "-c", "cp EMPLOYEE.REC EMPLOYEE.CPY && sync EMPLOYEE.CPY"}, source);
        fs::remove(source + "/EMPLOYEE.CPY");
        double yardstick = exported.seconds + copied.seconds;
        floor.push_back(yardstick);

        Took appended = Run({roster, "import", sheet}, fresh("append", false));
        append.push_back(appended.seconds);
        appendRatio.push_back(appended.seconds / yardstick);
        appendPeak = std::max(appendPeak, appended.peakMegabytes);

        Took replaced = Run({roster, "import", "--replace", sheet}, fresh("replace", true));
        replace.push_back(replaced.seconds);
        replaceRatio.push_back(replaced.seconds / yardstick);
        replacePeak = std::max(replacePeak, replaced.peakMegabytes);

        if (!other.empty()) {
            Took before = Run({other, "import", sheet}, fresh("older", false));
            older.push_back(before.seconds);
            olderRatio.push_back(before.seconds / yardstick);
            olderPeak = std::max(olderPeak, before.peakMegabytes);
        }
    }
    std::printf("%-22s %9s %7s %8s\n", "", "median", "ratio", "peak MB");
    std::printf("%-22s %8.3fs\n", "export + cp + sync", Median(floor));
    std::printf("%-22s %8.3fs %6.2fx %8.1f\n", "import (append)", Median(append),
                Median(appendRatio), appendPeak);
    std::printf("%-22s %8.3fs %6.2fx %8.1f\n", "import --replace", Median(replace),
                Median(replaceRatio), replacePeak);
    if (!other.empty())
        std::printf("%-22s %8.3fs %6.2fx %8.1f   (%s)\n", "other import (append)", Median(older),
                    Median(olderRatio), olderPeak, other.c_str());
    fs::remove_all(directory);
}
