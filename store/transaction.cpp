/*
 * Writes a journal of what a change is about to overwrite, extend or create, and carries that
 * change through to a commit or an abort. The Note functions gather sections in the pending
 * buffer, which goes to the journal in order while a running check value and a count of sections
 * are kept; the seal writes both into the tail and makes the journal durable. Only after that may
 * the noted files change. Committing syncs those files before it removes the journal, while
 * aborting opens the journal again and undoes from it. Each step checks the state, so a call out
 * of order ends the program.
 */
#include "transaction.h"

#include "durable.h"
#include "fatal_report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Old fields gathered before they are written: a section of the journal
// each time.
constexpr size_t WriteBytes = 64 << 10;

// Where each purpose's failures are said to be, as its writer is known.
struct Places {
    const char* begin;
    const char* note;
    const char* seal;
    const char* commit;
};

// FieldChange leaves the switch for the return below it, so a value that matches no case is also
// reported as ChangeRecords.
Places PlacesOf(JournalPurpose purpose) {
    switch (purpose) {
    case JournalPurpose::Generation:
        return {"BeginJournal", "JournalUnusualMarks", "SealJournal", "EndJournal"};
    case JournalPurpose::Append:
        return {"AppendRecords", "AppendRecords", "AppendRecords", "AppendRecords"};
    case JournalPurpose::Rewrite:
        return {"ReplaceRecords", "ReplaceRecords", "ReplaceRecords", "ReplaceRecords"};
    case JournalPurpose::AddRecord:
        return {"AppendRecord", "AppendRecord", "AppendRecord", "AppendRecord"};
    case JournalPurpose::FieldChange:
        break;
    }
    return {"ChangeRecords", "ChangeRecords", "ChangeRecords", "ChangeRecords"};
}

// Copies the value's memory as it stands, so the argument's type fixes how many bytes the journal
// gets. That is why callers cast to types of fixed width: a uint32_t adds four bytes, a uint64_t
// eight.
template <typename T> void AppendBytes(std::string& to, const T& value) {
    to.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A call made in a state it may not be made in is the program's own fault.
void ExpectState(const Transaction& transaction, TransactionState state, const char* place) {
    if (transaction.state != state) FatalFileFault("Illegal function call", place);
}

// Writes bytes at the journal's end and folds them into the check value.
void WriteToJournal(Transaction& transaction, const void* bytes, size_t length, const char* place) {
    if (length == 0) return;
    // The offset and the check value move on only after the whole write succeeded, so they always
    // describe the same bytes.
    if (!WriteAt(transaction.journal, bytes, length, transaction.at, FileStep::WriteJournal))
        FatalFileError(errno, place);
    transaction.check = JournalChecked(transaction.check, bytes, length);
    transaction.at += static_cast<off_t>(length);
}

// Starts a section of the kind in pending, its length to follow.
void StartSection(Transaction& transaction, JournalSection kind, JournalFile file, uint64_t bytes) {
    // A section's head is 16 bytes: the kind and the file in four bytes each, then the length of
    // what follows the head in eight. The section is counted here, before it is written, so the
    // count is right for the tail only once pending has been written out.
    AppendBytes(transaction.pending, static_cast<uint32_t>(kind));
    AppendBytes(transaction.pending, static_cast<uint32_t>(file));
    AppendBytes(transaction.pending, bytes);
    ++transaction.sections;
}

// Ends the section of old fields being gathered, its length now known.
void EndFields(Transaction& transaction) {
    // Zero can mean that no section is open because an open one always has its own head before it
    // in pending.
    if (transaction.fieldsAt == 0) return;
    const uint64_t bytes = transaction.pending.size() - transaction.fieldsAt;
    // The length is the last eight bytes of the head, directly before fieldsAt, and is patched in
    // place. For two noted fields of 2 bytes it is 8 for the offset and length plus 2 * (4 + 2),
    // so 20.
    std::memcpy(transaction.pending.data() + transaction.fieldsAt - sizeof bytes, &bytes,
                sizeof bytes);
    transaction.fieldsAt = 0;
}

// The open section must be ended first: once its head is written and folded into the check value,
// its length can no longer be patched. The next old field then starts a new section, even if it is
// the same field as before.
void WritePending(Transaction& transaction, const char* place) {
    EndFields(transaction);
    WriteToJournal(transaction, transaction.pending.data(), transaction.pending.size(), place);
    transaction.pending.clear();
}

// Ends any open section of old fields first, as otherwise this section's bytes would be counted
// into that one's length. A length of -1 records that the file did not exist, which differs from
// 0, an empty file.
void NoteLength(Transaction& transaction, JournalFile file, int64_t length) {
    ExpectState(transaction, TransactionState::Begun, PlacesOf(transaction.purpose).note);
    EndFields(transaction);
    StartSection(transaction, JournalSection::LengthBefore, file, sizeof length);
    AppendBytes(transaction.pending, length);
}

// The records of the employee file when the transaction began.
int64_t RecordsBound(const Transaction& transaction) {
    // The bound comes from the length at the beginning, so records appended later do not raise it.
    // The division drops an incomplete record at the end.
    return transaction.lengthBound / static_cast<int64_t>(RecordLength);
}

} // namespace

