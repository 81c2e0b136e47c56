#include "employee_record.h"

#include <algorithm>
#include <cstring>

int16_t DrawnFlag(const EmployeeRecord& record) {
    return static_cast<int16_t>(record.Drawn[0] | (record.Drawn[1] << 8));
}

void SetDrawnFlag(EmployeeRecord& record, int16_t drawn) {
    record.Drawn[0] = static_cast<uint8_t>(drawn & 0xFF);
    record.Drawn[1] = static_cast<uint8_t>((drawn >> 8) & 0xFF);
}

std::string_view TrimmedField(std::string_view field) {
    auto shownBlank = [](char c) { return c == ' ' || c == '\0'; };
    size_t first = 0, end = field.size();
    while (first < end && shownBlank(field[first]))
        ++first;
    while (end > first && shownBlank(field[end - 1]))
        --end;
    return field.substr(first, end - first);
}

void StoreAnswer(char* field, size_t length, const std::string& answer) {
    size_t kept = std::min(length, answer.size());
    std::memcpy(field, answer.data(), kept);
    std::memset(field + kept, ' ', length - kept);
}
