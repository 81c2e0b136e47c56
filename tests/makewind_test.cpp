// Windows: frames, titles, the explode steps and the shadow; quadrant centres.
#include "explode.h"
#include "table_cases.h"
#include "test_screen.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// Draws windows on a scripted console and reads the cells back, and checks the geometry helpers
// ExplodeFrames and SETQUAD by their results alone. A window test fills a WindowCall, calls Draw,
// then compares characters, attributes and the variables MAKEWIND may have changed. The edges
// passed in bound the interior, and the frame lies one cell outside them. Where a test must tell a
// written cell from an untouched one, it fills the screen before Draw.
struct Windows : ::testing::Test, ConsoleTest {};

// Draws a window and hands back the caller's variables after the call.
struct WindowCall {
    // MAKEWIND works on these members themselves, so after Draw the tests can read a mended
    // frameStyle, a finished explode or a dropped shadow. The braced initialisers depend on this
    // order: top, left, bottom, right.
    int16_t top, left, bottom, right, frameStyle, fg, bg, explode, shadow;
    std::string title;
    void Draw() { MAKEWIND(top, left, bottom, right, frameStyle, fg, bg, explode, shadow, title); }
};

TEST_F(Windows, ASingleLineWindowInAttribute31) {
    // Interior rows 5 to 15 and columns 10 to 50 put the frame on rows 4 and 16 and columns 9 and
    // 51, with 50 - 10 + 1 = 41 cells between. Background 1 and foreground 15 give 1 * 16 + 15 =
    // 31.
    WindowCall call{5, 10, 15, 50, 1, 15, 1, 0, 0, ""};
    call.Draw();
    EXPECT_EQ(ScreenText(4, 9, 51), "\xDA" + std::string(41, '\xC4') + "\xBF");
    for (int row = 5; row <= 15; ++row)
        EXPECT_EQ(ScreenText(row, 9, 51), "\xB3" + std::string(41, ' ') + "\xB3") << row;
    EXPECT_EQ(ScreenText(16, 9, 51), "\xC0" + std::string(41, '\xC4') + "\xD9");
    for (int row = 4; row <= 16; ++row)
        for (int col = 9; col <= 51; ++col)
            ASSERT_EQ(ATTRAT(row, col), 31) << row << "," << col;
    // One cell above and one cell right of the frame keep attribute 7, so the colour does not
    // spill over.
    EXPECT_EQ(ATTRAT(3, 9), 7);
    EXPECT_EQ(ATTRAT(4, 52), 7);
}

TEST_F(Windows, TheBackgroundIsMaskedAndTheForegroundAddedUnmasked) {
    WindowCall call{3, 3, 3, 5, 1, 14, 9, 0, 0, ""}; // background 9 acts as 1
    call.Draw();
    EXPECT_EQ(ATTRAT(2, 2), 1 * 16 + 14);
}

TEST_F(Windows, FrameStylesAndAnOutOfRangeStyleMendedToBlank) {
    // The style, and the frame's top-left, top-right, bottom-left and
    // bottom-right corners, its horizontal line and its vertical line.
    const TableCase<int16_t, std::string> cases[] = {
        {0, "      "},
        {1, "\xDA\xBF\xC0\xD9\xC4\xB3"},
        {2, "\xC9\xBB\xC8\xBC\xCD\xBA"},
        {3, "\xD6\xB7\xD3\xBD\xC4\xBA"},
        {4, "\xD5\xB8\xD4\xBE\xCD\xB3"},
        {9, "      "},
        {-1, "      "},
    };
    CheckEachCase(cases, [&](int16_t style, const std::string& corners) {
        // The x's make blanks count: without them, style 0 would look the same as a frame never
        // drawn.
        WRITEAT(std::string(80, 'x'), 2, 1, 7);
        WRITEAT(std::string(80, 'x'), 3, 1, 7);
        WRITEAT(std::string(80, 'x'), 4, 1, 7);
        WindowCall call{3, 3, 3, 5, style, 7, 0, 0, 0, ""};
        call.Draw();
        std::string seen{static_cast<char>(CHARAT(2, 2)), static_cast<char>(CHARAT(2, 6)),
                         static_cast<char>(CHARAT(4, 2)), static_cast<char>(CHARAT(4, 6)),
                         static_cast<char>(CHARAT(2, 3)), static_cast<char>(CHARAT(3, 2))};
        EXPECT_EQ(seen, corners);
        EXPECT_EQ(ScreenText(3, 3, 5), "   ");
        // Styles 9 and -1 come back as 0 in the caller's own variable.
        EXPECT_EQ(call.frameStyle, style >= 0 && style <= 4 ? style : 0);
    });
}

