// How long a generation takes on big employee files, and how much memory it
// needs, next to copying the same file with cp and syncing the copy: files
// of 10^3 to 10^7 employees (or up to the count given as the argument),
// everyone eligible, drawn at 10 and at 100 percent to the printer of the
// scripted device (the printer lines are counted, not kept).
//
// A generation also appends its rows to the draw record and keeps a copy of
// its pool, both made durable; "floor" is cp + sync of the employee file
// together with a copy of the draw record it wrote, and "+pool" the same
// with one more copy of the employee file: the writing no generation can
// avoid.
//
// The files go to a folder in the temporary directory, removed at the end:
// ten million employees need about 0.7 GB there, and about 1.4 GB more for
// the draw record of a generation that draws all of them.
#include "application.h"
#include "console.h"
#include "employee_file.h"
#include "scripted.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* DrawRecordName = "DRAWS.CSV";

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The scripted device with a printer that only counts its lines.
struct CountingDevice : ScriptedDevice {
    long printerLines = 0;
    std::string PrinterWrite(std::string_view bytes) override {
        if (bytes == "\r\n") ++printerLines;
        return "";
    }
};

// Starts a new peak of the resident memory of this process.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident memory since the last reset, in megabytes.
double PeakMemoryMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Writes the employee file a block at a time, everyone last tested in the
// past, and makes it durable, so that a generation's sync only carries what
// it wrote itself.
void WriteFile(int count) {
    std::mt19937 random(1);
    std::ofstream file("EMPLOYEE.REC", std::ios::binary | std::ios::trunc);
    std::vector<EmployeeRecord> block;
    for (int i = 0; i < count; ++i) {
        EmployeeRecord record{};
        char name[64], date[16];
        std::snprintf(name, sizeof name, "employee %u", static_cast<unsigned>(random()));
        std::snprintf(date, sizeof date, "%02u-%02u-%04u", 1 + static_cast<unsigned>(random() % 12),
                      1 + static_cast<unsigned>(random() % 28),
                      2000 + static_cast<unsigned>(random() % 20));
        StoreAnswer(record.Name, sizeof record.Name, name);
        StoreAnswer(record.LastTestDate, sizeof record.LastTestDate, date);
        StoreAnswer(record.HireDate, sizeof record.HireDate, "01-01-1999");
        block.push_back(record);
        if (block.size() == 65536 || i + 1 == count) {
            file.write(reinterpret_cast<const char*>(block.data()),
                       static_cast<std::streamsize>(block.size() * sizeof(EmployeeRecord)));
            block.clear();
        }
    }
    file.close();
    if (std::system("sync EMPLOYEE.REC") != 0) std::fprintf(stderr, "sync failed\n");
}

double CommandSeconds(const std::string& command) {
    Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "%s failed\n", command.c_str());
    return Seconds(start, Clock::now());
}

// One generation at the percentage, to the printer; returns its seconds.
double GenerationSeconds(const char* percentage, long& printed, double& peakMegabytes) {
    CountingDevice device;
    OPENCONSOLE(device);
    device.Type(std::string(percentage) + "\r01-01-2025\rP");
    App.RandomState = 327680;
    ResetPeakMemory();
    Clock::time_point start = Clock::now();
    GenerateRandomList();
    double seconds = Seconds(start, Clock::now());
    peakMegabytes = PeakMemoryMegabytes();
    printed = device.printerLines;
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    long largest = argc > 1 ? std::atol(argv[1]) : 10000000;
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / "kelvorin-bench-generate";
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    std::printf("%9s %7s %9s %8s %9s %7s %8s %7s %8s %7s %9s %9s\n", "employees", "percent",
                "generate", "peak MB", "cp+sync", "ratio", "floor", "ratio", "+pool", "ratio",
                "log MB", "printed");
    long smallest = argc > 2 ? std::atol(argv[2]) : 1000;
    for (long count = smallest; count <= largest; count *= 10) {
        WriteFile(static_cast<int>(count));
        OpenEmployeeFile();
        for (const char* percentage : {"10", "100"}) {
            std::filesystem::remove(DrawRecordName);
            double copy = CommandSeconds("cp EMPLOYEE.REC EMPLOYEE.CPY && sync EMPLOYEE.CPY");
            std::filesystem::remove("EMPLOYEE.CPY");
            long printed = 0;
            double peak = 0;
            double generate = GenerationSeconds(percentage, printed, peak);
            if (std::system("rm -f POOL-*.REC") != 0) std::fprintf(stderr, "rm failed\n");
            double logBytes = 0, floor = copy, withPool = copy;
            if (std::filesystem::exists(DrawRecordName)) {
                logBytes = static_cast<double>(std::filesystem::file_size(DrawRecordName));
                floor = CommandSeconds("cp EMPLOYEE.REC EMPLOYEE.CPY && cp DRAWS.CSV DRAWS.CPY && "
                                       "sync EMPLOYEE.CPY DRAWS.CPY");
                std::filesystem::remove("EMPLOYEE.CPY");
                std::filesystem::remove("DRAWS.CPY");
                withPool =
                    CommandSeconds("cp EMPLOYEE.REC EMPLOYEE.CPY && cp DRAWS.CSV DRAWS.CPY && "
                                   "cp --reflink=auto EMPLOYEE.REC POOL.CPY && sync EMPLOYEE.CPY "
                                   "DRAWS.CPY POOL.CPY");
                std::filesystem::remove("EMPLOYEE.CPY");
                std::filesystem::remove("DRAWS.CPY");
                std::filesystem::remove("POOL.CPY");
            }
            std::printf(
                "%9ld %7s %8.3fs %8.1f %8.3fs %6.2fx %7.3fs %6.2fx %7.3fs %6.2fx %9.1f %9ld\n",
                count, percentage, generate, peak, copy, generate / copy, floor, generate / floor,
                withPool, generate / withPool, logBytes / 1e6, printed);
            std::fflush(stdout);
        }
        CloseEmployeeFile();
        std::filesystem::remove(DrawRecordName);
    }
    std::filesystem::current_path(directory.parent_path());
    std::filesystem::remove_all(directory);
}
