// The console's PC rules on the scripted device: cells, print and scroll,
// number forms, answers, keys, the mouse layer and the fatal error report.
#include "answer.h"
#include "table_cases.h"
#include "test_screen.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>

namespace {

// GoogleTest builds a new fixture for each test, so keys, tones and virtual time left by one test
// do not reach the next. The device's clock starts at noon, 12 * 3600 seconds.
struct Console : ::testing::Test, ConsoleTest {};

TEST_F(Console, WriteatWrapsAtColumn80AndLeavesTheCursor) {
    SETCURSOR(10, 5);
    // Three cells, columns 78 to 80, remain on row 3, so D and E go on in columns 1 and 2 of row
    // 4. Column 3 keeps attribute 7, which shows that the colour ends with the text.
    WRITEAT("ABCDE", 3, 78, 0x1F);
    EXPECT_EQ(ScreenText(3, 78, 80), "ABC");
    EXPECT_EQ(ScreenText(4, 1, 2), "DE");
    EXPECT_EQ(ATTRAT(4, 2), 0x1F);
    EXPECT_EQ(ATTRAT(4, 3), 7);
    PRINTTEXT("x");
    EXPECT_EQ(CHARAT(10, 5), 'x');
}

TEST_F(Console, WriteatClipsCellsOffTheScreenAndShowsControlCodesAsGlyphs) {
    WRITEAT("XYZ", 1, -1, 7); // cells before the first: only Z lands, in column 1
    EXPECT_EQ(ScreenText(1, 1, 2), "Z ");
    // P and Q take columns 79 and 80; R would wrap to row 26, which the screen does not have, and
    // is dropped without scrolling.
    WRITEAT("PQR", 25, 79, 7);
    EXPECT_EQ(ScreenText(25, 79, 80), "PQ");
    // Line feed and carriage return are among these bytes: they must be stored as cells and not
    // move anything.
    WRITEAT(std::string("\x07\x0A\x0D\x1E\x1F", 5), 5, 1, 7);
    EXPECT_EQ(ScreenText(5, 1, 5), std::string("\x07\x0A\x0D\x1E\x1F", 5));
    // An empty text must not colour even the cell it starts at.
    WRITEAT("", 6, 1, 0x70);
    EXPECT_EQ(ATTRAT(6, 1), 7);
}

TEST_F(Console, CharatReadsNulAsBlank) {
    // Built by count, because a string made from the literal "\0" would be empty and write no cell
    // at all.
    WRITEAT(std::string(1, '\0'), 2, 2, 7);
    EXPECT_EQ(CHARAT(2, 2), 32);
}

TEST_F(Console, PrintlineOnRow24ScrollsRows1To24AndKeepsRow25) {
    WRITEAT("top", 1, 1, 7);
    WRITEAT("second", 2, 1, 7);
    WRITEAT("status", 25, 1, 0x70);
    SETCURSOR(24, 1);
    // The line end on row 24 moves rows 2 to 24 up by one: "second" reaches row 1, "last" row 23,
    // and the cursor starts the blank row 24.
    PRINTLINE("last");
    EXPECT_EQ(RowText(1), "second");
    EXPECT_EQ(RowText(23), "last");
    EXPECT_EQ(RowText(24), "");
    EXPECT_EQ(RowText(25), "status");
    EXPECT_EQ(ATTRAT(25, 1), 0x70);
    PRINTTEXT("x");
    EXPECT_EQ(CHARAT(24, 1), 'x');
}

TEST_F(Console, ALineEndedOnRow25ScrollsAndContinuesOnRow24) {
    WRITEAT("top", 1, 1, 7);
    SETCURSOR(25, 1);
    // Row 25 is outside the part that scrolls, so "bottom" stays where it was printed while "top"
    // is pushed off row 1.
    PRINTLINE("bottom");
    EXPECT_EQ(RowText(25), "bottom");
    EXPECT_EQ(RowText(1), "");
    PRINTTEXT("next");
    EXPECT_EQ(RowText(24), "next");
}

TEST_F(Console, TextEndingInColumn80ThenALineEndAdvancesOneRow) {
    SETCURSOR(3, 71);
    // Filling column 80 does not move to the next row yet. If it did, the line end would count a
    // second time and "next" would land on row 5.
    PRINTLINE("0123456789"); // columns 71 to 80
    PRINTTEXT("next");
    EXPECT_EQ(ScreenText(4, 1, 4), "next");
    EXPECT_EQ(RowText(5), "");
}

TEST_F(Console, ACharacterAfterColumn80GoesToTheNextRow) {
    SETCURSOR(3, 80);
    // The wrap is put off until another character needs a place: row 4 is still empty after "a",
    // and "b" is what moves the cursor there.
    PRINTTEXT("a");
    EXPECT_EQ(CHARAT(3, 80), 'a');
    EXPECT_EQ(RowText(4), "");
    PRINTTEXT("b");
    EXPECT_EQ(CHARAT(4, 1), 'b');
}

TEST_F(Console, AnItemThatDoesNotFitEndsTheLineFirst) {
    SETCURSOR(2, 75);
    PRINTTEXT("abcdefgh"); // 8 characters, 6 columns left
    EXPECT_EQ(RowText(2), "");
    EXPECT_EQ(RowText(3), "abcdefgh");
    SETCURSOR(5, 1);
    // Ending the line first would not help a text longer than a row, so from column 1 it is split:
    // 80 characters on row 5 and the other 5 on row 6.
    PRINTTEXT(std::string(85, 'x')); // from column 1 it wraps instead
    EXPECT_EQ(RowText(5), std::string(80, 'x'));
    EXPECT_EQ(RowText(6), "xxxxx");
}

TEST_F(Console, PrintnumberWritesTheNumberTextAndABlank) {
    SETCURSOR(1, 1);
    // The blank in front stands where a minus sign would, and another follows the number, so "|"
    // comes in column 4.
    PRINTNUMBER(5, NumberType::Whole);
    PRINTTEXT("|");
    EXPECT_EQ(ScreenText(1, 1, 4), " 5 |");
}

TEST_F(Console, ClearscreenBlanksRows1To24AndHomesTheCursor) {
    WRITEAT("abc", 1, 1, 0x1F);
    WRITEAT("keep", 25, 1, 0x1F);
    SETCURSOR(10, 10);
    CLEARSCREEN();
    EXPECT_EQ(RowText(1), "");
    EXPECT_EQ(ATTRAT(1, 1), 7);
    EXPECT_EQ(RowText(25), "keep");
    PRINTTEXT("h");
    EXPECT_EQ(CHARAT(1, 1), 'h');
}

// A number starts with a blank or a minus sign and has no zero before its point. Single shows up
// to 7 digits and an E exponent, Double up to 16 and a D: 12345678 becomes 1.234568E+07 as Single.
// Whole falls back to the Double form from 2^63 on; 9223372036854774784 is the largest double
// below that and still shows all its digits. The sign of a NaN is not shown.
TEST(NumberText, FormsOfWholeSingleAndDoubleNumbers) {
    const TableCase<std::tuple<double, NumberType>, std::string> cases[] = {
        {{5, NumberType::Whole}, " 5"},
        {{-3, NumberType::Whole}, "-3"},
        {{0, NumberType::Whole}, " 0"},
        {{1000000, NumberType::Whole}, " 1000000"},
        {{5, NumberType::Single}, " 5"},
        {{-3, NumberType::Single}, "-3"},
        {{0.5, NumberType::Single}, " .5"},
        {{-0.05, NumberType::Single}, "-.05"},
        {{100.0f / 3.0f, NumberType::Single}, " 33.33333"},
        {{100.0 / 3.0, NumberType::Double}, " 33.33333333333334"},
        {{0.5, NumberType::Double}, " .5"},
        {{-0.05, NumberType::Double}, "-.05"},
        {{12345678, NumberType::Single}, " 1.234568E+07"},
        {{10000000, NumberType::Single}, " 1E+07"},
        {{1234567, NumberType::Single}, " 1234567"},
        {{1e-8, NumberType::Single}, " 1E-08"},
        {{1e-7, NumberType::Single}, " .0000001"},
        {{1.5e-8, NumberType::Single}, " 1.5E-08"},
        {{1e-8, NumberType::Double}, " .00000001"},
        {{1e17, NumberType::Double}, " 1D+17"},
        {{1e100, NumberType::Double}, " 1D+100"},
        {{0, NumberType::Single}, " 0"},
        {{12.3f, NumberType::Single}, " 12.3"},
        {{9999999.5, NumberType::Single}, " 1E+07"},
        // Whole numbers beyond 64 bits, and values no digits can show.
        {{1e19, NumberType::Whole}, " 1D+19"},
        {{-0x1p63, NumberType::Whole}, "-9.223372036854776D+18"},
        {{9223372036854774784.0, NumberType::Whole}, " 9223372036854774784"},
        {{1e39, NumberType::Single}, " 1E+39"},
        {{-1.7976931348623157e308, NumberType::Double}, "-1.797693134862316D+308"},
        {{HUGE_VAL, NumberType::Whole}, " Infinity"},
        {{-HUGE_VAL, NumberType::Single}, "-Infinity"},
        {{HUGE_VAL, NumberType::Double}, " Infinity"},
        {{std::nan(""), NumberType::Whole}, " Undefined"},
        {{-std::nan(""), NumberType::Single}, " Undefined"},
        {{std::nan(""), NumberType::Double}, " Undefined"},
    };
    CheckEachCase(cases, [](double value, NumberType type, const std::string& text) {
        EXPECT_EQ(NUMBERTEXT(value, type), text);
    });
}

// A text answer, or nothing when the line is refused.
using TextAnswerCase = TableCase<std::string, std::optional<std::string>>;

// Blanks and tabs before an answer and blanks after it are dropped. Only a quote at the very start
// of the answer quotes: inside it commas and blanks are kept, the closing quote may be missing,
// and just blanks may follow it. Outside quotes a comma refuses the line.
TEST(AnswerRules, TextAnswers) {
    const TextAnswerCase cases[] = {
        {"  John Smith  ", "John Smith"},
        {"\t \tname", "name"},
        {"", ""},
        {"   ", ""},
        {"Smith, John", std::nullopt},
        {"\"Smith, John\"", "Smith, John"},
        {"\"  padded  \"  ", "  padded  "},
        {"\"open quote", "open quote"},
        {"\"quoted\" junk", std::nullopt},
        {"it's \"fine\"", "it's \"fine\""},
        {"trailing\t", "trailing\t"},
    };
    CheckEachCase(cases, [](const std::string& line, const std::optional<std::string>& expected) {
        // A value no case expects, so an accepted empty line must really store "". What a refused
        // line leaves here is not checked.
        std::string answer = "unchanged";
        EXPECT_EQ(ReadTextAnswer(line, answer), expected.has_value());
        if (expected) {
            EXPECT_EQ(answer, *expected);
        }
    });
}

// What a number answer gives: its value and its typed digits and exponent;
// nothing when the line is refused.
struct NumberAnswer {
    float value;
    std::string digits;
    int exponent;
};
using NumberAnswerCase = TableCase<std::string, std::optional<NumberAnswer>>;

// The typed number is its digits times ten to the exponent, without the sign: "2.5d-1" gives "25"
// and -2, one place from the point and one from the typed exponent. Leading zeros are dropped, so
// zero has no digits. "1E99" is well formed but beyond what a float can hold, and is refused.
TEST(AnswerRules, NumberAnswers) {
    const NumberAnswerCase cases[] = {
        {"30", {{30, "30", 0}}},  {"  12.3  ", {{12.3f, "123", -1}}},
        {"-5", {{-5, "5", 0}}},   {"+.5", {{0.5f, "5", -1}}},
        {"1E2", {{100, "1", 2}}}, {"2.5d-1", {{0.25f, "25", -2}}},
        {"", {{0, "", 0}}},       {"0.000", {{0, "", 0}}},
        {"007", {{7, "7", 0}}},   {"12abc", std::nullopt},
        {"1,5", std::nullopt},    {"abc", std::nullopt},
        {".", std::nullopt},      {"1E", std::nullopt},
        {"1E99", std::nullopt},   {"5 6", std::nullopt},
    };
    CheckEachCase(cases, [](const std::string& line, const std::optional<NumberAnswer>& expected) {
        float value = -1;
        TypedDecimal typed;
        EXPECT_EQ(ReadNumberAnswer(line, value, typed), expected.has_value());
        // A refused line has no value to compare, and reading the empty optional would be
        // undefined.
        if (!expected) return;
        EXPECT_EQ(value, expected->value);
        EXPECT_EQ(typed.digits, expected->digits);
        EXPECT_EQ(typed.exponent, expected->exponent);
    });
}

// The mark and its blank take columns 30 and 31, and the 11 typed characters columns 32 to 42. The
// echo keeps the outer blanks that the answer loses, and Enter leaves the cursor at column 43
// instead of starting a new row.
TEST_F(Console, InputtextShowsTheMarkEchoesAndKeepsTheCursorOnTheRow) {
    device.Type("  Ann Lee  \r");
    SETCURSOR(4, 30);
    std::string answer;
    INPUTTEXT(answer);
    EXPECT_EQ(answer, "Ann Lee");
    EXPECT_EQ(ScreenText(4, 30, 43), "?   Ann Lee   ");
    PRINTTEXT("|");
    EXPECT_EQ(CHARAT(4, 43), '|');
    EXPECT_FALSE(device.lastFrame.cursorShown);
}

TEST_F(Console, TheLineEditorHandlesBackspaceArrowsHomeEndAndDelete) {
    // "abd", Backspace, "c" -> "abc"; Home, Del -> "bc"; End, "!" -> "bc!";
    // Left, Left, "X" -> "bXc!".
    device.Type("abd\bc");
    device.Key(Keys::Home);
    device.Key(Keys::Delete);
    device.Key(Keys::End);
    device.Type("!");
    device.Key(Keys::Left);
    device.Key(Keys::Left);
    // Typed characters are inserted: after two steps left from the end of "bc!" the cursor stands
    // on "c", which moves right to make room for "X".
    device.Type("X\r");
    std::string answer;
    INPUTTEXT(answer);
    EXPECT_EQ(answer, "bXc!");
    EXPECT_EQ(RowText(1), "? bXc!");
}

TEST_F(Console, ACommaInATextAnswerAsksAgain) {
    device.Type("a,b\rok\r");
    // Only the first question stands at column 30. After a refusal the message and the new mark
    // both start in column 1, so a screen's layout is not kept for the second try.
    SETCURSOR(3, 30);
    std::string answer;
    INPUTTEXT(answer);
    EXPECT_EQ(answer, "ok");
    EXPECT_EQ(ScreenText(3, 30, 34), "? a,b");
    EXPECT_EQ(RowText(4), "Redo from start");
    EXPECT_EQ(RowText(5), "? ok");
}

TEST_F(Console, TrailingJunkAfterANumberAsksAgainAndTheTypedDecimalIsExact) {
    device.Type("12x\r12.3\r");
    float value = 0;
    TypedDecimal typed;
    INPUTNUMBER(value, &typed);
    EXPECT_EQ(RowText(1), "? 12x");
    EXPECT_EQ(RowText(2), "Redo from start");
    EXPECT_EQ(RowText(3), "? 12.3");
    // The float is only the nearest value to 12.3; the digits "123" with exponent -1 are exactly
    // what was typed.
    EXPECT_EQ(value, 12.3f);
    EXPECT_EQ(typed.digits, "123");
    EXPECT_EQ(typed.exponent, -1);
}

TEST_F(Console, AnEmptyNumberAnswerStoresZero) {
    device.Type("\r");
    // Not zero beforehand, so the test fails if the empty answer leaves the variable alone.
    float value = 42;
    INPUTNUMBER(value);
    EXPECT_EQ(value, 0);
}

TEST_F(Console, AnAnswerTypedOnRow24ScrollsAsItGrows) {
    WRITEAT("first", 1, 1, 7);
    SETCURSOR(24, 70);
    // The mark takes columns 70 and 71, and "0" to "8" fill columns 72 to 80. The "9" needs a new
    // row, so the screen scrolls once: the start of the answer moves to row 23 and "first" leaves
    // the top.
    device.Type("0123456789abcdef\r");
    std::string answer;
    INPUTTEXT(answer);
    EXPECT_EQ(answer, "0123456789abcdef");
    EXPECT_EQ(ScreenText(23, 70, 80), "? 012345678");
    EXPECT_EQ(RowText(24), "9abcdef");
    EXPECT_EQ(RowText(1), "");
}

TEST_F(Console, PollkeyGivesNothingAtOnceAndExtendedKeysAsZeroAndScanCode) {
    EXPECT_EQ(POLLKEY(), "");
    device.Key(Keys::Up);
    // POLLKEY gives both bytes of an extended key in one string, whereas WAITKEY hands them out
    // one at a time.
    EXPECT_EQ(POLLKEY(), ExtendedKey(Scan::Up));
    EXPECT_EQ(device.now, 12 * 3600.0); // polling never waits
}

TEST_F(Console, WaitkeySplitsAnExtendedKeyAndPollkeyNeverSeesTheSecondHalf) {
    device.Key(Keys::Delete);
    device.Key("x");
    // The zero byte comes first and the scan code is held back for the next WAITKEY, even when
    // POLLKEY reads a whole other key in between.
    EXPECT_EQ(WAITKEY(), std::string(1, '\0'));
    EXPECT_EQ(POLLKEY(), "x");
    EXPECT_EQ(WAITKEY(), std::string(1, static_cast<char>(Scan::Delete)));
}

TEST_F(Console, WaitkeyBlocksUntilAKeyIsDue) {
    device.Key("k", device.now + 30);
    EXPECT_EQ(WAITKEY(), "k");
    // The device's clock is virtual: a wait moves it on to the time the key is due, so the test
    // itself takes no real time.
    EXPECT_DOUBLE_EQ(device.now, 12 * 3600.0 + 30);
}

TEST_F(Console, InputwaitReturnsAtTheTimeLimitWithoutInput) {
    INPUTWAIT(2.5);
    EXPECT_DOUBLE_EQ(device.now, 12 * 3600.0 + 2.5);
}

TEST_F(Console, AWaitDoesNotSleepOnAnEventThatAPollTookBeforeTheCallerSawIt) {
    int16_t buttons = 0;
    MOUSERESET(buttons);
    device.MouseMove(5, 5);
    EXPECT_EQ(POLLKEY(), ""); // takes the move while looking for a key
    INPUTWAIT(10);
    EXPECT_DOUBLE_EQ(device.now, 12 * 3600.0); // the caller's next cycle must see the move
    // The poll's event excuses one wait only; with nothing new this one runs its full ten seconds.
    INPUTWAIT(10);
    EXPECT_DOUBLE_EQ(device.now, 12 * 3600.0 + 10);
}

TEST_F(Console, MouseOperationsDoNothingWithoutAMouseLayer) {
    // Four different values, so an output that is written, or swapped with another, shows.
    int16_t x = 11, y = 22, left = 33, right = 44;
    device.Click(5, 5);
    MOUSEPOS(x, y);
    MOUSEPRESSES(left, right);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 22);
    EXPECT_EQ(left, 33);
    EXPECT_EQ(right, 44);

