// The message box and the caution prompt on the scripted device: the box,
// its colours and placement, the buttons, and the answers by key and mouse.
#include "table_cases.h"
#include "test_screen.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using namespace Keys;

// The lines of the exit confirmation.
const std::vector<std::string> ExitLines = {"Confirm...        ", "Exit to DOS       ", ""};

struct Query : ::testing::Test, ConsoleTest {
    size_t ErrorTones() const { return device.tones.size() / 3; }

    // The exit confirmation as the main program asks it.
    int16_t Caution(int16_t choice = 0) {
        CAUTION(2, ExitLines, "", choice);
        return choice;
    }

    // The pointer's cell.
    std::pair<int, int> PointerCell() {
        int16_t x = 0, y = 0;
        MOUSEPOS(x, y);
        return {y / 8 + 1, x / 8 + 1};
    }
};

TEST_F(Query, TheExitConfirmationCellByCell) {
    // A screen of dots in attribute 17h shows what the shadow re-writes.
    for (int row = 1; row <= 25; ++row)
        WRITEAT(std::string(80, '.'), row, 1, 0x17);
    device.Key(Enter, device.now + 1);
    EXPECT_EQ(Caution(), 0);

    // Columns 26 to 54, rows 7 to 19: the shadow re-writes the dots in attribute 7.
    const std::vector<std::string> picture = {
        "..┌──────────────────────┐...", "..│══════════════════════│...",
        "..│  C  A  U  T  I  O  N │...", "..│══════════════════════│...",
        "..│                      │...", "..│  Confirm...          │...",
        "..│  Exit to DOS         │...", "..│                      │...",
        "┌────────┐       ┌──────────┐", "│ Cancel │       │ Continue │",
        "└────────┘       └──────────┘", "..└──────────────────────┘...",
        ".............................",
    };
    const std::vector<std::string> attributes = {
        "uubbbbbbbbbbbbbbbbbbbbbbbbuuu", "..bbbbbbbbbbbbbbbbbbbbbbbbuuu",
        "..bbbbbbbbbbbbbbbbbbbbbbbbuuu", "..bbbbbbbbbbbbbbbbbbbbbbbbuuu",
        "..bbbbbbbbbbbbbbbbbbbbbbbbuuu", "..bbbbbbbbbbbbbbbbbbbbbbbbuuu",
        "..bbbbbbbbbbbbbbbbbbbbbbbbuuu", "..bbbbbbbbbbbbbbbbbbbbbbbbuuu",
        "hhhhhhhhhhbbbbbbbbbbbbbbbbbbb", "hhhhhhhhhhbbbbbbbbbbbbbbbbbbb",
        "hhhhhhhhhhbbbbbbbbbbbbbbbbbbb", "..bbbbbbbbbbbbbbbbbbbbbbbbuuu",
        ".........................uuuu",
    };
    const std::map<int, char> legend = {{96, 'b'}, {112, 'h'}, {7, '.'}, {0x17, 'u'}};
    for (int row = 7; row <= 19; ++row) {
        EXPECT_EQ(ScreenPicture(row, 26, 54), picture[row - 7]) << "row " << row;
        EXPECT_EQ(AttributePicture(row, 26, 54, legend), attributes[row - 7]) << "row " << row;
    }
    EXPECT_EQ(AttributePicture(20, 26, 54, legend), std::string(29, 'u'));
    EXPECT_EQ(AttributePicture(6, 26, 54, legend), std::string(29, 'u'));

    // The terminal has not reported its pointer: no pointer cell is drawn,
    // not even on "Cancel".
    EXPECT_EQ(device.lastFrame.cells[CellIndexForTest(16, 30)].attribute, 112);
}

// Keys pressed on the exit confirmation.
struct Pressed {
    const char* name;
    std::vector<std::string> keys;
};

// The answer the prompt gives, and the error signals it sounded.
struct Answered {
    int16_t answer;
    size_t errorTones;
};

