#include "cups_printer.h"

#include "cp437.h"

#include <cups/cups.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int ConnectMilliseconds = 30000;
// The report reaches the print service in pieces of about this size.
constexpr size_t PieceBytes = 64 * 1024;

// The PC's printer errors, as the print service's failures show them.
constexpr const char* NoService = "Device timeout"; // nothing answers
constexpr const char* NoQueue = "Device fault";     // no default queue, or it refuses jobs
constexpr const char* NoLibrary = "Device fault";   // the print service's library is missing
constexpr const char* TransferFailed = "Device I/O error";

// The print service's calls, looked up in its library at the first printer
// operation rather than linked, since the library brings some thirty more
// with it at every start of the program.
struct CupsCalls {
    decltype(&::httpConnect2) httpConnect2;
    decltype(&::httpClose) httpClose;
    decltype(&::cupsServer) cupsServer;
    decltype(&::ippPort) ippPort;
    decltype(&::cupsEncryption) cupsEncryption;
    decltype(&::cupsGetNamedDest) cupsGetNamedDest;
    decltype(&::cupsGetOption) cupsGetOption;
    decltype(&::cupsFreeDests) cupsFreeDests;
    decltype(&::cupsCopyDestInfo) cupsCopyDestInfo;
    decltype(&::cupsFreeDestInfo) cupsFreeDestInfo;
    decltype(&::cupsCreateDestJob) cupsCreateDestJob;
    decltype(&::cupsStartDestDocument) cupsStartDestDocument;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData;
    decltype(&::cupsFinishDestDocument) cupsFinishDestDocument;
    decltype(&::cupsCancelDestJob) cupsCancelDestJob;
    decltype(&::cupsLastError) cupsLastError;
    decltype(&::cupsLastErrorString) cupsLastErrorString;
    // The name of the queue a default destination is looked for under (the
    // PRINTER or LPDEST variable, lpoptions, the server's); declared here,
    // as the headers mark it as superseded by cupsGetNamedDest, which does
    // not tell the name when the queue is missing.
    const char* (*cupsGetDefault2)(http_t*);
};

// The calls from the named library, or null when it cannot be loaded or
// lacks one of them. Loaded once; the library stays for the program's life.
// Otherwise `fault` says what went wrong.
const CupsCalls* LoadCups(const std::string& library, std::string& fault) {
    static std::string loadedName;
    static CupsCalls calls;
    static bool loaded = false;
    if (loaded && loadedName == library) return &calls;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        fault =
            "printer: the CUPS library cannot be loaded: " + (error ? std::string(error) : library);
        return nullptr;
    }
    bool complete = true;
    auto find = [&](auto& call, const char* name) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(handle, name));
        complete = complete && call != nullptr;
    };
    CupsCalls found{};
    find(found.httpConnect2, "httpConnect2");
    find(found.httpClose, "httpClose");
    find(found.cupsServer, "cupsServer");
    find(found.ippPort, "ippPort");
    find(found.cupsEncryption, "cupsEncryption");
    find(found.cupsGetNamedDest, "cupsGetNamedDest");
    find(found.cupsGetOption, "cupsGetOption");
    find(found.cupsFreeDests, "cupsFreeDests");
    find(found.cupsCopyDestInfo, "cupsCopyDestInfo");
    find(found.cupsFreeDestInfo, "cupsFreeDestInfo");
    find(found.cupsCreateDestJob, "cupsCreateDestJob");
    find(found.cupsStartDestDocument, "cupsStartDestDocument");
    find(found.cupsWriteRequestData, "cupsWriteRequestData");
    find(found.cupsFinishDestDocument, "cupsFinishDestDocument");
    find(found.cupsCancelDestJob, "cupsCancelDestJob");
    find(found.cupsLastError, "cupsLastError");
    find(found.cupsLastErrorString, "cupsLastErrorString");
    find(found.cupsGetDefault2, "cupsGetDefault2");
    if (!complete) {
        dlclose(handle);
        fault = "printer: " + library + " lacks calls of the CUPS library";
        return nullptr;
    }
    calls = found;
    loadedName = library;
    loaded = true;
    return &calls;
}

// A connection to the print service the system is set up for (the local
// scheduler unless configured otherwise), or null when nothing answers.
http_t* ConnectToService(const CupsCalls& cups) {
    return cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                             cups.cupsEncryption(), 1, ConnectMilliseconds, nullptr);
}

// What the print service said of the last call that failed, as a sentence.
std::string ServiceSaid(const CupsCalls& cups) {
    const char* said = cups.cupsLastErrorString();
    if (cups.cupsLastError() == IPP_STATUS_OK || said == nullptr || *said == '\0')
        return "The job was cut short.";
    return said;
}

