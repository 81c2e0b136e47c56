// INPUTTEXT and INPUTNUMBER: "? ", a line editor with echo at the cursor, and
// "Redo from start" for an answer that does not fit.
#include "answer.h"
#include "console.h"
#include "console_state.h"
#include "keys.h"

namespace {

// The longest answer line, as on the PC.
constexpr size_t LongestAnswer = 255;

// The first cell of row 25, the row below the print area that never scrolls.
constexpr int BottomRowStart = PrintAreaRows * ScreenColumns;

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
    return line.startCell >= BottomRowStart ? ScreenCells : BottomRowStart;
}

size_t Capacity(const AnswerLine& line) {
    int roomOnScreen = AnswerLimit(line) - (line.startCell % ScreenColumns) -
                       (line.startCell >= BottomRowStart ? BottomRowStart : 0);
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
        console.cells[static_cast<size_t>(line.startCell) + i] =
            Cell{static_cast<uint8_t>(shown), 7};
    }
    line.shownLength = line.text.size();
    int cursorCell = line.startCell + static_cast<int>(line.insertAt);
    // Behind a character in column 80 the cursor stays on that column.
    bool pastEnd =
        line.insertAt > 0 && cursorCell % ScreenColumns == 0 && line.insertAt == line.text.size();
    if (pastEnd || cursorCell >= ScreenCells) --cursorCell;
    console.cursorRow = cursorCell / ScreenColumns + 1;
    console.cursorColumn = cursorCell % ScreenColumns + 1;
    console.pastEnd = pastEnd;
}

// Moves the insertion point or deletes, for an extended key of the editor;
// other extended keys mean nothing while a line is typed.
void EditWithExtendedKey(AnswerLine& line, uint8_t scan) {
    switch (scan) {
    case Scan::Left:
        if (line.insertAt > 0) --line.insertAt;
        break;
    case Scan::Right:
        if (line.insertAt < line.text.size()) ++line.insertAt;
        break;
    case Scan::Home:
        line.insertAt = 0;
        break;
    case Scan::End:
        line.insertAt = line.text.size();
        break;
    case Scan::Delete:
        if (line.insertAt < line.text.size()) line.text.erase(line.insertAt, 1);
        break;
    default:
        break;
    }
}

// Edits the line for a typed character: Backspace, Esc to clear the line,
// or a character inserted (a beep when the line is full). A Tab is a blank:
// a pasted "John<Tab>Smith" must not become "JohnSmith". Other control
// characters have no meaning while a line is typed: an answer never holds a
// character that its line does not show.
void EditWithCharacter(AnswerLine& line, unsigned char typed) {
    if (typed == Character::Tab) typed = ' ';
    if (typed == Character::Backspace) {
        if (line.insertAt > 0) line.text.erase(--line.insertAt, 1);
    } else if (typed == Character::Esc) {
        line.text.clear();
        line.insertAt = 0;
    } else if (typed >= 32 && typed != 127) {
        if (line.text.size() < Capacity(line))
            line.text.insert(line.insertAt++, 1, static_cast<char>(typed));
        else
            BEEP();
    }
}

// The next key, waiting for one.
std::string NextKey() {
    for (;;) {
        std::string key = POLLKEY();
        if (!key.empty()) return key;
        INPUTWAIT(-1);
    }
}

// Reads one line with echo, ended by Enter; the cursor stays behind it.
std::string ReadAnswerLine() {
    AnswerLine line;
    line.startCell = CellIndex(console.cursorRow, console.cursorColumn) + (console.pastEnd ? 1 : 0);
    if (line.startCell >= ScreenCells) {
        EndLine();
        line.startCell = CellIndex(console.cursorRow, console.cursorColumn);
    }
    console.cursorShown = true;
    ShowAnswer(line);
    for (std::string key = NextKey(); !IsCharacterKey(key, Character::Enter); key = NextKey()) {
        if (IsExtendedKey(key))
            EditWithExtendedKey(line, ScanCodeOf(key));
        else
            EditWithCharacter(line, static_cast<unsigned char>(key[0]));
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
