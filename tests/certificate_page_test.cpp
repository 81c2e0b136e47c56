// The certificate of a selection, as text and as a page: every fact shown,
// every text of the files escaped, the same bytes each time.
#include "certificate_page.h"
#include "paper.h"
#include "paper_samples.h"
#include "program_session.h"
#include "table_cases.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The text with every run of blanks and line ends as one blank, so that a
// phrase is found wherever the paper wraps it.
std::string Unwrapped(const std::string& text) {
    std::string unwrapped;
    for (char c : text)
        if (c != ' ' && c != '\n')
            unwrapped += c;
        else if (!unwrapped.empty() && unwrapped.back() != ' ')
            unwrapped += ' ';
    return unwrapped;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(CertificatePage, TheTextIsTheOneOnFile) {
    // A reprint must match the paper signed at the draw, whichever build
    // makes it: the stored text is the paper of the sample selection.
    EXPECT_EQ(
        CertificateText(SampleCertificate()),
        FileText(std::filesystem::path(KELVORIN_TEST_DATA) / "certificate_of_a_selection.txt"));
}

TEST(CertificatePage, EveryLineOfTheTextFitsEightyColumns) {
    const std::string text = CertificateText(AwkwardCertificate());
    for (const std::string& line : Lines(text))
        EXPECT_LE(TextColumns(line), PaperTextColumns) << line;
    // Nothing is lost to the columns: long texts wrap whole.
    EXPECT_EQ(Occurrences(text, "\u00d8"), 150u);
    EXPECT_EQ(Occurrences(text, "\u0416"), 50u);
    EXPECT_EQ(Occurrences(text, "\u0444"), 300u);
    EXPECT_EQ(Occurrences(text, "\u03a9"), 30u);
    EXPECT_EQ(Occurrences(text, "\\u202E"), 8u);
    EXPECT_NE(text.find("10,000,000  123456789012"), std::string::npos);
    EXPECT_NE(text.find("those tested on or after 01-01-2026 were left out"), std::string::npos);
}

TEST(CertificatePage, AListWithoutNumbersHasNoColumnOfThem) {
    SelectionCertificate certificate = SampleCertificate();
    for (CertificateEmployee& employee : certificate.drawn)
        employee.number.clear();
    for (CertificateMakeUp& makeUp : certificate.makeUps)
        for (CertificateEmployee& employee : makeUp.drawn)
            employee.number.clear();
    const std::string text = CertificateText(certificate);
    EXPECT_NE(text.find("  Order  Name"), std::string::npos) << text;
    EXPECT_NE(text.find("Hire date\n  -----  ---"), std::string::npos) << text;
    EXPECT_EQ(text.find("Number"), std::string::npos) << text;
}

TEST(CertificatePage, TextsOfTheFilesCannotUpsetATerminal) {
    SelectionCertificate c = SampleCertificate();
    c.drawn[0].name = "EVIL\x1b[2J\x9b"
                      "31m\r\xe2\x80\xae"
                      "NAME";
    c.excusals[0].reason = "line one\nline two\a";
    c.organisation = "Org\x1b]0;title\x07";
    const std::string text = CertificateText(c);
    for (char byte : text)
        EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << int(byte);
    EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos);
    EXPECT_EQ(text.find('\x9b'), std::string::npos);
    EXPECT_NE(text.find("EVIL\\u001B[2J\\x9B31m\\r\\u202ENAME"), std::string::npos);
    EXPECT_NE(text.find("line one\\nline two\\u0007"), std::string::npos);
}

TEST(CertificatePage, TextsOfTheFilesCannotChangeThePage) {
    SelectionCertificate c = SampleCertificate();
    c.organisation = "\"; } </style><script>alert(1)</script>";
    c.drawn[0].name = "<img src=x onerror=alert(1)>";
    c.excusals[0].reason = "</td></tr></table><a href=\"http://example.com\">";
    c.drawnAt = "2026\"'<>&";
    const std::string html = CertificateHtml(c);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<a "), std::string::npos);
    EXPECT_EQ(html.find("</style>"), html.rfind("</style>")) << "one style element";
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(html.find("2026&quot;&#39;&lt;&gt;&amp;"), std::string::npos);
    // The footer names the organisation through CSS escapes alone.
    EXPECT_NE(html.find(", \\000022 ; \\00007d  \\00003c \\00002f style\\00003e "),
              std::string::npos);
}