    device.mouse = false;
    int16_t buttons = 9;
    // Unlike the calls above, a reset does write its output when there is no mouse: zero buttons
    // tells the caller so.
    MOUSERESET(buttons);
    EXPECT_EQ(buttons, 0);
    MOUSEPOS(x, y);
    EXPECT_EQ(x, 11);
}

TEST_F(Console, TheMouseLayerFollowsTheReportedPointerAndCountsPresses) {
    int16_t buttons = 0;
    MOUSERESET(buttons);
    EXPECT_EQ(buttons, 2);
    int16_t x = 0, y = 0;
    MOUSEPOS(x, y); // nothing reported yet: the middle of the screen
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 96);
    device.MouseMove(5, 10);
    MOUSEMOVE(0, 0); // the terminal's pointer is the user's: it stays
    MOUSEPOS(x, y);
    // Positions are in pixels of 8 by 8 cells counted from zero: row 5, column 10 gives x = (10 -
    // 1) * 8 = 72 and y = (5 - 1) * 8 = 32.
    EXPECT_EQ(x, 72);
    EXPECT_EQ(y, 32);

    device.Click(3, 7);
    device.Click(3, 7, 1);
    device.Click(3, 7, 1);
    int16_t left = -1, right = -1;
    MOUSEPRESSES(left, right);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 2);
    MOUSEPOS(x, y);
    EXPECT_EQ(x, 48);
    EXPECT_EQ(y, 16);
    // Reading the presses also sets their counts back to zero, so each click is reported once. The
    // position is kept.
    MOUSEPRESSES(left, right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}

