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
// "cpu" is the processor time the generation took, its own thread's and the
// threads' that hash beside it (user and system), and "own" its own
// thread's alone: steadier on a busy machine than the time on the clock,
// which waits for the disk too.
//
// The files go to a folder in the temporary directory, removed at the end:
// ten million employees need about 0.7 GB there, and about 1.4 GB more for
// the draw record of a generation that draws all of them.
#include "application.h"
#include "bench_support.h"
#include "console.h"
#include "employee_file.h"
#include "scripted.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

constexpr const char* DrawRecordName = "DRAWS.CSV";

// The scripted device with a printer that only counts its lines.
struct CountingDevice : ScriptedDevice {
    long printerLines = 0;
    std::string PrinterWrite(std::string_view bytes) override {
        printerLines += std::count(bytes.begin(), bytes.end(), '\n');
        return "";
    }
};

// The processor time so far of the whole process, every thread's, or of
// the calling thread.
double ProcessorSeconds(int who = RUSAGE_SELF) {
    struct rusage usage {};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One generation at the percentage, to the printer; returns its seconds,
// and in processor and own its processor time, all and its thread's own.
double GenerationSeconds(const char* percentage, long& printed, double& peakMegabytes,
                         double& processor, double& own) {
    CountingDevice device;
    OPENCONSOLE(device);
    device.Type(std::string(percentage) + "\r01-01-2025\rP");
    App.RandomState = 327680;
    ResetPeakMemory();
    const double processorBefore = ProcessorSeconds(), ownBefore = ProcessorSeconds(RUSAGE_THREAD);
    BenchClock::time_point start = BenchClock::now();
    GenerateRandomList();
    double seconds = Seconds(start, BenchClock::now());
    processor = ProcessorSeconds() - processorBefore;
    own = ProcessorSeconds(RUSAGE_THREAD) - ownBefore;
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
    std::printf("%9s %7s %9s %8s %8s %8s %9s %7s %8s %7s %8s %7s %9s %9s\n", "employees", "percent",
                "generate", "cpu", "own", "peak MB", "cp+sync", "ratio", "floor", "ratio", "+pool",
                "ratio", "log MB", "printed");
    long smallest = argc > 2 ? std::atol(argv[2]) : 1000;
    for (long count = smallest; count <= largest; count *= 10) {
        WriteEmployeeFile("EMPLOYEE.REC", count);
        OpenEmployeeFile(App.Employees);
        for (const char* percentage : {"10", "100"}) {
            std::filesystem::remove(DrawRecordName);
            double copy = CommandSeconds("cp EMPLOYEE.REC EMPLOYEE.CPY && sync EMPLOYEE.CPY");
            std::filesystem::remove("EMPLOYEE.CPY");
            long printed = 0;
            double peak = 0, processor = 0, own = 0;
            double generate = GenerationSeconds(percentage, printed, peak, processor, own);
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
                "%9ld %7s %8.3fs %7.3fs %7.3fs %8.1f %8.3fs %6.2fx %7.3fs %6.2fx %7.3fs %6.2fx "
                "%9.1f %9ld\n",
                count, percentage, generate, processor, own, peak, copy, generate / copy, floor,
                generate / floor, withPool, generate / withPool, logBytes / 1e6, printed);
            std::fflush(stdout);
        }
        CloseEmployeeFile(App.Employees);
        std::filesystem::remove(DrawRecordName);
    }
    std::filesystem::current_path(directory.parent_path());
    std::filesystem::remove_all(directory);
}
