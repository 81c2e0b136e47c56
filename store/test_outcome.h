// What came of a selected employee's test: one type with its names for the
// record of tests, the command line that records them and the year's
// figures that count them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

enum class TestOutcome { Negative, Positive, Refusal, Cancelled, Excused, NotTested };
constexpr size_t TestOutcomeCount = 6;
constexpr std::array<TestOutcome, TestOutcomeCount> TestOutcomes = {
    TestOutcome::Negative,  TestOutcome::Positive, TestOutcome::Refusal,
    TestOutcome::Cancelled, TestOutcome::Excused,  TestOutcome::NotTested};

// The outcome's name as the record of tests and the command line write it:
// "negative", "positive", "refusal", "cancelled", "excused", "not tested".
constexpr std::string_view TestOutcomeName(TestOutcome outcome) {
    constexpr std::string_view names[TestOutcomeCount] = {"negative",  "positive", "refusal",
                                                          "cancelled", "excused",  "not tested"};
    return names[static_cast<size_t>(outcome)];
}

// The outcome of a name as TestOutcomeName writes it; false when it is none.
[[nodiscard]] constexpr bool ReadTestOutcome(std::string_view name, TestOutcome& outcome) {
    for (TestOutcome each : TestOutcomes)
        if (TestOutcomeName(each) == name) {
            outcome = each;
            return true;
        }
    return false;
}

// A negative, a positive and a refusal are tests done, counted toward the
// rate; a cancelled test, an excused employee and one not tested are not,
// and are counted apart.
constexpr bool IsTestDone(TestOutcome outcome) { return outcome <= TestOutcome::Refusal; }

// An outcome that is no test result says why: a cancelled test, an
// excusal, a test not done.
constexpr bool NeedsReason(TestOutcome outcome) { return !IsTestDone(outcome); }

// Whether the employee was at the collection: a test done or one cancelled
// after it; an excused employee and one not tested have no collection date.
constexpr bool HasCollection(TestOutcome outcome) { return outcome <= TestOutcome::Cancelled; }