TEST_F(Console, MouseActionsAreReadInOrderWithTheirOwnPlacesAndAResetDropsThem) {
    int16_t buttons = 0;
    MOUSERESET(buttons);
    device.MouseMove(5, 10);
    // One click makes two actions, a press and a release, both with the button and place of the
    // click. Moves and wheel steps carry button 0.
    device.Click(3, 7, 1);
    device.Wheel(-1, 4, 4);
    device.Wheel(1, 4, 4);
    struct Expected {
        MouseAction::Kind kind;
        int button, row, column;
    };
    const Expected expected[] = {
        {MouseAction::Kind::Move, 0, 5, 10},     {MouseAction::Kind::Press, 1, 3, 7},
        {MouseAction::Kind::Release, 1, 3, 7},   {MouseAction::Kind::WheelUp, 0, 4, 4},
        {MouseAction::Kind::WheelDown, 0, 4, 4},
    };
    for (const Expected& e : expected) {
        MouseAction action;
        ASSERT_TRUE(MOUSEACTION(action));
        EXPECT_EQ(action.kind, e.kind);
        EXPECT_EQ(action.button, e.button);
        EXPECT_EQ(action.row, e.row);
        EXPECT_EQ(action.column, e.column);
    }
    MouseAction action;
    EXPECT_FALSE(MOUSEACTION(action));
    device.Click(9, 9);
    // The click at row 9 is waiting when the reset comes. It must be dropped, or a screen would
    // act on a click meant for the one before it.
    MOUSERESET(buttons);
    EXPECT_FALSE(MOUSEACTION(action));
    device.mouse = false;
    // A reset that finds no mouse also turns off the layer that was on until now, so the click
    // that follows gives no action.
    MOUSERESET(buttons);
    device.Click(9, 9);
    EXPECT_FALSE(MOUSEACTION(action));
}

