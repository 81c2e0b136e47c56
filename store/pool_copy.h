// The copy of a generation's pool: the employee file as the draws were made
// from it, every Drawn field 0, kept beside DRAWS.CSV so that the draw can
// be checked afterwards (kelvorin-roster verify). It is readable and
// writable by its owner only, named after the generation's time and never
// written over. Where the folder keeps EMPLOYEE.IDS, a copy of it goes
// beside the copy of the employee file, under the same name but .IDS for
// .REC, and the pool's SHA-256 is of both, the employees' bytes first.
//
// It is made without a name while the counting pass reads the employee
// file: a reflink of the file where the file system has them, with the
// blocks that hold a Drawn field other than 0 written over, else every
// block written. Only once the journal that names it is sealed does it get
// its name, and its bytes are durable before the journal goes, so that
// after a crash at any step a copy exists exactly for the generations that
// DRAWS.CSV records: the undo of an interrupted generation removes it with
// its rows.
#pragma once

#include "employee_file.h"
#include "employee_record.h"
#include "sha256_on_a_thread.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct PoolCopy {
    int file = -1;
    bool cloned = false;               // shares the employee file's blocks
    std::string name;                  // the name it is given, chosen before the journal
    int32_t records = 0;               // of the employee file copied
    int idsFile = -1;                  // the copy of EMPLOYEE.IDS, where there is one
    bool idsCloned = false;            // shares EMPLOYEE.IDS's blocks
    std::string idsName;               // its name, "" without one
    Sha256OnAThread hash;              // of the copy's bytes, as they are made
    std::vector<EmployeeRecord> block; // a block with its Drawn fields made 0
    size_t bytesNotOnTheirWay = 0;     // written since the last start of a writeback
    PoolCopy() = default;
    PoolCopy(const PoolCopy&) = delete;
    PoolCopy& operator=(const PoolCopy&) = delete;
    ~PoolCopy(); // a copy that never got its name goes with its descriptor
};

// Whether a name is one the program gives its pool copies, and the name
// of the copy of EMPLOYEE.IDS beside one.
bool IsPoolCopyName(std::string_view name);
bool IsPoolIdsName(std::string_view name);
std::string PoolIdsNameOf(std::string_view poolCopyName);
// Whether it is the name given the copy of a generation at the local time
// drawnAt: POOL-YYYYMMDD-HHMMSS.REC, or with -2, -3... before .REC.
bool IsPoolCopyNameOf(std::string_view name, std::string_view drawnAt);

// Why a copy of the pool could not be started; nothing has changed then.
enum class PoolCopyRefusal {
    None,
    NoRoom,        // the disk has not room for it: bytesNeeded says how much it needs
    NoHash,        // the SHA-256 library (Sha256Library) cannot be loaded
    NoUnnamedFile, // the file system makes no file without a name (O_TMPFILE)
    CannotName,    // nor can one be given a name here (ProbeUnnamedFiles says why)
};

// The name of the copy of a generation at the local time drawnAt
// (LocalTimeText) that no file has yet, nor its .IDS: POOL-YYYYMMDD-HHMMSS.REC,
// then -2, -3... before .REC while the name is taken.
std::string FreePoolCopyName(const std::string& drawnAt);
// Starts the copy of the employee file of n records (and of its
// EMPLOYEE.IDS), to be given the name;
// the disk must have room for it and for the bytesBesides that the rest of
// the generation writes (the rows, the journal), or nothing is begun.
[[nodiscard]] PoolCopyRefusal StartPoolCopy(PoolCopy& copy, const EmployeeFile& employees,
                                            int32_t n, const std::string& name,
                                            uint64_t bytesBesides, uint64_t& bytesNeeded);
// Adds a block of the employee file, read from record number first on,
// in file order.
void AddToPoolCopy(PoolCopy& copy, int32_t first, std::span<const EmployeeRecord> block);
// The copy is whole: the copy of EMPLOYEE.IDS is made and hashed behind
// it, their bytes start on their way, and the hash is made to its end
// behind what the generation does next.
void FinishPoolCopy(PoolCopy& copy, const EmployeeFile& employees);
// The SHA-256 of the whole copy in hex, once the hash is made.
std::string PoolCopySha256(PoolCopy& copy);
// Gives the whole copy (both files) its name and makes the names durable;
// only after the journal that names them is sealed.
void NamePoolCopy(PoolCopy& copy);
// Makes the copy's bytes durable; before the journal goes, as the marks
// and the rows are.
void SyncPoolCopy(PoolCopy& copy);
