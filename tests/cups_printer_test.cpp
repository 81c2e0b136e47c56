// Printing through the print service: a private cupsd started for each test,
// a queue whose backend keeps every job in a file, and a report printed
// through the kit.
#include "app_fixture.h"
#include "console.h"
#include "employee_file.h"
#include "program_session.h"
#include "run_program.h"
#include "scripted.h"
#include "table_cases.h"
#include "terminal/cups_printer.h"
#include "test_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The scripted device with the real printer behind it.
struct PrintingDevice : ScriptedDevice {
    CupsPrinter printer{"Random list"};
    std::string PrinterWrite(std::string_view bytes) override { return printer.Write(bytes); }
    std::string PrinterReady() override { return printer.Ready(); }
    std::string PrinterFinish() override { return printer.Finish(); }
};

void WriteFile(const fs::path& path, const std::string& text,
               fs::perms permissions = fs::perms(0644)) {
    std::ofstream(path) << text;
    fs::permissions(path, permissions);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Employees whose names and last test dates hold every byte value: each
// byte alone between small letters (which print as capitals), runs of 50
// consecutive bytes, bytes beside the blanks that are trimmed, and carriage
// returns and line feeds in every neighbourhood. The exemption date lies
// after all of them, so a generation at 100 percent prints every one.
std::vector<EmployeeRecord> NamesOfEveryByte() {
    std::vector<EmployeeRecord> records;
    for (int code = 0; code < 256; ++code)
        records.push_back(MakeRecord("n" + std::string(1, static_cast<char>(code)) + "m",
                                     "01-01-2020", "03-01-2010"));
    for (int first = 0; first < 256; first += 50) {
        std::string run;
        for (int code = first; code < std::min(first + 50, 256); ++code)
            run += static_cast<char>(code);
        records.push_back(MakeRecord(run, "", "03-01-2010"));
    }
    for (const char* name : {"a\r\nb", "\r", "\n", "\r\r\n\n", "end\r", "\rstart", "\n\r", " \x01 ",
                             "  \xff", "\x7f  ", "\xc4\xcd\xb3 \x80\x9a\xe1"})
        records.push_back(MakeRecord(name, "02-02-2020", "03-01-2010"));
    for (const char* date : {"\r\n", "1-1-20\x01\x82", "\xcd\xcd-\r", "  "})
        records.push_back(MakeRecord("odd date", date, "03-01-2010"));
    return records;
}

// A generation at 100 percent of NamesOfEveryByte to the device's printer,
// sent there with the destination key ("P", or "B" and a key at the end),
// in a folder of its own.
void GenerateNamesOfEveryByte(ScriptedDevice& device, const std::string& destination) {
    ScratchFolder folder;
    fs::path previous = fs::current_path();
    fs::current_path(folder.path);
    App = Application{};
    WriteEmployeeFile(NamesOfEveryByte());
    OPENCONSOLE(device);
    device.Type("100\r12-31-2999\r" + destination + " ");
    OpenEmployeeFile(App.Employees);
    GenerateRandomList();
    CloseEmployeeFile(App.Employees);
    fs::current_path(previous);
}

// What the report of NamesOfEveryByte printed as, UTF-8 text with
// carriage return and line feed at the line ends.
std::string PrintedNamesOfEveryByte() {
    return ReadFile(fs::path(KELVORIN_TEST_DATA) / "printed_names_of_every_byte.txt");
}

// The print service's folder, the same for every test of this process:
// the CUPS library takes the server's name once per process.
fs::path ServiceFolder() {
    static const fs::path folder = [] {
        fs::path path = "/tmp/kelvorin-cups-" + std::to_string(getpid());
        setenv("CUPS_SERVER", (path / "cupsd.sock").c_str(), 1);
        return path;
    }();
    return folder;
}

bool RunCommand(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A cupsd of its own, in a folder of its own, serving on a local socket;
// its one backend copies each job to jobs/<job id>.
class PrintService : public ::testing::Test {
  protected:
    fs::path root;
    pid_t cupsd = -1;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "cupsd can only be started as root";
        if (!fs::exists("/usr/sbin/cupsd"))
            GTEST_SKIP() << "cupsd is not installed (Debian package cups)";
        root = ServiceFolder();
        fs::remove_all(root);
        for (const char* sub :
             {"etc", "bin/backend", "spool/tmp", "cache", "state", "log", "jobs", "titles"})
            fs::create_directories(root / sub);
        fs::permissions(root, fs::perms(0755));
        // The scheduler's helpers, and a backend folder holding only ours.
        for (const char* helper : {"cgi-bin", "daemon", "driver", "filter", "monitor", "notifier"})
            fs::create_directory_symlink(fs::path("/usr/lib/cups") / helper, root / "bin" / helper);
        // Mode 0700 makes cupsd run the backend as root, so it may write here.
        WriteFile(root / "bin/backend/kelvorintest",
                  "#!/bin/sh\n"
                  "if [ $# -eq 0 ]; then echo 'direct kelvorintest \"Unknown\" \"Kelvorin test\"'; "
                  "exit 0; fi\n"
                  "printf '%s' \"$3\" > " +
                      (root / "titles").string() + "/$1\n" +
                      "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > " +
                      (root / "jobs/.partial").string() + "\n" + "mv " +
                      (root / "jobs/.partial").string() + " " + (root / "jobs").string() + "/$1\n",
                  fs::perms(0700));
        std::string socket = (root / "cupsd.sock").string();
        WriteFile(root / "etc/cupsd.conf",
                  "Listen " + socket + "\nBrowsing Off\nWebInterface No\n" + "Timeout " +
                      std::to_string(requestTimeout) + "\n" +
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
        WriteFile(root / "etc/cups-files.conf",
                  "ServerRoot " + (root / "etc").string() + "\nServerBin " +
                      (root / "bin").string() + "\nRequestRoot " + (root / "spool").string() +
                      "\nTempDir " + (root / "spool/tmp").string() + "\nCacheDir " +
                      (root / "cache").string() + "\nStateDir " + (root / "state").string() +
                      "\nErrorLog " + (root / "log/error_log").string() + "\n");
        fs::permissions(root / "spool", fs::perms(0710));

        cupsd = fork();
        if (cupsd == 0) {
            std::string config = (root / "etc/cupsd.conf").string(),
                        files = (root / "etc/cups-files.conf").string();
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", config.c_str(), "-s", files.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int tries = 0; tries < 100 && !RunCommand("lpstat -r"); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!RunCommand("lpstat -r"))
            GTEST_SKIP() << "cupsd did not start; its log says: "
                         << ReadFile(root / "log/error_log");
    }

    void TearDown() override {
        if (cupsd > 0) {
            kill(cupsd, SIGTERM);
            waitpid(cupsd, nullptr, 0);
        }
        if (!root.empty()) fs::remove_all(root);
    }

    // A command of the print service's administration, tried again for a
    // while: a scheduler under load (the sanitizers, a shared machine)
    // may not yet take it.
    static bool Administer(const std::string& command) {
        for (int tries = 0; tries < 50; ++tries) {
            if (RunCommand(command)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    void AddDefaultQueue() {
        ASSERT_TRUE(Administer("lpadmin -p kelvorintest -E -v kelvorintest:/ -m raw"));
        ASSERT_TRUE(Administer("lpadmin -d kelvorintest"));
    }

    // The printed jobs, once `count` have come out (or after ten seconds),
    // and the title of each.
    std::vector<std::string> PrintedJobs(size_t count, std::vector<std::string>* titles = nullptr) {
        std::vector<std::string> jobs;
        for (int tries = 0; tries < 100; ++tries) {
            jobs.clear();
            if (titles) titles->clear();
            for (const auto& entry : fs::directory_iterator(root / "jobs")) {
                if (entry.path().filename().string()[0] == '.') continue;
                jobs.push_back(ReadFile(entry.path()));
                if (titles) titles->push_back(ReadFile(root / "titles" / entry.path().filename()));
            }
            if (jobs.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return jobs;
    }

    int requestTimeout = 300;
};

TEST_F(PrintService, AReportArrivesAsOneUtf8TextJobWithItsLineEndsAndATimedTitle) {
    AddDefaultQueue();
    PrintingDevice device;
    OPENCONSOLE(device);
    PRINTERCHECK();
    PRINTERLINE("RANDOM LIST");
    PRINTERTEXT("Drawn:");
    PRINTERNUMBERLINE(2, NumberType::Whole);
    PRINTERLINE("Jos\x82 M\x81ller");       // code page 437
    PRINTERLINE(std::string("Ann\0\0", 5)); // a field never filled
    PRINTEREND();
    std::vector<std::string> titles;
    EXPECT_EQ(PrintedJobs(1, &titles),
              std::vector<std::string>{
                  "RANDOM LIST\r\nDrawn: 2 \r\nJos\xc3\xa9 M\xc3\xbcller\r\nAnn  \r\n"});
    ASSERT_EQ(titles.size(), 1u);
    // "Random list MM-DD-YYYY HH:MM:SS"
    EXPECT_TRUE(titles[0].starts_with("Random list ")) << titles[0];
    EXPECT_EQ(titles[0].size(), std::string("Random list 12-22-2026 15:04:05").size()) << titles[0];
}

TEST_F(PrintService, AReportOfNamesOfEveryByteValueReachesTheQueueAsBefore) {
    AddDefaultQueue();
    PrintingDevice device;
    GenerateNamesOfEveryByte(device, "P");
    std::vector<std::string> jobs = PrintedJobs(1);
    EXPECT_EQ(jobs, std::vector<std::string>{PrintedNamesOfEveryByte()});
}

TEST_F(PrintService, ALongReportGoesInPiecesWithItsResendCopyInAnOwnerOnlyFileWithoutAName) {
    AddDefaultQueue();
    std::string report, expected;
    for (int line = 0; line < 12000; ++line) {
        std::string text = "Employee " + std::to_string(line) + " \xC4\xC4\xC4 drawn";
        report += text + "\r\n";
        expected += "Employee " + std::to_string(line) + " \u2500\u2500\u2500 drawn\r\n";
    }
    ASSERT_GT(report.size(), 3u * 64 * 1024);
    CupsPrinter printer{"Random list"};
    auto copies = [] {
        // Open files with no name that only their owner may read or write.
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::string target = fs::read_symlink(entry.path()).string();
            struct stat status {};
            if (target.find("(deleted)") == std::string::npos) continue;
            if (stat(entry.path().c_str(), &status) != 0 || status.st_nlink != 0) continue;
            if ((status.st_mode & 0777) == 0600) found.push_back(entry.path());
        }
        return found.size();
    };
    size_t before = copies();
    for (size_t at = 0; at < report.size(); at += 1000)
        ASSERT_EQ(printer.Write(std::string_view(report).substr(at, 1000)), "");
    EXPECT_EQ(copies(), before + 1);
    EXPECT_EQ(printer.Finish(), "");
    EXPECT_EQ(copies(), before);
    EXPECT_EQ(PrintedJobs(1), std::vector<std::string>{expected});
}

TEST_F(PrintService, EachReportIsAJobOfItsOwnAndAnOpenJobIsFinishedAtTheEnd) {
    AddDefaultQueue();
    {
        CupsPrinter printer{"Random list"};
        EXPECT_EQ(printer.Write("first\r\n"), "");
        EXPECT_EQ(printer.Finish(), "");
        EXPECT_EQ(printer.Finish(), ""); // nothing open: nothing to do
        EXPECT_EQ(printer.Write("second\r\n"), "");
    } // the program ends with the second report open
    std::vector<std::string> jobs = PrintedJobs(2);
    std::sort(jobs.begin(), jobs.end());
    EXPECT_EQ(jobs, (std::vector<std::string>{"first\r\n", "second\r\n"}));
}

struct SlowPrintService : PrintService {
    SlowPrintService() { requestTimeout = 1; }
};

TEST_F(SlowPrintService, AReportLeftOpenLongerThanTheServiceWaitsIsStillPrintedWhole) {
    AddDefaultQueue();
    CupsPrinter printer{"Random list"};
    // More than one piece before the pause, so that some went out already.
    std::string pageOne = "page one\r\n" + std::string(100 * 1024, 'x') + "\r\n";
    EXPECT_EQ(printer.Write(pageOne), "");
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the user reads the screen
    EXPECT_EQ(printer.Write("page two\r\n"), "");
    EXPECT_EQ(printer.Finish(), "");
    EXPECT_EQ(PrintedJobs(1), std::vector<std::string>{pageOne + "page two\r\n"});
}

TEST_F(PrintService, WithoutADefaultQueueThePrinterIsAFatalDeviceFault) {
    PrintingDevice device;
    OPENCONSOLE(device);
    device.Key("x", device.now + 1); // the key that ends the report
    EXPECT_THROW(PRINTERCHECK(), ProgramEnded);
    EXPECT_EQ(RowText(1), "Device fault");
    CupsPrinter printer{"Random list"};
    EXPECT_EQ(printer.Write("lost?\r\n"), "Device fault");
}

TEST_F(PrintService, AFaultNamesTheQueueAndWhatThePrintServiceSaid) {
    struct FaultCase {
        const char* name;
        std::string commands; // set-up of the queues, after the default one is added
        const char* printer;  // PRINTER ("": unset)
        const char* fault;
    };
    const FaultCase cases[] = {
        {"PRINTER names no queue", "", "nosuchq",
         "printer queue \"nosuchq\": PRINTER environment variable names default destination "
         "that does not exist."},
        {"no default queue", "lpadmin -x kelvorintest", "",
         "printer: no default queue: No default destination."},
        {"the queue refuses jobs", "cupsreject kelvorintest", "",
         "printer queue \"kelvorintest\": The queue is not accepting jobs."},
    };
    CheckEachCase(cases, [&](const FaultCase& c) {
        AddDefaultQueue();
        if (!c.commands.empty()) {
            ASSERT_TRUE(Administer(c.commands)) << c.name;
        }
        if (*c.printer) setenv("PRINTER", c.printer, 1);
        CupsPrinter printer{"Random list"};
        EXPECT_EQ(printer.Ready(), "Device fault") << c.name;
        EXPECT_EQ(printer.Fault(), c.fault) << c.name;
        EXPECT_EQ(printer.Write("lost?\r\n"), "Device fault") << c.name;
        EXPECT_EQ(printer.Fault(), c.fault) << c.name;
        unsetenv("PRINTER");
    });
}

TEST_F(PrintService, AfterAPrinterFaultTheProgramSaysOnStandardErrorWhatToFix) {
    AddDefaultQueue();
    ScratchFolder folder;
    ImportThreeEmployees(folder.path);
    std::string employees = FileText(folder.path / "EMPLOYEE.REC");
    ProgramSession program(folder.path, {{"PRINTER", "nosuchq"}}, true);
    ASSERT_TRUE(program.WaitFor([&] { return program.ScreenHolds("Generate Random List"); }));
    program.Send("G\r100\r01-01-2030\rP");
    ASSERT_TRUE(program.WaitFor([&] { return program.ScreenHolds("Hit any key"); }));
    EXPECT_TRUE(program.ScreenHolds("Device fault")); // the report keeps its texts
    program.Send(" ");
    std::string errors = program.Errors();
    EXPECT_TRUE(WIFEXITED(program.status) && WEXITSTATUS(program.status) == 1) << program.status;
    EXPECT_NE(errors.find("kelvorin: printer queue \"nosuchq\": PRINTER environment variable "
                          "names default destination that does not exist.\n"),
              std::string::npos)
        << errors;
    // Nothing of the generation has changed.
    EXPECT_EQ(FileText(folder.path / "EMPLOYEE.REC"), employees);
    EXPECT_FALSE(fs::exists(folder.path / "DRAWS.CSV"));
}

TEST(PrintServiceMissing, WithoutThePrintServicesLibraryThePrinterIsADeviceFault) {
    CupsPrinter printer{"Random list", "libcups-that-is-not-there.so.2"};
    EXPECT_EQ(printer.Ready(), "Device fault");
    EXPECT_TRUE(printer.Fault().starts_with("printer: the CUPS library cannot be loaded: "))
        << printer.Fault();
    EXPECT_EQ(printer.Write("x\r\n"), "Device fault");
    EXPECT_EQ(printer.Finish(), "");
}

TEST(PrinterText, CodePage437BecomesUtf8AndOnlyCarriageReturnLineFeedEndsALine) {
    // The pieces written one after another, and the text that is printed.
    const TableCase<std::vector<std::string>, std::string> cases[] = {
        {{"Jos\x82\r\n"}, "Jos\xc3\xa9\r\n"},
        {{std::string("a\0b", 3)}, "a b"},
        {{"a\r", "\nb"}, "a\r\nb"}, // the line end split between pieces
        {{"a\rb\n"},
         "a\xe2\x99\xaa"
         "b\xe2\x97\x99"}, // lone ones are glyphs
        {{"end\r"}, "end\xe2\x99\xaa"},
        {{"\xCD\x07\x1B"}, "\xe2\x95\x90\xe2\x80\xa2\xe2\x86\x90"},
        // Glyphs among runs of plain ASCII, at and beside eight-byte bounds.
        {{"1234567\x82"
          "12345678\x1f~ 12345678\x7f"},
         "1234567\xc3\xa9"
         "12345678\xe2\x96\xbc~ 12345678\xe2\x8c\x82"},
        {{"12345678\r", "\n12345678\r\r\n"}, "12345678\r\n12345678\xe2\x99\xaa\r\n"},
    };
    CheckEachCase(cases, [](const std::vector<std::string>& pieces, const std::string& expected) {
        bool held = false;
        std::string text;
        for (const std::string& piece : pieces)
            AppendPrinterText(text, piece, held);
        AppendPrinterText(text, "", held, true);
        EXPECT_EQ(text, expected);
    });
}

TEST(PrinterText, AReportOfNamesOfEveryByteValueIsSentAsBefore) {
    for (const char* destination : {"P", "B"}) {
        ScriptedDevice device;
        GenerateNamesOfEveryByte(device, destination);
        bool held = false;
        std::string text;
        AppendPrinterText(text, device.printerOutput, held, true);
        EXPECT_EQ(text, PrintedNamesOfEveryByte()) << destination;
    }
}

TEST(PrintServiceMissing, WithoutAPrintServiceThePrinterTimesOut) {
    fs::remove_all(ServiceFolder()); // nothing serves at the service's address
    CupsPrinter printer{"Random list"};
    EXPECT_EQ(printer.Ready(), "Device timeout");
    EXPECT_TRUE(printer.Fault().starts_with("printer: the print service at " +
                                            (ServiceFolder() / "cupsd.sock").string() +
                                            " does not answer: "))
        << printer.Fault();
    EXPECT_EQ(printer.Write("x\r\n"), "Device timeout");
}

} // namespace

namespace {

TEST_F(PrintService, ADrawPrintsTheCertificateOfEachListAsAJobTitledWithItsKindItsTimeAndItsPool) {
    AddDefaultQueue();
    ASSERT_TRUE(Administer("lpadmin -p office -E -v kelvorintest:/ -m raw"));
    ScratchFolder folder;
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path);
    std::vector<EmployeeRecord> drivers;
    for (int i = 1; i <= 20; ++i)
        drivers.push_back(MakeRecord("Jos\x82 " + std::to_string(i), "06-15-2025", "03-01-2010"));
    WriteEmployeeFile(drivers);
    const std::string seed(64, '7');
    // A queue that is not there refuses the draw before anything changes.
    Ran refused = RunProgram(KELVORIN_ROSTER, {"draw", "--drug", "3", "--print=nosuchq"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("the printer cannot take the lists: Device fault (printer queue "
                               "\"nosuchq\": "),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("; nothing was changed\n"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists("DRAWS.CSV"));
    Ran ran = RunProgram(KELVORIN_ROSTER, {"draw", "--drug", "3", "--alcohol", "1", "--seed", seed,
                                           "--print=office"});
    // Each job holds the certificate of its list as the certificate command
    // shows it, in UTF-8 with CR LF.
    std::vector<std::string> certificates;
    for (const char* kind : {"drug", "alcohol"}) {
        Ran shown = RunProgram(KELVORIN_ROSTER, {"certificate", "--kind", kind});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        std::string text = shown.out;
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
            text.insert(at, "\r");
        certificates.push_back(text);
    }
    fs::current_path(previous);
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    std::vector<std::string> titles;
    std::vector<std::string> jobs = PrintedJobs(2, &titles);
    ASSERT_EQ(jobs.size(), 2u);
    std::sort(jobs.begin(), jobs.end());
    std::sort(certificates.begin(), certificates.end());
    EXPECT_EQ(jobs, certificates);
    EXPECT_NE(jobs[0].find("Jos\xc3\xa9 "), std::string::npos) << jobs[0];
    const std::string at = ran.out.substr(std::string("Drug tests: drawn ").size(), 25);
    EXPECT_NE(jobs[0].find(at), std::string::npos) << jobs[0];
    std::sort(titles.begin(), titles.end());
    EXPECT_TRUE(titles[0].starts_with("Kelvorin certificate of the alcohol test selection of " +
                                      at + ", pool of 20 (POOL-"))
        << titles[0];
    EXPECT_TRUE(titles[1].starts_with("Kelvorin certificate of the drug test selection of " + at +
                                      ", pool of 20"))
        << titles[1];
}

} // namespace
