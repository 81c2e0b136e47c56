// The interface kit: the console services over the PC's screen, keyboard,
// mouse, speaker, clock and printer, and the screen operations built on them.
// Rows and columns count from 1; texts are code page 437 byte strings.
// Operations that write results or mended values back take the caller's
// variables by reference; the others take values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class ConsoleDevice;

// ---- The console ---------------------------------------------------------

// Puts the console on a device: an empty screen in attribute 7, the cursor at
// row 1, column 1, no mouse layer yet. The device must outlive the console.
void OPENCONSOLE(ConsoleDevice& device);

// Ends the program: the device restores the terminal and the process exits.
[[noreturn]] void ENDPROGRAM(int exitCode);

// The fatal error report: on a new line the error text, then the place, then
// "Hit any key to return to system"; typed-ahead keys are dropped, one key is
// waited for and the program ends with a non-zero exit code.
[[noreturn]] void FATALERROR(std::string_view errorText, std::string_view place);

// ---- Screen cells ----

// Puts the text into the cells from (row, col) on, each with the low byte of
// attr. Wraps to the next row; cells off the screen are not shown; every byte
// is a glyph; the cursor does not move.
void WRITEAT(std::string_view text, int row, int col, int attr);

// The character code in a cell (0 reads as 32). Outside the screen: fatal.
int CHARAT(int row, int col);

// The attribute byte of a cell. Outside the screen: fatal.
int ATTRAT(int row, int col);

// ---- Cursor, print and input ----

enum class NumberType { Whole, Single, Double };

// The one text form of numbers on the screen and the printer: a sign position
// (blank or "-") and the digits; single precision keeps 7 significant digits,
// double 16, with the exponent forms E and D when the value needs more.
std::string NUMBERTEXT(double value, NumberType type);

// Moves the cursor. Outside rows 1..25 or columns 1..80: fatal.
void SETCURSOR(int row, int col);

void PRINTTEXT(std::string_view text);
void PRINTLINE(std::string_view text);
// NUMBERTEXT of the value and one blank.
void PRINTNUMBER(double value, NumberType type);
void PRINTNUMBERLINE(double value, NumberType type);

// Rows 1 to 24 become blanks in attribute 7; row 25 stays; cursor to (1, 1).
void CLEARSCREEN();

// "? " at the cursor, one answer line read with echo, stored into answer.
// A malformed answer prints "Redo from start" and asks again.
void INPUTTEXT(std::string& answer);

// The exact decimal value of a typed number: (-1)^negative * digits * 10^exponent,
// digits without leading zeros ("" for zero).
struct TypedDecimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// The same for one single-precision number; an empty answer stores 0. When
// typed is given it receives the exact decimal that was typed.
void INPUTNUMBER(float& value, TypedDecimal* typed = nullptr);

// ---- Keyboard ----

// Never waits: "" when no key is waiting, one character for an ordinary key,
// character 0 and the scan code for an extended key.
std::string POLLKEY();

// Waits for one key and gives one character; an extended key comes as
// character 0 and, at the next call without waiting, its scan code.
std::string WAITKEY();

// Blocks until an input event arrives (a key or any mouse action) or the
// seconds have passed (negative: no limit). The screen is shown first. The
// kit's loops call this between polls so that they never spin. It returns at
// once while a key is waiting or when an event was taken since the last
// INPUTWAIT, so a loop that polls and then waits never sleeps on an event it
// has not looked at; its next cycle sees the event.
void INPUTWAIT(double seconds);

// ---- Speaker and clock ----

// A tone of frequency Hz for duration clock ticks (18.2 to a second).
// A negative duration is fatal.
void TONE(int frequency, float duration);
void BEEP();
// The kit's error signal: 1000 Hz for 1 tick, 1500 Hz for 2, 500 Hz for 1.
void ERRORTONE();

// Seconds since midnight, with hundredths.
float CLOCKSECONDS();
// Today's date as "MM-DD-YYYY".
std::string TODAY();

// ---- Printer ----
// The screen twins, sent to the printer; a line ends with carriage return
// and line feed. A printer that cannot take the output is fatal.
void PRINTERTEXT(std::string_view text);
void PRINTERLINE(std::string_view text);
void PRINTERNUMBER(double value, NumberType type);
void PRINTERNUMBERLINE(double value, NumberType type);
// The report is complete: the printer job is handed on to be printed.
void PRINTEREND();
// Whether a printer job could be taken now; fatal with the device's error
// text when it could not.
void PRINTERCHECK();

// ---- Mouse layer ----
// Positions are pixels, 8 to a cell: cell (row, col) starts at x = (col-1)*8,
// y = (row-1)*8. While MOUSERESET has found no mouse, every other operation
// does nothing and leaves the caller's variables alone.
void MOUSERESET(int16_t& buttons);
void MOUSESHOW();
void MOUSEHIDE();
void MOUSEPOS(int16_t& x, int16_t& y);
void MOUSEMOVE(int x, int y);
void MOUSEPRESSES(int16_t& left, int16_t& right);

// ---- Windows ----

// A framed, blank-filled window around the interior rectangle, with an
// optional title in the top border, opening animation and shadow.
void MAKEWIND(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t& frameStyle,
              int16_t fg, int16_t bg, int16_t& explode, int16_t& shadow, const std::string& title);

// The centre cell of a window of the given size for a quadrant code.
void SETQUAD(int16_t& quad, int16_t& row, int16_t& col, int16_t width, int16_t height);

// ---- Screen operations ----

// A pop-up list: item k is items[k - 1]. Returns the chosen item in choice,
// 0 when the user backs out.
void POPLIST(std::string& title, int16_t& rows, int16_t count, std::span<const std::string> items,
             int16_t fg, int16_t bg, int16_t titleFg, int16_t titleBg, const std::string& where,
             int16_t& shadow, int16_t& choice);

// A two-button message box; choice 0 left, 1 right, -1 Esc.
void QUERY(int16_t lastLine, std::span<const std::string> lines, const std::string& where,
           const std::string& title, const std::string& button1, const std::string& keys1,
           const std::string& button2, const std::string& keys2, int16_t style, int16_t& choice);

// QUERY with the caution title and the buttons "Cancel" and "Continue".
void CAUTION(int16_t lastLine, std::span<const std::string> lines, const std::string& where,
             int16_t& choice);

// Holds the program for seconds, or until Esc.
void WAIT(float& seconds);
