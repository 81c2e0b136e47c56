/*
 * Draws records at random and without repeats from those eligible, and reads the percentages,
 * counts and generator states that a draw starts from. An Eligibility is started first, then
 * CountEligible marks records in it block by block, and only then is its count fit to work out how
 * many to draw. NextDraws takes numbers from the generator and clears the bit of each one it
 * accepts, so that the bits still set are the records left to draw. The generator state is handed
 * in and handed back, so the same state and inputs give the same draw.
 */
#include "draw.h"

#include "answer.h"
#include "dates.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/random.h>

// On failure state is left alone and errno holds the reason; a short read sets no errno itself, so
// EIO is put there.
bool SystemRandomState(uint32_t& state) {
    uint32_t bits = 0;
    ssize_t got;
    do
        got = getrandom(&bits, sizeof bits, 0);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof bits)) {
        if (got >= 0) errno = EIO;
        return false;
    }
    // Brings the bits into 0 to RandomPeriod - 1, the range ReadRandomState also insists on.
    state = static_cast<uint32_t>(bits % RandomPeriod);
    return true;
}

bool ReadRandomState(std::string_view text, uint32_t& state) {
    // Eight digits reach 99,999,999 at most, so value cannot overflow 32 bits before the range
    // check below.
    if (text.empty() || text.size() > 8) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value >= RandomPeriod) return false;
    state = value;
    return true;
}

Eligibility StartEligibility(int32_t n, std::string_view exemptionDate) {
    Eligibility eligibility;
    eligibility.n = n;
    eligibility.exemptionDay = DayNumber(exemptionDate);
    eligibility.eligible = NoRecords(n);
    return eligibility;
}

// The flag is needed because the empty date gives day 1721029, and a record with a blank test date
// has that same day, which is not earlier.
Eligibility StartEligibilityOfEveryone(int32_t n) {
    Eligibility eligibility = StartEligibility(n, "");
    eligibility.everyone = true;
    return eligibility;
}

// first is the record number of block[0], so a file may be passed in several blocks, each record
// once.
void CountEligible(Eligibility& eligibility, int32_t first, std::span<const EmployeeRecord> block) {
    if (eligibility.everyone) {
        for (size_t i = 0; i < block.size(); ++i)
            Add(eligibility.eligible, static_cast<size_t>(first) + i);
        eligibility.count += static_cast<int64_t>(block.size());
        return;
    }
    for (size_t i = 0; i < block.size(); ++i) {
        const EmployeeRecord& record = block[i];
        std::string_view lastTest(record.LastTestDate, sizeof record.LastTestDate);
        // Strictly earlier: a test on the exemption day itself leaves the record out. A blank date
        // counts as day 1721029, before any present-day exemption date, so such a record is
        // eligible.
        if (DayNumber(lastTest) < eligibility.exemptionDay) {
            Add(eligibility.eligible, static_cast<size_t>(first) + i);
            ++eligibility.count;
        }
    }
}

// Above 100 becomes 100, written as 1 × 10^2, and zero or less becomes 1; anything between keeps
// its exact decimal as typed.
TypedDecimal HeldPercentage(float& percentage, const TypedDecimal& typed) {
    TypedDecimal held;
    held.digits = "1";
    if (percentage > 100) {
        percentage = 100;
        held.exponent = 2;
        return held;
    }
    if (percentage <= 0) {
        percentage = 1;
        return held;
    }
    return typed;
}

// Works on decimal digits, not floating point, so that rounding up is exact. For 12.5% of 17 the
// digits are 125 and the exponent -1: shift is -3, the product 2125, the whole part 2 and the rest
// 125, which gives 3.
int64_t LeastWholeShare(int64_t count, const TypedDecimal& percentage) {
    if (count <= 0 || percentage.digits.empty()) return 0;
    int shift = percentage.exponent - 2; // count × digits × 10^shift
    if (shift >= 0) return count;        // 100 percent or more
    // count × digits in decimal, digit by digit from the last.
    std::string product;
    uint64_t carry = 0;
    for (size_t i = percentage.digits.size(); i-- > 0;) {
        carry += static_cast<uint64_t>(percentage.digits[i] - '0') * static_cast<uint64_t>(count);
        product.insert(product.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
    for (; carry > 0; carry /= 10)
        product.insert(product.begin(), static_cast<char>('0' + carry % 10));
    size_t fraction = static_cast<size_t>(-static_cast<int64_t>(shift));
    // With 0.5% of 17 the product 85 is shorter than the three fraction digits: the whole part is
    // 0, and the remainder makes it 1.
    size_t wholeDigits = product.size() > fraction ? product.size() - fraction : 0;
    // The product has no leading zero: more whole digits than count has
    // means more than count.
    if (wholeDigits > std::to_string(count).size()) return count;
    int64_t whole = 0;
    for (size_t i = 0; i < wholeDigits; ++i)
        whole = whole * 10 + (product[i] - '0');
    bool remainder = product.find_first_not_of('0', wholeDigits) != std::string::npos;
    return std::min(count, whole + (remainder ? 1 : 0));
}

Draws StartDraws(int32_t n, int64_t toDraw, uint32_t state, const RecordBits& eligible) {
    Draws draws;
    draws.n = n;
    draws.toDraw = toDraw;
    draws.state = state;
    draws.open = eligible;
    return draws;
}

// numbers must have room for the smaller of wanted and what is left to draw. Fewer come back when
// RandomPeriod draws in a row bring nothing new.
size_t NextDraws(Draws& draws, std::vector<int32_t>& numbers, size_t wanted) {
    size_t limit = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(wanted), draws.toDraw - draws.drawn));
    size_t count = 0;
    uint32_t state = draws.state;
    uint64_t drawsSinceNew = draws.drawsSinceNew;
    int32_t lastDraw = draws.lastDraw;
    while (count < limit && drawsSinceNew < RandomPeriod) {
        int32_t r = NextRecordNumber(state, draws.n);
        // Record 70 is bit 6 of word 1. A clear bit means not eligible or already drawn, and both
        // are passed over alike.
        uint64_t& word = draws.open[static_cast<size_t>(r) / 64];
        uint64_t bit = uint64_t{1} << (r % 64);
        bool isNew = (word & bit) != 0;
        word &= ~bit;
        // Written before it is known to count: a rejected number is overwritten by the next draw,
        // as count stays put.
        numbers[count] = r;
        count += isNew ? 1 : 0;
        drawsSinceNew = isNew ? 0 : drawsSinceNew + 1;
        lastDraw = r;
    }
    // Written back so that the next call goes on exactly where this one stopped.
    draws.state = state;
    draws.drawsSinceNew = drawsSinceNew;
    draws.lastDraw = lastDraw;
    draws.drawn += static_cast<int64_t>(count);
    return count;
}

