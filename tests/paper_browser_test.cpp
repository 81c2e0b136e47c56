// The papers as a browser lays them out and prints them: headless Chromium
// renders the certificate and the year page to PDF on Letter and on A4 and
// to PNG, and lays them out at the width of the printed page with a check
// that finds anything wider than the page or outside its chart. The PDFs
// and PNGs are left in the build folder (tests/papers/) to be looked at.
#include "paper.h"
#include "paper_samples.h"
#include "program_session.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A program on PATH, "" when there is none.
std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    }
    return "";
}

// The printed page's room across, in CSS pixels, for the narrower paper:
// A4's 210 mm less the page's margins of 15 mm each side.
constexpr int PrintedWidthPixels = 680;

struct PaperSize {
    const char* name;     // as CSS @page names it
    double width, height; // in points, as pdfinfo gives them
};
constexpr PaperSize Letter{"letter", 612, 792};
constexpr PaperSize A4{"A4", 595.28, 841.89};

// The papers' browser and PDF tools, and a folder for what they make.
class PapersInABrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        chromium = OnPath("chromium");
        pdfinfo = OnPath("pdfinfo");
        pdftotext = OnPath("pdftotext");
        if (chromium.empty()) GTEST_SKIP() << "chromium is not on PATH (Debian package chromium)";
        if (pdfinfo.empty() || pdftotext.empty())
            GTEST_SKIP() << "pdfinfo and pdftotext are not on PATH (Debian package poppler-utils)";
        fs::create_directories(output);
    }

    // Chromium on a page, headless, in a profile of its own; its output.
    Ran Chromium(const fs::path& page, std::vector<std::string> arguments) {
        ScratchFolder profile;
        std::vector<std::string> line = {"--headless"};
        if (geteuid() == 0) line.push_back("--no-sandbox");
        for (const char* flag :
             {"--disable-gpu", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--no-pdf-header-footer"})
            line.push_back(flag);
        line.push_back("--user-data-dir=" + profile.path.string());
        line.insert(line.end(), arguments.begin(), arguments.end());
        line.push_back("file://" + fs::absolute(page).string());
        return RunProgram(chromium.c_str(), line);
    }

    // The page written under name, printed to a PDF on the paper; the PDF's path.
    fs::path Print(const std::string& html, const std::string& name, const PaperSize& paper) {
        // The page leaves the paper to the printer; this print asks for one.
        std::string onPaper = html;
        onPaper.insert(onPaper.find("</style>"),
                       "@page { size: " + std::string(paper.name) + "; }\n");
        const fs::path page = output / (name + "-" + paper.name + ".html");
        const fs::path pdf = output / (name + "-" + paper.name + ".pdf");
        std::ofstream(page, std::ios::binary) << onPaper;
        fs::remove(pdf);
        Ran ran = Chromium(page, {"--print-to-pdf=" + pdf.string()});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        EXPECT_TRUE(fs::exists(pdf)) << ran.err;
        return pdf;
    }

    // The pages of a PDF, each of the paper's size, or -1.
    int Pages(const fs::path& pdf, const PaperSize& paper) {
        Ran ran = RunProgram(pdfinfo.c_str(), {pdf.string()});
        std::smatch pages, size;
        if (ran.exitCode != 0 ||
            !std::regex_search(ran.out, pages, std::regex("Pages: +([0-9]+)")) ||
            !std::regex_search(ran.out, size, std::regex("Page size: +([0-9.]+) x ([0-9.]+) pts")))
            return -1;
        EXPECT_NEAR(std::stod(size[1]), paper.width, 1) << ran.out;
        EXPECT_NEAR(std::stod(size[2]), paper.height, 1) << ran.out;
        return std::stoi(pages[1]);
    }

    // The text of a PDF, without its blanks and line ends.
    std::string TextOf(const fs::path& pdf) {
        Ran ran = RunProgram(pdftotext.c_str(), {pdf.string(), "-"});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        return WithoutBlanks(ran.out);
    }

    static std::string WithoutBlanks(const std::string& text) {
        std::string kept;
        for (char c : text)
            if (c != ' ' && c != '\n' && c != '\f') kept += c;
        return kept;
    }

    // What a layout of the page at the printed width finds out of place:
    // the page wider than the paper, an element past its right edge, one
    // whose text is wider than it, a mark of a chart outside the chart's
    // box. "none" when nothing is. The check is a script put into a copy.
    std::string OutOfPlace(const std::string& html, const std::string& name) {
        static constexpr std::string_view Check = R"(<script>
(function () {
  var limit = document.documentElement.clientWidth, found = [];
  if (document.documentElement.scrollWidth > limit)
    found.push('the page is ' + document.documentElement.scrollWidth + 'px wide');
  var all = document.body.getElementsByTagName('*');
  for (var i = 0; i < all.length; ++i) {
    var e = all[i];
    if (e.tagName === 'SCRIPT' || e.closest('defs')) continue;
    var r = e.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    var what = e.tagName.toLowerCase() + ' "' + (e.textContent || '').trim().slice(0, 40) + '"';
    if (r.left < -0.5 || r.right > limit + 0.5)
      found.push(what + ' spans ' + r.left.toFixed(1) + ' to ' + r.right.toFixed(1));
    if (!e.ownerSVGElement && e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1)
      found.push(what + ' holds more than its width');
    var chart = e.ownerSVGElement;
    if (chart) {
      var box = chart.getBoundingClientRect();
      if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 ||
          r.bottom > box.bottom + 0.5)
        found.push(what + ' lies outside its chart');
    }
  }
  var said = document.createElement('pre');
  said.id = 'out-of-place';
  said.textContent = found.length ? found.join('\n') : 'none';
  document.body.appendChild(said);
})();
</script>
)";
        std::string checked = html;
        checked.insert(checked.rfind("</body>"), Check);
        const fs::path page = output / (name + "-checked.html");
        std::ofstream(page, std::ios::binary) << checked;
        Ran ran = Chromium(
            page, {"--window-size=" + std::to_string(PrintedWidthPixels) + ",1000", "--dump-dom"});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        std::smatch said;
        if (!std::regex_search(ran.out, said, std::regex("<pre id=\"out-of-place\">([^<]*)</pre>")))
            return "no result from the check: " + ran.out.substr(0, 200);
        return said[1];
    }

    // The page shown on a screen of the width and height, as a PNG; checks
    // that it is one of that size.
    void Screenshot(const std::string& html, const std::string& name, int width, int height) {
        const fs::path page = output / (name + ".html");
        const fs::path png = output / (name + ".png");
        std::ofstream(page, std::ios::binary) << html;
        fs::remove(png);
        Ran ran =
            Chromium(page, {"--screenshot=" + png.string(),
                            "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                            "--hide-scrollbars"});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        const std::string bytes = FileText(png);
        ASSERT_GE(bytes.size(), 24u) << ran.err;
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        auto big = [&](size_t at) {
            return static_cast<int>((static_cast<unsigned char>(bytes[at]) << 24) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 16) |
                                    (static_cast<unsigned char>(bytes[at + 2]) << 8) |
                                    static_cast<unsigned char>(bytes[at + 3]));
        };
        EXPECT_EQ(big(16), width);
        EXPECT_EQ(big(20), height);
    }

    std::string chromium, pdfinfo, pdftotext;
    const fs::path output = fs::path(KELVORIN_PAPERS_OUTPUT);
};

