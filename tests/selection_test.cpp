// The selection for testing: an unbiased number below m, k employees of a
// pool each as likely as any other in every place of the list, the drug and
// alcohol lists of one seed independent, and the same list again from the
// same seed.
#include "draw_sequence.h"
#include "selection.h"
#include "table_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// The seed of the bytes 0 to 31.
Seed CountingSeed() {
    Seed seed;
    for (size_t i = 0; i < seed.bytes.size(); ++i)
        seed.bytes[i] = static_cast<uint8_t>(i);
    return seed;
}

TEST(NumberBelow, EveryNumberComesFromEquallyManyWords) {
    // Over every 8-bit word, each number below m is taken from the same
    // number of words, and only the 2^8 mod m words left over are passed over.
    for (uint64_t m = 1; m <= 256; ++m) {
        SCOPED_TRACE(m);
        std::vector<int> taken(m);
        int passedOver = 0;
        for (uint64_t word = 0; word < 256; ++word) {
            uint64_t number = m;
            if (!TakeBelow<8>(word, m, number)) {
                ++passedOver;
                continue;
            }
            ASSERT_LT(number, m);
            ++taken[number];
        }
        EXPECT_EQ(passedOver, static_cast<int>(256 % m));
        for (int count : taken)
            EXPECT_EQ(count, static_cast<int>(256 / m));
    }
}

// Words given in the order of a list.
struct ListedWords {
    std::vector<uint64_t> words;
    size_t used = 0;
};
uint64_t NextWord(ListedWords& source) { return source.words.at(source.used++); }

TEST(NumberBelow, PassesOverTheWordsOfTheLeftOverPart) {
    constexpr uint64_t Top = ~uint64_t{0};
    struct Row {
        const char* name;
        std::vector<uint64_t> words;
        uint64_t m;
        uint64_t number;
        size_t used;
    };
    // Of m = 3 only word 0 is passed over (2^64 mod 3 = 1); of m = 4 none.
    const Row rows[] = {
        {"word 0 of 3", {0, 1}, 3, 0, 2},
        {"word 0 of 4", {0}, 4, 0, 1},
        {"the top word of 3", {Top}, 3, 2, 1},
        {"the middle word of 3", {uint64_t{1} << 63}, 3, 1, 1},
        {"the top word of two thousand million", {0, 0, Top}, 2'000'000'000, 1'999'999'999, 3},
        {"any word of 1", {12345}, 1, 0, 1},
    };
    CheckEachCase(rows, [](const Row& row) {
        ListedWords source{row.words};
        EXPECT_EQ(NumberBelow(source, row.m), row.number);
        EXPECT_EQ(source.used, row.used);
    });
}

Seed RunSeed(uint32_t run) {
    Seed seed;
    seed.bytes.fill(0x5a);
    for (int i = 0; i < 4; ++i)
        seed.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(run >> (8 * i));
    return seed;
}

// The chi-square values a statistic of 1 to 12 degrees of freedom stays
// below but for one time in a thousand.
double ChiSquareBound(size_t degrees) {
    static const double bounds[] = {10.828, 13.816, 16.266, 18.467, 20.515, 22.458,
                                    24.322, 26.124, 27.877, 29.588, 31.264, 32.909};
    return bounds[degrees - 1];
}

constexpr uint32_t Runs = 20'000;

struct PoolCase {
    const char* name;
    int32_t n;
    std::vector<int32_t> leftOut; // records not in the pool
    int64_t k;
};

