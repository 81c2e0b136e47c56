// How long a generation takes on big employee files, next to copying the
// same file once with cp: files of 1,000, 100,000 and 1,000,000 employees,
// everyone eligible, drawn at 10 and at 100 percent to the screen and the
// printer of the scripted device (the printer lines are counted, not kept).
//
// A generation makes what it wrote durable before it shows the results;
// cp does not. So the time of that sync is given too, and the ratio is also
// given without it and against a copy that is synced as well.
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

// The file steps of a generation and when each began: the sync lasts until
// the step after it.
std::vector<std::pair<FileStep, Clock::time_point>> steps;
int NoteStep(FileStep step) {
    steps.push_back({step, Clock::now()});
    return 0;
}

double SyncSeconds() {
    for (size_t i = 0; i + 1 < steps.size(); ++i)
        if (steps[i].first == FileStep::Sync) return Seconds(steps[i].second, steps[i + 1].second);
    return 0;
}

void WriteFile(int count) {
    std::mt19937 random(1);
    std::vector<EmployeeRecord> records(static_cast<size_t>(count));
    for (EmployeeRecord& record : records) {
        char name[64], date[16];
        std::snprintf(name, sizeof name, "employee %u", static_cast<unsigned>(random()));
        std::snprintf(date, sizeof date, "%02u-%02u-%04u", 1 + static_cast<unsigned>(random() % 12),
                      1 + static_cast<unsigned>(random() % 28),
                      2000 + static_cast<unsigned>(random() % 20));
        StoreAnswer(record.Name, sizeof record.Name, name);
        StoreAnswer(record.LastTestDate, sizeof record.LastTestDate, date);
        StoreAnswer(record.HireDate, sizeof record.HireDate, "01-01-1999");
    }
    std::ofstream file("EMPLOYEE.REC", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(records.data()),
               static_cast<std::streamsize>(records.size() * sizeof(EmployeeRecord)));
    file.close();
    // On disk before the timing starts, so that a generation's sync only
    // carries what it wrote itself.
    if (std::system("sync EMPLOYEE.REC") != 0) std::fprintf(stderr, "sync failed\n");
}

double CommandSeconds(const char* command) {
    Clock::time_point start = Clock::now();
    if (std::system(command) != 0) std::fprintf(stderr, "%s failed\n", command);
    double seconds = Seconds(start, Clock::now());
    std::filesystem::remove("EMPLOYEE.CPY");
    return seconds;
}

// One generation at the percentage, to both; returns its seconds.
double GenerationSeconds(const char* percentage, long& printed) {
    CountingDevice device;
    OPENCONSOLE(device);
    device.Type(std::string(percentage) + "\r01-01-2025\rB");
    device.Key(" "); // the key after the summary
    steps.clear();
    FileFault = NoteStep;
    Clock::time_point start = Clock::now();
    GenerateRandomList();
    double seconds = Seconds(start, Clock::now());
    FileFault = nullptr;
    printed = device.printerLines;
    return seconds;
}

} // namespace

int main() {
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / "kelvorin-bench-generate";
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    std::printf("%9s %7s %9s %8s %8s %7s %11s %9s %8s %9s\n", "employees", "percent", "generate",
                "its sync", "cp", "ratio", "w/o sync", "cp+sync", "ratio", "printed");
    for (int count : {1000, 100000, 1000000}) {
        WriteFile(count);
        OpenEmployeeFile();
        for (const char* percentage : {"10", "100"}) {
            double copy = CommandSeconds("cp EMPLOYEE.REC EMPLOYEE.CPY");
            double durableCopy =
                CommandSeconds("cp EMPLOYEE.REC EMPLOYEE.CPY && sync EMPLOYEE.CPY");
            long printed = 0;
            double generate = GenerationSeconds(percentage, printed);
            double sync = SyncSeconds();
            std::printf("%9d %7s %8.3fs %7.3fs %7.3fs %6.2fx %10.2fx %8.3fs %7.2fx %9ld\n", count,
                        percentage, generate, sync, copy, generate / copy, (generate - sync) / copy,
                        durableCopy, generate / durableCopy, printed);
        }
        CloseEmployeeFile();
    }
    std::filesystem::current_path(directory.parent_path());
    std::filesystem::remove_all(directory);
}