TEST_F(PapersInABrowser, TheCertificatePrintsOnLetterAndA4WithEveryNameInThePdf) {
    const SelectionCertificate certificate = SampleCertificate();
    const std::string html = CertificateHtml(certificate);
    EXPECT_EQ(CertificateHtml(SampleCertificate()), html) << "the same bytes when made again";
    for (const PaperSize& paper : {Letter, A4}) {
        SCOPED_TRACE(paper.name);
        const fs::path pdf = Print(html, "certificate", paper);
        int pages = Pages(pdf, paper);
        EXPECT_GE(pages, 1);
        EXPECT_LE(pages, 2);
        const std::string text = TextOf(pdf);
        std::vector<std::string> shown = {certificate.drawnAt,      certificate.seed,
                                          certificate.poolSha256,   certificate.chain,
                                          certificate.organisation, "Signature"};
        for (const CertificateEmployee& employee : certificate.drawn) {
            shown.push_back(ShownField(employee.name));
            shown.push_back(employee.hireDate);
        }
        for (const std::string& fact : shown)
            EXPECT_NE(text.find(WithoutBlanks(fact)), std::string::npos) << fact;
    }
}

TEST_F(PapersInABrowser, NothingOfACertificateLiesOutsideThePage) {
    EXPECT_EQ(OutOfPlace(CertificateHtml(SampleCertificate()), "certificate"), "none");
    EXPECT_EQ(OutOfPlace(CertificateHtml(AwkwardCertificate()), "certificate-awkward"), "none");
}

