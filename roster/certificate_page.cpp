// The certificate of one selection, as text and as an HTML page. Both are
// made from one list of the selection's facts, so that the paper printed
// at a terminal and the page filed say the same.
#include "certificate_page.h"

#include "helpers.h"
#include "paper.h"

#include <algorithm>
#include <string_view>

namespace {

// A fact of the selection: its label and its shown value; a value that is
// one long word (a hash in hex) is set in a monospaced face on the page.
struct Fact {
    std::string_view label;
    std::string value;
    bool longWord = false;
};

std::string Employees(int64_t count) {
    return GroupedWhole(count) + (count == 1 ? " employee" : " employees");
}

std::string OrNotNamed(const std::string& text) {
    return text.empty() ? "not named" : ShownField(text);
}

std::vector<Fact> FactsOf(const SelectionCertificate& c) {
    std::vector<Fact> facts;
    facts.push_back({"Organisation", OrNotNamed(c.organisation)});
    facts.push_back({"Program", OrNotNamed(c.program)});
    facts.push_back({"Kind of test", ShownField(c.kind)});
    facts.push_back({"Drawn at", ShownField(c.drawnAt)});
    if (!c.makeUpOf.empty())
        facts.push_back({"Make-up of", "the selection drawn at " + ShownField(c.makeUpOf) +
                                           ", in place of the employees excused there"});
    facts.push_back({"Method", ShownField(c.method)});
    facts.push_back({"Seed", ShownField(c.seed), true});
    facts.push_back({"Seed from", c.seedGiven ? "given for this draw: the list could be "
                                                "worked out before it was drawn"
                                              : "the system, at the time of the draw"});
    std::string pool = Employees(c.poolSize) + " in the pool; ";
    if (c.equalChance)
        pool += "every one could be drawn (an equal chance)";
    else
        pool += GroupedWhole(c.eligible) + " could be drawn (those tested on or after " +
                ShownField(c.exemptionDate) + " were left out)";
    facts.push_back({"Pool", pool});
    facts.push_back({"Pool copy", ShownField(c.poolCopy)});
    facts.push_back({"Pool SHA-256", ShownField(c.poolSha256), true});
    facts.push_back({"Chain value", ShownField(c.chain), true});
    std::string asked = ShownField(c.amountAsked);
    if (asked != std::to_string(c.toDraw)) asked += ", which came to " + Employees(c.toDraw);
    facts.push_back({"Asked", asked});
    facts.push_back({"Drawn", Employees(static_cast<int64_t>(c.drawn.size()))});
    return facts;
}

std::string Title(const SelectionCertificate& c) {
    return "Certificate of a random selection for " + ShownField(c.kind) + " testing";
}

// What the paper says of where it comes from and why it is kept.
std::string Provenance(const SelectionCertificate& c) {
    return "Made from " + ShownField(c.madeFrom) +
           ". Made again from them, this certificate is the same to the letter. Keep it: its "
           "chain value fixes this selection and every one recorded before it, and "
           "kelvorin-roster verify --through VALUE shows that the record still passes "
           "through it.";
}

// ---- Text --------------------------------------------------------------

// The columns before a fact's value.
constexpr size_t LabelColumns = 16;
// The columns before a list's rows.
constexpr size_t ListIndent = 2;
constexpr std::string_view Gap = "  ";

void AppendLine(std::string& text, std::string_view line) {
    while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
    text += line;
    text += '\n';
}

// A paragraph wrapped within the paper, its first line after `first` and
// the others after as many blanks as `indent`.
void AppendWrapped(std::string& text, std::string_view first, size_t indent,
                   std::string_view shown) {
    std::vector<std::string> lines = WrappedLines(shown, PaperTextColumns - indent);
    for (size_t i = 0; i < lines.size(); ++i)
        AppendLine(text,
                   (i == 0 ? PaddedRight(first, indent) : std::string(indent, ' ')) + lines[i]);
}

// A list of employees as columns: order, number where any has one, name,
// hire date. The name takes what the others leave and wraps within it.
void AppendEmployeeList(std::string& text, const std::vector<CertificateEmployee>& list) {
    if (list.empty()) {
        AppendLine(text, std::string(ListIndent, ' ') + "Nobody was drawn.");
        return;
    }
    // Columns other than the name never take more than this.
    constexpr size_t MostSideColumns = 12;
    const std::string orderHeading = "Order", numberHeading = "Number", nameHeading = "Name",
                      hiredHeading = "Hire date";
    size_t orderWidth = orderHeading.size(), numberWidth = 0, hiredWidth = hiredHeading.size();
    for (const CertificateEmployee& employee : list) {
        orderWidth = std::max(orderWidth, GroupedWhole(employee.order).size());
        if (!employee.number.empty())
            numberWidth = std::max(numberWidth, TextColumns(ShownField(employee.number)));
        hiredWidth = std::max(hiredWidth, TextColumns(ShownField(employee.hireDate)));
    }
    if (numberWidth > 0) numberWidth = std::max(numberWidth, numberHeading.size());
    orderWidth = std::min(orderWidth, MostSideColumns);
    numberWidth = std::min(numberWidth, MostSideColumns);
    hiredWidth = std::min(hiredWidth, MostSideColumns);
    const size_t used = ListIndent + orderWidth + Gap.size() +
                        (numberWidth > 0 ? numberWidth + Gap.size() : 0) + Gap.size() + hiredWidth;
    size_t nameWidth = nameHeading.size();
    for (const CertificateEmployee& employee : list)
        nameWidth = std::max(nameWidth, TextColumns(ShownField(employee.name)));
    nameWidth = std::min(nameWidth, PaperTextColumns - used);

    auto row = [&](const std::string& order, const std::string& number, const std::string& name,
                   const std::string& hired) {
        std::vector<std::string> orders = WrappedLines(order, orderWidth),
                                 // Without a column of numbers, none of its lines.
            numbers =
                numberWidth > 0 ? WrappedLines(number, numberWidth) : std::vector<std::string>{},
                                 names = WrappedLines(name, nameWidth),
                                 hireds = WrappedLines(hired, hiredWidth);
        size_t lines = std::max({orders.size(), numbers.size(), names.size(), hireds.size()});
        for (size_t i = 0; i < lines; ++i) {
            auto part = [&](const std::vector<std::string>& parts) {
                return i < parts.size() ? parts[i] : std::string();
            };
            std::string line(ListIndent, ' ');
            line += PaddedLeft(part(orders), orderWidth);
            if (numberWidth > 0) line += std::string(Gap) + PaddedLeft(part(numbers), numberWidth);
            line += std::string(Gap) + PaddedRight(part(names), nameWidth) + std::string(Gap) +
                    PaddedRight(part(hireds), hiredWidth);
            AppendLine(text, line);
        }
    };
    row(orderHeading, numberHeading, nameHeading, hiredHeading);
    row(std::string(orderWidth, '-'), std::string(numberWidth, '-'), std::string(nameWidth, '-'),
        std::string(hiredWidth, '-'));
    for (const CertificateEmployee& employee : list)
        row(GroupedWhole(employee.order), ShownField(employee.number), ShownField(employee.name),
            ShownField(employee.hireDate));
}

void AppendHeading(std::string& text, std::string_view heading) {
    AppendLine(text, "");
    AppendLine(text, heading);
}

// ---- HTML --------------------------------------------------------------

// The certificate's own style: the lines to sign on, kept together with
// the note before them.
constexpr std::string_view CertificateStyle =
    R"(.closing { break-inside: avoid; margin-top: 2mm; }
table.signatures { margin-top: 2mm; }
table.signatures td { border: none; padding: 0 3mm 0 0; vertical-align: bottom; }
table.signatures td:last-child { padding-right: 0; }
.line { border-bottom: 0.75pt solid #000; height: 9mm; }
table.facts th, table.facts td, table.list td { padding-top: 0.2mm; padding-bottom: 0.2mm; }
.caption { font-size: 8pt; padding-top: 0.8mm; }
)";

void AppendEmployeeTable(std::string& html, const std::vector<CertificateEmployee>& list) {
    if (list.empty()) {
        html += "<p>Nobody was drawn.</p>\n";
        return;
    }
    const bool numbered = std::any_of(
        list.begin(), list.end(), [](const CertificateEmployee& e) { return !e.number.empty(); });
    html += "<table class=\"list\">\n<thead><tr><th class=\"n short\">Order</th>";
    if (numbered) html += "<th class=\"n short\">Number</th>";
    html += "<th>Name</th><th class=\"short\">Hire date</th></tr></thead>\n<tbody>\n";
    for (const CertificateEmployee& employee : list) {
        html += "<tr>" + HtmlCell(GroupedWhole(employee.order), CellForm::Number);
        if (numbered) html += HtmlCell(ShownField(employee.number), CellForm::Number);
        html += HtmlCell(ShownField(employee.name)) +
                HtmlCell(ShownField(employee.hireDate), CellForm::Short) + "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
}

std::string ListHeading(const SelectionCertificate& c) {
    return "Employees selected, in the order drawn (" +
           GroupedWhole(static_cast<int64_t>(c.drawn.size())) + ")";
}

std::string MakeUpHeading(const CertificateMakeUp& makeUp) {
    return "Make-up drawn at " + ShownField(makeUp.drawnAt) + ": " +
           Employees(static_cast<int64_t>(makeUp.drawn.size())) + " in place of the excused";
}

} // namespace

std::string CertificateText(const SelectionCertificate& certificate) {
    std::string text;
    std::string title = Capitals(Title(certificate));
    AppendWrapped(text, "", 0, title);
    AppendLine(text, std::string(std::min(TextColumns(title), PaperTextColumns), '='));
    for (const Fact& fact : FactsOf(certificate))
        AppendWrapped(text, fact.label, LabelColumns, fact.value);

    AppendHeading(text, ListHeading(certificate));
    AppendEmployeeList(text, certificate.drawn);

    AppendHeading(text, "Excused from the test");
    if (certificate.excusals.empty())
        AppendLine(text, std::string(ListIndent, ' ') + "None recorded.");
    for (const CertificateExcusal& excusal : certificate.excusals) {
        AppendWrapped(text, "", ListIndent,
                      ShownField(excusal.name) + ", hired " + ShownField(excusal.hireDate) +
                          "; recorded " + ShownField(excusal.recordedAt));
        AppendWrapped(text, "    Reason: ", 12, ShownField(excusal.reason));
    }

    AppendHeading(text, "Make-ups");
    if (certificate.makeUps.empty())
        AppendLine(text, std::string(ListIndent, ' ') + "None recorded.");
    for (const CertificateMakeUp& makeUp : certificate.makeUps) {
        AppendWrapped(text, "", ListIndent, MakeUpHeading(makeUp));
        AppendEmployeeList(text, makeUp.drawn);
    }

    AppendLine(text, "");
    AppendWrapped(text, "", 0, Provenance(certificate));
    AppendLine(text, "");
    AppendLine(text, "");
    constexpr size_t SignatureLabelColumns = 18;
    const std::string line(40, '_');
    AppendLine(text, PaddedRight("Selection run by", SignatureLabelColumns) + line);
    AppendLine(text, PaddedRight("", SignatureLabelColumns) + "(name in capitals)");
    AppendLine(text, "");
    AppendLine(text, "");
    AppendLine(text, PaddedRight("Signature", SignatureLabelColumns) + line + "   Date " +
                         std::string(12, '_'));
    return text;
}

std::string CertificateHtml(const SelectionCertificate& certificate) {
    const std::string title = Title(certificate);
    // The selection first: a footer too long for its line loses its end.
    std::string footer = "The " + ShownField(certificate.kind) + " selection drawn at " +
                         ShownField(certificate.drawnAt);
    if (!certificate.organisation.empty()) footer += ", " + ShownField(certificate.organisation);
    std::string html =
        HtmlPageStart(title + ", " + ShownField(certificate.drawnAt), footer, CertificateStyle);
    if (!certificate.organisation.empty())
        html += "<p class=\"organisation\">" + HtmlField(certificate.organisation) + "</p>\n";
    html += "<h1>" + HtmlEscaped(title) + "</h1>\n";

    html += "<table class=\"facts\">\n";
    for (const Fact& fact : FactsOf(certificate)) {
        html += "<tr><th>" + HtmlEscaped(fact.label) + "</th><td";
        html += fact.longWord ? " class=\"hex\">" + HtmlBreakableWord(fact.value)
                              : ">" + HtmlEscaped(fact.value);
        html += "</td></tr>\n";
    }
    html += "</table>\n";

    html += "<h2>" + HtmlEscaped(ListHeading(certificate)) + "</h2>\n";
    AppendEmployeeTable(html, certificate.drawn);

    html += "<h2>Excused from the test</h2>\n";
    if (certificate.excusals.empty()) {
        html += "<p>None recorded.</p>\n";
    } else {
        html += "<table>\n<thead><tr><th>Name</th><th class=\"short\">Hire date</th>"
                "<th class=\"short\">Recorded</th><th style=\"width: 45%\">Reason</th></tr>"
                "</thead>\n<tbody>\n";
        for (const CertificateExcusal& excusal : certificate.excusals)
            html += "<tr>" + HtmlCell(ShownField(excusal.name)) +
                    HtmlCell(ShownField(excusal.hireDate), CellForm::Short) +
                    HtmlCell(ShownField(excusal.recordedAt), CellForm::Short) +
                    HtmlCell(ShownField(excusal.reason)) + "</tr>\n";
        html += "</tbody>\n</table>\n";
    }

    html += "<h2>Make-ups</h2>\n";
    if (certificate.makeUps.empty()) html += "<p>None recorded.</p>\n";
    for (const CertificateMakeUp& makeUp : certificate.makeUps) {
        html += "<h3>" + HtmlEscaped(MakeUpHeading(makeUp)) + "</h3>\n";
        AppendEmployeeTable(html, makeUp.drawn);
    }

    // The note and the lines to sign stay together on one page.
    html += "<div class=\"closing\">\n<p class=\"note\">" + HtmlEscaped(Provenance(certificate)) +
            "</p>\n";
    html += "<table class=\"signatures\"><tr>"
            "<td style=\"width: 45%\"><div class=\"line\"></div>"
            "<div class=\"caption\">Selection run by (name in capitals)</div></td>"
            "<td style=\"width: 35%\"><div class=\"line\"></div>"
            "<div class=\"caption\">Signature</div></td>"
            "<td style=\"width: 20%\"><div class=\"line\"></div>"
            "<div class=\"caption\">Date</div></td></tr></table>\n</div>\n";
    html += HtmlPageEnd();
    return html;
}