TEST_F(Console, AShownPointerIsDrawnWithItsAttributeXor77hWhereTheTerminalReportedIt) {
    int16_t buttons = 0;
    MOUSERESET(buttons);
    WRITEAT("A", 2, 3, 0x60);
    MOUSESHOW();
    INPUTWAIT(0.1);
    // Not reported yet: no pointer cell anywhere.
    for (size_t i = 0; i < device.lastFrame.cells.size(); ++i)
        EXPECT_EQ(device.lastFrame.cells[i].attribute, i == CellIndexForTest(2, 3) ? 0x60 : 7);
    device.MouseMove(2, 3);
    INPUTWAIT(0.1);
    INPUTWAIT(0.1);
    // 0x60 ^ 0x77 is 0x17. The change is made only in the frame sent to the device, so programs
    // that read the screen back with ATTRAT do not see the pointer.
    EXPECT_EQ(device.lastFrame.cells[CellIndexForTest(2, 3)].attribute, 0x60 ^ 0x77);
    EXPECT_EQ(ATTRAT(2, 3), 0x60); // the cell itself is unchanged
    MOUSEHIDE();
    INPUTWAIT(0.1);
    EXPECT_EQ(device.lastFrame.cells[CellIndexForTest(2, 3)].attribute, 0x60);
}

