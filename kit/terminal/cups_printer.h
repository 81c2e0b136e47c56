// The printer as the print service's default queue, or a queue named: each
// report is one UTF-8 text job, opened by its first bytes and handed on when
// it is finished. The print service's library is loaded only when the first
// report is printed, so that a program that never prints never pays for it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class CupsPrinter {
  public:
    // Jobs are titled with jobTitle and the date and time they were started;
    // library is the print service's shared library, as dlopen finds it;
    // queue the queue the jobs go to ("": the default queue).
    explicit CupsPrinter(std::string_view jobTitle, std::string library = "libcups.so.2",
                         std::string queue = "");
    ~CupsPrinter(); // an open job is finished, not lost
    CupsPrinter(const CupsPrinter&) = delete;
    CupsPrinter& operator=(const CupsPrinter&) = delete;

    // "" when a job could be taken now (the service answers, a default queue
    // accepts jobs), else the device error text.
    [[nodiscard]] std::string Ready();
    // Adds bytes, in code page 437 with carriage return and line feed at the
    // line ends, to the job, opening it first when none is open.
    [[nodiscard]] std::string Write(std::string_view bytes);
    // Hands the open job on to be printed; "" when none is open.
    [[nodiscard]] std::string Finish();
    // The title of the next job opened, as it is, without the time: for a
    // report that names its own.
    void TitleNextJob(std::string_view jobTitle);

    // What the error text of the last failure cannot say: which queue, and
    // what the print service said ("printer queue \"q\": The printer or
    // class does not exist."); "" while nothing has failed.
    const std::string& Fault() const { return fault; }

    struct Job;

  private:
    std::string title;
    std::string library;
    std::string queue;
    std::string nextTitle;
    std::unique_ptr<Job> job;
    std::string fault;
};

// Appends to text what a job is sent for code page 437 bytes: every code as
// the UTF-8 of its glyph (the printable ASCII characters as they are), NUL as
// a blank, and only a carriage return followed by a line feed as a line end.
// heldReturn carries a carriage return at the end of one piece over to the
// next; at the end of the report, call with an empty piece and atEnd set.
void AppendPrinterText(std::string& text, std::string_view bytes, bool& heldReturn,
                       bool atEnd = false);