// Closes the descriptor only. The journal itself stays on the disk, so a transaction left before
// its commit can still be undone from it.
Transaction::~Transaction() { CloseFile(journal); }

uint64_t MostGenerationJournalBytes(int64_t records, size_t nameBytes) {
    // A negative count is taken as 0, since the cast to unsigned would otherwise make it enormous.
    const auto n = static_cast<uint64_t>(std::max<int64_t>(records, 0));
    constexpr uint64_t Section = JournalSectionHeadBytes;
    const uint64_t length = Section + 8;
    const uint64_t newFile = Section + JournalNewFileIdentityBytes + nameBytes;
    // Record numbers start at 1 and record r uses bit r, so bit 0 is spare and bits up to n are
    // needed. With 64 records, bit 64 falls in the second word: 64 / 64 + 1 = 2 words, or 16
    // bytes, after the 8 bytes of the record count.
    const uint64_t marks = Section + 8 + (n / 64 + 1) * 8;
    // A section of old fields each WriteBytes, at most.
    const uint64_t fieldBytes = n * (4 + sizeof EmployeeRecord::Drawn);
    // Each section adds its head and 8 bytes for the field's offset and length. For 100000 bytes
    // of fields, 100000 / 65536 + 1 counts 2 sections.
    const uint64_t fields = fieldBytes + (fieldBytes / WriteBytes + 1) * (Section + 8);
    return JournalHeadBytes + length + newFile + marks + fields + JournalTailBytes;
}

void BeginTransaction(Transaction& transaction, EmployeeFile& employees, JournalPurpose purpose) {
    const char* place = PlacesOf(purpose).begin;
    ExpectState(transaction, TransactionState::Idle, place);
    const EmployeeFileIdentity identity = IdentityOfEmployeeFile(employees);
    // A new file, the user's own: never one that someone else put here, nor
    // the journal of another transaction.
    transaction.journal =
        OpenOwnFile(JournalFileName, O_WRONLY | O_CREAT | O_EXCL, 0600, FileStep::CreateJournal);
    // O_EXCL makes the open fail when the name is already taken, so an existing journal is neither
    // truncated nor written over.
    if (transaction.journal < 0) FatalFileError(errno, place);
    transaction.state = TransactionState::Begun;
    transaction.purpose = purpose;
    transaction.employees = &employees;
    // Kept unchanged for the whole transaction: it is the length an undo cuts the file back to,
    // and the limit for the record numbers that may be noted.
    transaction.lengthBound = identity.length;
    transaction.check = JournalCheckStart;
    // The head is only gathered here. It reaches the journal, and the check value, with the first
    // write of pending.
    transaction.pending.append(JournalOpening, sizeof JournalOpening);
    AppendBytes(transaction.pending, static_cast<uint32_t>(purpose));
    AppendBytes(transaction.pending, uint32_t{0});
    AppendBytes(transaction.pending, identity.device);
    AppendBytes(transaction.pending, identity.inode);
    AppendBytes(transaction.pending, identity.length);
}

