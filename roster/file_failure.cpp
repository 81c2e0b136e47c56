// How the roster tool ends on a file failure it cannot go on from: a line on
// standard error in the user's words and exit status 1. A full disk or the
// record limit says whether anything was changed, once a change cut short
// has been undone as the next start would undo it, and only where the files
// show that nothing was.
#include "roster.h"

#include "at_exit.h"
#include "durable.h"
#include "employee_file.h"
#include "fatal_report.h"
#include "journal.h"
#include "progress.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// EMPLOYEE.REC as the command found it once it had claimed the directory.
struct Found {
    bool there = false;
    struct stat status {};
} found;

// Undoes the change the journal shows was cut short, as the next start
// would; "" when it is undone or there is none, else why not.
std::string UndoNow() {
    JournalAtStart journal;
    FindJournalAtStart(journal);
    if (!journal.refusal.empty() || journal.file < 0) return journal.refusal;
    std::string note;
    std::string refusal = UndoInterruptedTransaction(journal.file, note);
    if (!note.empty()) std::fprintf(stderr, "%s: %s\n", RosterName, note.c_str());
    return refusal;
}

// Whether EMPLOYEE.REC is the file the command found, of the same length,
// with no EMPLOYEE.TMP beside it.
bool AsFound() {
    struct stat now {
    }, temporary{};
    const bool there = LookAtFile(EmployeeFileName, now, FileStep::LookAt);
    if (LookAtFile(TemporaryFileName, temporary, FileStep::LookAt)) return false;
    if (there != found.there) return false;
    return !there || (now.st_dev == found.status.st_dev && now.st_ino == found.status.st_ino &&
                      now.st_size == found.status.st_size);
}

// What the files hold after a failure of the change at place, said after
// what happened: ": nothing was changed" where that is so, else what is.
std::string WhatWasChanged(std::string_view place) {
    const std::string nothing = ": nothing was changed";
    struct stat journal {};
    if (LookAtFile(JournalFileName, journal, FileStep::LookAt)) {
        // A journal there is a change that did not reach its commit.
        std::string why = UndoNow();
        if (!why.empty()) return ". " + why;
        if (AsFound()) return nothing;
    } else if (place == "ChangeRecords") {
        // Dates set in place leave the file's length as it was: without a
        // journal, they were either never begun or already complete.
        return "; whether the new dates went in cannot be told here: kelvorin-roster export "
               "shows what EMPLOYEE.REC holds";
    } else if (AsFound()) {
        // Without a journal, an append or a rewrite that went in shows in
        // the file's length or the file itself.
        return nothing;
    }
    return ", after the change went in: kelvorin-roster export shows what EMPLOYEE.REC holds";
}

std::string Grouped(int64_t number) {
    std::string digits = std::to_string(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

} // namespace

void RememberEmployeeFileAsFound() {
    found.there = LookAtFile(EmployeeFileName, found.status, FileStep::LookAt);
}

void ReportRosterFileFailure(std::string_view errorText, std::string_view place) {
    // What the failed call had under way (a replacement not put in place)
    // is ended first, as the exit would end it, so that the files are
    // judged as the user will find them.
    EndAllAtExit();
    EndProgress();
    std::string said;
    if (errorText == FileErrorText(ENOSPC)) {
        said = "the disk is full" + WhatWasChanged(place);
    } else if (errorText == "Bad record number" &&
               (place == "AppendRecords" || place == "ReplaceRecords")) {
        said = "EMPLOYEE.REC would hold more than " + Grouped(MostRecords) + " employees" +
               WhatWasChanged(place);
    } else {
        said = std::string(errorText) + " in " + std::string(place);
    }
    std::fprintf(stderr, "%s: %s\n", RosterName, said.c_str());
    std::exit(1);
}
