// The console's screen: the 80x25 cells, the cursor, the print rules with the
// scroll of rows 1 to 24, and the program's two ways out.
#include "console_state.h"
#include "kit.h"

#include <cstdio>
#include <cstdlib>

ConsoleState console;

void OPENCONSOLE(ConsoleDevice& device) {
    console = ConsoleState{};
    console.device = &device;
}

int CellIndex(int row, int col) {
    int index = (row - 1) * ScreenColumns + (col - 1);
    if (index < 0 || index >= ScreenRows * ScreenColumns) return -1;
    return index;
}

void PresentScreen() {
    if (!console.device) return;
    Frame frame;
    frame.cells = console.cells;
    if (console.mouseButtons != 0 && console.pointerShowCount >= 0) {
        // The PC's text pointer: its cell with the attribute XOR 77h.
        int index = CellIndex(console.pointerY / 8 + 1, console.pointerX / 8 + 1);
        if (index >= 0) frame.cells[index].attribute ^= 0x77;
    }
    frame.cursorRow = console.cursorRow;
    frame.cursorColumn = console.cursorColumn;
    frame.cursorShown = console.cursorShown;
    console.device->Present(frame);
}

namespace {
[[noreturn]] void EndWith(int exitCode, std::string_view farewell) {
    if (!console.device) std::exit(exitCode);
    console.cursorShown = false;
    PresentScreen();
    console.device->Exit(exitCode, farewell);
    std::abort(); // a device's Exit never returns
}
} // namespace

[[noreturn]] void ENDPROGRAM(int exitCode) {
    EndWith(exitCode, "");
}

[[noreturn]] void FATALERROR(std::string_view errorText, std::string_view place) {
    if (!console.device || console.reportingFatalError) {
        // No screen to report on, or the report itself failed: say it on
        // standard error so that the reason is not lost.
        std::fprintf(stderr, "%.*s in %.*s\n", static_cast<int>(errorText.size()), errorText.data(),
                     static_cast<int>(place.size()), place.data());
        if (console.device) console.device->Exit(1, "");
        std::exit(1);
    }
    console.reportingFatalError = true;
    console.cursorShown = false;
    if (console.cursorColumn != 1 || console.pastEnd) EndLine();
    PRINTLINE(errorText);
    PRINTLINE(std::string("in ") + std::string(place));
    PRINTTEXT("Hit any key to return to system");
    TakePendingInput();
    console.keyboardBuffer.clear();
    console.waitKeyRest.clear();
    while (console.keyboardBuffer.empty())
        INPUTWAIT(-1);
    EndWith(1, "kelvorin: " + std::string(errorText) + " in " + std::string(place));
}

void WRITEAT(std::string_view text, int row, int col, int attr) {
    int first = (row - 1) * ScreenColumns + (col - 1);
    for (size_t i = 0; i < text.size(); ++i) {
        long index = first + static_cast<long>(i);
        if (index < 0) continue;
        if (index >= ScreenRows * ScreenColumns) break;
        console.cells[index] = Cell{static_cast<uint8_t>(text[i]), static_cast<uint8_t>(attr)};
    }
}

static int CheckedCellIndex(int row, int col, const char* operation) {
    if (row < 1 || row > ScreenRows || col < 1 || col > ScreenColumns)
        FATALERROR("Illegal function call", operation);
    return CellIndex(row, col);
}

int CHARAT(int row, int col) {
    int character = console.cells[CheckedCellIndex(row, col, "CHARAT")].character;
    return character == 0 ? 32 : character;
}

int ATTRAT(int row, int col) {
    return console.cells[CheckedCellIndex(row, col, "ATTRAT")].attribute;
}

void SETCURSOR(int row, int col) {
    CheckedCellIndex(row, col, "SETCURSOR");
    console.cursorRow = row;
    console.cursorColumn = col;
    console.pastEnd = false;
}

void ScrollPrintArea() {
    for (int index = 0; index < 23 * ScreenColumns; ++index)
        console.cells[index] = console.cells[index + ScreenColumns];
    for (int index = 23 * ScreenColumns; index < 24 * ScreenColumns; ++index)
        console.cells[index] = Cell{};
}

void EndLine() {
    if (console.cursorRow >= 24) {
        // On row 24 the area scrolls; a line ended on row 25 also scrolls
        // rows 1 to 24 and continues on row 24.
        ScrollPrintArea();
        console.cursorRow = 24;
    } else {
        ++console.cursorRow;
    }
    console.cursorColumn = 1;
    console.pastEnd = false;
}

static void PrintCharacter(char character) {
    if (console.pastEnd) EndLine();
    console.cells[CellIndex(console.cursorRow, console.cursorColumn)] =
        Cell{static_cast<uint8_t>(character), 7};
    if (console.cursorColumn == ScreenColumns)
        console.pastEnd = true;
    else
        ++console.cursorColumn;
}

void PrintItem(std::string_view text) {
    if (text.empty()) return;
    size_t room =
        console.pastEnd ? 0 : static_cast<size_t>(ScreenColumns - console.cursorColumn + 1);
    if (text.size() > room && (console.cursorColumn != 1 || console.pastEnd)) EndLine();
    for (char character : text)
        PrintCharacter(character);
}

void PRINTTEXT(std::string_view text) {
    PrintItem(text);
}

void PRINTLINE(std::string_view text) {
    PrintItem(text);
    EndLine();
}

void PRINTNUMBER(double value, NumberType type) {
    PrintItem(NUMBERTEXT(value, type) + " ");
}

void PRINTNUMBERLINE(double value, NumberType type) {
    PRINTNUMBER(value, type);
    EndLine();
}

void CLEARSCREEN() {
    for (int index = 0; index < 24 * ScreenColumns; ++index)
        console.cells[index] = Cell{};
    console.cursorRow = 1;
    console.cursorColumn = 1;
    console.pastEnd = false;
}
