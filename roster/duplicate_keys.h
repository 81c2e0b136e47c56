// The keys of the import's check for duplicates (and of the matching of
// import --replace), held within a bound of memory whatever the sheet and
// the file hold: once the keys held reach the
// bound they are sorted and set aside as a run in an unnamed file beside
// the employee file, and the runs are merged at the end. The file's
// employees are looked for only where a row has the same name, by a filter
// of the rows' names (a Bloom filter: a name it has not seen is surely not
// there; one it has is checked by its whole key), in front of which the
// first eight bytes of a name answer for most employees with one load.
#pragma once

#include "employee_record.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <sys/types.h>
#include <utility>
#include <vector>

// A row taken, or an employee of the file, as the duplicates are found: a
// hash of 96 bits of the name (in capitals, without the blanks around it)
// and the hire date, or of the employee number, 16 bytes.
struct RosterKey {
    uint64_t hash = 0;
    uint32_t moreHash = 0;
    int32_t where = 0; // the line of a row, or minus the record number of an employee of the file
};

// The key of an employee's name and hire date.
RosterKey EmployeeKey(const EmployeeRecord& employee);
// The key of an employee number (not empty), as stored.
RosterKey NumberKey(std::string_view number);
// Whether two keys are of the same name and hire date, or number.
inline bool SameKey(const RosterKey& a, const RosterKey& b) {
    return a.hash == b.hash && a.moreHash == b.moreHash;
}

struct DuplicateKeys {
    // The most keys held in memory: 16 MB, a million rows without a run set
    // aside.
    static constexpr size_t DefaultMostHeld = size_t{1} << 20;
    size_t mostHeld = DefaultMostHeld;
    // Whether the rows' names are noted in the filter, for a file's
    // employees to be looked for by them.
    bool fileToCheck = false;
    std::vector<RosterKey> held;
    int runsFile = -1;                          // the runs set aside, once there are any
    std::vector<std::pair<off_t, size_t>> runs; // where each begins, and its keys
    // The filter of the rows' names, made (with calloc) when the first one is noted.
    struct Freed {
        void operator()(uint64_t* bits) const;
    };
    std::unique_ptr<uint64_t[], Freed> names;
    DuplicateKeys() = default;
    DuplicateKeys(DuplicateKeys&& other) noexcept;
    DuplicateKeys& operator=(DuplicateKeys&&) = delete;
    DuplicateKeys(const DuplicateKeys&) = delete;
    ~DuplicateKeys();
};

// Adds a key; a row's key (where > 0) also notes the row's name in the
// filter, when there is a file to check.
void AddKey(DuplicateKeys& keys, const RosterKey& key, const EmployeeRecord& employee);
// Whether a row of the employee's name may have been added: false only
// when none was. It only reads, so many threads may ask at once.
bool MayHaveRowNamed(const DuplicateKeys& keys, const EmployeeRecord& employee);
// Hands each the place in the block of every employee MayHaveRowNamed
// passes, in order. It only reads, as that does.
void EachMayHaveRowNamed(const DuplicateKeys& keys, std::span<const EmployeeRecord> block,
                         const std::function<void(size_t at)>& each);
// The same for the keys of employee numbers: a row's key (where > 0) notes
// the number in the filter when there is a file to check, and an employee
// of the file is looked for only where a row may have its number.
void AddNumberKey(DuplicateKeys& keys, const RosterKey& key);
bool MayHaveRowNumbered(const DuplicateKeys& keys, const RosterKey& key);

// The keys in their order (by key, then where), a few at a time from the
// runs set aside and from memory: Next gives the next one, false after the
// last. The keys are gone afterwards.
struct KeysInOrder {
    struct Run; // one run as the merge reads it
    std::vector<Run> runs;
    std::vector<size_t> heads; // the runs by their next keys, a heap
    size_t partKeys = 0;       // of a run read at a time
    DuplicateKeys* keys = nullptr;
    explicit KeysInOrder(DuplicateKeys& keys);
    KeysInOrder(const KeysInOrder&) = delete;
    KeysInOrder& operator=(const KeysInOrder&) = delete;
    ~KeysInOrder();
    bool Next(RosterKey& key);
};
// Hands every key after the first of its name and hire date, among rows
// and file employees, to found(where, where of the first), in the order of
// the keys; the file's employees come first among equal keys. The keys are
// gone afterwards.
void EachDuplicate(DuplicateKeys& keys, const std::function<void(int32_t, int32_t)>& found);