TEST(Selection, GivesEveryEmployeeAndEveryPairAnEqualChanceInEveryPlaceForEitherKind) {
    // Both ways of drawing (the list drawn, or the rest drawn and the list
    // shuffled), with every employee in the pool and with some left out,
    // each kind from its own stream, as a selection's lists are drawn.
    const PoolCase cases[] = {
        {"4 of 12", 12, {}, 4},
        {"9 of 12", 12, {}, 9},
        {"3 of the 8 in a pool of 12", 12, {1, 4, 9, 12}, 3},
        {"6 of the 8 in a pool of 12", 12, {2, 3, 7, 11}, 6},
    };
    for (TestKind kind : TestKinds)
        CheckEachCase(cases, [kind](const PoolCase& row) {
            SCOPED_TRACE(TestKindName(kind));
            Eligibility pool = row.leftOut.empty() ? StartEligibilityOfEveryone(row.n)
                                                   : StartEligibility(row.n, "01-01-2000");
            std::vector<int32_t> eligible;
            for (int32_t r = 1; r <= row.n; ++r)
                if (std::find(row.leftOut.begin(), row.leftOut.end(), r) == row.leftOut.end()) {
                    Add(pool.eligible, static_cast<size_t>(r));
                    eligible.push_back(r);
                }
            const auto m = static_cast<double>(eligible.size());
            const auto k = static_cast<double>(row.k);
            const size_t places = static_cast<size_t>(row.n) + 1;
            std::vector<double> chosen(places), first(places), last(places);
            std::vector<std::vector<double>> together(places, std::vector<double>(places));
            std::vector<int32_t> drawn(static_cast<size_t>(row.k) + 1);
            DrawSequence sequence;
            for (uint32_t run = 0; run < Runs; ++run) {
                const DrawStart start{SelectionMethod, row.k, 0, RunSeed(run), kind};
                ASSERT_TRUE(StartDrawSequence(sequence, start, pool));
                drawn.resize(static_cast<size_t>(row.k) + 1);
                drawn.resize(NextInDrawSequence(sequence, drawn, static_cast<size_t>(row.k)));
                ASSERT_EQ(drawn.size(), static_cast<size_t>(row.k));
                ASSERT_EQ(std::set<int32_t>(drawn.begin(), drawn.end()).size(), drawn.size());
                ++first[static_cast<size_t>(drawn.front())];
                ++last[static_cast<size_t>(drawn.back())];
                for (int32_t a : drawn) {
                    ASSERT_TRUE(Has(pool.eligible, static_cast<size_t>(a)))
                        << a << " is not in the pool";
                    ++chosen[static_cast<size_t>(a)];
                    for (int32_t b : drawn)
                        if (a < b) ++together[static_cast<size_t>(a)][static_cast<size_t>(b)];
                }
            }
            // Each employee's count: with k of m drawn the counts move together
            // (they add up to Runs * k), which the (m - k) / (m - 1) allows for.
            const double expected = Runs * k / m;
            double spread = 0, firstSpread = 0, lastSpread = 0;
            const double placeExpected = Runs / m;
            for (int32_t r : eligible) {
                size_t at = static_cast<size_t>(r);
                spread += std::pow(chosen[at] - expected, 2) / (expected * (m - k) / (m - 1));
                firstSpread += std::pow(first[at] - placeExpected, 2) / placeExpected;
                lastSpread += std::pow(last[at] - placeExpected, 2) / placeExpected;
            }
            const double bound = ChiSquareBound(eligible.size() - 1);
            EXPECT_LT(spread, bound);
            EXPECT_LT(firstSpread, bound);
            EXPECT_LT(lastSpread, bound);
            // Each pair within 4.5 standard deviations of k(k-1)/(m(m-1)): for
            // the 66 pairs of 12 that leaves a chance below 0.001 of any straying.
            const double pairChance = k * (k - 1) / (m * (m - 1));
            const double pairExpected = Runs * pairChance;
            const double pairDeviation = std::sqrt(Runs * pairChance * (1 - pairChance));
            double worstPair = 0;
            for (int32_t a : eligible)
                for (int32_t b : eligible)
                    if (a < b) {
                        double count = together[static_cast<size_t>(a)][static_cast<size_t>(b)];
                        worstPair =
                            std::max(worstPair, std::abs(count - pairExpected) / pairDeviation);
                    }
            EXPECT_LT(worstPair, 4.5);
        });
}

