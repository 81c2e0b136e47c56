// The console's screen: the 80x25 cells, the cursor, the print rules with the
// scroll of rows 1 to 24, and the program's two ways out.
#include "console.h"
#include "console_state.h"
#include "idle_device.h"
#include "keys.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

IdleDevice idleDevice;

// The program's name for its messages; it outlives every console.
std::string programName;

[[noreturn]] void EndWith(int exitCode, std::string_view farewell) {
    console.cursorShown = false;
    PresentScreen();
    console.device->Exit(exitCode, farewell);
    std::abort(); // a device's Exit never returns
}

// The fatal error as one line on standard error, after the program's name.
std::string FatalErrorLine(std::string_view errorText, std::string_view place) {
    std::string line = programName.empty() ? "" : programName + ": ";
    return line + std::string(errorText) + " in " + std::string(place);
}

} // namespace

namespace {
ConsoleState FreshConsole(ConsoleDevice& device) {
    ConsoleState fresh;
    fresh.device = &device;
    return fresh;
}
} // namespace

ConsoleState console = FreshConsole(idleDevice);

void OPENCONSOLE(ConsoleDevice& device) { console = FreshConsole(device); }

void NAMEPROGRAM(std::string_view name) { programName = name; }

int CellIndex(int row, int col) {
    int index = (row - 1) * ScreenColumns + (col - 1);
    if (index < 0 || index >= ScreenCells) return -1;
    return index;
}

void PresentScreen() {
    Frame frame;
    frame.cells = console.cells;
    if (console.mouseButtons != 0 && console.pointerShowCount >= 0 && console.pointerReported) {
        // The PC's text pointer: its cell with the attribute XOR 77h.
        int index = CellIndex(CellOfPixel(console.pointerY), CellOfPixel(console.pointerX));
        if (index >= 0) frame.cells[static_cast<size_t>(index)].attribute ^= 0x77;
    }
    frame.cursorRow = console.cursorRow;
    frame.cursorColumn = console.cursorColumn;
    frame.cursorShown = console.cursorShown;
    console.device->Present(frame);
}

void PRESENTFOR(double seconds) {
    PresentScreen();
    double start = ConsoleSeconds();
    InputEvent event;
    for (;;) {
        double now = ConsoleSeconds();
        // A clock set back ends the hold rather than stretching it.
        if (now < start || now >= start + seconds) return;
        if (console.device->NextEvent(event, start + seconds - now)) TakeInputEvent(event);
    }
}

[[noreturn]] void ENDPROGRAM(int exitCode) { EndWith(exitCode, ""); }

[[noreturn]] void FATALERROR(std::string_view errorText, std::string_view place) {
    // The screen is gone once the terminal is restored: the error is said
    // again on standard error, where it stays readable. When the report
    // itself fails, that line is all there is.
    std::string farewell = FatalErrorLine(errorText, place);
    if (console.reportingFatalError) {
        console.device->Exit(1, farewell);
        std::abort(); // a device's Exit never returns
    }
    console.reportingFatalError = true;
    console.cursorShown = false;
    if (console.cursorColumn != 1 || console.pastEnd) EndLine();
    PRINTLINE(errorText);
    PRINTLINE(std::string("in ") + std::string(place));
    PRINTTEXT("Hit any key to return to system");
    TakePendingInput();
    console.keyboardBuffer.clear();
    DROPWAITKEYREST();
    WAITKEY();
    EndWith(1, farewell);
}

void WRITEAT(std::string_view text, int row, int col, int attr) {
    int first = (row - 1) * ScreenColumns + (col - 1);
    for (size_t i = 0; i < text.size(); ++i) {
        long index = first + static_cast<long>(i);
        if (index < 0) continue;
        if (index >= ScreenCells) break;
        console.cells[index] = Cell{static_cast<uint8_t>(text[i]), static_cast<uint8_t>(attr)};
    }
}

namespace {
size_t CheckedCellIndex(int row, int col, const char* operation) {
    if (row < 1 || row > ScreenRows || col < 1 || col > ScreenColumns)
        FATALERROR("Illegal function call", operation);
    return static_cast<size_t>(CellIndex(row, col));
}
} // namespace

int CHARAT(int row, int col) {
    int character = console.cells[CheckedCellIndex(row, col, "CHARAT")].character;
    return character == 0 ? 32 : character;
}

void SETCURSOR(int row, int col) {
    CheckedCellIndex(row, col, "SETCURSOR");
    console.cursorRow = row;
    console.cursorColumn = col;
    console.pastEnd = false;
}

void ScrollPrintArea() {
    constexpr size_t LastRowStart = (PrintAreaRows - 1) * ScreenColumns;
    for (size_t index = 0; index < LastRowStart; ++index)
        console.cells[index] = console.cells[index + ScreenColumns];
    for (size_t index = LastRowStart; index < LastRowStart + ScreenColumns; ++index)
        console.cells[index] = Cell{};
}

void EndLine() {
    if (console.cursorRow >= PrintAreaRows) {
        // On row 24 the area scrolls; a line ended on row 25 also scrolls
        // rows 1 to 24 and continues on row 24.
        ScrollPrintArea();
        console.cursorRow = PrintAreaRows;
    } else {
        ++console.cursorRow;
    }
    console.cursorColumn = 1;
    console.pastEnd = false;
}

namespace {
void PrintCharacter(char character) {
    if (console.pastEnd) EndLine();
    console.cells[CellIndex(console.cursorRow, console.cursorColumn)] =
        Cell{static_cast<uint8_t>(character), 7};
    if (console.cursorColumn == ScreenColumns)
        console.pastEnd = true;
    else
        ++console.cursorColumn;
}
} // namespace

void PrintItem(std::string_view text) {
    if (text.empty()) return;
    size_t room =
        console.pastEnd ? 0 : static_cast<size_t>(ScreenColumns - console.cursorColumn + 1);
    if (text.size() > room && (console.cursorColumn != 1 || console.pastEnd)) EndLine();
    for (char character : text)
        PrintCharacter(character);
}

void PRINTTEXT(std::string_view text) { PrintItem(text); }

void PRINTLINE(std::string_view text) {
    PrintItem(text);
    EndLine();
}

void PRINTNUMBER(double value, NumberType type) { PrintItem(NUMBERTEXT(value, type) + " "); }

void PRINTNUMBERLINE(double value, NumberType type) {
    PRINTNUMBER(value, type);
    EndLine();
}

void CLEARSCREEN() {
    for (size_t index = 0; index < PrintAreaRows * ScreenColumns; ++index)
        console.cells[index] = Cell{};
    console.cursorRow = 1;
    console.cursorColumn = 1;
    console.pastEnd = false;
}
