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
#include "test_chain.h"
#include "test_kind.h"
#include "test_record.h"
#include "testing_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A generation of DRAWS.CSV as the first pass over the record finds it.
struct ChainedGeneration {
    int line = 0; // of its first row
    std::string drawnAt, kind, poolCopy;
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
// wrong with it or any generation before it up to its last make-up (last),
// and what is wrong with DRAWS.CSV or the pool copies that belongs to no one
// generation.
std::string RefusalOf(const std::vector<ChainedGeneration>& found, size_t chosen, size_t last,
                      const std::vector<std::string>& recordProblems) {
    std::string why;
    for (size_t i = 0; i <= last; ++i)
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

// The make-ups of the chosen generation among the later ones, as the
// commands that work from one generation tell them (FindGeneration): later
// generations of its kind drawn from its pool copy by the selection's
// method. Also the time of the generation the chosen one makes up, when it
// is itself a make-up. "" or why the draw records cannot be read.
std::string FindMakeUps(const std::vector<ChainedGeneration>& found, size_t chosen,
                        std::vector<size_t>& makeUps, std::string& makeUpOf) {
    const ChainedGeneration& generation = found[chosen];
    TestKind kind = TestKind::Drug;
    if (!ReadTestKind(generation.kind, kind)) return "";
    FoundGeneration self;
    if (std::string why = FindGeneration(kind, generation.drawnAt, false, self); !why.empty())
        return why;
    makeUpOf = self.makeUpOf;
    if (!makeUpOf.empty() || generation.poolCopy.empty()) return "";
    for (size_t i = chosen + 1; i < found.size(); ++i) {
        if (found[i].kind != generation.kind || found[i].poolCopy != generation.poolCopy) continue;
        FoundGeneration later;
        if (std::string why = FindGeneration(kind, found[i].drawnAt, false, later); !why.empty())
            return why;
        if (later.makeUpOf == generation.drawnAt) makeUps.push_back(i);
    }
    return "";
}

// The excusals the records of tests hold of the generation, in the order
// recorded; "" or why they cannot be read.
std::string ReadExcusals(const std::string& drawnAt, const std::string& kind,
                         std::vector<CertificateExcusal>& excusals) {
    return ReadEveryTestRow([&](const ReadTestRow& read) {
        const TestRow& row = read.row;
        if (row.drawnAt == drawnAt && TestKindName(row.kind) == kind &&
            row.outcome == TestOutcome::Excused)
            excusals.push_back(
                {Utf8FromCp437(row.name), Utf8FromCp437(row.hireDate), row.recordedAt, row.reason});
    });
}

// The program the certificate names: the one given, else KELVORIN.CFG's,
// as its agency, whom it covers and its rule ("FMCSA (drivers of
// commercial motor vehicles, 49 CFR 382.305)"), which tell apart the programs of one
// agency; "" when none is named.
std::string ProgramText(const std::string& given, std::string& problem) {
    std::string name = given;
    if (name.empty() && !ReadProgramSetting(name, problem)) return "";
    if (name.empty()) return "";
    const TestingProgram* program = FindTestingProgram(name);
    if (!program) {
        problem = UnknownProgramMessage(name);
        return "";
    }
    return std::string(program->agency) + " (" + std::string(program->employees) + ", " +
           std::string(program->rule) + ")";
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
                         head[ColumnOf("kind")], head[ColumnOf("pool_copy")], checked.fails,
                         checked.line, !checked.chainValue.empty()});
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
    const ChainedGeneration& generation = found[chosen];
    const std::string refused = "no certificate is made of the " + generation.kind +
                                " generation drawn at " + Escaped(generation.drawnAt);
    std::vector<size_t> makeUps;
    std::string makeUpOf;
    if (std::string why = FindMakeUps(found, chosen, makeUps, makeUpOf); !why.empty())
        return refused + ": " + Escaped(why);
    const size_t last = makeUps.empty() ? chosen : makeUps.back();
    if (std::string why = RefusalOf(found, chosen, last, recordProblems); !why.empty()) return why;
    if (!generation.chained)
        return refused +
               ": DRAWS.CSV is of a layout from before the chain, which a certificate needs";
    // The record of tests, whose excusals it shows, verifies too: a run of
    // its rows deleted shows only where the chain goes on behind it.
    const TestChainChecked tests = CheckTestRecordChain();
    if (tests.failures > 0) {
        std::string why;
        for (const TestChainLine& line : tests.lines)
            if (line.fails) why += "\n  " + Escaped(line.text);
        return refused + ": verify finds TESTS.CSV wrong:" + why;
    }

