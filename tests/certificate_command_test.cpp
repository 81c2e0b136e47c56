// kelvorin-roster certificate: the paper of one selection made again from
// DRAWS.CSV and its pool copy, the same bytes each time, refused where
// verify finds the selection or the record before it wrong.
#include "app_fixture.h"
#include "csv.h"
#include "draw_history.h"
#include "draw_record.h"
#include "program_session.h"
#include "run_program.h"
#include "table_cases.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each call runs the program as a process of its own, so only the files in the working directory
// carry over from one call to the next.
Ran Roster(std::vector<std::string> arguments) {
    return RunProgram(KELVORIN_ROSTER, std::move(arguments));
}

// Fixed here, so that a test can look for the same 64 digits in the certificate.
const std::string GivenSeed = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// The expected texts depend on the pool of 40 drivers made here: "4 drawn of 40 eligible", and 36
// for a make-up after 4 were drawn. Draw adds generations through the program itself, and
// LastField reads back what the last row recorded, so that tests compare a certificate with the
// record and not with values of their own.
struct CertificateCommand : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        std::vector<EmployeeRecord> drivers;
        for (int i = 1; i <= 40; ++i)
            drivers.push_back(
                MakeRecord("Driver " + std::to_string(i), "06-15-2025", "03-01-2010"));
        WriteEmployeeFile(drivers);
    }
    // Draws and returns the time of the generation, as its lists say it.
    // Each draw is in a second of its own, so that a time names one.
    std::string Draw(std::vector<std::string> arguments) {
        // The first draw has nothing to differ from and does not wait. A later one sleeps until 10
        // ms into the next second: at 300,000 microseconds past the second, that is 1,000,000 -
        // 300,000 + 10,000 = 710,000 microseconds.
        if (fs::exists(DrawRecordFileName)) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            usleep(static_cast<useconds_t>(1'000'000 - now.tv_nsec / 1000 + 10'000));
        }
        arguments.insert(arguments.begin(), "draw");
        Ran ran = Roster(arguments);
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        const std::string said = "tests: drawn ";
        const size_t at = ran.out.find(said);
        // A time such as 2026-07-01T09:00:00+00:00 is 25 characters long. When one draw makes two
        // lists, the first one's time is returned; when the text is not found, "" is.
        return at == std::string::npos ? "" : ran.out.substr(at + said.size(), 25);
    }
    // A field of the last row of DRAWS.CSV.
    static std::string LastField(std::string_view column) {
        const std::string text = FileBytes(DrawRecordFileName);
        CsvReader reader{text};
        CsvRecord record;
        std::string problem;
        std::vector<std::string> last;
        // Each record read replaces the one before, so the last row remains. With no rows under
        // the header it would be the header itself, and with no file at() throws.
        while (ReadCsvRecord(reader, record, problem) == CsvResult::Record)
            last = record.fields;
        return last.at(ColumnOf(column));
    }
    // The stream is a temporary that closes at the end of the statement, so the program run next
    // reads the complete file.
    static void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
    }
};