TEST(Selection, DrawsTheDrugAndTheAlcoholListOfOneSeedIndependently) {
    // 4 of 12 for drugs, 2 of 12 for alcohol, from each of 20,000 seeds.
    const int32_t n = 12;
    double both = 0, drugOnly = 0, alcoholOnly = 0, neither = 0;
    std::vector<double> overlaps(3);
    std::vector<int32_t> drug, alcohol;
    for (uint32_t run = 0; run < Runs; ++run) {
        ASSERT_TRUE(SelectRecords(RunSeed(run), "drug", n, 4, drug));
        ASSERT_TRUE(SelectRecords(RunSeed(run), "alcohol", n, 2, alcohol));
        bool inDrug = std::find(drug.begin(), drug.end(), 1) != drug.end();
        bool inAlcohol = std::find(alcohol.begin(), alcohol.end(), 1) != alcohol.end();
        (inDrug ? (inAlcohol ? both : drugOnly) : (inAlcohol ? alcoholOnly : neither)) += 1;
        size_t overlap = 0;
        for (int32_t r : alcohol)
            overlap += std::find(drug.begin(), drug.end(), r) != drug.end() ? 1 : 0;
        ++overlaps[overlap];
    }
    // Employee 1 in the drug list and in the alcohol list: a 2x2 table.
    double table =
        Runs * std::pow(both * neither - drugOnly * alcoholOnly, 2) /
        ((both + drugOnly) * (alcoholOnly + neither) * (both + alcoholOnly) * (drugOnly + neither));
    EXPECT_LT(table, ChiSquareBound(1));
    // How many of the alcohol list are in the drug list, against the
    // hypergeometric 28, 32 and 6 in 66 of two lists drawn apart.
    const double chances[] = {28.0 / 66, 32.0 / 66, 6.0 / 66};
    double spread = 0;
    for (size_t i = 0; i < 3; ++i)
        spread += std::pow(overlaps[i] - Runs * chances[i], 2) / (Runs * chances[i]);
    EXPECT_LT(spread, ChiSquareBound(2));
}

TEST(Selection, GivesTheSameListsAgainFromTheSameSeed) {
    // Lists worked out apart from this program by a reading of the method's
    // description: a later build must draw them again exactly.
    const Seed seed = CountingSeed();
    std::vector<int32_t> drawn;
    ASSERT_TRUE(SelectRecords(seed, "drug", 129, 17, drawn));
    EXPECT_EQ(drawn, (std::vector<int32_t>{78, 40, 107, 72, 93, 122, 105, 127, 65, 61, 129, 50, 112,
                                           28, 56, 97, 43}));
    ASSERT_TRUE(SelectRecords(seed, "alcohol", 129, 3, drawn));
    EXPECT_EQ(drawn, (std::vector<int32_t>{2, 51, 107}));
    ASSERT_TRUE(SelectRecords(seed, "drug", 20, 15, drawn));
    EXPECT_EQ(drawn, (std::vector<int32_t>{4, 1, 19, 11, 2, 6, 3, 9, 10, 5, 14, 8, 18, 16, 20}));
    // Every third record left out: 86 in the pool.
    Eligibility pool = StartEligibility(129, "01-01-2000");
    for (size_t r = 1; r <= 129; ++r)
        if (r % 3 != 0) Add(pool.eligible, r);
    ASSERT_TRUE(SelectRecords(seed, "drug", pool, 17, drawn));
    EXPECT_EQ(drawn, (std::vector<int32_t>{77, 40, 107, 71, 92, 121, 104, 127, 65, 122, 61, 128, 50,
                                           112, 28, 56, 97}));
    ASSERT_TRUE(SelectRecords(seed, "drug", pool, 70, drawn));
    EXPECT_EQ(drawn, (std::vector<int32_t>{116, 67, 2,   32, 16,  115, 86,  97, 94, 110, 11,  125,
                                           31,  26, 47,  88, 124, 43,  25,  14, 13, 109, 1,   82,
                                           100, 41, 73,  58, 101, 53,  5,   83, 49, 22,  95,  76,
                                           89,  85, 68,  37, 29,  23,  113, 74, 4,  80,  17,  46,
                                           44,  20, 19,  79, 118, 98,  119, 70, 52, 34,  103, 59,
                                           55,  62, 106, 8,  10,  38,  64,  7,  35, 91}));
    // The stream of each kind, as that reading makes it.
    RandomStream drugStream, alcoholStream;
    ASSERT_TRUE(StartSelectionStream(drugStream, seed, "drug"));
    ASSERT_TRUE(StartSelectionStream(alcoholStream, seed, "alcohol"));
    EXPECT_EQ(NextWord(drugStream), 0x9ab0134cd284e406u);
    EXPECT_EQ(NextWord(alcoholStream), 0x029ee8772b1bc335u);
}

