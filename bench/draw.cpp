// How long `kelvorin-roster draw --drug 50% --alcohol 10%` takes on 10^6
// and 10^7 employees, and how much memory it needs, next to the writing no
// selection can avoid (the floor): a copy of EMPLOYEE.REC for the pool copy
// plus a copy of the DRAWS.CSV rows the draw wrote, and a sync of both. The
// draw also counts the pool, hashes its copy, marks everyone drawn and
// makes the marks durable; its lists go to /dev/null.
//
//   bench_draw [largest] [--runs N] [KELVORIN_ROSTER]
//
// Each draw takes a seed of the system's, as a real one does, so that each
// run marks other employees than the one before. The runs alternate with
// the floor's, each ratio taken run by run, a first run of each warming the
// cache. The files go to a folder in the temporary directory, removed at
// the end: 10^7 employees need about 6 GB there (check `df -h /tmp`).
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#ifndef KELVORIN_ROSTER
#define KELVORIN_ROSTER "kelvorin-roster"
#endif

namespace {

namespace fs = std::filesystem;

// The lines of a file, counted a block at a time.
long LinesOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    long lines = 0;
    while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0)
        lines += std::count(block.begin(), block.begin() + file.gcount(), '\n');
    return lines;
}

// The rows a draw of 50 percent and 10 percent of the employees writes,
// with the header.
long RowsMeant(long employees) {
    return 1 + (employees * 50 + 99) / 100 + (employees * 10 + 99) / 100;
}

void RemoveDrawFiles(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("POOL-") || name == "DRAWS.CSV") fs::remove(entry.path());
    }
}

// Measures the draw at one size in turns with its floor; false when a draw
// failed or wrote other rows than it should.
bool MeasureSize(long employees, int runs, const std::string& roster) {
    const fs::path folder = fs::temp_directory_path() / "kelvorin-bench-draw";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::current_path(folder);
    WriteEmployeeFile("EMPLOYEE.REC", employees);
    const std::vector<std::string> draw = {roster, "draw", "--drug", "50%", "--alcohol", "10%"};
    const std::string floorCommand = "cp EMPLOYEE.REC POOL.CPY && cp DRAWS.CSV DRAWS.CPY && "
                                     "sync POOL.CPY DRAWS.CPY && rm POOL.CPY DRAWS.CPY";
    Figures floor, drawn;
    bool whole = true;
    double rowsMegabytes = 0;
    long listed = 0;
    for (int run = 0; run <= runs; ++run) {
        RemoveDrawFiles(folder);
        // The first run's lists are kept, to count them; the others go to /dev/null.
        const Took took = Run(draw, folder.string(), run == 0 ? "LISTS.TXT" : "/dev/null");
        if (run == 0) {
            listed = LinesOf(folder / "LISTS.TXT");
            fs::remove(folder / "LISTS.TXT");
        }
        whole = whole && took.ok;
        rowsMegabytes = static_cast<double>(fs::file_size(folder / "DRAWS.CSV")) / 1e6;
        const Took floorTook = Run({"sh", "-c", floorCommand}, folder.string());
        // The first run of each only warms the cache.
        if (run == 0) continue;
        floor.Add(floorTook, floorTook.seconds);
        drawn.Add(took, floorTook.seconds);
    }
    const long lines = LinesOf(folder / "DRAWS.CSV");
    // Each list's three lines of heading and six of summary, and a blank
    // line between the two.
    whole = whole && lines == RowsMeant(employees) && listed == lines - 1 + 2 * 9 + 1;
    std::printf("\n%ld employees, --drug 50%% --alcohol 10%%: DRAWS.CSV %.1f MB, %ld lines, "
                "%d runs\n%-34s %10s %9s %-14s %8s\n",
                employees, rowsMegabytes, lines, runs, "", "median", "ratio", "(to)", "peak MB");
    floor.Print("cp pool + cp rows + sync", "");
    drawn.Print("draw", "floor");
    fs::current_path(folder.parent_path());
    fs::remove_all(folder);
    return whole;
}

} // namespace

int main(int argc, char** argv) {
    long largest = 10000000;
    int runs = 3;
    std::string roster = fs::absolute(KELVORIN_ROSTER).string();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos)
            largest = std::atol(argument.c_str());
        else
            roster = fs::absolute(argument).string();
    }
    bool whole = true;
    for (long employees = 1000000; employees <= largest; employees *= 10)
        whole = MeasureSize(employees, runs, roster) && whole;
    if (!whole) std::printf("A DRAW FAILED OR WROTE OTHER ROWS THAN IT SHOULD\n");
    return whole ? 0 : 1;
}