TEST_F(Console, TonesAndTheClockMoveTheVirtualTime) {
    ERRORTONE();
    const std::vector<ScriptedDevice::RecordedTone> expected = {
        {1000, 1 / 18.2}, {1500, 2 / 18.2}, {500, 1 / 18.2}};
    ASSERT_EQ(device.tones.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(device.tones[i].frequency, expected[i].frequency);
        EXPECT_NEAR(device.tones[i].seconds, expected[i].seconds, 1e-9);
    }
    // The three tones last 1, 2 and 1 ticks of 1/18.2 second, together about 0.22 seconds, and the
    // program's clock moves on by that much.
    EXPECT_NEAR(CLOCKSECONDS(), 12 * 3600 + 4 / 18.2, 0.011);
}

// The input event of a character the program does not take; only its kind is set, the other fields
// keep their defaults.
InputEvent RefusedCharacter() {
    InputEvent refused;
    refused.kind = InputEvent::Kind::Refused;
    return refused;
}

TEST_F(Console, ARefusedCharacterSoundsTheErrorSignalAndIsNoKey) {
    device.Event(RefusedCharacter());
    device.Key("a");
    // One call goes past the refused character, sounds the signal of three tones for it and still
    // returns the key behind it.
    EXPECT_EQ(POLLKEY(), "a");
    EXPECT_EQ(POLLKEY(), "");
    ASSERT_EQ(device.tones.size(), 3u);
    EXPECT_EQ(device.tones[0].frequency, 1000);
    EXPECT_EQ(device.tones[2].frequency, 500);
}

