// The testing programs a year's random testing is measured against: each
// agency's minimum annual rates of random drug and alcohol testing, as one
// table, chosen by a short name (--program fmcsa), and the rates a user
// gives instead (--minimum drug=50,alcohol=10).
//
// A rate is held in millionths of the average pool (500000 is 50%), so that
// the number of tests it asks for is worked out in whole numbers, without a
// binary fraction that could tip a minimum over the next whole test.
#pragma once

#include "test_kind.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The whole pool as a rate.
constexpr int32_t WholePoolMillionths = 1000000;

// How a program has one kind tested at random.
enum class RandomTesting {
    NoMinimum,   // no minimum is known: nothing is asked of the year, nothing refused
    Minimum,     // at least `millionths` of the average pool each year
    NotAtRandom, // the program has no random testing of the kind: its draw is refused
};

// What a program asks of one kind.
struct KindMinimum {
    RandomTesting testing = RandomTesting::NoMinimum;
    int32_t millionths = 0; // with Minimum: of the average pool, from 0 to WholePoolMillionths
};

// What a program asks of each kind, by TestKind.
struct Minimums {
    std::array<KindMinimum, TestKindCount> kinds{};
    KindMinimum& of(TestKind kind) { return kinds[static_cast<size_t>(kind)]; }
    const KindMinimum& of(TestKind kind) const { return kinds[static_cast<size_t>(kind)]; }
};

// One row of the table: an agency's program.
struct TestingProgram {
    std::string_view name;      // as --program takes it: "fmcsa"
    std::string_view agency;    // short, as messages name it: "FMCSA"
    std::string_view employees; // whom it covers
    std::string_view rule;      // where the rates are set: "49 CFR 382.305"
    Minimums minimums;
};

// The calendar year the table's rates are those of.
constexpr int ProgramRatesYear = 2026;

// The table, in the order --help lists it.
std::span<const TestingProgram> TestingPrograms();
// The program of that name, capitals or not; nullptr when there is none.
const TestingProgram* FindTestingProgram(std::string_view name);
// The names of the table, as a message lists them: "fmcsa, faa, ... and uscg".
std::string TestingProgramNames();
// The usage error for a name the table does not hold.
std::string UnknownProgramMessage(std::string_view name);

// Why a random draw of the kind is refused under the program, whose
// minimum of it is NotAtRandom: "PHMSA has no random alcohol testing
// (49 CFR 199.105): no alcohol list is drawn under --program phmsa".
std::string NotAtRandomMessage(const TestingProgram& program, TestKind kind);

// --minimum's value read: drug=P, alcohol=P or both, separated by a comma,
// P a percentage from 0 to 100 with at most MostRateDecimals decimals and
// an optional % sign. A kind not given has no minimum.
struct MinimumsReading {
    bool read = false;
    Minimums minimums;   // when read: each kind given a Minimum
    std::string problem; // else the usage error, naming --minimum
};
constexpr int MostRateDecimals = 4;
[[nodiscard]] MinimumsReading ReadMinimums(std::string_view text);

// A rate as a percentage, without trailing zeros: "50", "12.5", "0.0001".
std::string PercentText(int32_t millionths);
