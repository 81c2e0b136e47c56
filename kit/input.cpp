// INPUTTEXT and INPUTNUMBER: "? ", a line editor with echo at the cursor, and
// "Redo from start" for an answer that does not fit.
#include "answer.h"
#include "console_state.h"
#include "kit.h"

namespace {

// The longest answer line, as on the PC.
constexpr size_t LongestAnswer = 255;

// Extended keys of the line editor, by scan code.
constexpr char ScanHome = 71, ScanLeft = 75, ScanRight = 77, ScanEnd = 79, ScanDelete = 83;

// One answer line being typed: its text, the insertion point, and where on
// the screen it starts (a cell index); the answer scrolls the print area up
// when it grows past the last row.
struct AnswerLine {
    std::string text;
    size_t insertAt = 0;
    int startCell = 0;
    size_t shownLength = 0;
};

// The last cell the answer may use: the end of row 24, or of row 25 for an
// answer that starts on row 25 (that row never scrolls).
int AnswerLimit(const AnswerLine& line) {
    return line.startCell >= 24 * ScreenColumns ? ScreenRows * ScreenColumns : 24 * ScreenColumns;
}

size_t Capacity(const AnswerLine& line) {
    int roomOnScreen = AnswerLimit(line) - (line.startCell % ScreenColumns) -
                       (line.startCell >= 24 * ScreenColumns ? 24 * ScreenColumns : 0);
    return std::min(LongestAnswer, static_cast<size_t>(roomOnScreen));
}

void ScrollForAnswer(AnswerLine& line) {
    while (line.startCell + static_cast<int>(line.text.size()) > AnswerLimit(line)) {
        ScrollPrintArea();
        line.startCell -= ScreenColumns;
    }
}

// Shows the answer and puts the cursor at the insertion point.
void ShowAnswer(AnswerLine& line) {
    ScrollForAnswer(line);
    for (size_t i = 0; i < std::max(line.shownLength, line.text.size()); ++i) {
        char shown = i < line.text.size() ? line.text[i] : ' ';
        if (shown == '\t') shown = ' ';
        console.cells[static_cast<size_t>(line.startCell) + i] =
            Cell{static_cast<uint8_t>(shown), 7};
    }
    line.shownLength = line.text.size();
    int cursorCell = line.startCell + static_cast<int>(line.insertAt);
    // Behind a character in column 80 the cursor stays on that column.
    bool pastEnd =
        line.insertAt > 0 && cursorCell % ScreenColumns == 0 && line.insertAt == line.text.size();
    if (pastEnd || cursorCell >= ScreenRows * ScreenColumns) --cursorCell;
    console.cursorRow = cursorCell / ScreenColumns + 1;
    console.cursorColumn = cursorCell % ScreenColumns + 1;
    console.pastEnd = pastEnd;
}

// Reads one line with echo, ended by Enter; the cursor stays behind it.
std::string ReadAnswerLine() {
    AnswerLine line;
    line.startCell = CellIndex(console.cursorRow, console.cursorColumn) + (console.pastEnd ? 1 : 0);
    if (line.startCell >= ScreenRows * ScreenColumns) {
        EndLine();
        line.startCell = CellIndex(console.cursorRow, console.cursorColumn);
    }
    console.cursorShown = true;
    ShowAnswer(line);
    for (;;) {
        std::string key = POLLKEY();
        if (key.empty()) {
            INPUTWAIT(-1);
            continue;
        }
        if (key.size() == 2 && key[0] == 0) {
            switch (key[1]) {
            case ScanLeft:
                if (line.insertAt > 0) --line.insertAt;
                break;
            case ScanRight:
                if (line.insertAt < line.text.size()) ++line.insertAt;
                break;
            case ScanHome:
                line.insertAt = 0;
                break;
            case ScanEnd:
                line.insertAt = line.text.size();
                break;
            case ScanDelete:
                if (line.insertAt < line.text.size()) line.text.erase(line.insertAt, 1);
                break;
            default:
                break;
            }
        } else {
            unsigned char typed = static_cast<unsigned char>(key[0]);
            if (typed == 13) break;
            if (typed == 8) {
                if (line.insertAt > 0) line.text.erase(--line.insertAt, 1);
            } else if (typed == 27) {
                line.text.clear();
                line.insertAt = 0;
            } else if (typed == '\t' || (typed >= 32 && typed != 127)) {
                if (line.text.size() < Capacity(line))
                    line.text.insert(line.insertAt++, 1, static_cast<char>(typed));
                else
                    BEEP();
            }
            // Other control characters have no meaning while a line is typed.
        }
        ShowAnswer(line);
    }
    line.insertAt = line.text.size();
    ShowAnswer(line);
    console.cursorShown = false;
    return line.text;
}

void RedoFromStart() {
    EndLine();
    PRINTLINE("Redo from start");
}

} // namespace

void INPUTTEXT(std::string& answer) {
    for (;;) {
        PRINTTEXT("? ");
        std::string line = ReadAnswerLine();
        if (ReadTextAnswer(line, answer)) return;
        RedoFromStart();
    }
}

void INPUTNUMBER(float& value, TypedDecimal* typed) {
    for (;;) {
        PRINTTEXT("? ");
        std::string line = ReadAnswerLine();
        TypedDecimal decimal;
        float number = 0;
        if (ReadNumberAnswer(line, number, decimal)) {
            value = number;
            if (typed) *typed = decimal;
            return;
        }
        RedoFromStart();
    }
}
