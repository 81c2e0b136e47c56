// Windows: frames, titles, the explode steps and the shadow; quadrant centres.
#include "explode.h"
#include "test_screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Windows : ::testing::Test, ConsoleTest {};

// Draws a window and hands back the caller's variables after the call.
struct WindowCall {
    int16_t top, left, bottom, right, frameStyle, fg, bg, explode, shadow;
    std::string title;
    void Draw() { MAKEWIND(top, left, bottom, right, frameStyle, fg, bg, explode, shadow, title); }
};

TEST_F(Windows, ASingleLineWindowInAttribute31) {
    WindowCall call{5, 10, 15, 50, 1, 15, 1, 0, 0, ""};
    call.Draw();
    EXPECT_EQ(ScreenText(4, 9, 51), "\xDA" + std::string(41, '\xC4') + "\xBF");
    for (int row = 5; row <= 15; ++row)
        EXPECT_EQ(ScreenText(row, 9, 51), "\xB3" + std::string(41, ' ') + "\xB3") << row;
    EXPECT_EQ(ScreenText(16, 9, 51), "\xC0" + std::string(41, '\xC4') + "\xD9");
    for (int row = 4; row <= 16; ++row)
        for (int col = 9; col <= 51; ++col)
            ASSERT_EQ(ATTRAT(row, col), 31) << row << "," << col;
    EXPECT_EQ(ATTRAT(3, 9), 7);
    EXPECT_EQ(ATTRAT(4, 52), 7);
}

TEST_F(Windows, TheBackgroundIsMaskedAndTheForegroundAddedUnmasked) {
    WindowCall call{3, 3, 3, 5, 1, 14, 9, 0, 0, ""}; // background 9 acts as 1
    call.Draw();
    EXPECT_EQ(ATTRAT(2, 2), 1 * 16 + 14);
}

struct StyleCase {
    int16_t style;
    std::string corners; // top-left, top-right, bottom-left, bottom-right, horizontal, vertical
};

TEST_F(Windows, FrameStylesAndAnOutOfRangeStyleMendedToBlank) {
    const StyleCase cases[] = {
        {0, "      "},
        {1, "\xDA\xBF\xC0\xD9\xC4\xB3"},
        {2, "\xC9\xBB\xC8\xBC\xCD\xBA"},
        {3, "\xD6\xB7\xD3\xBD\xC4\xBA"},
        {4, "\xD5\xB8\xD4\xBE\xCD\xB3"},
        {9, "      "},
        {-1, "      "},
    };
    for (const StyleCase& c : cases) {
        WRITEAT(std::string(80, 'x'), 2, 1, 7);
        WRITEAT(std::string(80, 'x'), 3, 1, 7);
        WRITEAT(std::string(80, 'x'), 4, 1, 7);
        WindowCall call{3, 3, 3, 5, c.style, 7, 0, 0, 0, ""};
        call.Draw();
        std::string seen{static_cast<char>(CHARAT(2, 2)), static_cast<char>(CHARAT(2, 6)),
                         static_cast<char>(CHARAT(4, 2)), static_cast<char>(CHARAT(4, 6)),
                         static_cast<char>(CHARAT(2, 3)), static_cast<char>(CHARAT(3, 2))};
        EXPECT_EQ(seen, c.corners) << c.style;
        EXPECT_EQ(ScreenText(3, 3, 5), "   ") << c.style;
        EXPECT_EQ(call.frameStyle, c.style >= 0 && c.style <= 4 ? c.style : 0);
    }
}

struct TitleCase {
    std::string title;
    int start; // column of "[" with the left frame in column 1; 0: not shown
};

TEST_F(Windows, TitlesFitAndCentreWithEvenRounding) {
    // Interior columns 2..11: outer width 12, frame from column 1.
    const TitleCase cases[] = {
        {"1234567", 2}, {"12345678", 0}, {"abcd", 4}, {"abcde", 3}, {"", 0},
    };
    for (const TitleCase& c : cases) {
        WindowCall call{3, 2, 4, 11, 2, 7, 0, 0, 0, c.title};
        call.Draw();
        std::string top = ScreenText(2, 1, 12);
        std::string expected = "\xC9" + std::string(10, '\xCD') + "\xBB";
        if (c.start)
            expected.replace(static_cast<size_t>(c.start - 1), c.title.size() + 2,
                             "[" + c.title + "]");
        EXPECT_EQ(top, expected) << c.title;
    }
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
    EXPECT_EQ(ExplodeFrames({5, 10, 15, 50}), expected);
}

TEST(Explode, AnInvertedRectangleEndsAfterOneFrame) {
    EXPECT_EQ(ExplodeFrames({10, 20, 5, 10}).size(), 1u);
}

TEST_F(Windows, AnInvertedRectangleStillEndsItsExplode) {
    WindowCall call{10, 20, 5, 10, 1, 7, 0, 1, 0, ""};
    call.Draw();
    EXPECT_EQ(call.explode, 0);
}

TEST_F(Windows, TheShadowRewritesWhatWasThereInAttribute7) {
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
    EXPECT_EQ(ATTRAT(10, 11), 0x4E);
    EXPECT_EQ(ATTRAT(4, 1), 0x4E);
    EXPECT_EQ(ATTRAT(11, 1), 0x4E);
}

TEST_F(Windows, AShadowTooFarLeftIsDroppedAndTheCallersShadowCleared) {
    for (int row = 1; row <= 24; ++row)
        WRITEAT(std::string(80, 'm'), row, 1, 0x4E);
    WindowCall call{5, 3, 8, 10, 1, 7, 1, 0, 1, ""};
    call.Draw();
    EXPECT_EQ(call.shadow, 0);
    EXPECT_EQ(ATTRAT(10, 1), 0x4E);
    EXPECT_EQ(ATTRAT(9, 1), 0x4E);
}

TEST_F(Windows, AThreeByThreeWindowWithItsShadow) {
    for (int row = 1; row <= 24; ++row)
        WRITEAT(std::string(80, 'm'), row, 1, 0x4E);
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
    WindowCall call{20, 10, 24, 20, 1, 7, 1, 0, 1, ""};
    EXPECT_THROW(call.Draw(), ProgramEnded);
    EXPECT_EQ(RowText(1), "Illegal function call");
}

struct QuadCase {
    int16_t quad, width, height;
    int16_t row, col, quadAfter;
};

TEST(Quadrants, CentresMovedInToKeepTheWindowOnScreen) {
    const QuadCase cases[] = {
        {2, 50, 10, 7, 54, 2},  {1, 50, 20, 11, 25, 1},  {3, 10, 14, 16, 60, 3},
        {7, 10, 10, 12, 40, 0}, {-1, 10, 10, 12, 40, 0}, {0, 70, 30, 12, 40, 0},
        {4, 10, 4, 18, 20, 4},  {4, 44, 14, 16, 22, 4},  {1, 10, 4, 7, 20, 1},
    };
    for (const QuadCase& c : cases) {
        int16_t quad = c.quad, row = -1, col = -1;
        SETQUAD(quad, row, col, c.width, c.height);
        EXPECT_EQ(row, c.row) << c.quad << " " << c.width << "x" << c.height;
        EXPECT_EQ(col, c.col) << c.quad << " " << c.width << "x" << c.height;
        EXPECT_EQ(quad, c.quadAfter);
    }
}

} // namespace
