#include "start_up.h"

#include "draw_record.h"
#include "employee_file.h"
#include "marks_journal.h"

#include <cerrno>
#include <cstring>

DirectoryClaim ClaimDirectory() {
    DirectoryClaim claim;
    claim.refusal = ClaimEmployeeFile();
    if (!claim.refusal.empty()) return claim;
    // The undo may cut the draw record back: it is looked at first.
    claim.refusal = DrawRecordRefusal();
    // Before anything reads the files: they must not hold half a generation.
    if (claim.refusal.empty()) claim.refusal = UndoInterruptedGeneration();
    if (claim.refusal.empty() && !KeepOlderDrawRecord(claim.note))
        claim.refusal = std::string("Kelvorin cannot read the header of DRAWS.CSV, or keep the "
                                    "rows of an older layout of it apart under a new name: ") +
                        std::strerror(errno) + ". Kelvorin has not changed anything.";
    // Last, as a refusal leaves everything as it was.
    if (claim.refusal.empty()) claim.refusal = RemoveLeftOverTemporary();
    if (!claim.refusal.empty()) ReleaseEmployeeFile();
    return claim;
}
