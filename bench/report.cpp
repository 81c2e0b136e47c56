// How long `kelvorin-roster report` takes over a year, and how much memory
// it needs, next to one pass over the same files that no report can do
// without: awk -F, '{n[$9]++} END {print length(n)}' over DRAWS.CSV and
// TESTS.CSV (it counts the names, as a report that held every drawn name
// would), and cat of both. The year is 52 weekly generations at 10 percent
// of 10^6 employees (DRAWS.CSV about 1.2 GB) with the outcome of every
// employee drawn in TESTS.CSV (about 0.6 GB), written through the files
// layer as draw and tested write them. The goal: at most 2 times the awk
// pass, in at most 64 MB.
//
//   bench_report [--runs N] [--keep] [OTHER]
//
// Given another build's kelvorin-roster, it runs that one in the same
// turns, for a before and after side by side, and checks that both print
// the same bytes. The files go to a folder in the temporary directory (about
// 1.8 GB), removed at the end unless --keep is given; a folder kept whole
// by an earlier --keep is used again.
#include "bench_support.h"
#include "draw_record.h"
#include "employee_record.h"
#include "selection.h"
#include "test_record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef KELVORIN_ROSTER
#define KELVORIN_ROSTER "kelvorin-roster"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int Generations = 52;
constexpr int32_t Employees = 1000000;
constexpr int32_t Drawn = Employees / 10;
constexpr const char* Made = "MADE";