TEST_F(Query, AnswersByKey) {
    const TableCase<Pressed, Answered> cases[] = {
        {{"Enter at once", {Enter}}, {0, 0}},
        {{"Right arrow", {Right, Enter}}, {1, 0}},
        {{"Left arrow", {Left, Enter}}, {1, 0}},
        {{"C", {"C", Enter}}, {1, 0}},
        {{"c", {"c", Enter}}, {1, 0}},
        {{"C twice toggles back", {"C", "C", Enter}}, {0, 0}},
        {{"arrows toggle", {Right, Right, Left, Enter}}, {1, 0}},
        {{"Esc on Cancel", {Esc}}, {-1, 0}},
        {{"Esc on Continue", {Right, Esc}}, {-1, 0}},
        {{"keys without a meaning", {Up, Down, "\t", " ", "x", Enter}}, {0, 5}},
    };
    CheckEachCase(cases, [&](const Pressed& c, const Answered& expected) {
        device.tones.clear();
        for (const std::string& key : c.keys)
            device.Key(key);
        EXPECT_EQ(Caution(), expected.answer);
        EXPECT_EQ(ErrorTones(), expected.errorTones);
    });
}

TEST_F(Query, MovingTheHighlightRedrawsTheButtonsAndLeavesThePointer) {
    device.MouseMove(3, 3);
    device.Key(Right);
    device.Key(Enter);
    EXPECT_EQ(Caution(), 1);
    EXPECT_EQ(ATTRAT(16, 27), 96);
    EXPECT_EQ(ATTRAT(15, 43), 112);
    EXPECT_EQ(ATTRAT(17, 54), 112);
    EXPECT_EQ(ScreenText(16, 45, 52), "Continue");
    EXPECT_EQ(PointerCell(), std::make_pair(3, 3));
}

TEST_F(Query, AChoiceOnEntryOtherThanZeroHighlightsTheRightButton) {
    // The choice on entry and the keys pressed.
    const TableCase<std::tuple<int16_t, std::vector<std::string>>, Answered> cases[] = {
        {{1, {Enter}}, {1, 0}}, {{1, {Left, Enter}}, {0, 0}},
        {{2, {Enter}}, {2, 0}}, {{2, {Right, Left, "C", "c", Enter}}, {2, 4}},
        {{-7, {Esc}}, {-1, 0}},
    };
    CheckEachCase(
        cases, [&](int16_t choice, const std::vector<std::string>& keys, const Answered& expected) {
            device.tones.clear();
            for (const std::string& key : keys)
                device.Key(key);
            EXPECT_EQ(Caution(choice), expected.answer);
            EXPECT_EQ(ErrorTones(), expected.errorTones);
        });
    device.Key(Enter, device.now + 1);
    Caution(2);
    EXPECT_EQ(ATTRAT(16, 44), 112);
    EXPECT_EQ(ATTRAT(16, 27), 96);
}

// The attributes of a message box: its frame and fill, its title, its
// message lines, the highlighted button and the other one.
struct BoxColours {
    int box, title, lines, highlighted, other;
};

TEST_F(Query, AlarmAndNormalColours) {
    const TableCase<int16_t, BoxColours> cases[] = {
        {1, {79, 207, 71, 112, 71}},
        {0, {96, 96, 96, 112, 96}},
        {2, {96, 96, 96, 112, 96}},
        {-1, {96, 96, 96, 112, 96}},
    };
    CheckEachCase(cases, [&](int16_t style, const BoxColours& c) {
        int16_t choice = 0;
        device.Key(Enter);
        QUERY(2, ExitLines, "", "Nineteen characters", "Yes", "Yy", "No", "Nn", style, choice);
        EXPECT_EQ(ATTRAT(7, 28), c.box);  // frame
        EXPECT_EQ(ATTRAT(8, 29), c.box);  // double rule
        EXPECT_EQ(ATTRAT(11, 40), c.box); // fill
        EXPECT_EQ(ATTRAT(9, 31), c.title);
        EXPECT_EQ(ATTRAT(12, 31), c.lines);
        EXPECT_EQ(ATTRAT(16, 27), c.highlighted);
        EXPECT_EQ(ATTRAT(15, 26), c.highlighted);
        EXPECT_EQ(ATTRAT(16, 45), c.other);
        EXPECT_EQ(ATTRAT(17, 54), c.other);
    });
}

