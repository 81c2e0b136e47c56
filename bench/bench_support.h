// What the generation benchmarks share: the employee file they draw from,
// the timing of a shell command, and the peak memory of the process.
#pragma once

#include "employee_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

inline double Seconds(BenchClock::time_point from, BenchClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Writes an employee file of `count` records a block at a time, everyone
// last tested in the past, and makes it durable, so that a generation's
// sync only carries what it wrote itself. The same count gives the same
// file, in every build.
inline void WriteEmployeeFile(const std::string& name, long count) {
    std::mt19937 random(1);
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    std::vector<EmployeeRecord> block;
    for (long i = 0; i < count; ++i) {
        EmployeeRecord record{};
        char employee[64], date[16];
        std::snprintf(employee, sizeof employee, "employee %u", static_cast<unsigned>(random()));
        std::snprintf(date, sizeof date, "%02u-%02u-%04u", 1 + static_cast<unsigned>(random() % 12),
                      1 + static_cast<unsigned>(random() % 28),
                      2000 + static_cast<unsigned>(random() % 20));
        StoreAnswer(record.Name, sizeof record.Name, employee);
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
    if (std::system(("sync " + name).c_str()) != 0) std::fprintf(stderr, "sync failed\n");
}

// The seconds a shell command takes; a failure is told on standard error.
inline double CommandSeconds(const std::string& command) {
    BenchClock::time_point start = BenchClock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "%s failed\n", command.c_str());
    return Seconds(start, BenchClock::now());
}

// Starts a new peak of the resident memory of this process.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident memory since the last reset, in megabytes.
inline double PeakMemoryMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}
