/*
 * Defines the state the screens share, and two routines that draw at fixed places. AskDate passes
 * each answer to ReadDate and either returns the date or shows the refusal and loops. It stores
 * nothing itself: the calling screen puts the result into its record.
 */
#include "application.h"

#include "console.h"
#include "dates.h"
#include "helpers.h"

#include <algorithm>

Application App;

void ClearRightPane() {
    for (int row = 1; row <= RightPaneLastRow; ++row) {
        SETCURSOR(row, RightPaneColumn);
        PRINTLINE(std::string(RightPaneWidth, ' '));
    }
}

std::string AskDate(const DateQuestion& question) {
    bool reasonShown = false;
    for (;;) {
        SETCURSOR(question.row, question.column);
        std::string answer;
        INPUTTEXT(answer);
        DateReading reading = ReadDate(answer);
        bool empty = TrimmedBlanks(answer).empty();
        if (reading.read || (empty && question.mayBeEmpty)) {
            // The date as it is kept, over the answer typed another way.
            if (reading.read && reading.date != answer) {
                std::string shown = "? " + reading.date;
                // Padded to cover the whole typed answer: 17 characters and the mark take 19
                // columns, so "? " and a 10-character date get 7 blanks.
                shown.resize(std::max(shown.size(), answer.size() + 2), ' ');
                SETCURSOR(question.row, question.column);
                PRINTTEXT(shown);
            }
            // Without a refusal the row was never written, so its contents stay.
            if (reasonShown) {
                SETCURSOR(question.reasonRow, RightPaneColumn);
                PRINTLINE(std::string(RightPaneWidth, ' '));
            }
            return reading.date;
        }
        std::string reason = DateRefusalLine(reading);
        // Pads or cuts to the pane's width, so a shorter reason fully covers a longer one before
        // it.
        reason.resize(RightPaneWidth, ' ');
        SETCURSOR(question.reasonRow, RightPaneColumn);
        PRINTLINE(reason);
        reasonShown = true;
        // The "? " mark and the answer, however far it ran.
        SETCURSOR(question.row, question.column);
        PRINTLINE(std::string(
            std::max<size_t>(static_cast<size_t>(question.blanks), answer.size() + 2), ' '));
    }
}