TEST_F(CertificateCommand, IsMadeAgainToTheByteFromTheRecordAndShowsWhatAnAuditorAsks) {
    const std::string first = Draw({"--drug", "5", "--alcohol", "2", "--seed", GivenSeed});
    ASSERT_FALSE(first.empty());
    Ran latest = Roster({"certificate"});
    ASSERT_EQ(latest.exitCode, 0) << latest.err;
    // The latest of either kind is the alcohol list, drawn after the drug list.
    EXPECT_NE(latest.out.find("RANDOM SELECTION FOR ALCOHOL TESTING"), std::string::npos);
    // The output begins with the chain value, whose SHA-256 takes 64 hexadecimal digits; these are
    // looked for in the certificate below.
    Ran chain = Roster({"verify", "--chain"});
    ASSERT_EQ(chain.exitCode, 0) << chain.out;
    // The alcohol list was written last, so each LastField here reads a row of the very generation
    // that the latest certificate shows.
    for (const std::string& fact :
         {first, GivenSeed, chain.out.substr(0, 64), LastField("pool_sha256"),
          LastField("pool_copy"), LastField("name"), std::string("given for this draw"),
          std::string("40 employees in the pool"), std::string("Signature")})
        EXPECT_NE(latest.out.find(fact), std::string::npos) << fact << "\n" << latest.out;

    Ran drug = Roster({"certificate", "--kind", "drug"});
    ASSERT_EQ(drug.exitCode, 0) << drug.err;
    EXPECT_NE(drug.out.find("RANDOM SELECTION FOR DRUG TESTING"), std::string::npos);
    EXPECT_NE(drug.out.find("Drawn           5 employees"), std::string::npos) << drug.out;
    // Both lists share the time: --drawn-at needs the kind, to the minute or whole.
    Ran both =
        Roster({"certificate", "--drawn-at", first.substr(0, 10) + " " + first.substr(11, 5)});
    // The time was cut to the minute, 2026-07-01T09:00:00+00:00 becoming "2026-07-01 09:00". It
    // fits the drug and the alcohol list alike, so the program must ask for the kind instead of
    // choosing one.
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_NE(both.err.find("names 2 generations"), std::string::npos) << both.err;
    EXPECT_NE(both.err.find("give --kind drug or --kind alcohol"), std::string::npos) << both.err;
    // The whole time with the kind names one generation, and must give the same bytes as asking
    // for the latest drug list did.
    EXPECT_EQ(Roster({"certificate", "--drawn-at", first, "--kind", "drug"}).out, drug.out);

    // Later selections, and a fresh process each time, leave it as it was.
    Draw({"--drug", "3"});
    // The draw just made is now the latest drug list, so the earlier one is reached by its time.
    EXPECT_EQ(Roster({"certificate", "--drawn-at", first, "--kind", "drug"}).out, drug.out);
    EXPECT_EQ(Roster({"certificate", "--drawn-at", first, "--kind", "alcohol"}).out, latest.out);
    // No line may be wider than 80 characters. The walk relies on the text ending in a newline:
    // after the last one, `at` equals the size and the loop stops.
    for (const std::string& line : {drug.out, latest.out})
        for (size_t at = 0, end = 0; at < line.size(); at = end + 1) {
            end = line.find('\n', at);
            EXPECT_LE(line.substr(at, end - at).size(), 80u) << line.substr(at, end - at);
        }
}

TEST_F(CertificateCommand, NamesTheOrganisationGivenOrKeptInKelvorinCfg) {
    Draw({"--drug", "2"});
    // The last case has no spaces around the equals sign and ends its line with a carriage return.
    // The name is looked for with the newline right after it, so a carriage return kept in the
    // name would fail the test.
    const TableCase<std::string, std::string> cases[] = {
        {"# kept by the office\nprogram = fmcsa\norganisation = Lakes Freight & Co\n",
         "Lakes Freight & Co"},
        {"program = fmcsa\n", "not named"},
        {"organisation=Lakes\r\n", "Lakes"},
    };
    CheckEachCase(cases, [&](const std::string& settings, const std::string& shown) {
        Write("KELVORIN.CFG", settings);
        Ran ran = Roster({"certificate"});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        EXPECT_NE(ran.out.find("Organisation    " + shown + "\n"), std::string::npos) << ran.out;
    });
    // KELVORIN.CFG still holds what a case above wrote, so this also shows that the name given on
    // the command line wins over the one kept.
    Ran given = Roster({"certificate", "--organisation", "Given Name Ltd"});
    EXPECT_NE(given.out.find("Organisation    Given Name Ltd\n"), std::string::npos) << given.out;
}