TEST_F(Windows, TitlesFitAndCentreWithEvenRounding) {
    // Interior columns 2..11: outer width 12, frame from column 1.
    // The title, and the column of its "[" counted from the left frame; 0
    // when it is not shown.
    const TableCase<std::string, int> cases[] = {
        {"1234567", 2}, {"12345678", 0}, {"abcd", 4}, {"abcde", 3}, {"", 0},
    };
    // The brackets count towards the fit: "1234567" takes 9 of the 10 interior columns, while
    // "12345678" would take all 10 and is left out. "abcde" with brackets takes columns 3 to 9 of
    // 12, so the odd spare column falls on the right.
    CheckEachCase(cases, [&](const std::string& title, int start) {
        WindowCall call{3, 2, 4, 11, 2, 7, 0, 0, 0, title};
        call.Draw();
        std::string top = ScreenText(2, 1, 12);
        std::string expected = "\xC9" + std::string(10, '\xCD') + "\xBB";
        if (start)
            expected.replace(static_cast<size_t>(start - 1), title.size() + 2, "[" + title + "]");
        EXPECT_EQ(top, expected);
    });
}

TEST_F(Windows, ExplodeEndsWithTheSameScreenAndExplodeZero) {
    WindowCall plain{5, 10, 15, 50, 1, 15, 1, 0, 0, "Title"};
    plain.Draw();
    std::vector<std::string> expected;
    for (int row = 1; row <= 25; ++row)
        expected.push_back(ScreenText(row));
    std::vector<int> expectedAttributes;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            expectedAttributes.push_back(ATTRAT(row, col));

    // Wipes the plain window once it is recorded, so that its remains cannot pass for the
    // exploding one.
    CLEARSCREEN();
    WindowCall exploding{5, 10, 15, 50, 1, 15, 1, 1, 0, "Title"};
    exploding.Draw();
    EXPECT_EQ(exploding.explode, 0);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(ScreenText(row), expected[static_cast<size_t>(row - 1)]) << row;
    std::vector<int> attributes;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            attributes.push_back(ATTRAT(row, col));
    EXPECT_EQ(attributes, expectedAttributes);
}

TEST_F(Windows, EachExplodeStepIsShownAtThePacePcWritesIt) {
    // Must be set before Draw, since the test needs each presented step with its time.
    device.keepFrames = true;
    double start = device.now;
    device.Key("k", start + 0.01); // typed meanwhile: kept for later
    WindowCall exploding{5, 10, 15, 50, 1, 15, 1, 1, 0, ""};
    exploding.Draw();
    // Seven steps, each presented and held for two bytes a cell at 15,700
    // retraces a second: the first step (5 by 9 cells) for 5.7 ms.
    ASSERT_EQ(device.frames.size(), 7u);
    EXPECT_NEAR(device.frames[1].at - device.frames[0].at, 2.0 * 5 * 9 / 15700, 1e-6);
    EXPECT_EQ(FrameRowText(device.frames[0].frame, 8), std::string(25, ' ') +
                                                           "\xDA\xC4\xC4\xC4"
                                                           "\xC4\xC4\xC4\xC4\xBF");
    // The sizes include the frame: 2131 cells in all, or about 0.271 seconds. The key due at 0.01
    // seconds therefore arrives during the second step.
    EXPECT_NEAR(device.now - start,
                2.0 * (5 * 9 + 7 * 15 + 9 * 21 + 11 * 27 + 13 * 33 + 13 * 39 + 13 * 43) / 15700,
                1e-6);
    EXPECT_EQ(POLLKEY(), "k");
}

TEST(Explode, SevenFramesGrowingFromTheCentre) {
    const std::vector<WindowRectangle> expected = {
        {9, 27, 11, 33}, {8, 24, 12, 36}, {7, 21, 13, 39}, {6, 18, 14, 42},
        {5, 15, 15, 45}, {5, 12, 15, 48}, {5, 10, 15, 50},
    };
    // From the centre 10,30 each step adds a row above and below and three columns on either side,
    // stopping at the asked edges. Rows are full at the fifth step; the seventh would reach
    // columns 9 to 51 and is held to 10 to 50.
    EXPECT_EQ(ExplodeFrames({5, 10, 15, 50}), expected);
}

TEST(Explode, AnInvertedRectangleEndsAfterOneFrame) {
    // The bottom lies above the top and the right edge before the left, so growth has no proper
    // size to reach and must still end.
    EXPECT_EQ(ExplodeFrames({10, 20, 5, 10}).size(), 1u);
}

TEST_F(Windows, AnInvertedRectangleStillEndsItsExplode) {
    WindowCall call{10, 20, 5, 10, 1, 7, 0, 1, 0, ""};
    call.Draw();
    EXPECT_EQ(call.explode, 0);
}