TEST(CertificatePage, ThePageIsOneFileWithNothingToFetch) {
    const std::string html = CertificateHtml(SampleCertificate());
    for (const char* outside : {"<script", "<link", "<img", "src=", "href=", "@import", "url("})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}

TEST(CertificatePage, BothFormsShowEveryFactOfTheSelection) {
    const SelectionCertificate c = SampleCertificate();
    const std::string text = Unwrapped(CertificateText(c)), html = CertificateHtml(c);
    std::vector<std::string> facts = {c.organisation,
                                      c.kind,
                                      c.program,
                                      c.drawnAt,
                                      c.method,
                                      c.seed,
                                      c.poolCopy,
                                      c.poolSha256,
                                      c.chain,
                                      "12.5%, which came to 17 employees",
                                      "17 employees",
                                      "the system, at the time of the draw",
                                      "129 employees in the pool; every one could be drawn",
                                      c.excusals[0].reason,
                                      c.excusals[0].recordedAt,
                                      c.makeUps[0].drawnAt,
                                      c.makeUps[0].drawn[0].name,
                                      c.madeFrom,
                                      "Selection run by",
                                      "Signature",
                                      "Date"};
    for (const CertificateEmployee& employee : c.drawn) {
        facts.push_back(employee.name);
        facts.push_back(employee.hireDate);
        facts.push_back(employee.number);
    }
    // The page breaks long hex values where it may; read past the breaks.
    std::string page = html;
    for (size_t at; (at = page.find("<wbr>")) != std::string::npos;)
        page.erase(at, 5);
    CheckEachCase(facts, [&](const std::string& fact) {
        EXPECT_NE(text.find(Unwrapped(ShownField(fact))), std::string::npos);
        EXPECT_NE(page.find(HtmlField(fact)), std::string::npos);
    });
}

// What a certificate says of a selection drawn otherwise.
struct Variant {
    std::string name;
    std::function<void(SelectionCertificate&)> change;
    std::string said;
};

TEST(CertificatePage, SaysHowTheSelectionWasMade) {
    const std::vector<Variant> variants = {
        {"given seed", [](SelectionCertificate& c) { c.seedGiven = true; },
         "given for this draw: the list could be worked out before it was drawn"},
        {"exemption",
         [](SelectionCertificate& c) {
             c.equalChance = false;
             c.eligible = 120;
             c.exemptionDate = "01-01-2026";
         },
         "120 could be drawn (those tested on or after 01-01-2026 were left out)"},
        {"nobody drawn", [](SelectionCertificate& c) { c.drawn.clear(); }, "Nobody was drawn."},
        {"make-up", [](SelectionCertificate& c) { c.makeUpOf = "2026-03-01T10:00:00+01:00"; },
         "the selection drawn at 2026-03-01T10:00:00+01:00, in place of the employees excused"},
        {"count", [](SelectionCertificate& c) { c.amountAsked = "17"; }, "Asked           17\n"},
        {"no excusals",
         [](SelectionCertificate& c) {
             c.excusals.clear();
             c.makeUps.clear();
         },
         "Excused from the test\n  None recorded.\n\nMake-ups\n  None recorded."},
        {"no organisation", [](SelectionCertificate& c) { c.organisation.clear(); },
         "Organisation    not named"},
    };
    CheckEachCase(variants, [](const Variant& variant) {
        SelectionCertificate c = SampleCertificate();
        variant.change(c);
        EXPECT_NE(Unwrapped(CertificateText(c)).find(Unwrapped(variant.said)), std::string::npos)
            << CertificateText(c);
    });
}

TEST(CertificatePage, TheSameFactsMakeTheSameBytes) {
    const SelectionCertificate c = AwkwardCertificate();
    EXPECT_EQ(CertificateText(c), CertificateText(SelectionCertificate(c)));
    EXPECT_EQ(CertificateHtml(c), CertificateHtml(SelectionCertificate(c)));
}

} // namespace