TEST_F(Console, WaitkeyAndThePauseDropARefusedCharacterSilentlyLikeOtherKeys) {
    device.Event(RefusedCharacter());
    device.Key("a");
    EXPECT_EQ(WAITKEY(), "a");
    // Due halfway through the pause of one second, so that WAIT meets it while it is waiting.
    device.Event(RefusedCharacter(), device.now + 0.5);
    float seconds = 1;
    WAIT(seconds);
    EXPECT_TRUE(device.tones.empty());
}

TEST_F(Console, ATabInAnAnswerIsTakenAsABlank) {
    device.Type("\tJohn\tSmith\t\r"); // pasted from a spreadsheet
    std::string answer;
    INPUTTEXT(answer);
    // ReadTextAnswer alone would keep the last tab, as its table shows. Here the tabs are blanks
    // by the time the line is read, so the outer ones are trimmed and the one between the names
    // becomes a plain blank.
    EXPECT_EQ(answer, "John Smith");
    EXPECT_EQ(RowText(1), "?  John Smith");
}

TEST_F(Console, APastedAnswerOf50CharactersArrivesWhole) {
    const std::string pasted = "Bartholomew Featherstonehaugh-Cholmondeley Junior.";
    // Guards the text itself: an edit that shortens it would quietly weaken the test.
    ASSERT_EQ(pasted.size(), 50u);
    device.Type(pasted + "\r");
    std::string answer;
    INPUTTEXT(answer);
    EXPECT_EQ(answer, pasted);
}