// Notes the length taken when the transaction began, the same one the journal's head holds, rather
// than measuring the file again.
void NoteAppend(Transaction& transaction) {
    NoteLength(transaction, JournalFile::Employees, transaction.lengthBound);
}

void NoteIdsAppend(Transaction& transaction) {
    const EmployeeFile& employees = *transaction.employees;
    // Stays -1 when the folder has no EMPLOYEE.IDS, so that an undo can tell a file this
    // transaction made from one that was there but empty.
    int64_t length = -1;
    if (HasIds(employees)) {
        struct stat status {};
        if (fstat(employees.ids, &status) != 0)
            FatalFileError(errno, PlacesOf(transaction.purpose).note);
        length = status.st_size;
    }
    NoteLength(transaction, JournalFile::Ids, length);
}

void NoteAppend(Transaction& transaction, DrawRecord& rows) {
    NoteLength(transaction, JournalFile::DrawRecord, rows.length);
    // Only the pointer is kept, and the commit closes the record through it, so the caller's
    // object must live until then.
    transaction.rows.push_back(&rows);
}

// The length is the one OpenTestRecord found, so the record of tests must be opened before it is
// noted, and must outlive the commit as the draw record must.
void NoteAppend(Transaction& transaction, TestRecord& tests) {
    NoteLength(transaction, JournalFile::TestRecord, tests.length);
    transaction.tests.push_back(&tests);
}

void NoteNewFile(Transaction& transaction, PoolCopy& pool) {
    ExpectState(transaction, TransactionState::Begun, PlacesOf(transaction.purpose).note);
    if (pool.name.empty() || pool.name.size() > MostJournalNameBytes)
        FatalFileFault("Illegal function call", PlacesOf(transaction.purpose).note);
    // The unnamed file already has the device and inode its name will
    // give it: the undo removes that file only, never another put under
    // the name should the naming fail.
    if (pool.file < 0 || (!pool.idsName.empty() && pool.idsFile < 0))
        FatalFileFault("Illegal function call", PlacesOf(transaction.purpose).note);
    EndFields(transaction);
    auto noteFile = [&](JournalFile file, int descriptor, const std::string& name) {
        struct stat made {};
        if (fstat(descriptor, &made) != 0)
            FatalFileError(errno, PlacesOf(transaction.purpose).note);
        // The name is stored without a terminator; its length is the section's length less the
        // identity bytes, which are the two 8-byte and two 4-byte values below.
        StartSection(transaction, JournalSection::NewFile, file,
                     JournalNewFileIdentityBytes + name.size());
        AppendBytes(transaction.pending, static_cast<uint64_t>(made.st_dev));
        AppendBytes(transaction.pending, static_cast<uint64_t>(made.st_ino));
        AppendBytes(transaction.pending, static_cast<uint32_t>(made.st_uid));
        AppendBytes(transaction.pending, uint32_t{0});
        transaction.pending += name;
    };
    noteFile(JournalFile::PoolCopy, pool.file, pool.name);
    // The copy of EMPLOYEE.IDS beside it goes with it.
    if (!pool.idsName.empty()) noteFile(JournalFile::PoolIds, pool.idsFile, pool.idsName);
    // Listed once even when two files were noted, since the naming and the sync each take the pool
    // copy as a whole.
    transaction.newFiles.push_back(&pool);
}