TEST_F(CertificateCommand, IsRefusedWhereVerifyFindsTheSelectionOrTheRecordBeforeItWrong) {
    const std::string first = Draw({"--drug", "4", "--seed", GivenSeed});
    const std::string second = Draw({"--drug", "4"});
    const std::string records = FileBytes(DrawRecordFileName);
    // One character changed: in the first generation, in the latest, in
    // the first's pool copy.
    const size_t firstName = records.find("Driver ", records.find("\r\n"));
    const size_t lastName = records.rfind("Driver ");
    // If both searches had found the same row, the two cases below would test one change twice.
    ASSERT_NE(firstName, lastName);
    // Changes a character in place, so no length or position moves. Both cases pass the place
    // after a D, which turns "Driver" into "Dsiver".
    auto changedAt = [&](size_t at) {
        std::string changed = records;
        changed[at] = changed[at] == 'r' ? 's' : 'r';
        return changed;
    };
    // The certificate asked for is the latest in both cases. The first case therefore shows that a
    // wrong generation before it is enough for a refusal, and that the message names the
    // generation at fault, not the one asked for.
    const TableCase<std::string, std::string> cases[] = {
        {changedAt(firstName + 1), first + ": drug, 4 drawn of 40 eligible: its rows were changed"},
        {changedAt(lastName + 1), second + ": drug, 4 drawn of 40 eligible: its rows were changed"},
    };
    CheckEachCase(cases, [&](const std::string& changed, const std::string& said) {
        Write(DrawRecordFileName, changed);
        Ran ran = Roster({"certificate"});
        EXPECT_EQ(ran.exitCode, 1);
        // A refusal must print no part of a certificate on standard output.
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find("verify finds the draw record wrong at or before it"),
                  std::string::npos)
            << ran.err;
        EXPECT_NE(ran.err.find(said), std::string::npos) << ran.err;
    });
    // A change after the selection leaves its certificate as it was.
    Write(DrawRecordFileName, records);
    // Made while the record is whole, as the text to compare with once the later generation is
    // damaged.
    Ran before = Roster({"certificate", "--drawn-at", first});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    Write(DrawRecordFileName, changedAt(lastName + 1));
    EXPECT_EQ(Roster({"certificate", "--drawn-at", first}).out, before.out);
    // Its own pool copy changed: refused, as verify refuses it.
    Write(DrawRecordFileName, records);
    // The name of the pool copy is taken from the certificate, from "POOL-" to the end of its
    // line, since it is made of the time of the draw and not known beforehand.
    const size_t named = before.out.find("POOL-");
    ASSERT_NE(named, std::string::npos);
    const std::string pool = before.out.substr(named, before.out.find('\n', named) - named);
    std::string copy = FileBytes(pool.c_str());
    // One bit of the fourth byte is turned over. The size stays the same, so only a check of the
    // contents can notice it.
    copy[3] ^= 1;
    // Write does not report a failed opening. Without this permission a user other than root could
    // not open the file, and the copy would silently stay as it was.
    fs::permissions(pool, fs::perms::owner_write, fs::perm_options::add);
    Write(pool, copy);
    Ran ran = Roster({"certificate", "--drawn-at", first});
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_NE(ran.err.find("has changed"), std::string::npos) << ran.err;
}