// The queue's destination (the default one for ""), or the error text why
// there is none; `fault` then says which queue and what the print service
// said.
std::string FindDestination(const CupsCalls& cups, const std::string& queue,
                            cups_dest_t*& destination, std::string& fault) {
    http_t* service = ConnectToService(cups);
    if (service == nullptr) {
        fault = std::string("printer: the print service at ") + cups.cupsServer() +
                " does not answer: " + ServiceSaid(cups);
        return NoService;
    }
    destination = cups.cupsGetNamedDest(service, queue.empty() ? nullptr : queue.c_str(), nullptr);
    if (destination == nullptr) {
        std::string said = ServiceSaid(cups);
        const char* sought = queue.empty() ? cups.cupsGetDefault2(service) : queue.c_str();
        fault = sought ? "printer queue \"" + std::string(sought) + "\": " + said
                       : "printer: no default queue: " + said;
        cups.httpClose(service);
        return NoQueue;
    }
    cups.httpClose(service);
    const char* accepting = cups.cupsGetOption("printer-is-accepting-jobs",
                                               destination->num_options, destination->options);
    if (accepting != nullptr && std::strcmp(accepting, "false") == 0) {
        fault = "printer queue \"" + std::string(destination->name) +
                "\": The queue is not accepting jobs.";
        cups.cupsFreeDests(1, destination);
        destination = nullptr;
        return NoQueue;
    }
    return "";
}

// A file only this user can read, with no name, gone when it is closed:
// the copy of a report kept for sending it again. -1 when none can be made.
int AnonymousFile() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
    int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Where the file system has no unnamed files: a new one, unlinked at once.
    std::string pattern = std::string(folder) + "/kelvorin-print-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

bool WriteWhole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// The job's title: the caller's, with the date and time the job began.
std::string TitleWithTime(const std::string& title) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%m-%d-%Y %H:%M:%S", &local);
    return title + " " + stamp;
}

