// certificate: the paper an auditor asks to see of one selection, made
// again from the draw record and the pool copy alone. The generation is
// found with the chain checked through the whole record, then drawn again
// from its pool copy as verify draws it; a certificate is refused where
// that check finds anything wrong with the generation or with the record
// before it, so that a paper is never made of a list that does not verify.
#include "roster.h"

#include "certificate_page.h"
#include "command_line.h"
#include "cp437.h"
#include "draw.h"
#include "draw_check.h"
#include "draw_history.h"
#include "draw_record.h"
#include "progress.h"
#include "selection.h"
#include "sha256.h"
#include "terminal/cups_printer.h"
#include "test_kind.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A generation of DRAWS.CSV as the first pass over the record finds it.
struct ChainedGeneration {
    int line = 0; // of its first row
    std::string drawnAt, kind;
    bool fails = false;
    std::string said; // verify's line of it
    bool chained = false;
};

// The text of the rows' field for the paper: the PC's characters as UTF-8,
// the formula guard taken off; the field as it stands where it is no such text.
std::string PaperText(const std::string& field) {
    std::string pc;
    if (!PcTextOfDrawRecord(field, pc)) return field;
    return Utf8FromCp437(pc);
}

// The method as the paper names it: as recorded, and what it is.
std::string MethodText(const std::string& method) {
    if (method == SelectionMethod)
        return method + ": ChaCha20 (RFC 8439) keyed by a 256-bit seed, version 1";
    if (method == ProgramDrawMethod)
        return method + ": the full-screen program's 24-bit generator, version 1";
    return method;
}

// The certificate's facts from the generation's first row and last chain value.
void FillFacts(SelectionCertificate& certificate, const std::vector<std::string>& head) {
    auto field = [&](std::string_view column) { return head[ColumnOf(column)]; };
    certificate.kind = field("kind");
    certificate.drawnAt = field("drawn_at");
    certificate.method = MethodText(field("method"));
    certificate.seed = field("method") == ProgramDrawMethod ? "start state " + field("random_state")
                                                            : field("seed");
    certificate.seedGiven = field("random_source") == "given";
    auto whole = [](const std::string& text) {
        int64_t value = 0;
        return ReadWhole(text, value) ? value : 0;
    };
    certificate.poolSize = whole(field("employees"));
    certificate.eligible = whole(field("eligible"));
    certificate.equalChance = field("equal_chance") != "no";
    certificate.exemptionDate = PaperText(field("exemption_date"));
    certificate.poolCopy = field("pool_copy");
    certificate.poolSha256 = field("pool_sha256");
    certificate.toDraw = whole(field("to_draw"));
    const std::string percent = PaperText(field("percent"));
    certificate.amountAsked = percent.empty() ? field("to_draw") : percent + "%";
}

// The generation asked for among those DRAWS.CSV holds: "" when it is
// found, else the refusal.
std::string ChooseGeneration(const std::vector<ChainedGeneration>& found, const CertificateAsk& ask,
                             size_t& chosen) {
    const std::string kindName = ask.anyKind ? "" : std::string(TestKindName(ask.kind));
    const std::string of = kindName.empty() ? "" : kindName + " ";
    std::vector<size_t> matching;
    for (size_t i = 0; i < found.size(); ++i) {
        if (!kindName.empty() && found[i].kind != kindName) continue;
        if (!ask.drawnAt.empty() && !DrawnAtIs(found[i].drawnAt, ask.drawnAt)) continue;
        matching.push_back(i);
    }
    if (matching.empty())
        return ask.drawnAt.empty() ? "no " + of + "generation is recorded in DRAWS.CSV"
                                   : "no " + of + "generation drawn at " + Quoted(ask.drawnAt) +
                                         " is recorded in DRAWS.CSV";
    if (ask.drawnAt.empty() || matching.size() == 1) {
        chosen = matching.back();
        return "";
    }
    std::string which;
    bool kindsDiffer = false;
    for (size_t i : matching) {
        which += (which.empty() ? "" : ", ") + found[i].kind + " " + found[i].drawnAt;
        kindsDiffer = kindsDiffer || found[i].kind != found[matching[0]].kind;
    }
    return "--drawn-at " + Quoted(ask.drawnAt) + " names " + std::to_string(matching.size()) +
           " generations (" + Escaped(which) + "); " +
           (kindsDiffer && ask.anyKind ? "give --kind drug or --kind alcohol"
                                       : "give the time whole, as DRAWS.CSV records it");
}