TEST_F(Console, TheErrorSignalAnswersFreshKeysOnlySoABurstEndsWithinASecond) {
    // 200 keys that mean nothing, typed ahead at once: each is still read,
    // but only those read within a second of their arrival get a signal.
    for (int key = 0; key < 200; ++key)
        device.Event(RefusedCharacter());
    device.Key("x", device.now + 0.01);
    double start = device.now;
    // Polling does not move the clock, but the tones of the signals do, and that is what makes "x"
    // come due behind the refused characters.
    while (POLLKEY() != "x") {
    }
    // A signal lasts about 0.22 seconds, so 200 of them would take some 44 seconds. The added 0.25
    // leaves room for one that began just before the limit and runs past it.
    EXPECT_LE(device.now - start, ErrorSignalFreshness + 0.25);
    EXPECT_GE(device.tones.size() / 3, 4u);
    // A key typed later gets its signal again.
    device.tones.clear();
    device.Event(RefusedCharacter(), device.now + 5);
    device.Key("y", device.now + 5);
    // With no tones to move the clock, the loop has to wait between polls to reach the two events
    // five seconds ahead. The refused character is then read as it arrives, so it counts as fresh.
    while (POLLKEY() != "y")
        INPUTWAIT(-1);
    EXPECT_EQ(device.tones.size(), 3u);
}