// Whether a code page 437 byte is its own glyph in UTF-8: the printable
// ASCII characters, nearly all of a report.
constexpr bool IsOwnGlyph(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// How many bytes from the start of the text are their own glyphs, looked at
// eight at a time while they all are: a report is mostly such runs, copied
// whole rather than a glyph at a time.
size_t OwnGlyphRun(std::string_view text) {
    constexpr uint64_t Ones = 0x0101010101010101, HighBits = 0x8080808080808080;
    size_t at = 0;
    for (uint64_t eight = 0; at + 8 <= text.size(); at += 8) {
        std::memcpy(&eight, text.data() + at, 8);
        // A high bit where a byte lies below 0x20, or above 0x7E.
        uint64_t below = (eight - 0x20 * Ones) & ~eight;
        uint64_t above = (eight + Ones) | eight;
        if (((below | above) & HighBits) != 0) break;
    }
    while (at < text.size() && IsOwnGlyph(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

} // namespace

void AppendPrinterText(std::string& text, std::string_view bytes, bool& heldReturn, bool atEnd) {
    size_t at = 0;
    while (at < bytes.size()) {
        if (heldReturn) {
            heldReturn = false;
            if (bytes[at] == '\n') {
                text += "\r\n";
                ++at;
                continue;
            }
            text += Cp437Glyph('\r');
        }
        size_t run = OwnGlyphRun(bytes.substr(at));
        text.append(bytes.data() + at, run);
        at += run;
        if (at == bytes.size()) break;
        uint8_t byte = static_cast<uint8_t>(bytes[at++]);
        if (byte == '\r')
            heldReturn = true;
        else
            text += Cp437Glyph(byte);
    }
    if (atEnd && heldReturn) {
        heldReturn = false;
        text += Cp437Glyph('\r');
    }
}

// One report on its way: the job on the queue, the document streamed into
// it in pieces, and a copy of every piece in a file of its own, so that a
// stream the service dropped (its request timeout runs out while the user
// reads a page) can be sent again whole as a new job.
struct CupsPrinter::Job {
    const CupsCalls& cups;
    cups_dest_t* destination = nullptr;
    http_t* connection = nullptr;
    cups_dinfo_t* info = nullptr;
    std::string title;
    int id = 0;
    bool streaming = false;
    std::string piece; // text not yet sent
    bool heldReturn = false;
    int copy = -1; // the resend copy; -1 when none could be made
    bool copyWhole = true;

    explicit Job(const CupsCalls& calls) : cups(calls) {}

    // The queue, and what the print service said when it did not take the job.
    std::string Fault() const {
        return "printer queue \"" + std::string(destination->name) + "\": " + ServiceSaid(cups);
    }

    ~Job() {
        Close();
        if (destination) cups.cupsFreeDests(1, destination);
        if (copy >= 0) close(copy);
    }

    void Close() {
        if (info) cups.cupsFreeDestInfo(info);
        if (connection) cups.httpClose(connection);
        info = nullptr;
        connection = nullptr;
        streaming = false;
    }

    // A new job with an open document; false when the service refused.
    bool Open() {
        Close();
        connection = ConnectToService(cups);
        if (!connection) return false;
        info = cups.cupsCopyDestInfo(connection, destination);
        if (!info) return false;
        if (cups.cupsCreateDestJob(connection, destination, info, &id, title.c_str(), 0, nullptr) !=
            IPP_STATUS_OK)
            return false;
        streaming =
            cups.cupsStartDestDocument(connection, destination, info, id, title.c_str(),
                                       CUPS_FORMAT_TEXT, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
        return streaming;
    }

    bool Stream(std::string_view more) {
        return streaming && cups.cupsWriteRequestData(connection, more.data(), more.size()) ==
                                HTTP_STATUS_CONTINUE;
    }

    // Sends the text gathered so far, keeping its copy.
    void SendPiece() {
        if (piece.empty()) return;
        copyWhole = copyWhole && copy >= 0 && WriteWhole(copy, piece);
        if (streaming && !Stream(piece)) Close();
        piece.clear();
    }

    void Add(std::string_view bytes) {
        AppendPrinterText(piece, bytes, heldReturn);
        if (piece.size() >= PieceBytes) SendPiece();
    }

    bool FinishDocument() {
        AppendPrinterText(piece, "", heldReturn, true);
        SendPiece();
        bool done = streaming &&
                    cups.cupsFinishDestDocument(connection, destination, info) == IPP_STATUS_OK;
        Close();
        return done;
    }

    // The whole report once more as a fresh job, after the first stream broke.
    bool SendAgain() {
        if (!copyWhole) return false;
        if (id) {
            Close();
            connection = ConnectToService(cups);
            if (connection) cups.cupsCancelDestJob(connection, destination, id);
        }
        id = 0;
        if (!Open()) return false;
        std::string buffer(PieceBytes, '\0');
        for (off_t at = 0;;) {
            ssize_t count = pread(copy, buffer.data(), buffer.size(), at);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return false;
            if (count == 0) break;
            if (!Stream(std::string_view(buffer.data(), static_cast<size_t>(count)))) return false;
            at += count;
        }
        bool done = cups.cupsFinishDestDocument(connection, destination, info) == IPP_STATUS_OK;
        Close();
        return done;
    }
};

CupsPrinter::CupsPrinter(std::string_view jobTitle, std::string libraryName, std::string queueName)
    : title(jobTitle), library(std::move(libraryName)), queue(std::move(queueName)) {}

void CupsPrinter::TitleNextJob(std::string_view jobTitle) { nextTitle = jobTitle; }

// Nobody is left to tell of a failure here: the terminal device finishes
// its job itself on the way out, where the fault can still be shown.
CupsPrinter::~CupsPrinter() { (void)Finish(); }

std::string CupsPrinter::Ready() {
    if (job) return "";
    fault.clear();
    const CupsCalls* cups = LoadCups(library, fault);
    if (cups == nullptr) return NoLibrary;
    cups_dest_t* destination = nullptr;
    std::string error = FindDestination(*cups, queue, destination, fault);
    if (destination) cups->cupsFreeDests(1, destination);
    return error;
}

std::string CupsPrinter::Write(std::string_view bytes) {
    if (!job) {
        fault.clear();
        const CupsCalls* cups = LoadCups(library, fault);
        if (cups == nullptr) return NoLibrary;
        auto opening = std::make_unique<Job>(*cups);
        opening->title = nextTitle.empty() ? TitleWithTime(title) : std::exchange(nextTitle, "");
        std::string error = FindDestination(*cups, queue, opening->destination, fault);
        if (!error.empty()) return error;
        if (!opening->Open()) {
            fault = opening->Fault();
            return TransferFailed;
        }
        opening->copy = AnonymousFile();
        job = std::move(opening);
    }
    job->Add(bytes);
    return "";
}

std::string CupsPrinter::Finish() {
    if (!job) return "";
    std::unique_ptr<Job> finishing = std::move(job);
    if (finishing->FinishDocument() || finishing->SendAgain()) return "";
    fault = finishing->Fault();
    return TransferFailed;
}