TEST_F(PapersInABrowser, AYearOf52GenerationsPrintsOnAtMostFourPagesOfLetterOrA4) {
    const YearPage year = SampleYear();
    ASSERT_EQ(year.generations.size(), 52u);
    const std::string html = YearPageHtml(year);
    EXPECT_EQ(YearPageHtml(SampleYear()), html) << "the same bytes when made again";
    for (const PaperSize& paper : {Letter, A4}) {
        SCOPED_TRACE(paper.name);
        const fs::path pdf = Print(html, "year", paper);
        int pages = Pages(pdf, paper);
        EXPECT_GE(pages, 1);
        EXPECT_LE(pages, 4);
        const std::string text = TextOf(pdf);
        EXPECT_NE(text.find(WithoutBlanks(year.generations.back().drawnAt)), std::string::npos);
        EXPECT_NE(text.find(year.lastChain), std::string::npos);
    }
}

TEST_F(PapersInABrowser, NothingOfTheYearLiesOutsideThePageOrItsCharts) {
    EXPECT_EQ(OutOfPlace(YearPageHtml(SampleYear()), "year"), "none");
    // A million employees: the counts' axis labels are at their widest.
    EXPECT_EQ(OutOfPlace(YearPageHtml(SampleYear(1'000'000)), "year-million"), "none");
}

TEST_F(PapersInABrowser, TheCheckFindsWhatLiesOutsideThePageOrItsChart) {
    const std::string page = HtmlPageStart("Out of place", "", "") +
                             "<table><tr><td style=\"white-space: nowrap\">" +
                             std::string(400, 'W') +
                             "</td></tr></table>\n<svg viewBox=\"0 0 100 50\" style=\"width: 50%\">"
                             "<text x=\"90\" y=\"20\">far past the right edge</text></svg>\n" +
                             HtmlPageEnd();
    const std::string found = OutOfPlace(page, "out-of-place");
    EXPECT_NE(found.find("the page is"), std::string::npos) << found;
    EXPECT_NE(found.find("text \"far past the right edge\" lies outside its chart"),
              std::string::npos)
        << found;
}

// A folder of 122 drivers, the papers made of it by the roster tool.
struct PapersOfTheCommands : PapersInABrowser {
    ScratchFolder folder;
    void SetUp() override {
        PapersInABrowser::SetUp();
        if (IsSkipped()) return;
        std::string sheet = "name,hire_date,employee_number\n";
        for (int i = 1; i <= 122; ++i)
            sheet += "\"DRIVER " + std::to_string(i) + (i % 7 == 0 ? ", JOS\xc3\x89" : "") +
                     "\",03-01-20" + std::to_string(10 + i % 15) + "," + std::to_string(1000 + i) +
                     "\n";
        std::ofstream(folder.path / "drivers.csv", std::ios::binary) << sheet;
        std::ofstream(folder.path / "KELVORIN.CFG")
            << "organisation = Northway Freight & Haulage\n";
        Ran imported = Roster({"import", (folder.path / "drivers.csv").string()});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
    }
    // The drivers' names a text holds, in its order.
    static std::vector<std::string> NamesOf(const std::string& text) {
        static const std::regex name("DRIVER [0-9]+(, JOS\xc3\x89)?");
        std::vector<std::string> names;
        for (std::sregex_iterator at(text.begin(), text.end(), name), end; at != end; ++at)
            names.push_back(at->str());
        return names;
    }
    Ran Roster(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-C", folder.path.string()});
        return RunProgram(KELVORIN_ROSTER, std::move(arguments));
    }
};

