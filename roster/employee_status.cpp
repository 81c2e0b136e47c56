// `status`: one employee's status set, from a date on, in EMPLOYEE.IDS
// (made where the folder has none). The employee is named by number or, where
// no employee has that number, by name as the lists show names.
#include "roster.h"

#include "command_line.h"
#include "cp437.h"
#include "dates.h"
#include "employee_file.h"
#include "employee_ids.h"
#include "employee_rewrite.h"
#include "helpers.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// An employee as a message names it: the name, and the number where it has one.
std::string Named(const EmployeeRecord& record, const IdsRecord& ids) {
    std::string name = ShownName(std::string_view(record.Name, sizeof record.Name));
    std::string named = name.empty() ? "the employee without a name" : Utf8FromCp437(name);
    if (!NumberOf(ids).empty()) named += " (number " + Utf8FromCp437(NumberOf(ids)) + ")";
    return Escaped(named);
}

// The status as a sentence says it: "on leave since 03-01-2026".
std::string StatusSaid(const IdsRecord& ids) {
    const std::string_view since = StatusSinceOf(ids);
    const EmployeeStatus status = StatusOf(ids);
    return std::string(status == EmployeeStatus::Leave ? "on leave" : StatusWord(status)) +
           (since.empty() ? std::string() : " since " + std::string(since));
}

} // namespace

int ChangeStatus(const std::string& who, const std::string& statusGiven, const std::string& since) {
    EmployeeStatus status = EmployeeStatus::Active;
    if (statusGiven.empty() || !StatusNamed(statusGiven, status))
        return Failure("the status " + Quoted(statusGiven) +
                       " is none of active, leave (or on leave) and left (or terminated, "
                       "inactive); nothing changed");
    DateReading date = ReadDate(since.empty() ? TodayDate() : since);
    if (!date.read)
        return Failure("--since " + Quoted(since) + " is not a date" +
                       (date.reason.empty() ? "" : ": " + date.reason) + " (the forms read are " +
                       DateFormsRead + "); nothing changed");
    // The number as written; the name as the import takes one, so that a
    // name typed with a letter the code page lacks meets its nearest.
    std::string number, name;
    char32_t refused = 0;
    bool changed = false;
    if (!Cp437FromUtf8(TrimmedBlanks(who), number, refused)) number.clear();
    if (Cp437NearestFromUtf8(who, name, refused, changed)) name = ShownName(name);

    EmployeeFile employees;
    if (!OpenExistingEmployeeFile(employees))
        return Failure("there is no EMPLOYEE.REC here, so no employee " + Quoted(who) +
                       "; nothing changed");
    const int32_t n = RecordNumber(RecordCount(employees));
    // The employee of that number; else those of that name, as few as the
    // file holds of them.
    int32_t numbered = 0;
    std::vector<int32_t> ofName;
    std::vector<IdsRecord> ids(4096);
    auto look = [&](int32_t first, std::span<EmployeeRecord> block) {
        std::span<IdsRecord> numbers = std::span(ids).first(block.size());
        ReadIdsRecords(employees, first, numbers);
        for (size_t i = 0; i < block.size(); ++i) {
            const int32_t record = first + static_cast<int32_t>(i);
            if (!number.empty() && NumberOf(numbers[i]) == number) numbered = record;
            if (!name.empty() &&
                ShownName(std::string_view(block[i].Name, sizeof block[i].Name)) == name)
                ofName.push_back(record);
        }
        return numbered == 0;
    };
    ReadEachBlock(employees, n, ids.size(), look);
    const int32_t k = numbered != 0 ? numbered : ofName.size() == 1 ? ofName[0] : 0;
    if (k == 0 && ofName.empty())
        return Failure("no employee has the number or the name " + Quoted(who) +
                       "; nothing changed");
    EmployeeRecord record{};
    IdsRecord before{};
    if (k == 0) {
        std::string those;
        for (size_t i = 0; i < ofName.size() && i < 20; ++i) {
            ReadRecord(employees, ofName[i], record);
            ReadIdsRecords(employees, ofName[i], std::span(&before, 1));
            those += (i == 0 ? "" : ", ") +
                     (NumberOf(before).empty()
                          ? "one hired " +
                                Escaped(Utf8FromCp437(TrimBlanks(FieldText(record.HireDate)))) +
                                " without a number"
                          : "number " + Escaped(Utf8FromCp437(NumberOf(before))));
        }
        return Failure(std::to_string(ofName.size()) + " employees are named " + Quoted(who) +
                       " (" + those +
                       "): give the number of the one meant (one without a number gets it "
                       "from an import --replace of a sheet with numbers); nothing changed");
    }
    ReadRecord(employees, k, record);
    ReadIdsRecords(employees, k, std::span(&before, 1));
    IdsRecord after = before;
    StoreStatus(after, status, date.date);
    if (std::memcmp(&after, &before, sizeof after) == 0 && HasIds(employees)) {
        std::printf("%s: %s already; nothing changed.\n", Named(record, before).c_str(),
                    StatusSaid(before).c_str());
        return 0;
    }
    ChangeIdsRecord(employees, k, after);
    std::printf("%s: %s, was %s.\n", Named(record, after).c_str(), StatusSaid(after).c_str(),
                StatusSaid(before).c_str());
    return 0;
}

int StatusCommand(const CommandLine& line) {
    std::string refusal = EnterDirectory(line);
    if (!refusal.empty()) return Failure(refusal);
    return ChangeStatus(line.operand, line.secondOperand, OptionValue(line, "--since"));
}
