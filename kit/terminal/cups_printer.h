// The printer as the print service's default queue: each report is one
// text job, opened by its first bytes and handed on when it is finished.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class CupsPrinter {
  public:
    explicit CupsPrinter(std::string_view jobTitle);
    ~CupsPrinter(); // an open job is finished, not lost
    CupsPrinter(const CupsPrinter&) = delete;
    CupsPrinter& operator=(const CupsPrinter&) = delete;

    // "" when a job could be taken now (the service answers, a default queue
    // accepts jobs), else the device error text.
    std::string Ready();
    // Adds bytes to the job, opening it first when none is open.
    std::string Write(std::string_view bytes);
    // Hands the open job on to be printed; "" when none is open.
    std::string Finish();

    struct Job;

  private:
    std::string title;
    std::unique_ptr<Job> job;
};