    // Then the generation and its make-ups drawn again from their pool
    // copy, their rows taken down as they are compared.
    certificate = SelectionCertificate{};
    certificate.makeUpOf = makeUpOf;
    for (size_t i : makeUps)
        certificate.makeUps.push_back({found[i].drawnAt, {}});
    std::string failed;
    DrawRecordCheck second;
    // The list a generation's rows go to: the chosen one's, a make-up's, or none.
    auto listOf = [&](const std::string& file,
                      const RecordedGeneration& recorded) -> std::vector<CertificateEmployee>* {
        if (file != DrawRecordFileName) return nullptr;
        if (recorded.line == generation.line) return &certificate.drawn;
        for (size_t k = 0; k < makeUps.size(); ++k)
            if (recorded.line == found[makeUps[k]].line) return &certificate.makeUps[k].drawn;
        return nullptr;
    };
    second.drawAgain = [&](const std::string& file, const RecordedGeneration& recorded) {
        return listOf(file, recorded) != nullptr;
    };
    second.row = [&](const std::string& file, const RecordedGeneration& recorded,
                     const CsvRecord& row) {
        std::vector<CertificateEmployee>* list = listOf(file, recorded);
        if (!list) return;
        const std::vector<std::string>& fields = row.fields;
        int64_t order = 0;
        if (fields.size() != DrawColumnCount() || !ReadWhole(fields[ColumnOf("order")], order))
            return; // the row of a generation that drew nobody; a malformed one fails the check
        list->push_back({order, PaperText(fields[ColumnOf("employee_number")]),
                         PaperText(fields[ColumnOf("name")]),
                         PaperText(fields[ColumnOf("hire_date")])});
    };
    second.generation = [&](const CheckedGeneration& checked) {
        if (!listOf(checked.file, checked.generation)) return true;
        if (checked.fails && failed.empty()) failed = checked.line;
        if (checked.generation.line == generation.line) {
            FillFacts(certificate, checked.generation.head);
            certificate.chain = checked.chainValue;
        }
        return checked.generation.line != found[last].line;
    };
    const DrawRecordsChecked checked = CheckDrawRecords(tuning, second);
    if (!checked.stopped) return refused + ": DRAWS.CSV changed while it was read";
    if (!failed.empty())
        return refused + ": verify finds it or its make-up wrong:\n  " + Escaped(failed);
    if (std::string why = ReadExcusals(generation.drawnAt, generation.kind, certificate.excusals);
        !why.empty())
        return refused + ": " + Escaped(why);
    certificate.madeFrom =
        std::string(DrawRecordFileName) +
        (tests.there ? ", " + std::string(TestRecordFileName) + " and " : std::string(" and ")) +
        certificate.poolCopy;
    std::string problem;
    certificate.program = ProgramText(ask.program, problem);
    if (!problem.empty()) return problem;
    if (ask.organisation.empty()) {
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
    ask.program = OptionValue(line, "--program");
    // --html names a file where the command was started, before -C.
    const std::string html = OptionValue(line, "--html");
    StartDirectory startDirectory;
    if (std::string problem = OpenStartDirectory(startDirectory, !html.empty()); !problem.empty())
        return Failure(problem);
    std::string refusal = EnterDirectory(line);
    // A selection under way beside it is no selection to certify yet.
    if (refusal.empty()) refusal = ChangeUnderWayRefusal(line);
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
        if (int code = WritePaperFile(startDirectory.file, html, paper); code != 0) return code;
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
