#include "cups_printer.h"

#include <cups/cups.h>

#include <cstring>

namespace {

constexpr int ConnectMilliseconds = 30000;

// The PC's printer errors, as the print service's failures show them.
constexpr const char* NoService = "Device timeout"; // nothing answers
constexpr const char* NoQueue = "Device fault";     // no default queue, or it refuses jobs
constexpr const char* TransferFailed = "Device I/O error";

// A connection to the print service the system is set up for (the local
// scheduler unless configured otherwise), or null when nothing answers.
http_t* ConnectToService() {
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                        ConnectMilliseconds, nullptr);
}

// The default destination, or the error text why there is none.
std::string DefaultDestination(cups_dest_t*& destination) {
    http_t* service = ConnectToService();
    if (service == nullptr) return NoService;
    destination = cupsGetNamedDest(service, nullptr, nullptr);
    httpClose(service);
    if (destination == nullptr) return NoQueue;
    const char* accepting =
        cupsGetOption("printer-is-accepting-jobs", destination->num_options, destination->options);
    if (accepting != nullptr && std::strcmp(accepting, "false") == 0) {
        cupsFreeDests(1, destination);
        destination = nullptr;
        return NoQueue;
    }
    return "";
}

} // namespace

// One report on its way: the job on the queue, the document streamed into
// it, and a copy of every byte, so that a stream the service dropped (its
// request timeout runs out while the user reads a page) can be sent again
// whole as a new job.
struct CupsPrinter::Job {
    cups_dest_t* destination = nullptr;
    http_t* connection = nullptr;
    cups_dinfo_t* info = nullptr;
    std::string title;
    int id = 0;
    bool streaming = false;
    std::string bytes;

    ~Job() {
        Close();
        if (destination) cupsFreeDests(1, destination);
    }

    void Close() {
        if (info) cupsFreeDestInfo(info);
        if (connection) httpClose(connection);
        info = nullptr;
        connection = nullptr;
        streaming = false;
    }

    // A new job with an open document; false when the service refused.
    bool Open() {
        Close();
        connection = ConnectToService();
        if (!connection) return false;
        info = cupsCopyDestInfo(connection, destination);
        if (!info) return false;
        if (cupsCreateDestJob(connection, destination, info, &id, title.c_str(), 0, nullptr) !=
            IPP_STATUS_OK)
            return false;
        streaming = cupsStartDestDocument(connection, destination, info, id, title.c_str(),
                                          CUPS_FORMAT_TEXT, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
        return streaming;
    }

    bool Stream(std::string_view more) {
        return streaming &&
               cupsWriteRequestData(connection, more.data(), more.size()) == HTTP_STATUS_CONTINUE;
    }

    bool FinishDocument() {
        bool done =
            streaming && cupsFinishDestDocument(connection, destination, info) == IPP_STATUS_OK;
        Close();
        return done;
    }

    // The whole report once more as a fresh job, after the first stream broke.
    bool SendAgain() {
        if (id) {
            Close();
            connection = ConnectToService();
            if (connection) cupsCancelDestJob(connection, destination, id);
        }
        id = 0;
        return Open() && Stream(bytes) && FinishDocument();
    }
};

CupsPrinter::CupsPrinter(std::string_view jobTitle) : title(jobTitle) {}

CupsPrinter::~CupsPrinter() {
    Finish();
}

std::string CupsPrinter::Ready() {
    if (job) return "";
    cups_dest_t* destination = nullptr;
    std::string error = DefaultDestination(destination);
    if (destination) cupsFreeDests(1, destination);
    return error;
}

std::string CupsPrinter::Write(std::string_view bytes) {
    if (!job) {
        auto opening = std::make_unique<Job>();
        opening->title = title;
        std::string error = DefaultDestination(opening->destination);
        if (!error.empty()) return error;
        if (!opening->Open()) return TransferFailed;
        job = std::move(opening);
    }
    job->bytes += bytes;
    if (job->streaming && !job->Stream(bytes)) job->Close();
    return "";
}

std::string CupsPrinter::Finish() {
    if (!job) return "";
    std::unique_ptr<Job> finishing = std::move(job);
    if (finishing->FinishDocument() || finishing->SendAgain()) return "";
    return TransferFailed;
}