void NoteOldField(Transaction& transaction, int32_t recordNumber, const EmployeeRecord& record,
                  size_t offset, size_t length) {
    const char* place = PlacesOf(transaction.purpose).note;
    ExpectState(transaction, TransactionState::Begun, place);
    // Records beyond the bound are refused: they did not exist when the transaction began, and
    // cutting the file back to its old length removes them without any old bytes.
    if (length == 0 || offset + length > RecordLength || recordNumber < 1 ||
        recordNumber > RecordsBound(transaction))
        FatalFileFault("Illegal function call", place);
    // Compared with the field noted last even if its section is already written, so the rising
    // order holds across sections too. The first call never matches, because fieldLength starts at
    // 0 and a length of 0 is refused above.
    const bool sameField = transaction.fieldOffset == offset && transaction.fieldLength == length;
    if (sameField && recordNumber <= transaction.lastNoted)
        FatalFileFault("Illegal function call", place);
    if (!sameField || transaction.fieldsAt == 0) {
        EndFields(transaction);
        // The length of 0 holds the place until EndFields knows the real one.
        StartSection(transaction, JournalSection::OldBytes, JournalFile::Employees, 0);
        // Set directly after the head, so the offset and length appended next count as part of the
        // section's bytes.
        transaction.fieldsAt = transaction.pending.size();
        transaction.fieldOffset = static_cast<uint32_t>(offset);
        transaction.fieldLength = static_cast<uint32_t>(length);
        AppendBytes(transaction.pending, transaction.fieldOffset);
        AppendBytes(transaction.pending, transaction.fieldLength);
    }
    AppendBytes(transaction.pending, static_cast<uint32_t>(recordNumber));
    // The bytes are taken from the record as passed, so the caller must note a field before
    // changing it in that copy.
    transaction.pending.append(reinterpret_cast<const char*>(&record) + offset, length);
    transaction.lastNoted = recordNumber;
    ++transaction.fieldsNoted;
    // Written out in pieces so that a large file's old fields do not all pile up in memory.
    if (transaction.pending.size() >= WriteBytes) WritePending(transaction, place);
}

void NoteMarks(Transaction& transaction, std::span<const uint64_t> markedBits) {
    const char* place = PlacesOf(transaction.purpose).seal;
    ExpectState(transaction, TransactionState::Begun, place);
    const auto records = static_cast<uint64_t>(RecordsBound(transaction));
    // The word count must fit the records exactly: 130 records need 130 / 64 + 1 = 3 words.
    if (markedBits.size() != records / 64 + 1) FatalFileFault("Illegal function call", place);
    EndFields(transaction);
    // The length already covers the words written separately below. For 3 words it is 8 + 24 = 32
    // bytes, of which only the record count passes through pending.
    StartSection(transaction, JournalSection::Marks, JournalFile::Employees,
                 sizeof records + markedBits.size_bytes());
    AppendBytes(transaction.pending, records);
    // The words go straight from the caller's bits.
    WritePending(transaction, place);
    // Must follow the write of pending, which holds this section's head; the other way round the
    // words would stand before it in the journal.
    WriteToJournal(transaction, markedBits.data(), markedBits.size_bytes(), place);
}

void NoteReplacement(Transaction& transaction, JournalFile file, ReplacementFile& replacement) {
    const char* place = PlacesOf(transaction.purpose).note;
    ExpectState(transaction, TransactionState::Begun, place);
    // The first replacement noted must be EMPLOYEE.REC's and no later one may be. The commit
    // renames in the order of this list, so the check here is what puts that rename first.
    const bool first = transaction.replacements.empty();
    if (replacement.name.empty() || replacement.name.size() > MostJournalNameBytes ||
        first != (file == JournalFile::Employees))
        FatalFileFault("Illegal function call", place);
    EndFields(transaction);
    StartSection(transaction, JournalSection::Replacement, file,
                 2 * sizeof(uint64_t) + replacement.name.size());
    AppendBytes(transaction.pending, static_cast<uint64_t>(replacement.device));
    AppendBytes(transaction.pending, static_cast<uint64_t>(replacement.inode));
    transaction.pending += replacement.name;
    // The pointer must stay valid until the commit, which syncs and renames the new file through
    // it.
    transaction.replacements.push_back({file, &replacement});
}

bool NotedFields(const Transaction& transaction) { return transaction.fieldsNoted > 0; }

