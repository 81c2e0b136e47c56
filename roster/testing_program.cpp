// The agencies' minimum annual random testing rates, and --minimum read.
#include "testing_program.h"

#include "helpers.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr KindMinimum AtLeast(int percent) {
    return {RandomTesting::Minimum, percent * (WholePoolMillionths / 100)};
}
// A program's drug and alcohol minimums, in whole percentages.
constexpr Minimums Rates(int drugPercent, int alcoholPercent) {
    return {{AtLeast(drugPercent), AtLeast(alcoholPercent)}};
}
// A program with no random alcohol testing.
constexpr Minimums DrugOnly(int drugPercent) {
    return {{AtLeast(drugPercent), KindMinimum{RandomTesting::NotAtRandom, 0}}};
}

// A percentage's decimals are the millionths below a whole percent.
static_assert(WholePoolMillionths / 100 == 10000 && MostRateDecimals == 4);

// The minimum annual rates of random testing for 2026, as a share of the
// average number of covered employees. Each agency sets them in its rule
// (the rule column) and announces each year's in the Federal Register
// before the year starts; all are those of 2025 but FRA's mechanical
// employees' alcohol rate, lowered from 25% to 10%. Read from the notices
// for 2026: FAA's of December 5, 2025 (docket FAA-2013-0259), PHMSA's of
// December 9, 2025 (90 FR 57129), FRA's effective January 8, 2026 (covered
// service and maintenance-of-way 25/10, mechanical 50/10), and the DOT
// agencies' table of 2026 for FMCSA and FTA. USCG's 50% is that of its
// notices since 2019; check it against its notice for 2026. PHMSA and USCG
// have no random alcohol testing. Each new year's notices change this table.
constexpr TestingProgram Programs[] = {
    {"fmcsa", "FMCSA", "drivers of commercial motor vehicles", "49 CFR 382.305", Rates(50, 10)},
    {"faa", "FAA", "safety-sensitive aviation employees", "14 CFR 120.109, 120.217", Rates(25, 10)},
    {"fra", "FRA", "railroad covered service employees", "49 CFR 219.625", Rates(25, 10)},
    {"fra-mow", "FRA", "railroad maintenance-of-way employees", "49 CFR 219.625", Rates(25, 10)},
    {"fra-mechanical", "FRA", "railroad mechanical employees", "49 CFR 219.625", Rates(50, 10)},
    {"fta", "FTA", "safety-sensitive transit employees", "49 CFR 655.45", Rates(50, 10)},
    {"phmsa", "PHMSA", "pipeline and LNG covered employees", "49 CFR 199.105", DrugOnly(50)},
    {"uscg", "USCG", "covered crewmembers of vessels", "46 CFR 16.230", DrugOnly(50)},
};

// One percentage of --minimum, the text after its "kind=": its millionths,
// or "" with the reason it is none.
std::string ReadPercent(std::string_view text, int32_t& millionths) {
    if (!text.empty() && text.back() == '%') text.remove_suffix(1);
    size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == text.npos ? "" : text.substr(point + 1);
    auto digitsOnly = [](std::string_view part) {
        return part.find_first_not_of("0123456789") == part.npos;
    };
    if (whole.empty() && fraction.empty()) return "a percentage from 0 to 100";
    if (!digitsOnly(whole) || !digitsOnly(fraction)) return "a percentage from 0 to 100";
    if (fraction.size() > static_cast<size_t>(MostRateDecimals))
        return "at most " + std::to_string(MostRateDecimals) + " decimals";
    // Past its leading zeros, a whole part of more than three digits is
    // above 100 whatever it is; the rest fits an int32_t.
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.size() > 3) return "a percentage from 0 to 100";
    int32_t percent = 0, decimals = 0;
    if (!whole.empty()) std::from_chars(whole.data(), whole.data() + whole.size(), percent);
    std::string fractionDigits(fraction);
    fractionDigits.resize(static_cast<size_t>(MostRateDecimals), '0');
    std::from_chars(fractionDigits.data(), fractionDigits.data() + fractionDigits.size(), decimals);
    millionths = percent * (WholePoolMillionths / 100) + decimals;
    if (millionths > WholePoolMillionths) return "a percentage from 0 to 100";
    return "";
}

} // namespace

std::span<const TestingProgram> TestingPrograms() { return Programs; }

const TestingProgram* FindTestingProgram(std::string_view name) {
    std::string capitals = Capitals(name);
    for (const TestingProgram& program : Programs)
        if (Capitals(program.name) == capitals) return &program;
    return nullptr;
}

std::string TestingProgramNames() {
    std::string names;
    for (size_t i = 0; i < std::size(Programs); ++i) {
        if (i > 0) names += i + 1 == std::size(Programs) ? " and " : ", ";
        names += Programs[i].name;
    }
    return names;
}

std::string UnknownProgramMessage(std::string_view name) {
    return "--program knows " + TestingProgramNames() + ", not '" + std::string(name) + "'";
}

std::string NotAtRandomMessage(const TestingProgram& program, TestKind kind) {
    std::string kindName(TestKindName(kind));
    return std::string(program.agency) + " has no random " + kindName + " testing (" +
           std::string(program.rule) + "): no " + kindName + " list is drawn under --program " +
           std::string(program.name);
}

MinimumsReading ReadMinimums(std::string_view text) {
    MinimumsReading reading;
    auto refused = [&](const std::string& problem) {
        reading.problem = "--minimum " + problem;
        return reading;
    };
    const std::string form = "takes drug=P, alcohol=P or both (drug=50,alcohol=10)";
    if (TrimmedBlanks(text).empty()) return refused(form);
    std::array<bool, TestKindCount> given{};
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string_view item = TrimmedBlanks(text.substr(start, comma - start));
        if (item.empty()) return refused(form + ", not '" + std::string(text) + "'");
        size_t equals = item.find('=');
        std::string_view name = TrimmedBlanks(item.substr(0, equals));
        TestKind kind = TestKind::Drug;
        if (!ReadTestKind(name, kind))
            return refused("knows the kinds drug and alcohol, not '" + std::string(name) + "'");
        std::string kindName(name);
        if (equals == item.npos)
            return refused("needs a percentage for " + kindName + ": " + kindName + "=P");
        size_t index = static_cast<size_t>(kind);
        if (given[index]) return refused("gives " + kindName + " twice");
        given[index] = true;
        std::string_view value = TrimmedBlanks(item.substr(equals + 1));
        int32_t millionths = 0;
        std::string wanted = ReadPercent(value, millionths);
        if (!wanted.empty())
            return refused("needs " + wanted + " for " + kindName + ", not '" + std::string(value) +
                           "'");
        reading.minimums.of(kind) = {RandomTesting::Minimum, millionths};
        if (comma == text.npos) break;
        start = comma + 1;
    }
    reading.read = true;
    return reading;
}

std::string PercentText(int32_t millionths) {
    const int32_t perPercent = WholePoolMillionths / 100;
    std::string text = std::to_string(millionths / perPercent);
    int32_t decimals = millionths % perPercent;
    if (decimals != 0) {
        std::string digits = std::to_string(decimals);
        digits.insert(0, static_cast<size_t>(MostRateDecimals) - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text;
}
