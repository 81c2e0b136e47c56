#include "employee_ids.h"

#include "dates.h"
#include "helpers.h"

#include <algorithm>
#include <cstring>

namespace {

bool Padding(char c) { return c == ' ' || c == '\0'; }

// A field without the blanks and NUL bytes that pad it on the right.
std::string_view Unpadded(const char* field, size_t length) {
    while (length > 0 && Padding(field[length - 1]))
        --length;
    return std::string_view(field, length);
}

// Blanks first: a field of a known length is filled at once.
template <size_t N> void StoreText(char (&field)[N], std::string_view text) {
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// Whether the text is the word, compared at once as its length is known.
template <size_t N> bool IsWord(std::string_view text, const char (&word)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

} // namespace

IdsRecord NoNumberActive() {
    // Made once: every record of a folder without numbers is this one.
    static const IdsRecord none = [] {
        IdsRecord ids{};
        StoreNumber(ids, "");
        StoreStatus(ids, EmployeeStatus::Active, "");
        return ids;
    }();
    return none;
}

std::string_view NumberOf(const IdsRecord& ids) {
    std::string_view number = Unpadded(ids.Number, sizeof ids.Number);
    // Blanks in front are no part of a number either.
    while (!number.empty() && Padding(number.front()))
        number.remove_prefix(1);
    return number;
}

EmployeeStatus StatusOf(const IdsRecord& ids) {
    const int16_t stored = static_cast<int16_t>(ids.Status[0] | (ids.Status[1] << 8));
    switch (stored) {
    case static_cast<int16_t>(EmployeeStatus::Leave):
        return EmployeeStatus::Leave;
    case static_cast<int16_t>(EmployeeStatus::Left):
        return EmployeeStatus::Left;
    default:
        return EmployeeStatus::Active;
    }
}

std::string_view StatusSinceOf(const IdsRecord& ids) {
    return Unpadded(ids.StatusSince, sizeof ids.StatusSince);
}

EmployeeStatus StatusOn(const IdsRecord& ids, int32_t dayNumber) {
    const EmployeeStatus status = StatusOf(ids);
    const std::string_view since = StatusSinceOf(ids);
    if (since.empty() || DayNumber(since) <= dayNumber) return status;
    return status == EmployeeStatus::Active ? EmployeeStatus::Leave : EmployeeStatus::Active;
}

std::string_view StatusWord(EmployeeStatus status) {
    switch (status) {
    case EmployeeStatus::Leave:
        return "leave";
    case EmployeeStatus::Left:
        return "left";
    case EmployeeStatus::Active:
        break;
    }
    return "active";
}

bool StatusNamed(std::string_view text, EmployeeStatus& status) {
    // The words the export writes, as most sheets have them, at once.
    if (IsWord(text, "active") || IsWord(text, "leave") || IsWord(text, "left")) {
        status = text.size() == 6   ? EmployeeStatus::Active
                 : text.size() == 5 ? EmployeeStatus::Leave
                                    : EmployeeStatus::Left;
        return true;
    }
    const std::string words = LowerWords(text);
    struct Named {
        std::string_view words;
        EmployeeStatus status;
    };
    static constexpr Named Statuses[] = {
        {"", EmployeeStatus::Active},       {"active", EmployeeStatus::Active},
        {"leave", EmployeeStatus::Leave},   {"on leave", EmployeeStatus::Leave},
        {"left", EmployeeStatus::Left},     {"terminated", EmployeeStatus::Left},
        {"inactive", EmployeeStatus::Left},
    };
    for (const Named& named : Statuses)
        if (named.words == words) {
            status = named.status;
            return true;
        }
    return false;
}

void StoreNumber(IdsRecord& ids, std::string_view number) { StoreText(ids.Number, number); }

void StoreStatus(IdsRecord& ids, EmployeeStatus status, std::string_view since) {
    const auto value = static_cast<uint16_t>(status);
    ids.Status[0] = static_cast<uint8_t>(value & 0xFF);
    ids.Status[1] = static_cast<uint8_t>(value >> 8);
    StoreText(ids.StatusSince, since);
}
