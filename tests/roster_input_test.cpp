// kelvorin-roster on input that could flood or upset a terminal, on fields
// a spreadsheet would run as formulas, and without a working lock: what it
// says stays short and plain, what it writes opens as text, and nothing is
// imported beside a running copy of the program.
#include "app_fixture.h"
#include "roster.h"
#include "run_program.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct RosterInput : AppTest {};

Ran Roster(std::vector<std::string> arguments, const std::string& input = "") {
    return RunProgram(KELVORIN_ROSTER, std::move(arguments), input);
}

// Splits at LF and leaves the LF out. A closing LF adds no empty line: "a\nb" and "a\nb\n" both
// give two lines, and an empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // Without a last LF the rest is one line, and the step below moves past the size, which
        // ends the loop: for "a\nb" the position goes 0, 2, 4.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The literal is split after \xAE because a hex escape takes in every hex digit that follows, and
// the "e" of "elbA" is one.
TEST_F(RosterInput, ABidiControlInAFieldReachesStandardErrorOnlyAsAnEscape) {
    // U+202E would show the rest of the line backwards.
    Ran ran = Roster({"import", "--no-dates", "-"}, "name\r\nAnn \xE2\x80\xAE"
                                                    "elbA\r\n");
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_EQ(Lines(ran.err)[0], "(standard input):2: the name \"Ann \\u202EelbA\" holds the "
                                 "formatting character U+202E, for which code page 437 has no "
                                 "character and no near letter");
    // Looks through all of standard error, so a later line may not carry the raw bytes either.
    EXPECT_EQ(ran.err.find("\xE2\x80\xAE"), std::string::npos);
}

TEST_F(RosterInput, ALongFieldIsQuotedCutToSixtyCharacters) {
    const std::string name(1'000'000, 'N');
    Ran ran = Roster({"import", "--no-dates", "-"}, "name\r\n" + name + "\r\n");
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_EQ(Lines(ran.err)[0], "(standard input):2: the name \"" + std::string(60, 'N') +
                                     "...\" is 1000000 characters long; at most 50 fit");
    // The bound is on the whole output: no line after the first may repeat the name in full.
    EXPECT_LT(ran.err.size(), 300u);
}

TEST_F(RosterInput, FourHundredThousandColumnsGiveTwentyNotesAndACount) {
    std::string header = "name", row = "Ann";
    // As many as a record of the sheet may hold: a line of under a megabyte.
    for (int column = 1; column <= 400'000; ++column) {
        // Header and row grow together, to 400,001 fields each, because a row with fewer fields
        // than the header has columns is refused.
        header += ",c";
        row += ",";
    }
    Ran ran = Roster({"import", "--no-dates", "-"}, header + "\r\n" + row + "\r\n");
    EXPECT_EQ(ran.exitCode, 0) << ran.err.substr(0, 500);
    std::vector<std::string> lines = Lines(ran.err);
    // Stops the test here on another count, since the checks below index up to lines[20]: 20 notes
    // shown and 400,000 - 20 = 399,980 counted.
    ASSERT_EQ(lines.size(), 21u);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(lines[i], "(standard input):1: note: the column \"c\" is ignored; the columns "
                            "read are the name, the hire date and the last test date "
                            "(kelvorin-roster --help lists the headers known)");
    EXPECT_EQ(lines[20], "kelvorin-roster: and 399980 more notes");
    // Notes do not hold up the import: Ann is stored, without dates.
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes({MakeRecord("Ann", "", "")}));
}

