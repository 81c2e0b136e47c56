#include "duplicate_keys.h"

#include "dates.h"
#include "durable.h"
#include "fatal_report.h"
#include "helpers.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <string>
#include <string_view>
#include <tuple>

namespace {

// A field of the file as its key holds it: without the blanks and NUL bytes
// around it.
std::string_view Unpadded(std::string_view field) {
    auto padding = [](char c) { return c == ' ' || c == '\0'; };
    while (!field.empty() && padding(field.back()))
        field.remove_suffix(1);
    while (!field.empty() && padding(field.front()))
        field.remove_prefix(1);
    return field;
}

uint64_t Mixed(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

// 64 bits of a text, from a seed: each eight bytes mixed in turn through the
// finalizer of MurmurHash3, which spreads every bit over all of them.
uint64_t TextHash(std::string_view text, uint64_t seed) {
    uint64_t h = Mixed(seed ^ text.size());
    for (size_t at = 0; at < text.size(); at += 8) {
        uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + at, std::min<size_t>(8, text.size() - at));
        h = Mixed(h ^ chunk);
    }
    return h;
}

// The bytes of eight in capitals: only the letters a to z change, eight at
// a time (a byte in a to z gets its 0x20 bit cleared).
uint64_t EightInCapitals(uint64_t eight) {
    constexpr uint64_t Ones = 0x0101010101010101ull;
    const uint64_t low = eight & (0x7F * Ones);
    const uint64_t fromA = low + (0x80 - 'a') * Ones;     // top bit: 'a' or later
    const uint64_t pastZ = low + (0x80 - 'z' - 1) * Ones; // top bit: after 'z'
    const uint64_t letters = fromA & ~pastZ & ~eight & (0x80 * Ones);
    return eight ^ (letters >> 2);
}

// 64 bits of the name as the key holds it, for the filter: one multiply
// for each eight bytes, without making its text.
uint64_t NameHash(const EmployeeRecord& employee) {
    // Names are mostly blanks at the end: those go eight at a time first.
    std::string_view name =
        Unpadded(TrimmedBlanks(std::string_view(employee.Name, sizeof employee.Name)));
    uint64_t h = 0x6E616D6573ull ^ name.size();
    // Eight bytes at a time, those past the name's end masked off: a name
    // ends at least 22 bytes before the record does, so every eight read
    // lie within it.
    static_assert(sizeof employee.Name + 8 <= sizeof employee);
    for (size_t at = 0; at < name.size(); at += 8) {
        uint64_t eight = 0;
        std::memcpy(&eight, name.data() + at, 8);
        const size_t left = name.size() - at;
        if (left < 8) {
            // The bytes of the name are the first in memory.
            const uint64_t kept = (uint64_t{1} << (8 * left)) - 1;
            eight &= std::endian::native == std::endian::little ? kept : ~(~kept >> (8 * left));
        }
        h = (h ^ EightInCapitals(eight)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return Mixed(h);
}

// The first eight bytes of a name as the key holds it, each with its 0x20
// bit cleared: a and A are one, as in capitals, and the blanks and NUL
// bytes that pad a short name are 0. Names of one key have the same, and
// most other names differ, so that one load of eight bytes passes over
// nearly every employee of a large file without the name's hash.
constexpr uint64_t EightTwenties = 0x2020202020202020ull;

// The same for the few names with blanks or NUL bytes in front, which are
// moved up first; kept out of line, so that the loop over a block stays short.
[[gnu::noinline]] uint64_t FirstEightOfPaddedName(const EmployeeRecord& employee) {
    uint64_t eight = 0;
    std::string_view name = Unpadded(std::string_view(employee.Name, sizeof employee.Name));
    std::memcpy(&eight, name.data(), std::min<size_t>(8, name.size()));
    return eight & ~EightTwenties;
}

inline uint64_t FirstEightOfName(const EmployeeRecord& employee) {
    if (employee.Name[0] == ' ' || employee.Name[0] == '\0')
        return FirstEightOfPaddedName(employee);
    uint64_t eight;
    std::memcpy(&eight, employee.Name, 8);
    return eight & ~EightTwenties;
}

// The filter of names, three bits a name in each of two parts: 2^16 bits
// that stay in the processor's nearest cache, which alone answer for a
// sheet of a few thousand names, then 2^26 bits (8 MB, of which only the
// pages a name falls on take memory), where ten million names leave about
// one name in twenty that was not added taken for one that was.
constexpr size_t NearWords = (size_t{1} << 16) / 64;
constexpr size_t FilterWords = NearWords + (size_t{1} << 26) / 64;
constexpr int FilterBits = 3;
// In front of them, one bit for the first eight bytes of a name in 2^16
// (8 KB, in the nearest cache of each core): one row leaves only the
// employees whose names begin as its name does to be hashed.
constexpr size_t FirstEightBits = 16;
constexpr size_t FirstEightWords = (size_t{1} << FirstEightBits) / 64;

size_t FirstEightBit(const EmployeeRecord& employee) {
    // The top bits of a multiply by the golden ratio spread them.
    return (FirstEightOfName(employee) * 0x9E3779B97F4A7C15ull) >> (64 - FirstEightBits);
}

// Hands each bit of the name's hash to each(word, bit), the near part's
// first, until each returns false; returns whether none did.
template <typename Each> bool EachFilterBit(uint64_t hash, Each each) {
    // Three bits from two halves of a hash, as double hashing does.
    auto part = [&](uint64_t h, size_t firstWord, size_t words) {
        const uint64_t step = (h >> 32) | 1;
        for (int i = 0; i < FilterBits; ++i) {
            uint64_t bit = (h + static_cast<uint64_t>(i) * step) % (words * 64);
            if (!each(firstWord + bit / 64, uint64_t{1} << (bit % 64))) return false;
        }
        return true;
    };
    return part(hash, FirstEightWords, NearWords) &&
           part(Mixed(hash), FirstEightWords + NearWords, FilterWords - NearWords);
}

bool KeyOrder(const RosterKey& a, const RosterKey& b) {
    return std::tie(a.hash, a.moreHash, a.where) < std::tie(b.hash, b.moreHash, b.where);
}

bool SameKey(const RosterKey& a, const RosterKey& b) {
    return a.hash == b.hash && a.moreHash == b.moreHash;
}

const char* const Place = "RefuseDuplicates";

// Sorts the keys held and sets them aside as a run.
void SetRunAside(DuplicateKeys& keys) {
    std::sort(keys.held.begin(), keys.held.end(), KeyOrder);
    if (keys.runsFile < 0) {
        keys.runsFile = CreateScratchFile(FileStep::SpillKeys);
        if (keys.runsFile < 0) FatalFileError(errno, Place);
    }
    off_t at = keys.runs.empty()
                   ? 0
                   : keys.runs.back().first +
                         static_cast<off_t>(keys.runs.back().second * sizeof(RosterKey));
    if (!WriteAt(keys.runsFile, keys.held.data(), keys.held.size() * sizeof(RosterKey), at,
                 FileStep::SpillKeys))
        FatalFileError(errno, Place);
    keys.runs.push_back({at, keys.held.size()});
    keys.held.clear();
}

// One run as the merge reads it: a part of it at a time.
struct RunReader {
    int file = -1;
    off_t next = 0;  // of the keys not yet read
    size_t left = 0; // keys not yet read
    std::vector<RosterKey> part;
    size_t at = 0;
    // The keys held in memory are a run too, read in place.
    const RosterKey* inMemory = nullptr;
    const RosterKey& Head() const { return inMemory ? inMemory[at] : part[at]; }
    // Moves on; false at the run's end.
    bool Advance(size_t partKeys) {
        ++at;
        if (inMemory) return at < left;
        if (at < part.size()) return true;
        if (left == 0) return false;
        part.resize(std::min(partKeys, left));
        if (!ReadExactlyAt(file, part.data(), part.size() * sizeof(RosterKey), next,
                           FileStep::SpillKeys))
            FatalFileError(errno, Place);
        next += static_cast<off_t>(part.size() * sizeof(RosterKey));
        left -= part.size();
        at = 0;
        return true;
    }
};

} // namespace

RosterKey EmployeeKey(const EmployeeRecord& employee) {
    // The hire date as the program's form of it, where it is a date, so
    // that a date typed 7-22-2021 in the file meets 07/22/2021 in a sheet.
    std::string_view hired =
        Unpadded(std::string_view(employee.HireDate, sizeof employee.HireDate));
    DateReading reading = ReadDate(hired);
    std::string key = Capitals(Unpadded(std::string_view(employee.Name, sizeof employee.Name)));
    key += '\0';
    key += reading.read ? std::string_view(reading.date) : hired;
    return {TextHash(key, 0x6B656C766F72696Eull),
            static_cast<uint32_t>(TextHash(key, 0x726F73746572ull)), 0};
}

DuplicateKeys::DuplicateKeys(DuplicateKeys&& other) noexcept
    : mostHeld(other.mostHeld), held(std::move(other.held)),
      runsFile(std::exchange(other.runsFile, -1)), runs(std::move(other.runs)),
      names(std::move(other.names)) {}

DuplicateKeys::~DuplicateKeys() { CloseFile(runsFile); }

void DuplicateKeys::Freed::operator()(uint64_t* bits) const { std::free(bits); }

void AddKey(DuplicateKeys& keys, const RosterKey& key, const EmployeeRecord& employee) {
    if (key.where > 0 && keys.fileToCheck) {
        if (!keys.names) {
            // calloc leaves the pages it maps untouched until a name falls on them.
            void* bits = std::calloc(FirstEightWords + FilterWords, sizeof(uint64_t));
            if (bits == nullptr) FatalFileError(ENOMEM, Place);
            keys.names.reset(static_cast<uint64_t*>(bits));
        }
        const size_t first = FirstEightBit(employee);
        keys.names[first / 64] |= uint64_t{1} << (first % 64);
        EachFilterBit(NameHash(employee), [&](size_t word, uint64_t bit) {
            keys.names[word] |= bit;
            return true;
        });
    }
    // Room for all the keys held at once: no copy of them as they grow (a
    // page takes memory only once a key lands on it).
    if (keys.held.capacity() == 0) keys.held.reserve(keys.mostHeld);
    keys.held.push_back(key);
    if (keys.held.size() >= keys.mostHeld) SetRunAside(keys);
}

namespace {

// Whether a row's name may be the employee's, by the first eight bytes alone.
inline bool FirstEightMayBeARow(const uint64_t* names, const EmployeeRecord& employee) {
    const size_t first = FirstEightBit(employee);
    return (names[first / 64] & uint64_t{1} << (first % 64)) != 0;
}

bool NameHashMayBeARow(const uint64_t* names, const EmployeeRecord& employee) {
    return EachFilterBit(NameHash(employee),
                         [&](size_t word, uint64_t bit) { return (names[word] & bit) != 0; });
}

} // namespace

bool MayHaveRowNamed(const DuplicateKeys& keys, const EmployeeRecord& employee) {
    return keys.names && FirstEightMayBeARow(keys.names.get(), employee) &&
           NameHashMayBeARow(keys.names.get(), employee);
}

void EachMayHaveRowNamed(const DuplicateKeys& keys, std::span<const EmployeeRecord> block,
                         const std::function<void(size_t at)>& each) {
    const uint64_t* names = keys.names.get();
    if (!names) return;
    // One load of eight bytes and one bit a record, in a loop of its own:
    // a file of millions is looked at at the pace its memory is read.
    for (size_t at = 0; at < block.size(); ++at)
        if (FirstEightMayBeARow(names, block[at]) && NameHashMayBeARow(names, block[at])) each(at);
}

void EachDuplicate(DuplicateKeys& keys, const std::function<void(int32_t, int32_t)>& found) {
    std::sort(keys.held.begin(), keys.held.end(), KeyOrder);
    if (keys.runs.empty()) {
        // All in memory: the sorted keys in one pass.
        for (size_t first = 0, i = 1; i <= keys.held.size(); ++i) {
            if (i < keys.held.size() && SameKey(keys.held[i], keys.held[first])) {
                if (keys.held[i].where > 0) found(keys.held[i].where, keys.held[first].where);
            } else {
                first = i;
            }
        }
        keys.held.clear();
        keys.held.shrink_to_fit();
        keys.names.reset();
        return;
    }
    std::vector<RunReader> readers(keys.runs.size() + 1);
    // What the merge reads of each run at a time: 4 MB over all of them.
    const size_t partKeys =
        std::max<size_t>(256, (4 << 20) / sizeof(RosterKey) / (keys.runs.size() + 1));
    for (size_t i = 0; i < keys.runs.size(); ++i) {
        readers[i].file = keys.runsFile;
        readers[i].next = keys.runs[i].first;
        readers[i].left = keys.runs[i].second;
        readers[i].at = static_cast<size_t>(-1);
    }
    readers.back().inMemory = keys.held.data();
    readers.back().left = keys.held.size();
    readers.back().at = static_cast<size_t>(-1);
    // The runs by their first keys, the least on top.
    auto later = [&](size_t a, size_t b) { return KeyOrder(readers[b].Head(), readers[a].Head()); };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
    for (size_t i = 0; i < readers.size(); ++i)
        if (readers[i].Advance(partKeys)) heads.push(i);
    bool inGroup = false;
    RosterKey first;
    while (!heads.empty()) {
        size_t run = heads.top();
        heads.pop();
        const RosterKey key = readers[run].Head();
        if (inGroup && SameKey(key, first)) {
            if (key.where > 0) found(key.where, first.where);
        } else {
            first = key;
            inGroup = true;
        }
        if (readers[run].Advance(partKeys)) heads.push(run);
    }
    keys.held.clear();
    keys.held.shrink_to_fit();
    keys.runs.clear();
    CloseFile(keys.runsFile);
    keys.runsFile = -1;
    keys.names.reset();
}
