// What the terminal is sent for a frame: only the changed cells, with short
// cursor moves and colour changes, read back through libvterm.
#include "terminal/cp437.h"
#include "terminal/screen_output.h"
#include "test_screen.h"
#include "vterm_screen.h"

#include <gtest/gtest.h>

namespace {

struct ScreenOutput : ::testing::Test {
    OutputCapabilities capabilities; // xterm's strings, 16 colours
    SentScreen sent;
    Frame frame;
    VtermScreen terminal;

    void Put(int row, int column, uint8_t character, uint8_t attribute = 7) {
        frame.cells[CellIndexForTest(row, column)] = Cell{character, attribute};
    }
    std::string Flush() {
        std::string bytes = FlushFrame(sent, frame, capabilities);
        terminal.Feed(bytes);
        return bytes;
    }
};

TEST_F(ScreenOutput, AFullRedrawClearsAndDrawsEveryGlyphWithItsColours) {
    for (int code = 0; code < 256; ++code)
        Put(code / 64 + 1, code % 64 + 1, static_cast<uint8_t>(code),
            static_cast<uint8_t>(code % 2 ? 0x60 : 0x1E));
    Put(10, 1, 'B', 0x8F);
    std::string bytes = Flush();
    // The clear in the blank cells' grey on black, so that blanks need not be sent.
    EXPECT_TRUE(bytes.starts_with("\x1b[0;37;40m\x1b[H\x1b[2J"));
    for (int code = 0; code < 256; ++code) {
        int row = code / 64 + 1, column = code % 64 + 1;
        std::string expected =
            code == 0 ? " " : std::string(Cp437Glyph(static_cast<uint8_t>(code)));
        EXPECT_EQ(terminal.Glyph(row, column), expected) << "code " << code;
    }
    EXPECT_EQ(terminal.Glyph(1, 8), "\xe2\x80\xa2");  // 7 is a dot, not the bell
    EXPECT_EQ(terminal.Glyph(1, 14), "\xe2\x99\xaa"); // 13 a note, not a line end
    EXPECT_EQ(terminal.Glyph(4, 14), "\xe2\x95\x90"); // 205, the double horizontal line
    EXPECT_EQ(terminal.bells, 0);
    // Black on brown, ANSI black on yellow; bright yellow on blue.
    EXPECT_EQ(terminal.Foreground(1, 2), 0);
    EXPECT_EQ(terminal.Background(1, 2), 3);
    EXPECT_EQ(terminal.Foreground(1, 1), 11);
    EXPECT_EQ(terminal.Background(1, 1), 4);
    EXPECT_TRUE(terminal.Blink(10, 1));
    EXPECT_EQ(terminal.Foreground(10, 1), 15);
    // Untouched cells are light grey on black, not the terminal's defaults.
    EXPECT_EQ(terminal.Foreground(20, 40), 7);
    EXPECT_EQ(terminal.Background(20, 40), 0);
    EXPECT_FALSE(terminal.cursorVisible);
}

TEST_F(ScreenOutput, AnUnchangedFrameSendsNothing) {
    Flush();
    EXPECT_EQ(Flush(), "");
    Put(3, 3, 0); // a NUL looks like the blank it replaces
    EXPECT_EQ(Flush(), "");
}

TEST_F(ScreenOutput, AOneCellChangeSendsOnePositionAndTheGlyph) {
    Flush();
    Put(5, 10, 'X');
    EXPECT_EQ(Flush(), "\x1b[5;10HX");
    Put(5, 11, '\xC4', 0x04); // red: only the foreground changes
    EXPECT_EQ(Flush(), "\x1b[31m\xe2\x94\x80");
    EXPECT_EQ(terminal.Glyph(5, 11), "\xe2\x94\x80");
    EXPECT_EQ(terminal.Foreground(5, 11), 1);
}

TEST_F(ScreenOutput, UnchangedGapsAreSkippedWithColumnMovesAndShortOnesRewritten) {
    Flush();
    Put(5, 10, 'X');
    Put(5, 12, 'Y');
    Put(5, 60, 'Z');
    Put(6, 10, 'W');
    EXPECT_EQ(Flush(), "\x1b[5;10HX Y\x1b[60GZ\n\x1b[10GW");
    EXPECT_EQ(terminal.Text(5, 9, 13), " X Y ");
}

TEST_F(ScreenOutput, AfterTheLastColumnTheNextCellGetsAFullPosition) {
    Flush();
    Put(7, 80, 'A');
    Put(8, 1, 'B');
    EXPECT_EQ(Flush(), "\x1b[7;80HA\x1b[8;1HB");
}

TEST_F(ScreenOutput, TheCursorIsShownOnlyWhereAndWhileTheFrameSaysSo) {
    Flush();
    frame.cursorShown = true;
    frame.cursorRow = 3;
    frame.cursorColumn = 7;
    EXPECT_EQ(Flush(), "\x1b[3;7H\x1b[?25h");
    EXPECT_TRUE(terminal.cursorVisible);
    EXPECT_EQ(terminal.cursorRow, 3);
    EXPECT_EQ(terminal.cursorColumn, 7);
    Put(3, 7, 'a'); // an echoed character needs no cursor move
    frame.cursorColumn = 8;
    EXPECT_EQ(Flush(), "a");
    frame.cursorShown = false;
    EXPECT_EQ(Flush(), "\x1b[?25l");
    EXPECT_FALSE(terminal.cursorVisible);
}

TEST_F(ScreenOutput, EightColourTerminalsShowBrightForegroundsInBold) {
    capabilities.colours = 8;
    Put(1, 1, 'Y', 0x1E);
    Put(1, 2, 'g', 0x17);
    Flush();
    EXPECT_EQ(terminal.Foreground(1, 1), 3);
    EXPECT_TRUE(terminal.Bold(1, 1));
    EXPECT_EQ(terminal.Foreground(1, 2), 7);
    EXPECT_FALSE(terminal.Bold(1, 2));
}

TEST(ColourSequence, SetsOnlyWhatChanges) {
    struct Case {
        int from, to, colours;
        std::string expected;
    };
    const Case cases[] = {
        {-1, 0x07, 16, "\x1b[0;37;40m"},   {-1, 0x60, 16, "\x1b[0;30;43m"},
        {-1, 0x1E, 16, "\x1b[0;93;44m"},   {-1, 0x1E, 8, "\x1b[0;1;33;44m"},
        {-1, 0x8F, 16, "\x1b[0;5;97;40m"}, {0x07, 0x17, 16, "\x1b[44m"},
        {0x1E, 0x17, 8, "\x1b[22;37m"},    {0x8F, 0x0F, 16, "\x1b[25m"},
        {0x07, 0x70, 0, "\x1b[7m"},        {0x07, 0x07, 16, ""},
        {0x04, 0x01, 16, "\x1b[34m"},      {0x40, 0x10, 16, "\x1b[44m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColourSequence(c.from, c.to, c.colours), c.expected) << c.from << " to " << c.to;
}

} // namespace