// The lines that refuse the certificate of the chosen generation: what is
// wrong with it or any generation before it, and what is wrong with
// DRAWS.CSV or the pool copies that belongs to no one generation.
std::string RefusalOf(const std::vector<ChainedGeneration>& found, size_t chosen,
                      const std::vector<std::string>& recordProblems) {
    std::string why;
    for (size_t i = 0; i <= chosen; ++i)
        if (found[i].fails) why += "\n  " + Escaped(found[i].said);
    for (const std::string& line : recordProblems)
        why += "\n  " + Escaped(line);
    if (why.empty()) return "";
    return "no certificate is made of the " + found[chosen].kind + " generation drawn at " +
           Escaped(found[chosen].drawnAt) +
           ": verify finds the draw record wrong at or before it:" + why;
}

// A certificate's text as the printer takes it: code page 437 with CR LF,
// a character the code page has no code for as a question mark.
std::string PrinterBytes(std::string_view text) {
    std::string bytes;
    while (!text.empty()) {
        char32_t character = 0;
        size_t length = DecodeUtf8(text, character);
        if (length == 0) length = 1;
        text.remove_prefix(length);
        if (character == '\n') {
            bytes += "\r\n";
            continue;
        }
        const int code = character < 0x80 ? static_cast<int>(character) : Cp437FromGlyph(character);
        bytes += code > 0 ? static_cast<char>(code) : '?';
    }
    return bytes;
}

} // namespace

std::string MakeCertificate(const CertificateAsk& ask, SelectionCertificate& certificate,
                            const VerifyTuning& tuning) {
    if (!Sha256Available())
        return std::string("no certificate is made: the pool copies cannot be checked, as ") +
               Sha256Library + " cannot be loaded";
    // First the chain through the whole record, and where the generation is.
    std::vector<ChainedGeneration> found;
    std::vector<std::string> recordProblems;
    DrawRecordCheck first;
    first.drawAgain = [](const std::string&, const RecordedGeneration&) { return false; };
    first.generation = [&](const CheckedGeneration& checked) {
        if (checked.file != DrawRecordFileName) return true;
        const std::vector<std::string>& head = checked.generation.head;
        found.push_back({checked.generation.line, head[ColumnOf("drawn_at")],
                         head[ColumnOf("kind")], checked.fails, checked.line,
                         !checked.chainValue.empty()});
        return true;
    };
    // What is wrong with a generation is its own line's; of the rest, what
    // belongs to the record the selection is in or to the pool copies.
    first.say = [&](const std::string& file, const std::string& line, bool fails,
                    int generationLine) {
        if (fails && generationLine == 0 && (file.empty() || file == DrawRecordFileName))
            recordProblems.push_back(line);
    };
    (void)CheckDrawRecords(tuning, first);
    size_t chosen = 0;
    if (std::string why = ChooseGeneration(found, ask, chosen); !why.empty()) return why;
    if (std::string why = RefusalOf(found, chosen, recordProblems); !why.empty()) return why;
    const ChainedGeneration& generation = found[chosen];
    if (!generation.chained)
        return "no certificate is made of the " + generation.kind + " generation drawn at " +
               Escaped(generation.drawnAt) +
               ": DRAWS.CSV is of a layout from before the chain, which a certificate needs";

    // Then the generation drawn again from its pool copy, its rows taken
    // down as they are compared.
    certificate = SelectionCertificate{};
    std::string failed;
    DrawRecordCheck second;
    auto isChosen = [&](const std::string& file, const RecordedGeneration& recorded) {
        return file == DrawRecordFileName && recorded.line == generation.line;
    };
    second.drawAgain = isChosen;
    second.row = [&](const std::string& file, const RecordedGeneration& recorded,
                     const CsvRecord& row) {
        if (!isChosen(file, recorded)) return;
        const std::vector<std::string>& fields = row.fields;
        int64_t order = 0;
        if (fields.size() != DrawColumnCount() || !ReadWhole(fields[ColumnOf("order")], order))
            return; // the row of a generation that drew nobody; a malformed one fails the check
        certificate.drawn.push_back({order, PaperText(fields[ColumnOf("employee_number")]),
                                     PaperText(fields[ColumnOf("name")]),
                                     PaperText(fields[ColumnOf("hire_date")])});
    };
    second.generation = [&](const CheckedGeneration& checked) {
        if (!isChosen(checked.file, checked.generation)) return true;
        if (checked.fails) failed = checked.line;
        FillFacts(certificate, checked.generation.head);
        certificate.chain = checked.chainValue;
        return false;
    };
    const DrawRecordsChecked checked = CheckDrawRecords(tuning, second);
    if (!checked.stopped)
        return "no certificate is made of the " + generation.kind + " generation drawn at " +
               Escaped(generation.drawnAt) + ": DRAWS.CSV changed while it was read";
    if (!failed.empty())
        return "no certificate is made of the " + generation.kind + " generation drawn at " +
               Escaped(generation.drawnAt) + ": verify finds it wrong:\n  " + Escaped(failed);
    certificate.madeFrom = std::string(DrawRecordFileName) + " and " + certificate.poolCopy;
    if (ask.organisation.empty()) {
        std::string problem;
        if (!ReadOrganisation(certificate.organisation, problem)) return problem;
    } else {
        certificate.organisation = ask.organisation;
    }
    return "";
}

