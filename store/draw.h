// The draw of a generation, as a pure function of the pool's records, the
// typed percentage, the exemption date and the random source's state: which
// employees are eligible, how many are to be drawn, and which are drawn in
// what order. The generation runs it in passes over the file, a batch of
// draws at a time; the verification of a recorded draw runs it whole, on
// the copy of the pool. Both run these same steps, so they cannot disagree.
#pragma once

#include "employee_record.h"
#include "typed_decimal.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The method of the program's draws by name and version, as the record of
// a draw keeps it: the 24-bit random source below, a record number from
// each of its values, passed over when not eligible or drawn already.
constexpr std::string_view ProgramDrawMethod = "lcg24/1";

// The random source's state is 24 bits; its values repeat after this many.
constexpr uint64_t RandomPeriod = uint64_t{1} << 24;

// The next value of the random source turned into a record number from 1 to
// n: the state times n over 2^24 rounded down, in integers, so that it never
// comes out as n + 1.
inline int32_t NextRecordNumber(uint32_t& state, int32_t n) {
    state = static_cast<uint32_t>((uint64_t{state} * 16598013u + 12820163u) % RandomPeriod);
    return static_cast<int32_t>((uint64_t{state} * static_cast<uint64_t>(n)) >> 24) + 1;
}

// A start state for the random source from the operating system's
// randomness (getrandom), never from the clock, so that nobody can foresee
// a draw; false, errno set, when the system has none to give.
[[nodiscard]] bool SystemRandomState(uint32_t& state);

// The state of a text "N" (0 to 16777215, decimal); false when it is none.
[[nodiscard]] bool ReadRandomState(std::string_view text, uint32_t& state);

// One bit for each record number.
using RecordBits = std::vector<uint64_t>;

inline RecordBits NoRecords(int32_t n) { return RecordBits(static_cast<size_t>(n) / 64 + 1); }
inline bool Has(const RecordBits& bits, size_t r) { return ((bits[r / 64] >> (r % 64)) & 1) != 0; }
inline void Add(RecordBits& bits, size_t r) { bits[r / 64] |= uint64_t{1} << (r % 64); }

// Which employees of a pool are eligible (last tested before the exemption
// date), learnt a block of records at a time.
struct Eligibility {
    int32_t n = 0;            // the records of the pool
    int32_t exemptionDay = 0; // DayNumber of the exemption date
    RecordBits eligible;
    int64_t count = 0;
    bool everyone = false; // no exemption date: every record is eligible
};

Eligibility StartEligibility(int32_t n, std::string_view exemptionDate);
// The same where nobody is left out: every record counted is eligible.
Eligibility StartEligibilityOfEveryone(int32_t n);
// Notes the eligible records of a block from record number first on.
void CountEligible(Eligibility& eligibility, int32_t first, std::span<const EmployeeRecord> block);

// The percentage held above 0 and at most 100, as the exact decimal the
// share is taken of: the typed one, unless the single-precision value had to
// be moved (a typed value that becomes 0 in single precision counts as 0).
TypedDecimal HeldPercentage(float& percentage, const TypedDecimal& typed);
// The least whole number not below count × percentage ÷ 100, exactly, held
// at count: a typed 100.000001 is 100 in single precision and must not ask
// for more employees than there are.
int64_t LeastWholeShare(int64_t count, const TypedDecimal& percentage);

// The draws of a generation from the random source, a batch at a time:
// record numbers until toDraw employees are drawn; a record that is not
// eligible or already drawn is passed over. Started again from the same
// state over the same eligible employees they bring the same employees in
// the same order, so the order need never be kept whole. With more records
// than the source has values some records can never come up: once a whole
// period of the source has passed without a new employee, no draw can ever
// bring one, and the drawing stops there.
struct Draws {
    int32_t n = 0;
    int64_t toDraw = 0;
    int64_t drawn = 0;
    uint32_t state = 0;
    // The employees still to be drawn, as bits, small enough to stay in the
    // processor's cache.
    RecordBits open;
    uint64_t drawsSinceNew = 0;
    int32_t lastDraw = 0; // the record of the last draw, drawn or not
};

Draws StartDraws(int32_t n, int64_t toDraw, uint32_t state, const RecordBits& eligible);
// Draws up to wanted more employees into numbers, which has one place more
// than that. Returns how many.
size_t NextDraws(Draws& draws, std::vector<int32_t>& numbers, size_t wanted);

// How many of the eligible employees to draw for the percentage as it was
// typed; false when the text is no number the percentage question takes.
[[nodiscard]] bool NumberToDraw(int64_t eligible, std::string_view percentageTyped,
                                int64_t& toDraw);

// How many a selection of one kind draws, as the command line gives it:
// a count of employees ("17"), or a percentage of the pool ("12.5%"),
// whose share is rounded up to a whole employee as a generation's is.
struct DrawAmount {
    bool isPercentage = false;
    int64_t count = 0;        // a count: at least 1
    TypedDecimal percentage;  // a percentage: above 0, at most 100
    std::string percentTyped; // its digits as typed, without the % sign
};
// The amount of a text: "" when it is one, else what it should be.
[[nodiscard]] std::string ReadDrawAmount(std::string_view text, DrawAmount& amount);
// The employees the amount draws from a pool of that many.
int64_t AmountToDraw(const DrawAmount& amount, int64_t pool);

// A whole draw.
struct DrawOutcome {
    bool percentageRead = false; // the typed percentage reads as a number
    int64_t eligible = 0;
    int64_t toDraw = 0;
    std::vector<int32_t> drawn; // record numbers, in the order drawn
    uint32_t endState = 0;      // where the next generation of the run goes on
};

// The draw from the eligible employees of a pool with the percentage as it
// was typed and the random source's state before the first draw.
DrawOutcome DrawFromEligible(const Eligibility& eligibility, std::string_view percentageTyped,
                             uint32_t startState);
// The same from the pool's records and the exemption date as it was typed.
DrawOutcome DrawFromPool(std::span<const EmployeeRecord> pool, std::string_view percentageTyped,
                         std::string_view exemptionDate, uint32_t startState);