void SealTransaction(Transaction& transaction) {
    const char* place = PlacesOf(transaction.purpose).seal;
    ExpectState(transaction, TransactionState::Begun, place);
    // Everything gathered has to be written before the tail is built, since only then do the count
    // and the check value cover the whole journal. The tail itself is not folded into the check
    // value.
    WritePending(transaction, place);
    char tail[JournalTailBytes];
    static_assert(sizeof tail ==
                  sizeof transaction.sections + sizeof transaction.check + sizeof JournalClosing);
    std::memcpy(tail, &transaction.sections, sizeof transaction.sections);
    std::memcpy(tail + 8, &transaction.check, sizeof transaction.check);
    std::memcpy(tail + 16, JournalClosing, sizeof JournalClosing);
    if (!WriteAt(transaction.journal, tail, sizeof tail, transaction.at, FileStep::WriteJournal))
        FatalFileError(errno, place);
    if (!SyncData(transaction.journal, FileStep::SyncJournal)) FatalFileError(errno, place);
    CloseFile(transaction.journal);
    // Cleared so that the destructor does not close the same descriptor number again, which may by
    // then belong to another file.
    transaction.journal = -1;
    // Syncing the journal's data does not make its directory entry durable. Without this step a
    // power failure could leave changed records and no journal to undo them from.
    if (!SyncDirectory(FileStep::SyncDirectory)) FatalFileError(errno, place);
    transaction.state = TransactionState::Sealed;
    // Named only now: an undo finds its name in the sealed journal.
    for (PoolCopy* pool : transaction.newFiles)
        NamePoolCopy(*pool);
}

void CommitTransaction(Transaction& transaction) {
    const char* place = PlacesOf(transaction.purpose).commit;
    ExpectState(transaction, TransactionState::Sealed, place);
    // All the noted files are made durable while the journal still exists. Were the journal
    // removed first, a crash could leave half-written changes with nothing to undo them.
    for (DrawRecord* rows : transaction.rows)
        CloseDrawRecord(*rows);
    for (TestRecord* tests : transaction.tests)
        CloseTestRecord(*tests);
    for (PoolCopy* pool : transaction.newFiles)
        SyncPoolCopy(*pool);
    SyncEmployeeFile(*transaction.employees);
    // Every new file durable before the first takes its place, since a
    // start past that point completes the rest from them.
    std::vector<ReplacementFile*> newFiles;
    for (const auto& [file, replacement] : transaction.replacements)
        newFiles.push_back(replacement);
    if (!SyncReplacements(newFiles)) FatalFileError(errno, place);
    // From the new EMPLOYEE.REC's rename on, the next start completes the
    // rest, whatever ends this process: a rollback would lose the new
    // EMPLOYEE.IDS the new EMPLOYEE.REC goes with. The rename of the new
    // EMPLOYEE.REC itself rolls it back when it fails.
    for (const auto& [file, replacement] : transaction.replacements)
        replacement->heldByJournal = file != JournalFile::Employees;
    for (const auto& [file, replacement] : transaction.replacements) {
        const bool employees = file == JournalFile::Employees;
        if (!CommitReplacement(*replacement, employees ? EmployeeFileName : IdsFileName,
                               employees ? FileStep::Rename : FileStep::RenameIds))
            FatalFileError(errno, place);
    }
    // For changes made in place this is the point of no return: as long as the journal is there,
    // the next start undoes them. The directory sync after it keeps a power failure from bringing
    // the journal back and undoing a finished change.
    if (!RemoveFile(JournalFileName, FileStep::RemoveJournal)) FatalFileError(errno, place);
    if (!SyncDirectory(FileStep::SyncDirectory)) FatalFileError(errno, place);
    transaction.state = TransactionState::Committed;
}

// Takes only a sealed transaction, because the undo relies on a complete journal.
void AbortTransaction(Transaction& transaction) {
    const char* place = PlacesOf(transaction.purpose).commit;
    ExpectState(transaction, TransactionState::Sealed, place);
    // The seal closed the journal after writing it, so it is opened again here, for reading only.
    transaction.journal = OpenOwnFile(JournalFileName, O_RDONLY, 0, FileStep::OpenJournal);
    if (transaction.journal < 0) FatalFileError(errno, place);
    if (!UndoGivenUpTransaction(transaction.journal, transaction.employees->file))
        FatalFileError(errno, place);
    CloseFile(transaction.journal);
    transaction.journal = -1;
    // The undo made the file as it was durable; an EMPLOYEE.IDS it began is gone.
    transaction.employees->unsyncedWrites = false;
    // The descriptor held for EMPLOYEE.IDS may belong to a file the undo has just removed, so it
    // is opened afresh before the employee file is used again.
    ReopenIdsFile(*transaction.employees, place);
    transaction.state = TransactionState::Aborted;
}
