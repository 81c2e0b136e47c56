// The rows of `import --replace` matched with the employees of the file they
// replace, so that each row that is an employee of the file keeps what the
// sheet does not say better: the mark of the latest draw, a last test date
// later than the sheet's (unless --sheet-dates), and the number and status
// where the sheet has no column of them.
//
// Which employee a row is:
//  1. a row with a number is the employee of the file with that number;
//  2. the rows left are, by name and hire date, the employees left: the
//     k-th row left of a name and hire date, in the sheet's order, is the
//     k-th employee left of them, in file order.
// A sheet in the file's order (an export imported again, most sheets of
// the same staff) is matched row by row as it is read, one record of the
// file beside each row: while each row is the record at its own place (the
// same number, or both without one and the same name and hire date), it is
// that employee by both rules, whatever the rows after it. From the first
// row that is not, the rows left are matched after the last row instead,
// within a bound of memory: the keys of the rows and of the employees left
// set aside in sorted runs (duplicate_keys.h) and merged, numbers first,
// and what the rows keep written into the new files before they take the
// old ones' places.
#pragma once

#include "duplicate_keys.h"
#include "employee_file.h"
#include "employee_ids.h"
#include "employee_record.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RosterCheck;

struct ReplaceMatches {
    // The keys held in memory of each kind matched after the rows: 4 MB.
    static constexpr size_t DefaultMostHeld = size_t{1} << 18;
    // What the sheet says itself.
    bool sheetNumbers = false; // it has a column of numbers
    bool sheetStatus = false;  // of statuses
    bool sheetSince = false;   // of the dates they took effect
    bool sheetDates = false;   // its last test dates are taken as they are
    std::string today;         // the date a status the sheet changes takes effect
    const EmployeeFile* file = nullptr;
    int32_t n = 0; // employees of the file
    // Row by row: the rows so far were the records at their places.
    bool inOrder = true;
    std::vector<EmployeeRecord> block; // the file's records beside the rows
    std::vector<IdsRecord> idsBlock;
    int32_t blockFirst = 0; // the record number of block's first; 0: none read
    // Matched after the last row: the rows from firstAfter on (as the new
    // file numbers them; 0: none), their keys, and where their lines are.
    int32_t firstAfter = 0;
    size_t mostHeld = DefaultMostHeld;
    DuplicateKeys rowNumbers, rowNames;
    std::vector<std::pair<int32_t, int32_t>> lines; // (row, line) where line - row changes
    // The rows whose number keys are held back (RosterCheck::numberKeysHeldBack):
    // the first heldBack, and where their lines are.
    int32_t heldBack = 0;
    std::vector<std::pair<int32_t, int32_t>> heldBackLines;
    // What was kept, for the summary.
    int64_t marksKept = 0;
    int64_t datesKept = 0;
};

// Starts the matching against the n employees of the open file (none when
// file is nullptr), with what the sheet says itself.
void StartMatches(ReplaceMatches& matches, const EmployeeFile* file, int32_t n,
                  const RosterCheck& check, bool sheetDates, size_t mostHeld);
// The row the new file holds as record number `written`, just checked (its
// line in check.lastLine): matched with the record at its place
// where it can be, and given what it keeps of that employee; else its keys
// are kept for the matching after.
void MatchRow(ReplaceMatches& matches, RosterCheck& check, int32_t written, EmployeeRecord& row,
              IdsRecord& ids);
// Adds the number keys held back, those of the file's records the rows so
// far were, as the rows' keys, and holds back no more.
void ReleaseNumberKeys(ReplaceMatches& matches, RosterCheck& check);
// After the last row, while the new files are not yet in place: the rows
// left matched, and what each keeps written into them.
void MatchRowsAfter(ReplaceMatches& matches, RosterCheck& check, NewRecords& into);