TEST_F(CertificateCommand, ShowsTheExcusalsAndMakeUpsRecordedForItAndIsRefusedWhereTestsCsvFails) {
    const std::string first = Draw({"--drug", "4", "--seed", GivenSeed});
    const std::string excused = LastField("name");
    // The recorded time puts the year first and the command takes the month first:
    // 2026-07-01T09:00:00+00:00 gives 07-01-2026.
    const std::string date =
        first.substr(5, 2) + "-" + first.substr(8, 2) + "-" + first.substr(0, 4);
    Ran tested = Roster({"tested", date, "--excused", excused + "=on leave, back in May"});
    ASSERT_EQ(tested.exitCode, 0) << tested.err;
    // The make-up of the one excused, from the same pool copy.
    Ran madeUp = Roster({"draw", "--make-up"});
    ASSERT_EQ(madeUp.exitCode, 0) << madeUp.err;
    // Read while the make-up is the last generation in the file; its time is needed both in the
    // first certificate's list of make-ups and in the refusal further down.
    const std::string later = LastField("drawn_at");
    Ran verified = Roster({"verify"});
    ASSERT_EQ(verified.exitCode, 0) << verified.out;

    Ran made = Roster({"certificate", "--drawn-at", first});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const std::string& shown :
         {"Excused from the test\n  " + excused + ", hired 03-01-2010; recorded ",
          std::string("    Reason: on leave, back in May\n"),
          "Make-ups\n  Make-up drawn at " + later + ": 1 employee",
          std::string("Made from DRAWS.CSV, TESTS.CSV and POOL-")})
        EXPECT_NE(made.out.find(shown), std::string::npos) << shown << "\n" << made.out;
    // The excusal and the make-up are read from the files each time, and must not make two
    // certificates of the same selection differ.
    EXPECT_EQ(Roster({"certificate", "--drawn-at", first}).out, made.out);
    // The make-up's own names the selection it makes up, and no excusal.
    Ran own = Roster({"certificate"});
    // Without a time the latest generation is shown, which is now the make-up.
    ASSERT_EQ(own.exitCode, 0) << own.err;
    EXPECT_NE(own.out.find("Make-up of      the selection drawn at " + first), std::string::npos)
        << own.out;
    EXPECT_NE(own.out.find("Excused from the test\n  None recorded."), std::string::npos)
        << own.out;

    // A make-up changed after it was drawn: refused, as its list is shown.
    const std::string withMakeUp = FileBytes(DrawRecordFileName);
    std::string changed = withMakeUp;
    // The make-up was drawn last and has one row, so the last name in the file is its own.
    const size_t lastName = changed.rfind("Driver ");
    changed[lastName + 1] = 's';
    Write(DrawRecordFileName, changed);
    Ran madeUpWrong = Roster({"certificate", "--drawn-at", first});
    EXPECT_EQ(madeUpWrong.exitCode, 1);
    // The 36 eligible are the 40 of the pool less the 4 already drawn. The certificate asked for
    // is that of the first selection, yet the message names the make-up as the one changed.
    EXPECT_NE(madeUpWrong.err.find(later + ": drug make-up of " + first +
                                   ", 1 drawn of 36 eligible: its rows were changed"),
              std::string::npos)
        << madeUpWrong.err;
    // Put back whole, so that the next refusal can come from TESTS.CSV alone.
    Write(DrawRecordFileName, withMakeUp);

    // One character of TESTS.CSV changed: refused, naming the break.
    std::string tests = FileBytes("TESTS.CSV");
    // Both texts have 11 characters, so the file keeps its length. If the reason were not in the
    // file, replace would throw and the test would fail instead of passing over an unchanged file.
    tests.replace(tests.find("back in May"), 11, "back in Mai");
    Write("TESTS.CSV", tests);
    Ran refused = Roster({"certificate", "--drawn-at", first});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("verify finds TESTS.CSV wrong:"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("TESTS.CSV: the chain is broken first at line 2"), std::string::npos)
        << refused.err;
}

TEST_F(CertificateCommand, NamesTheProgramGivenOrKeptInKelvorinCfg) {
    Draw({"--drug", "2"});
    // Each case gives the contents of KELVORIN.CFG and further arguments. In the third the two
    // disagree, fmcsa in the file and faa on the command line, and the command line must win. Its
    // expected text stops early, which the search below allows.
    const TableCase<std::pair<std::string, std::vector<std::string>>, std::string> cases[] = {
        {{"", {}}, "not named"},
        {{"program = fmcsa\n", {}}, "FMCSA (drivers of commercial motor vehicles, 49 CFR 382.305)"},
        {{"program = fmcsa\n", {"--program", "faa"}},
         "FAA (safety-sensitive aviation employees, 14 CFR"},
    };
    CheckEachCase(cases, [&](const std::pair<std::string, std::vector<std::string>>& given,
                             const std::string& shown) {
        // Written even when empty, so that no case finds the settings of another.
        Write("KELVORIN.CFG", given.first);
        std::vector<std::string> arguments = {"certificate"};
        arguments.insert(arguments.end(), given.second.begin(), given.second.end());
        Ran ran = Roster(arguments);
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        EXPECT_NE(ran.out.find("Program         " + shown), std::string::npos) << ran.out;
    });
}