TEST_F(Windows, TheShadowRewritesWhatWasThereInAttribute7) {
    // A letter and a colour unlike the shadow's show that only the attribute changes and the text
    // stays.
    for (int row = 1; row <= 24; ++row)
        WRITEAT(std::string(80, 'm'), row, 1, 0x4E);
    WindowCall call{5, 4, 8, 10, 1, 7, 1, 0, 1, ""};
    call.Draw();
    EXPECT_EQ(call.shadow, 1);
    // Columns 1 and 2 of rows 5 to 9, and row 10 from column 1 to column 10.
    for (int row = 5; row <= 9; ++row) {
        EXPECT_EQ(ATTRAT(row, 1), 7) << row;
        EXPECT_EQ(ATTRAT(row, 2), 7) << row;
        EXPECT_EQ(CHARAT(row, 1), 'm');
    }
    for (int col = 1; col <= 10; ++col)
        EXPECT_EQ(ATTRAT(10, col), 7) << col;
    // The frame's right edge is column 11, and the shadow under it stops one column short.
    EXPECT_EQ(ATTRAT(10, 11), 0x4E);
    EXPECT_EQ(ATTRAT(4, 1), 0x4E);
    EXPECT_EQ(ATTRAT(11, 1), 0x4E);
}

TEST_F(Windows, AShadowTooFarLeftIsDroppedAndTheCallersShadowCleared) {
    for (int row = 1; row <= 24; ++row)
        WRITEAT(std::string(80, 'm'), row, 1, 0x4E);
    // Left 3 puts the frame in column 2, so a shadow two columns wide would need column 0. The
    // whole shadow goes, including the row below the window.
    WindowCall call{5, 3, 8, 10, 1, 7, 1, 0, 1, ""};
    call.Draw();
    EXPECT_EQ(call.shadow, 0);
    EXPECT_EQ(ATTRAT(10, 1), 0x4E);
    EXPECT_EQ(ATTRAT(9, 1), 0x4E);
}

TEST_F(Windows, AThreeByThreeWindowWithItsShadow) {
    for (int row = 1; row <= 24; ++row)
        WRITEAT(std::string(80, 'm'), row, 1, 0x4E);
    // A single interior cell: the frame spans rows 4 to 6 and columns 19 to 21, the shadow columns
    // 17 and 18 and row 7.
    WindowCall call{5, 20, 5, 20, 1, 7, 1, 0, 1, ""};
    call.Draw();
    EXPECT_EQ(ScreenText(4, 19, 21), "\xDA\xC4\xBF");
    EXPECT_EQ(ScreenText(5, 19, 21), "\xB3 \xB3");
    EXPECT_EQ(ScreenText(6, 19, 21), "\xC0\xC4\xD9");
    for (int row : {5, 6}) {
        EXPECT_EQ(ATTRAT(row, 16), 0x4E);
        EXPECT_EQ(ATTRAT(row, 17), 7);
        EXPECT_EQ(ATTRAT(row, 18), 7);
    }
    for (int col = 17; col <= 20; ++col)
        EXPECT_EQ(ATTRAT(7, col), 7) << col;
    EXPECT_EQ(ATTRAT(7, 21), 0x4E);
    EXPECT_EQ(ATTRAT(4, 17), 0x4E);
}

TEST_F(Windows, AShadowBelowTheScreenIsAFatalError) {
    device.Key("x", device.now + 1);
    // Bottom 24 puts the frame on row 25, which still fits, but the shadow would need row 26.
    WindowCall call{20, 10, 24, 20, 1, 7, 1, 0, 1, ""};
    EXPECT_THROW(call.Draw(), ProgramEnded);
    EXPECT_EQ(RowText(1), "Illegal function call");
}

// Where SETQUAD puts a window's centre, and the quadrant it hands back.
struct Centre {
    int16_t row, col, quad;
};

// Small windows centre at 7,20 in quadrant 1. One of 50 by 20 needs half its size on each side, so
// it moves to 11,25. A quadrant outside 1 to 4 gives 12,40 and comes back as 0, even for a window
// 30 rows high.
TEST(Quadrants, CentresMovedInToKeepTheWindowOnScreen) {
    // The quadrant, the window's width and height, and its centre.
    const TableCase<std::tuple<int16_t, int16_t, int16_t>, Centre> cases[] = {
        {{2, 50, 10}, {7, 54, 2}},  {{1, 50, 20}, {11, 25, 1}},  {{3, 10, 14}, {16, 60, 3}},
        {{7, 10, 10}, {12, 40, 0}}, {{-1, 10, 10}, {12, 40, 0}}, {{0, 70, 30}, {12, 40, 0}},
        {{4, 10, 4}, {18, 20, 4}},  {{4, 44, 14}, {16, 22, 4}},  {{1, 10, 4}, {7, 20, 1}},
    };
    CheckEachCase(cases, [](int16_t quad, int16_t width, int16_t height, const Centre& centre) {
        // Starting from -1 shows that SETQUAD sets both, whatever they held before.
        int16_t row = -1, col = -1;
        SETQUAD(quad, row, col, width, height);
        EXPECT_EQ(row, centre.row);
        EXPECT_EQ(col, centre.col);
        EXPECT_EQ(quad, centre.quad);
    });
}

} // namespace