TEST_F(Console, ClockAndDateAroundMidnight) {
    // Rounded to hundredths this would be 86400, a time of day that does not exist, while the date
    // is still the old one. Time and date must change together.
    device.now = 86400 - 0.004;
    EXPECT_LT(CLOCKSECONDS(), 86400.0f);
    EXPECT_GT(CLOCKSECONDS(), 86399.0f);
    EXPECT_EQ(TODAY(), "12-22-2026");
    device.now = 86400 + 0.25;
    EXPECT_FLOAT_EQ(CLOCKSECONDS(), 0.25f);
    EXPECT_EQ(TODAY(), "12-23-2026");
    // The date is the start date plus the whole days in the device's clock, here one, carried over
    // the ends of month and year.
    device.startDate = {1999, 12, 31};
    EXPECT_EQ(TODAY(), "01-01-2000");
}

TEST_F(Console, PrinterLinesEndWithCarriageReturnAndLineFeed) {
    PRINTERTEXT("Number Of Employees");
    // The number brings its own blanks, one in place of the sign and one after it, so the line
    // reads " 25 " before its end.
    PRINTERNUMBERLINE(25, NumberType::Whole);
    PRINTERLINE("");
    PRINTEREND();
    EXPECT_EQ(device.printerOutput, "Number Of Employees 25 \r\n\r\n");
    EXPECT_EQ(device.printerJobsFinished, 1);
}

TEST_F(Console, OutOfRangeCursorIsAFatalErrorReportedOnANewLine) {
    NAMEPROGRAM("kelvorin");
    SETCURSOR(5, 10);
    PRINTTEXT("partial");
    // If these keys were kept, they would dismiss the report before anyone could read it. The "q"
    // comes a second later and is the key that ends the wait.
    device.Type("zz"); // typed ahead: dropped
    device.Key("q", device.now + 1);
    // Without exitProcess on the device a fatal error throws ProgramEnded, so the test can go on
    // and look at the screen.
    try {
        SETCURSOR(30, 1);
        FAIL() << "SETCURSOR(30, 1) returned";
    } catch (const ProgramEnded& ended) {
        EXPECT_NE(ended.exitCode, 0);
    }
    EXPECT_EQ(RowText(6), "Illegal function call");
    EXPECT_EQ(RowText(7), "in SETCURSOR");
    EXPECT_EQ(RowText(8), "Hit any key to return to system");
    // Said again once the terminal is back, where the program's screen is gone.
    EXPECT_EQ(device.farewell, "kelvorin: Illegal function call in SETCURSOR");
    EXPECT_EQ(device.PendingEvents(), 0u);
    EXPECT_DOUBLE_EQ(device.now, 12 * 3600.0 + 1); // it waited for the key
    // The name outlives this test's console, so it is cleared for the reports of later tests.
    NAMEPROGRAM("");
}

TEST(FatalError, TheProcessExitsWithANonZeroCode) {
    // The statement runs in a child process, so a real exit does not end the test run. The fatal
    // error comes from the tone's negative length, and the empty pattern accepts whatever is
    // written to standard error.
    EXPECT_EXIT(
        {
            ScriptedDevice device;
            device.exitProcess = true;
            device.Key("x", device.now + 1); // keys typed before the report are dropped
            OPENCONSOLE(device);
            TONE(440, -1);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(FatalError, WithNoConsoleOpenItIsSaidOnStandardErrorAndEndsTheProcess) {
    // A fresh process, so that no test has opened a console in it yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "threadsafe" style starts the test program again for the child instead of only forking
    // it. The pattern is anchored at both ends, so it also shows that PRINTLINE without a console
    // writes nothing to standard error.
    EXPECT_EXIT(
        {
            NAMEPROGRAM("kelvorin-roster");
            PRINTLINE("nobody sees this");
            FATALERROR("Disk full", "WriteRecords");
        },
        ::testing::ExitedWithCode(1), "^kelvorin-roster: Disk full in WriteRecords\n$");
}

} // namespace