TEST_F(CertificateCommand, WritesThePageAsExportWritesAFile) {
    Draw({"--drug", "3"});
    Ran made = Roster({"certificate", "--html", "paper.html"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(made.out.starts_with("Wrote the certificate of the drug generation drawn at "))
        << made.out;
    const std::string page = FileBytes("paper.html");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 40);
    // The chain value, free to break every 16 digits.
    EXPECT_NE(page.find(LastField("chain").substr(0, 16)), std::string::npos);
    // The 64 digits are looked for by their first 16 and their last 16, since whatever lets the
    // page break between groups may keep them from standing there as one string.
    EXPECT_NE(page.find(LastField("chain").substr(48)), std::string::npos);
    // A second page under another name must have the same bytes, so the page may hold neither its
    // own file name nor the time it was made.
    ASSERT_EQ(Roster({"certificate", "--html", "again.html"}).exitCode, 0);
    EXPECT_EQ(FileBytes("again.html"), page);
    // Never through a link, never over the programs' own files.
    ASSERT_EQ(symlink("elsewhere.html", "link.html"), 0);
    Ran linked = Roster({"certificate", "--html", "link.html"});
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_NE(linked.err.find("certificate follows no link"), std::string::npos) << linked.err;
    // The link points to a file that does not exist, so one appearing would mean the page was
    // written through the link.
    EXPECT_FALSE(fs::exists("elsewhere.html"));
    const std::string records = FileBytes(DrawRecordFileName);
    // The name is given in small letters, so the refusal must not depend on case, even where the
    // file system holds the two names apart.
    Ran kept = Roster({"certificate", "--html", "draws.csv"});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_NE(kept.err.find("write the certificate to a file of another name"), std::string::npos)
        << kept.err;
    EXPECT_EQ(FileBytes(DrawRecordFileName), records);
}

// Two ways of having nothing to show: no draw record at all, and a record with a drug list only
// when an alcohol list is asked for. The message must tell them apart.
TEST_F(CertificateCommand, IsRefusedWithoutASelection) {
    Ran none = Roster({"certificate"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no generation is recorded in DRAWS.CSV"), std::string::npos)
        << none.err;
    Draw({"--drug", "1"});
    Ran alcohol = Roster({"certificate", "--kind", "alcohol"});
    EXPECT_EQ(alcohol.exitCode, 1);
    EXPECT_NE(alcohol.err.find("no alcohol generation is recorded"), std::string::npos)
        << alcohol.err;
}

} // namespace

namespace {

// Takes over the pool of 40 drivers, Draw and LastField, while its tests run under a name of their
// own.
struct ReportPage : CertificateCommand {};

TEST_F(ReportPage, WritesTheYearOnOnePageWithEveryGenerationAndTheLastChainValue) {
    // One run makes two generations, the drug list of 25% of 40, which is 10, and the alcohol list
    // of 2; the message below must count both.
    const std::string at = Draw({"--drug", "25%", "--alcohol", "2"});
    Write("KELVORIN.CFG", "organisation = Lakes Freight\n");
    // The year comes from the draw's own time, so the test still holds when the year turns between
    // the draw and the report.
    Ran made = Roster({"report", "--year", at.substr(0, 4), "--html", "year.html"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out,
              "Wrote the page of " + at.substr(0, 4) + ", 2 generations, to year.html.\n");
    const std::string page = FileBytes("year.html");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // The page must show everything from its own bytes, so nothing that would fetch another file
    // may stand in it, not even a link.
    for (const char* fetch : {"src=", "href=", "@import"})
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
    EXPECT_NE(page.find("Lakes Freight"), std::string::npos);
    // The last row belongs to the alcohol list, so this is the value at which the chain stands
    // after both generations.
    EXPECT_NE(page.find(LastField("chain").substr(0, 16)), std::string::npos);
    // No program is named: no minimum is claimed met.
    EXPECT_NE(page.find("no minimum known"), std::string::npos);
    // The settings written above name an organisation but no program, so there is no minimum to
    // measure the year against.
    EXPECT_EQ(page.find(">met<"), std::string::npos);
    ASSERT_EQ(Roster({"report", "--year", at.substr(0, 4), "--html", "again.html"}).exitCode, 0);
    EXPECT_EQ(FileBytes("again.html"), page);
    // The employee file is refused as a target just as the certificate refuses the draw record.
    Ran kept = Roster({"report", "--html", "EMPLOYEE.REC"});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_NE(kept.err.find("write the page to a file of another name"), std::string::npos)
        << kept.err;
}

} // namespace