TEST(Selection, DrawsAPoolAsAFileOfItsRecordsInFileOrder) {
    // A pool of m of n records draws what a file of m records draws, its
    // record i the pool's i-th: both ways of drawing, over the edges of the
    // words and blocks the pool's bits are counted in, and pools spread
    // thin or in clusters far apart.
    struct Pattern {
        const char* name;
        int32_t n;
        bool (*inPool)(int32_t record, int32_t n);
    };
    const Pattern patterns[] = {
        {"every record of 1", 1, [](int32_t, int32_t) { return true; }},
        {"every record of 63", 63, [](int32_t, int32_t) { return true; }},
        {"every record of 64", 64, [](int32_t, int32_t) { return true; }},
        {"every record of 65", 65, [](int32_t, int32_t) { return true; }},
        {"every record of 513", 513, [](int32_t, int32_t) { return true; }},
        {"every record of 1500", 1500, [](int32_t, int32_t) { return true; }},
        {"every other record", 2000, [](int32_t r, int32_t) { return r % 2 == 0; }},
        {"not every third record", 3000, [](int32_t r, int32_t) { return r % 3 != 0; }},
        {"one record in 97", 60000, [](int32_t r, int32_t) { return r % 97 == 5; }},
        {"the first and last 700", 50000,
         [](int32_t r, int32_t n) { return r <= 700 || r > n - 700; }},
        {"only the last record", 5000, [](int32_t r, int32_t n) { return r == n; }},
    };
    CheckEachCase(patterns, [](const Pattern& row) {
        Eligibility pool = StartEligibility(row.n, "01-01-2000");
        std::vector<int32_t> records;
        for (int32_t r = 1; r <= row.n; ++r)
            if (row.inPool(r, row.n)) {
                Add(pool.eligible, static_cast<size_t>(r));
                records.push_back(r);
            }
        const auto m = static_cast<int64_t>(records.size());
        for (int64_t k : {int64_t{0}, int64_t{1}, m / 2, m / 2 + 1, m}) {
            if (k > m) continue;
            SCOPED_TRACE(k);
            Seed seed = RunSeed(static_cast<uint32_t>(row.n + k));
            std::vector<int32_t> ofFile, ofPool;
            ASSERT_TRUE(SelectRecords(seed, "drug", static_cast<int32_t>(m), k, ofFile));
            ASSERT_TRUE(SelectRecords(seed, "drug", pool, k, ofPool));
            for (int32_t& i : ofFile)
                i = records[static_cast<size_t>(i - 1)];
            EXPECT_EQ(ofPool, ofFile);
        }
    });
}

TEST(Selection, RefusesWhatCannotBeDrawn) {
    const Seed seed = CountingSeed();
    std::vector<int32_t> drawn{5};
    EXPECT_FALSE(SelectRecords(seed, "drug", 10, 11, drawn));
    EXPECT_TRUE(drawn.empty());
    EXPECT_FALSE(SelectRecords(seed, "drug", 10, -1, drawn));
    EXPECT_FALSE(SelectRecords(seed, "", 10, 1, drawn));
    EXPECT_FALSE(SelectRecords(seed, "thirteen byte", 10, 1, drawn));
    EXPECT_FALSE(SelectRecords(seed, std::string_view("dr\0g", 4), 10, 1, drawn));
    EXPECT_TRUE(SelectRecords(seed, "twelve bytes", 10, 1, drawn));
    Eligibility three = StartEligibility(10, "01-01-2000");
    for (size_t r : {2, 5, 9})
        Add(three.eligible, r);
    three.count = 10; // not relied on: the bits say three
    EXPECT_FALSE(SelectRecords(seed, "drug", three, 4, drawn));
    ASSERT_TRUE(SelectRecords(seed, "drug", three, 3, drawn));
    EXPECT_EQ(std::set<int32_t>(drawn.begin(), drawn.end()), (std::set<int32_t>{2, 5, 9}));
    ASSERT_TRUE(SelectRecords(seed, "drug", 0, 0, drawn));
    EXPECT_TRUE(drawn.empty());
    ASSERT_TRUE(SelectRecords(seed, "drug", 1, 1, drawn));
    EXPECT_EQ(drawn, std::vector<int32_t>{1});
}

} // namespace
