// The kinds of random test, each drawn apart from the other: one name for
// each, as the command line, the draw record and the streams of a
// selection write it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

enum class TestKind { Drug, Alcohol };
constexpr std::array<TestKind, 2> TestKinds = {TestKind::Drug, TestKind::Alcohol};
constexpr size_t TestKindCount = TestKinds.size();

// The kind's name as the command line and the files write it: "drug",
// "alcohol".
constexpr std::string_view TestKindName(TestKind kind) {
    return kind == TestKind::Drug ? "drug" : "alcohol";
}

// The kind of a name as TestKindName writes it; false when it is none.
[[nodiscard]] constexpr bool ReadTestKind(std::string_view name, TestKind& kind) {
    for (TestKind each : TestKinds)
        if (TestKindName(each) == name) {
            kind = each;
            return true;
        }
    return false;
}