TEST_F(PapersOfTheCommands, TheCertificateIsTheSameBytesAgainPrintsWholeAndIsRefusedOnceChanged) {
    const std::string seed(64, 'a');
    ASSERT_EQ(Roster({"draw", "--drug", "50%", "--seed", seed}).exitCode, 0);
    const fs::path first = output / "made-certificate.html", again = output / "again.html";
    fs::remove(first);
    fs::remove(again);
    Ran made = Roster({"certificate", "--html", first.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Made again by another process, after another command: the same bytes.
    ASSERT_EQ(Roster({"verify"}).exitCode, 0);
    ASSERT_EQ(Roster({"certificate", "--html", again.string()}).exitCode, 0);
    const std::string html = FileText(first);
    EXPECT_EQ(FileText(again), html);
    Ran text = Roster({"certificate"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    for (const PaperSize& paper : {Letter, A4}) {
        SCOPED_TRACE(paper.name);
        const fs::path pdf = Print(html, "made-certificate", paper);
        const int pages = Pages(pdf, paper);
        EXPECT_GE(pages, 1);
        EXPECT_LE(pages, 3);
        // Every name of the text certificate's list is in the PDF, in its order.
        const std::string inPdf = TextOf(pdf);
        for (const char* fact : {"JOS\xc3\x89", "Northway", "Signature"})
            EXPECT_NE(inPdf.find(fact), std::string::npos) << fact;
        Ran lines = RunProgram(pdftotext.c_str(), {pdf.string(), "-"});
        EXPECT_EQ(NamesOf(lines.out), NamesOf(text.out));
        EXPECT_EQ(NamesOf(text.out).size(), 61u);
    }
    EXPECT_EQ(OutOfPlace(html, "made-certificate"), "none");
    Screenshot(html, "made-certificate-screen", 900, 1800);
    // One character of DRAWS.CSV changed: refused, and no page written.
    const fs::path records = folder.path / "DRAWS.CSV";
    std::string bytes = FileText(records);
    const size_t name = bytes.find("DRIVER ", bytes.find('\n'));
    ASSERT_NE(name, std::string::npos);
    bytes[name + 1] = 'X';
    std::ofstream(records, std::ios::binary | std::ios::trunc) << bytes;
    fs::remove(again);
    Ran refused = Roster({"certificate", "--html", again.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("no certificate is made"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(again));
}

TEST_F(PapersOfTheCommands, TheYearPageOf52GenerationsPrintsOnAtMostFourPagesWithItsChartsInside) {
    for (int run = 0; run < 26; ++run)
        ASSERT_EQ(Roster({"draw", "--drug", "12.5%", "--alcohol", "3"}).exitCode, 0);
    const fs::path page = output / "made-year.html";
    fs::remove(page);
    Ran made = Roster({"report", "--html", page.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find(", 52 generations, to "), std::string::npos) << made.out;
    const std::string html = FileText(page);
    Ran chain = Roster({"verify", "--chain"});
    ASSERT_EQ(chain.exitCode, 0) << chain.out;
    for (const PaperSize& paper : {Letter, A4}) {
        SCOPED_TRACE(paper.name);
        const fs::path pdf = Print(html, "made-year", paper);
        const int pages = Pages(pdf, paper);
        EXPECT_GE(pages, 1);
        EXPECT_LE(pages, 4);
        EXPECT_NE(TextOf(pdf).find(chain.out.substr(0, 64)), std::string::npos);
    }
    EXPECT_EQ(OutOfPlace(html, "made-year"), "none");
    Screenshot(html, "made-year-screen", 900, 3200);
}

TEST_F(PapersInABrowser, BothPapersShowOnAScreen) {
    Screenshot(CertificateHtml(SampleCertificate()), "certificate-screen", 900, 1400);
    Screenshot(YearPageHtml(SampleYear()), "year-screen", 900, 3200);
}

} // namespace
