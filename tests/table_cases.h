// Tables of cases: each row what goes in and what must come of it, checked
// one row at a time so that a failure says which row it was.
#pragma once

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <tuple>
#include <type_traits>

// One row of a table: what goes in, and what must come out. Where a row has
// several inputs, Input is a std::tuple of them or a small struct.
template <typename Input, typename Expected> struct TableCase {
    Input input;
    Expected expected;
};

namespace table_cases {

template <typename T> inline constexpr bool IsTuple = false;
template <typename... T> inline constexpr bool IsTuple<std::tuple<T...>> = true;

template <typename T> inline constexpr bool IsTableCase = false;
template <typename Input, typename Expected>
inline constexpr bool IsTableCase<TableCase<Input, Expected>> = true;

// One value as a failure shows it: an enumerator by its number (GoogleTest
// would show a scoped one as raw bytes), anything else as GoogleTest prints
// it.
template <typename Value> std::string ShownValue(const Value& value) {
    if constexpr (std::is_enum_v<Value>)
        return std::to_string(static_cast<std::underlying_type_t<Value>>(value));
    else
        return ::testing::PrintToString(value);
}

// What a failure shows of a row's input: a tuple's parts one by one (so
// that a C string shows as its text, not its address), a struct by its
// `name` (its other parts can be whole files of records), anything else as
// one value.
template <typename Input> std::string Shown(const Input& input) {
    if constexpr (IsTuple<Input>) {
        std::string text;
        std::apply(
            [&](const auto&... part) {
                bool first = true;
                ((text += (first ? "" : ", ") + ShownValue(part), first = false), ...);
            },
            input);
        return "(" + text + ")";
    } else if constexpr (requires { input.name; }) {
        return ShownValue(input.name);
    } else {
        return ShownValue(input);
    }
}

// A row's input: a TableCase's input, or the whole of any other row.
template <typename Row> const auto& InputOf(const Row& row) {
    if constexpr (IsTableCase<Row>)
        return row.input;
    else
        return row;
}

} // namespace table_cases

// Runs check on each row, under a trace that names the row (counted from 1)
// and shows its input; the trace points at the caller. A TableCase row is
// checked as check(input, expected); any other row is a case of its own,
// with nothing expected of it but what check asks, checked as check(row).
// An input that is a tuple is spread into its parts: check(first, second,
// ..., expected).
template <typename Rows, typename Check>
void CheckEachCase(const Rows& rows, Check check,
                   std::source_location caller = std::source_location::current()) {
    int number = 0;
    for (const auto& row : rows) {
        ++number;
        using Row = std::remove_cvref_t<decltype(row)>;
        const auto& input = table_cases::InputOf(row);
        ::testing::ScopedTrace trace(caller.file_name(), static_cast<int>(caller.line()),
                                     "row " + std::to_string(number) + ": " +
                                         table_cases::Shown(input));
        auto run = [&](const auto&... parts) {
            if constexpr (table_cases::IsTableCase<Row>)
                check(parts..., row.expected);
            else
                check(parts...);
        };
        if constexpr (table_cases::IsTuple<std::remove_cvref_t<decltype(input)>>)
            std::apply(run, input);
        else
            run(input);
    }
}
