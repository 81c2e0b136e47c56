#include "start_up.h"

#include "draw_record.h"
#include "durable.h"
#include "employee_file.h"
#include "journal.h"
#include "test_record.h"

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
    claim.refusal = ClaimEmployeeFile(claim.lock, Claimant::Reader);
    if (claim.refusal.empty()) claim.refusal = DrawRecordRefusal(true);
    if (claim.refusal.empty()) claim.refusal = AppendedFileRefusal(TestRecordFile, true);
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

} // namespace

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
