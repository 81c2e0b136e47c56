#include "employee_record.h"

int16_t DrawnFlag(const EmployeeRecord& record) {
    return static_cast<int16_t>(record.Drawn[0] | (record.Drawn[1] << 8));
}

void SetDrawnFlag(EmployeeRecord& record, int16_t drawn) {
    record.Drawn[0] = static_cast<uint8_t>(drawn & 0xFF);
    record.Drawn[1] = static_cast<uint8_t>((drawn >> 8) & 0xFF);
}

void StoreAnswer(char* field, size_t length, const std::string& answer) {
    for (size_t i = 0; i < length; ++i)
        field[i] = i < answer.size() ? answer[i] : ' ';
}