TEST_F(RosterInput, InputWithoutEndIsRefusedOnceItPassesTheLimit) {
    // A record without end is refused at its first megabyte.
    Ran ran = Roster({"import", "/dev/zero"});
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_EQ(ran.err, "/dev/zero:1: a record runs on for more than 1 MB: a quoted field may not "
                       "be closed\nkelvorin-roster: nothing imported; EMPLOYEE.REC is unchanged\n");
    // Rows without end are read up to the limit, and no further: here a
    // limit of 1 MB in place of the program's 100.
    int rows[2];
    ASSERT_EQ(pipe(rows), 0);
    pid_t writer = fork();
    // The child keeps only the write end. Were its read end left open, its writes would block on a
    // full pipe instead of failing once the test has closed its own.
    if (writer == 0) {
        close(rows[0]);
        std::string block = "name,hire_date\r\n";
        // The 16 bytes of the header and 3,120 rows of 21 bytes make exactly 65,536. The block is
        // sent over and over, so its header line comes back as a row with no valid date, and the
        // rows repeat one employee.
        while (block.size() < 65536)
            block += "Ann Able,01-01-2020\r\n";
        while (write(rows[1], block.data(), block.size()) > 0) {
        }
        _exit(0);
    }
    close(rows[1]);
    CsvStream sheet = CsvFileStream(rows[0]);
    // Set before the first read. The import is called in this process, not run as a program, so
    // that the limit can be lowered.
    sheet.mostBytes = 1'000'000;
    testing::internal::CaptureStderr();
    int code = ImportRoster(sheet, "(standard input)", {});
    std::string said = testing::internal::GetCapturedStderr();
    close(rows[0]);
    // The writer would go on for as long as its writes succeed; killing it makes sure that waitpid
    // returns.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("(standard input): the file cannot be read: it is longer than 1 MB, the "
                        "most that is read\n"),
              std::string::npos)
        << said.substr(0, 2000);
    // Nearly every row is a duplicate, so this holds only if the refusals shown are limited too.
    EXPECT_LT(said.size(), 4000u);
    // Allows up to 2 MiB read beyond the limit, 3,097,152 bytes in all.
    EXPECT_LE(sheet.bytesRead, 1'000'000u + (2u << 20));
    EXPECT_EQ(access(EmployeeFileName, F_OK), -1);
}

TEST_F(RosterInput, FieldsASpreadsheetWouldRunAreExportedWithAQuoteAndImportedBackAsTheyWere) {
    // The first four begin with =, @, + or - and gain a quote. The fifth has a quote before such a
    // sign and gains a second, or the import would take its own away. The last two stay as they
    // are.
    const std::vector<EmployeeRecord> staff = {
        MakeRecord("=HYPERLINK(\"http://x.example\",\"pay\")", "", ""),
        MakeRecord("@SUM(1+1)", "", ""),
        MakeRecord("+1 555 0100", "", ""),
        MakeRecord("-Ann", "", ""),
        MakeRecord("'=already quoted", "", ""),
        MakeRecord("'Tis Able", "", ""),
        MakeRecord("Ann = Able", "", ""),
    };
    WriteEmployeeFile(staff);
    Ran exported = Roster({"export"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, "name,hire_date,last_test_date,drawn\r\n"
                            "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"pay\"\")\",,,0\r\n"
                            "'@SUM(1+1),,,0\r\n"
                            "'+1 555 0100,,,0\r\n"
                            "'-Ann,,,0\r\n"
                            "''=already quoted,,,0\r\n"
                            "'Tis Able,,,0\r\n"
                            "Ann = Able,,,0\r\n");
    // An empty directory, so that the file compared below holds the imported records alone.
    ASSERT_EQ(mkdir("again", 0700), 0);
    Ran imported = Roster({"-C", "again", "import", "-"}, exported.out);
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(FileBytes("again/EMPLOYEE.REC"), RecordBytes(staff));
}

// Makes flock fail with ENOLCK in this process and what it runs, as over a
// network file system without its lock service.
void LocksUnavailable() {
#if defined(__x86_64__)
    // System call numbers differ between architectures, so the filter compares this value before
    // it looks at the number.
    constexpr unsigned Architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned Architecture = AUDIT_ARCH_AARCH64;
#else
    // The test below takes exit code 77 as a reason to skip.
    _exit(77);
#endif
    // Jump counts are instructions to skip, if equal and if not. A matching architecture skips the
    // first ALLOW; another one is allowed everything. Then flock falls through to the ENOLCK
    // return, and any other call skips it to the last ALLOW.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    // The order matters: without privileges the kernel takes a filter only once no_new_privs is
    // set. The filter then stays in force across exec, and so reaches the program run.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(77);
}

TEST_F(RosterInput, ALockThatCannotBeHadForAnyReasonRefusesTheImport) {
    WriteEmployeeFile(FiveEmployees);
    Ran ran =
        RunProgram(KELVORIN_ROSTER, {"import", "-"}, "name\r\nFay Ford\r\n", LocksUnavailable);
    if (ran.exitCode == 77) GTEST_SKIP() << "system calls cannot be made to fail here (seccomp)";
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_TRUE(ran.err.starts_with("kelvorin-roster: Kelvorin cannot lock the directory of "
                                    "EMPLOYEE.REC: No locks available."))
        << ran.err;
    EXPECT_EQ(ran.out, "");
    // The refusal comes before any change: Fay Ford is not appended.
    EXPECT_EQ(FileBytes(EmployeeFileName), RecordBytes(FiveEmployees));
}

} // namespace