TEST_F(Query, OwnButtonsAndHotKeys) {
    int16_t choice = 0;
    device.Type("NyYnN\r");
    QUERY(0, ExitLines, "", "Title", "Yes", "Yy", "No", "Nn", 0, choice);
    // N moves to No; y back to Yes; Y again on Yes: tone; n to No; N on No: tone.
    EXPECT_EQ(choice, 1);
    EXPECT_EQ(ErrorTones(), 2u);
    EXPECT_EQ(ScreenText(16 - 2, 28, 30), "Yes");
    EXPECT_EQ(ScreenText(14, 45, 46), "No");
}

// A message box's lines (the last one's index) and where it is asked for.
struct Message {
    const char* name;
    int16_t lastLine;
    std::vector<std::string> lines;
    std::string where;
};

// Where the box lands: its frame's corners, and the column it is centred on.
struct BoxPlace {
    int frameTop, frameLeft, frameBottom, frameRight;
    int centre;
};

TEST_F(Query, BoxGeometryAndPlacement) {
    const TableCase<Message, BoxPlace> cases[] = {
        // W 9: top Nearest(8.5) = 8, left Nearest(35.5) = 36.
        {{"one line", 0, {"Hello"}, ""}, {7, 35, 16, 45, 40}},
        // W 4: top Nearest(9) = 9, left 38.
        {{"no line", -1, {}, ""}, {8, 37, 16, 42, 40}},
        // Explicit: row 3, column 10; c = Nearest(10 + 10.5 + 0.5) = 21.
        {{"row and column", 2, ExitLines, "3:10"}, {3, 9, 14, 32, 21}},
        // A leading colon reads as row 1.
        {{"no row", 2, ExitLines, ":10"}, {1, 9, 12, 32, 21}},
        // A column above 80 centres: Nearest(40 - 11) = 29.
        {{"column too far right", 2, ExitLines, "3:95"}, {3, 28, 14, 51, 40}},
        {{"row out of range", 2, ExitLines, "40:10"}, {2, 9, 13, 32, 21}},
        // Quadrant 1: SETQUAD(1, 30, 10) gives (7, 20); top Nearest(2.5) = 2, left 9.
        {{"quadrant 1", 2, ExitLines, "1"}, {1, 8, 12, 31, 20}},
        {{"quadrant out of range", 2, ExitLines, "9"}, {7, 28, 18, 51, 40}},
    };
    CheckEachCase(cases, [&](const Message& c, const BoxPlace& box) {
        CLEARSCREEN();
        int16_t choice = 0;
        device.Key(Enter);
        QUERY(c.lastLine, c.lines, c.where, "T", "B1", "", "B2", "", 0, choice);
        EXPECT_EQ(CHARAT(box.frameTop, box.frameLeft), 218);
        EXPECT_EQ(CHARAT(box.frameBottom, box.frameRight), 217);
        // The title from c - 9, the buttons' texts from c - 12 and c + 5 on
        // the row above the bottom, whatever the box's width.
        EXPECT_EQ(CHARAT(box.frameTop + 2, box.centre - 9), 'T');
        EXPECT_EQ(ScreenText(box.frameBottom - 2, box.centre - 12, box.centre - 11), "B1");
        EXPECT_EQ(ScreenText(box.frameBottom - 2, box.centre + 5, box.centre + 6), "B2");
    });
}

TEST_F(Query, MessageLinesStartTwoColumnsIntoTheBox) {
    int16_t choice = 0;
    device.Key(Enter);
    QUERY(0, std::vector<std::string>{"Hello"}, "", "T", "B1", "", "B2", "", 0, choice);
    // W 9, c 40: from Nearest(40 - 4.5 + 2) = 38, on row top + 4 = 12.
    EXPECT_EQ(ScreenText(12, 37, 43), " Hello ");
}

TEST_F(Query, LinesTheCallerDidNotGiveShowEmpty) {
    int16_t choice = 0;
    device.Key(Enter);
    QUERY(3, std::vector<std::string>{"Only one"}, "", "T", "B1", "", "B2", "", 0, choice);
    // W 12, top 7: the line on row 11, rows 12 to 14 empty inside the box.
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(ScreenText(11, 36, 43), "Only one");
    EXPECT_EQ(ScreenText(13, 34, 45), std::string(12, ' '));
}