std::string PrintCertificate(const SelectionCertificate& certificate, CupsPrinter& printer) {
    printer.TitleNextJob("Kelvorin certificate of the " + certificate.kind + " test selection of " +
                         certificate.drawnAt + ", pool of " + std::to_string(certificate.eligible) +
                         " (" + certificate.poolCopy + ")");
    std::string error = printer.Write(PrinterBytes(CertificateText(certificate)));
    if (error.empty()) error = printer.Finish();
    if (!error.empty() && !printer.Fault().empty()) error += " (" + printer.Fault() + ")";
    return error;
}

int CertificateCommand(const CommandLine& line) {
    CertificateAsk ask;
    ask.drawnAt = OptionValue(line, "--drawn-at");
    ask.anyKind = !OptionGiven(line, "--kind");
    if (!ask.anyKind) (void)ReadTestKind(OptionValue(line, "--kind"), ask.kind);
    ask.organisation = OptionValue(line, "--organisation");
    // --html names a file where the command was started, before -C.
    const std::string html = OptionValue(line, "--html");
    int startDirectory = -1;
    if (!html.empty()) {
        startDirectory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (startDirectory < 0)
            return Failure("cannot open the current directory: " +
                           std::string(std::strerror(errno)));
    }
    struct Closing {
        int file;
        ~Closing() {
            if (file >= 0) close(file);
        }
    } closing{startDirectory};
    std::string refusal = EnterDirectory(line);
    if (!refusal.empty()) return Failure(refusal);
    const bool print = OptionGiven(line, "--print");
    SelectionCertificate certificate;
    StartProgress();
    refusal = MakeCertificate(ask, certificate);
    EndProgress();
    if (!refusal.empty()) return Failure(refusal);
    if (!html.empty()) {
        const std::string page = CertificateHtml(certificate);
        PaperFile paper{
            "certificate", "certificate", "write the certificate",
            [&](int output) {
                if (WriteOut(output, page)) return 0;
                return Failure("cannot write " + Escaped(html) + ": " + std::strerror(errno));
            },
            [&](const std::string& name) {
                std::printf("Wrote the certificate of the %s generation drawn at %s "
                            "to %s.\n",
                            certificate.kind.c_str(), Escaped(certificate.drawnAt).c_str(),
                            Escaped(name).c_str());
            }};
        if (int code = WritePaperFile(startDirectory, html, paper); code != 0) return code;
    } else {
        const std::string text = CertificateText(certificate);
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0)
            return Failure("standard output could not take the certificate: " +
                           std::string(std::strerror(errno)));
    }
    if (print) {
        CupsPrinter printer("Kelvorin certificate", "libcups.so.2", OptionValue(line, "--print"));
        const std::string error = PrintCertificate(certificate, printer);
        if (!error.empty()) return Failure("the certificate was not printed: " + error);
    }
    return 0;
}