std::string FileText(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The g-th Monday of 2025, as MM-DD-YYYY.
std::string WeekDate(int g) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0, date = 6 + 7 * g;
    while (date > lengths[month]) {
        date -= lengths[month];
        ++month;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-2025", month + 1, date);
    return text;
}

// The year's draw record and record of tests, as 52 runs of draw and of
// tested would leave them.
void MakeYear() {
    EmployeeRecord employee{};
    for (int g = 0; g < Generations; ++g) {
        const std::string date = WeekDate(g);
        DrawFacts facts;
        facts.drawnAt = date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) +
                        "T09:00:00+00:00";
        facts.percentTyped = "10";
        facts.employees = Employees;
        facts.eligible = Employees;
        facts.toDraw = Drawn;
        facts.poolSha256 = std::string(64, 'a');
        facts.poolCopy = "POOL-2025" + date.substr(0, 2) + date.substr(3, 2) + "-090000.REC";
        facts.kind = TestKind::Drug;
        facts.method = SelectionMethod;
        facts.seedHex = std::string(64, '1');
        facts.equalChance = true;
        DrawRecord rows;
        (void)OpenDrawRecord(rows);
        StartDrawRows(rows, facts);
        TestRecord tests;
        (void)OpenTestRecord(tests);
        StartTestRows(tests);
        for (int32_t i = 0; i < Drawn; ++i) {
            const int32_t record =
                static_cast<int32_t>((int64_t{g} * 7919 + int64_t{i} * 13) % Employees) + 1;
            const std::string name = "EMPLOYEE " + std::to_string(record);
            StoreAnswer(employee.Name, sizeof employee.Name, name);
            StoreAnswer(employee.HireDate, sizeof employee.HireDate, "03-01-2010");
            StoreAnswer(employee.LastTestDate, sizeof employee.LastTestDate, "01-02-2024");
            AppendDrawRow(rows, i + 1, record, employee);
            TestRow row;
            row.recordedAt = facts.drawnAt;
            row.drawnAt = facts.drawnAt;
            row.order = i + 1;
            row.record = record;
            row.name = name;
            row.hireDate = "03-01-2010";
            row.outcome = i % 100 == 7   ? TestOutcome::Excused
                          : i % 100 == 8 ? TestOutcome::Cancelled
                          : i % 500 == 9 ? TestOutcome::Positive
                                         : TestOutcome::Negative;
            if (HasCollection(row.outcome)) row.collected = date;
            if (NeedsReason(row.outcome)) row.reason = "on leave";
            AppendTestRow(tests, row);
        }
        CloseDrawRecord(rows);
        CloseTestRecord(tests);
    }
    if (std::system("sync") != 0) std::fprintf(stderr, "sync failed\n");
    std::ofstream(Made) << "year\n";
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    bool keep = false;
    std::string other;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--keep")
            keep = true;
        else if (argument == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            other = fs::absolute(argument).string();
    }
    const std::string roster = fs::absolute(KELVORIN_ROSTER).string();
    const fs::path directory = fs::temp_directory_path() / "kelvorin-bench-report-year";
    const std::string folder = directory.string();
    if (FileText(folder + "/" + Made) != "year\n") {
        fs::remove_all(directory);
        fs::create_directories(directory);
        fs::current_path(directory);
        MakeYear();
        fs::current_path(directory.parent_path());
    }
    std::printf("year: %d generations at 10 percent of %d employees, DRAWS.CSV %.1f MB, "
                "TESTS.CSV %.1f MB, %d runs\n%-34s %10s %9s %-14s %8s\n",
                Generations, Employees,
                static_cast<double>(fs::file_size(directory / "DRAWS.CSV")) / 1e6,
                static_cast<double>(fs::file_size(directory / "TESTS.CSV")) / 1e6, runs, "",
                "median", "ratio", "(to)", "peak MB");
    const std::vector<std::string> report = {"report", "--year", "2025", "--minimum",
                                             "drug=50,alcohol=10"};
    auto command = [&](const std::string& program) {
        std::vector<std::string> line = {program};
        line.insert(line.end(), report.begin(), report.end());
        return line;
    };
    const std::string afterOutput = folder + ".after", beforeOutput = folder + ".before";
    Figures cat, awk, after, before, afterToBefore;
    bool same = true;
    // A first run warms the cache.
    Run({"sh", "-c", "cat DRAWS.CSV TESTS.CSV > /dev/null"}, folder);
    for (int run = 0; run < runs; ++run) {
        const Took catTook = Run({"sh", "-c", "cat DRAWS.CSV TESTS.CSV > /dev/null"}, folder);
        cat.Add(catTook, catTook.seconds);
        const Took awkTook = Run(
            {"awk", "-F,", "{n[$9]++} END {print length(n)}", "DRAWS.CSV", "TESTS.CSV"}, folder);
        awk.Add(awkTook, awkTook.seconds);
        const Took afterTook = Run(command(roster), folder, afterOutput);
        after.Add(afterTook, awkTook.seconds);
        const std::string said = FileText(afterOutput);
        same = same && afterTook.ok &&
               said.find("Average pool 1000000.00 over 4 quarters") != std::string::npos;
        if (!other.empty()) {
            const Took beforeTook = Run(command(other), folder, beforeOutput);
            before.Add(beforeTook, awkTook.seconds);
            afterToBefore.Add(afterTook, beforeTook.seconds);
            same = same && beforeTook.ok && FileText(beforeOutput) == said;
        }
    }
    cat.Print("cat DRAWS.CSV TESTS.CSV", "");
    awk.Print("awk over both (the pass)", "");
    after.Print("report", "awk");
    before.Print("other report", "awk");
    afterToBefore.Print("report to other report", "other");
    const double ratio = Median(after.ratios);
    std::printf("goal: at most 2x the pass and 64 MB: %.2fx, %.1f MB: %s\n", ratio,
                after.peakMegabytes,
                ratio <= 2.0 && after.peakMegabytes <= 64.0 ? "met" : "NOT MET");
    std::printf("%s\n", same ? "every run reported the year"
                             : (other.empty() ? "REPORT DID NOT REPORT THE YEAR"
                                              : "THE OUTPUTS DIFFER OR DID NOT REPORT"));
    if (!other.empty()) std::printf("\nother: %s\n", other.c_str());
    fs::remove(afterOutput);
    fs::remove(beforeOutput);
    if (!keep) fs::remove_all(directory);
    return same ? 0 : 1;
}