bool NumberToDraw(int64_t eligible, std::string_view percentageTyped, int64_t& toDraw) {
    float percentage = 0;
    TypedDecimal typed;
    if (!ReadNumberAnswer(percentageTyped, percentage, typed)) return false;
    toDraw = LeastWholeShare(eligible, HeldPercentage(percentage, typed));
    return true;
}

// Returns "" when the amount is good, otherwise words for what was expected; amount may then be
// partly filled.
std::string ReadDrawAmount(std::string_view text, DrawAmount& amount) {
    amount = DrawAmount{};
    const std::string form = "a count of employees (17) or a percentage of the pool (12.5%)";
    amount.isPercentage = text.ends_with('%');
    std::string_view number = amount.isPercentage ? text.substr(0, text.size() - 1) : text;
    const size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    auto digitsOnly = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // ".5%" passes, but "5." and a lone "." do not.
    if (number.empty() || !digitsOnly(whole) || !digitsOnly(fraction) ||
        (whole.empty() && fraction.empty()) ||
        (point != std::string_view::npos && fraction.empty()))
        return form;
    if (!amount.isPercentage) {
        if (point != std::string_view::npos)
            return "a whole count of employees, or a percentage with %";
        // Longer than any count a file can hold: never read into a number.
        if (whole.find_first_not_of('0') != std::string_view::npos &&
            whole.size() - whole.find_first_not_of('0') > 10)
            return "a count of at most 2,000,000,000";
        for (char c : whole)
            amount.count = amount.count * 10 + (c - '0');
        if (amount.count < 1) return "a count of at least 1";
        if (amount.count > 2'000'000'000) return "a count of at most 2,000,000,000";
        return "";
    }
    // The exact decimal: its digits without leading zeros, times 10^exponent.
    std::string digits = std::string(whole) + std::string(fraction);
    // For all zeros the search gives npos, and min turns that into erasing the whole text.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        amount.percentage.exponent += 1;
    }
    amount.percentage.digits = digits;
    // "12.50%" leaves digits 125; the dropped zero adds 1 and the two fraction digits take off 2,
    // so the exponent is -1.
    amount.percentage.exponent -= static_cast<int>(fraction.size());
    amount.percentage.text = std::string(number);
    amount.percentTyped = std::string(number);
    if (digits.empty()) return "a percentage above 0";
    // Above 100: more digits in front of the point than 100 has, or 100
    // with more.
    const int wholeDigits = static_cast<int>(digits.size()) + amount.percentage.exponent;
    const bool above = wholeDigits > 3 ||
                       (wholeDigits == 3 &&
                        (digits[0] > '1' || digits.find_first_not_of('0', 1) != std::string::npos));
    if (above) return "a percentage of at most 100";
    return "";
}

// A typed count is returned as it is, whatever the pool's size.
int64_t AmountToDraw(const DrawAmount& amount, int64_t pool) {
    return amount.isPercentage ? LeastWholeShare(pool, amount.percentage) : amount.count;
}

DrawOutcome DrawFromEligible(const Eligibility& eligibility, std::string_view percentageTyped,
                             uint32_t startState) {
    DrawOutcome outcome;
    // Set first, so that an unreadable percentage hands the state back unchanged.
    outcome.endState = startState;
    outcome.eligible = eligibility.count;
    outcome.percentageRead = NumberToDraw(eligibility.count, percentageTyped, outcome.toDraw);
    if (!outcome.percentageRead) return outcome;
    Draws draws = StartDraws(eligibility.n, outcome.toDraw, startState, eligibility.eligible);
    std::vector<int32_t> numbers(static_cast<size_t>(outcome.toDraw) + 1);
    // Cuts the list to the numbers accepted; slots beyond them may hold a rejected number or none.
    numbers.resize(NextDraws(draws, numbers, static_cast<size_t>(outcome.toDraw)));
    outcome.drawn = std::move(numbers);
    outcome.endState = draws.state;
    return outcome;
}

DrawOutcome DrawFromPool(std::span<const EmployeeRecord> pool, std::string_view percentageTyped,
                         std::string_view exemptionDate, uint32_t startState) {
    Eligibility eligibility = StartEligibility(static_cast<int32_t>(pool.size()), exemptionDate);
    // Numbering starts at 1, so a drawn number r stands for pool[r - 1].
    CountEligible(eligibility, 1, pool);
    return DrawFromEligible(eligibility, percentageTyped, startState);
}