TEST_F(Query, ThePointerOnAButtonHighlightsItAndOffBothButtonsTheHighlightStays) {
    // Eight motion reports along the "Confirm..." line: Cancel stays.
    for (int column = 31; column <= 38; ++column)
        device.MouseMove(12, column, device.now + 1);
    device.Key(Enter, device.now + 2);
    EXPECT_EQ(Caution(), 0);
    EXPECT_EQ(ErrorTones(), 0u);

    device.MouseMove(16, 48, device.now + 1); // onto "Continue"
    device.MouseMove(10, 70, device.now + 2); // off both
    device.Key(Enter, device.now + 3);
    EXPECT_EQ(Caution(), 1);
    EXPECT_EQ(ATTRAT(16, 44), 112);
    device.MouseMove(15, 26, device.now + 1); // onto the frame of "Cancel"
    device.Key(Enter, device.now + 2);
    EXPECT_EQ(Caution(1), 0);
}

TEST_F(Query, APressOnTheHighlightedButtonsFrameConfirms) {
    const std::tuple<int, int> cells[] = {{15, 26}, {17, 35}, {16, 34}};
    CheckEachCase(cells, [&](int row, int column) {
        device.Click(row, column, 1, device.now + 1);
        EXPECT_EQ(Caution(), 0);
    });
}

TEST_F(Query, OneClickOnEitherButtonConfirmsThatButton) {
    device.Click(16, 45, 0, device.now + 1); // "Continue", with no move before it
    EXPECT_EQ(Caution(), 1);
    EXPECT_EQ(ATTRAT(16, 44), 112);
    device.Click(17, 35, 0, device.now + 1); // the corner of "Cancel"
    EXPECT_EQ(Caution(1), 0);
    device.Click(12, 31, 0, device.now + 1); // on the message: nothing
    device.Key(Esc, device.now + 2);
    EXPECT_EQ(Caution(), -1);
}

TEST_F(Query, APressOrReleaseMadeBeforeTheBoxOpenedIsNotTaken) {
    device.Click(16, 48); // on "Continue", before the box is there
    InputEvent release;
    release.kind = InputEvent::Kind::MouseRelease;
    release.row = 16;
    release.column = 48;
    device.Event(release, device.now + 1); // a late release over it
    device.Key(Enter, device.now + 2);
    EXPECT_EQ(Caution(), 0);
}

TEST_F(Query, WithoutHotKeysThePointerOffTheButtonLeavesTheKeyboardWorking) {
    int16_t choice = 0;
    device.MouseMove(3, 3, device.now + 1);
    device.Key(Right, device.now + 30);
    device.Key(Enter, device.now + 31);
    QUERY(2, ExitLines, "", "T", "B1", "", "B2", "", 0, choice);
    EXPECT_EQ(choice, 1);
    EXPECT_DOUBLE_EQ(device.now, 12 * 3600.0 + 31);
    EXPECT_LT(device.presents, 10);
}

TEST_F(Query, WithAnOddChoiceThePointerOnTheRightButtonKeepsTheEntryValue) {
    device.MouseMove(3, 3, device.now + 1);
    device.MouseMove(16, 48, device.now + 2); // on the highlighted right button
    device.Key(Enter, device.now + 3);
    EXPECT_EQ(Caution(2), 2);
    EXPECT_EQ(ErrorTones(), 0u);
    device.MouseMove(16, 30, device.now + 1); // onto the left one
    device.Key(Enter, device.now + 2);
    EXPECT_EQ(Caution(2), 0);
}

TEST_F(Query, WithoutAMouseTheKeyboardAloneWorks) {
    device.mouse = false;
    device.Click(16, 30, 0, device.now + 1);
    device.Key("c", device.now + 2);
    device.Key(Enter, device.now + 3);
    EXPECT_EQ(Caution(), 1);
}

TEST_F(Query, WaitingForAnAnswerUsesTheBlockingWait) {
    device.Key(Enter, device.now + 600);
    EXPECT_EQ(Caution(), 0);
    EXPECT_DOUBLE_EQ(device.waitedSeconds, 600);
    EXPECT_LT(device.presents, 5);
}

} // namespace
