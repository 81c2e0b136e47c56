#include "start_up.h"

#include "draw_record.h"
#include "durable.h"
#include "employee_file.h"
#include "journal.h"
#include "journal_reading.h"
#include "test_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Undoes the transaction a journal shows was interrupted; "" when there is
// none or it is undone. note gets what the undo left in place.
std::string UndoInterruptedWork(std::string& note) {
    JournalAtStart journal;
    FindJournalAtStart(journal);
    if (!journal.refusal.empty() || journal.file < 0) return journal.refusal;
    return UndoInterruptedTransaction(journal.file, note);
}

// Adds a sentence or more to what the user is told.
void AddNote(std::string& note, const std::string& more) {
    if (!more.empty()) note += (note.empty() ? "" : " ") + more;
}

} // namespace

namespace {

// Whether the user may write the files here, as a start that undoes a
// change cut short must.
bool MayWriteHere() {
    return faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0 &&
           (faccessat(AT_FDCWD, EmployeeFileName, R_OK | W_OK, AT_EACCESS) == 0 || errno == ENOENT);
}

// The claim of a command that only reads: the lock shared, nothing
// changed. A change cut short is undone first by a user who may write
// here, with the claim of a start that changes the files; to one who may
// only read it is a refusal, as the files may hold part of it.
DirectoryClaim ClaimDirectoryToRead() {
    DirectoryClaim claim;
    claim.refusal = ClaimEmployeeFile(claim.lock, Claimant::Reader, &claim.readable.besideWriter);
    if (claim.refusal.empty()) claim.refusal = DrawRecordRefusal(true);
    if (claim.refusal.empty()) claim.refusal = AppendedFileRefusal(TestRecordFile, true);
    // A journal beside a running program is its change under way: read
    // around it, never undone.
    if (claim.readable.besideWriter) {
        if (claim.refusal.empty()) FindReadableFiles(claim.readable);
        return claim;
    }
    struct stat journal {};
    if (claim.refusal.empty() && LookAtFile(JournalFileName, journal, FileStep::LookAt)) {
        if (MayWriteHere()) {
            ReleaseDirectory(claim.lock);
            return ClaimDirectory(Claimant::Roster);
        }
        claim.refusal =
            "EMPLOYEE.JNL shows that a change of the files (a generation, an import or tested) "
            "was cut short and has not been undone yet: EMPLOYEE.REC and DRAWS.CSV may hold part "
            "of it. The next start of kelvorin, or of kelvorin-roster import or tested, by a "
            "user who may write in this folder undoes it; try again after that. Nothing has "
            "been changed.";
    }
    if (claim.refusal.empty()) claim.refusal = WholeRecordsRefusal();
    if (!claim.refusal.empty()) ReleaseDirectory(claim.lock);
    return claim;
}

// The journal as a reader beside its program sees it.
struct JournalSeen {
    bool there = false, sealed = false;
    uint64_t device = 0, inode = 0;
    JournalRead read;
    bool operator==(const JournalSeen& other) const {
        return there == other.there && sealed == other.sealed && device == other.device &&
               inode == other.inode;
    }
};

JournalSeen LookAtJournal() {
    JournalSeen seen;
    const int file = open(JournalFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        // Not one to be read: taken as one begun, which has changed nothing yet.
        seen.there = errno != ENOENT;
        return seen;
    }
    seen.there = true;
    struct stat status {};
    if (fstat(file, &status) == 0) {
        seen.device = static_cast<uint64_t>(status.st_dev);
        seen.inode = static_cast<uint64_t>(status.st_ino);
    }
    std::string why;
    seen.sealed = ReadJournal(file, seen.read, why) == JournalFound::Sealed;
    close(file);
    return seen;
}

// The length of a file now; -1 when it is not there.
int64_t LengthNow(const char* name) {
    struct stat status {};
    return stat(name, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

} // namespace

void FindReadableFiles(ReadableFiles& readable) {
    for (int look = 0;; ++look) {
        const JournalSeen before = LookAtJournal();
        const int64_t drawRecord = LengthNow(DrawRecordFileName);
        const int64_t testRecord = LengthNow(TestRecordFileName);
        const JournalSeen after = LookAtJournal();
        // A change that moved on between the looks is looked at again; a
        // few milliseconds later it has moved on or stands still.
        if (!(before == after) && look < 100) {
            usleep(10000);
            continue;
        }
        readable.changeUnderWay = after.there;
        // Nothing is appended before the journal is sealed; once it is, the
        // lengths before are the ends of what finished changes made.
        readable.drawRecordEnd = drawRecord;
        readable.testRecordEnd = testRecord;
        readable.newFiles.clear();
        if (!after.sealed) return;
        for (const JournalPart& part : after.read.parts) {
            if (part.kind == JournalSection::LengthBefore && part.file == JournalFile::DrawRecord)
                readable.drawRecordEnd = std::max<int64_t>(part.length, 0);
            if (part.kind == JournalSection::LengthBefore && part.file == JournalFile::TestRecord)
                readable.testRecordEnd = std::max<int64_t>(part.length, 0);
            if (part.kind == JournalSection::NewFile) readable.newFiles.push_back(part.name);
        }
        return;
    }
}

DirectoryClaim ClaimDirectory(Claimant claimant) {
    if (claimant == Claimant::Reader) return ClaimDirectoryToRead();
    DirectoryClaim claim;
    claim.refusal = ClaimEmployeeFile(claim.lock, claimant);
    if (!claim.refusal.empty()) return claim;
    // The undo may cut the draw record and the record of tests back: they
    // are looked at first.
    claim.refusal = DrawRecordRefusal();
    if (claim.refusal.empty()) claim.refusal = AppendedFileRefusal(TestRecordFile);
    // Before anything reads the files: they must not hold half a change.
    std::string undone;
    if (claim.refusal.empty()) claim.refusal = UndoInterruptedWork(undone);
    // After the undo, which cuts away what an append cut short left.
    if (claim.refusal.empty()) claim.refusal = WholeRecordsRefusal();
    if (claim.refusal.empty()) claim.refusal = IdsLengthRefusal();
    if (claim.refusal.empty() && claimant == Claimant::Kelvorin)
        claim.refusal = UnendedDrawRecordRefusal();
    std::string keptApart;
    if (claim.refusal.empty() && !KeepOlderDrawRecord(keptApart))
        claim.refusal = std::string("Kelvorin cannot read the header of DRAWS.CSV, or keep the "
                                    "rows of an older layout of it apart under a new name: ") +
                        std::strerror(errno) + ". Kelvorin has not changed anything.";
    AddNote(claim.note, undone);
    AddNote(claim.note, keptApart);
    // Last, as a refusal leaves everything as it was.
    if (claim.refusal.empty()) claim.refusal = RemoveLeftOverTemporary();
    if (!claim.refusal.empty()) ReleaseDirectory(claim.lock);
    return claim;
}
