// The pop-up list on the scripted device: its window, placement, first
// position, keys, first-character search, mouse and the empty list.
#include "placement.h"
#include "table_cases.h"
#include "test_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>
#include <vector>

namespace {

using namespace Keys;

// Body 15 on 1, the bar the body colours swapped, the title 14 on 4.
constexpr int BodyAttr = 31;
constexpr int BarAttr = 113;
constexpr int TitleAttr = 78;
const std::map<int, char> Legend = {{BodyAttr, 'b'}, {BarAttr, 'h'}, {TitleAttr, 't'}, {7, '.'}};

// "Item 01" ... numbered items.
std::vector<std::string> NumberedItems(int count) {
    std::vector<std::string> items;
    for (int k = 1; k <= count; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "Item %02d", k);
        items.push_back(text);
    }
    return items;
}

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// One POPLIST call with the caller's variables kept for inspection.
struct ListCall {
    std::string title;
    int16_t rows;
    std::vector<std::string> items;
    int16_t count = static_cast<int16_t>(items.size());
    std::string where = "01:02";
    int16_t shadow = 0;
    int16_t choice = 1;
    void Run() { POPLIST(title, rows, count, items, 15, 1, 14, 4, where, shadow, choice); }
};

struct PopList : ::testing::Test, ConsoleTest {
    // The row of the highlight bar in the first column of a list at "01:02".
    int BarRow() {
        for (int row = 4; row <= 24; ++row)
            if (ATTRAT(row, 2) == BarAttr) return row;
        return 0;
    }
    size_t ErrorTones() const { return device.tones.size() / 3; }
};

TEST_F(PopList, SixItemsUnderA23CharacterTitleCellByCell) {
    ListCall call{"Drug Testing Main Menu!",
                  6,
                  {"Change Date", "Add Employee", "Delete Employee", "View Employees",
                   "Change Employee", "Generate Random List"}};
    call.shadow = 1; // too far left for a shadow: dropped and written back as 0
    device.Key(Enter, device.now + 1);
    call.Run();

    // Columns 1 to 26, rows 1 to 11.
    const std::vector<std::string> picture = {
        "╒═══════════════════════╕ ", "│Drug Testing Main Menu!│ ", "│═══════════════════════│ ",
        "│Change Date            │ ", "│Add Employee           │ ", "│Delete Employee        │ ",
        "│View Employees         │ ", "│Change Employee        │ ", "│Generate Random List   │ ",
        "╘═══════════════════════╛ ", "                          ",
    };
    const std::vector<std::string> attributes = {
        "bbbbbbbbbbbbbbbbbbbbbbbbb.", "btttttttttttttttttttttttb.", "bbbbbbbbbbbbbbbbbbbbbbbbb.",
        "bhhhhhhhhhhhhhhhhhhhhhhhb.", "bbbbbbbbbbbbbbbbbbbbbbbbb.", "bbbbbbbbbbbbbbbbbbbbbbbbb.",
        "bbbbbbbbbbbbbbbbbbbbbbbbb.", "bbbbbbbbbbbbbbbbbbbbbbbbb.", "bbbbbbbbbbbbbbbbbbbbbbbbb.",
        "bbbbbbbbbbbbbbbbbbbbbbbbb.", "..........................",
    };
    for (int row = 1; row <= 11; ++row) {
        EXPECT_EQ(ScreenPicture(row, 1, 26), picture[row - 1]) << "row " << row;
        EXPECT_EQ(AttributePicture(row, 1, 26, Legend), attributes[row - 1]) << "row " << row;
    }
    EXPECT_EQ(call.choice, 1);
    EXPECT_EQ(call.title, "");
    EXPECT_EQ(call.rows, 6);
    EXPECT_EQ(call.shadow, 0);
}

// The blanks before and after a centred title.
struct Margins {
    int before, after;
};

TEST_F(PopList, TheTitleIsCentredInTheWidthWithEvenRounding) {
    // The items' width and the title, and the title's margins.
    const TableCase<std::tuple<int, std::string>, Margins> cases[] = {
        {{20, "0123456789"}, {4, 6}}, {{24, "0123456789"}, {6, 8}}, {{21, "0123456789"}, {5, 6}},
        {{10, "0123456789"}, {0, 0}}, {{12, ""}, {12, 0}},
    };
    CheckEachCase(cases, [&](int width, const std::string& title, const Margins& margins) {
        ListCall call{title, 1, {std::string(static_cast<size_t>(width), 'x')}};
        device.Key(Enter);
        call.Run();
        std::string expected = std::string(static_cast<size_t>(margins.before), ' ') + title +
                               std::string(static_cast<size_t>(margins.after), ' ');
        EXPECT_EQ(ScreenText(2, 2, 1 + width), expected);
        EXPECT_EQ(AttributePicture(2, 2, 1 + width, Legend),
                  std::string(static_cast<size_t>(width), 't'));
        EXPECT_EQ(call.title, "");
    });
}

// Where a list's window lands: its top frame line, and the first column of
// its title and items.
struct Landing {
    int frameRow, firstColumn;
};

TEST_F(PopList, PlacementByRowAndColumnOrByQuadrantWithItsFallBacks) {
    // Six item lines, 20 columns wide.
    const TableCase<std::string, Landing> cases[] = {
        {"01:02", {1, 2}},  {"  5:12  ", {5, 12}}, {"5:", {5, 2}},    {":10", {2, 10}},
        {"30:10", {2, 10}}, {"0:10", {2, 10}},     {"x:10", {2, 10}}, {"5:0", {5, 2}},
        {"5:90", {5, 30}},  {"5.5:9.5", {6, 10}},  {"", {7, 30}},     {"0", {7, 30}},
        {"7", {7, 30}},     {"-1", {7, 30}},       {"3", {13, 50}},   {" 3.4", {13, 50}},
        {"1", {3, 10}},
    };
    CheckEachCase(cases, [&](const std::string& where, const Landing& landing) {
        CLEARSCREEN();
        ListCall call{std::string(20, 'T'), 6, NumberedItems(6)};
        call.where = where;
        device.Key(Enter);
        call.Run();
        EXPECT_EQ(CHARAT(landing.frameRow, landing.firstColumn - 1), 213);
        EXPECT_EQ(CHARAT(landing.frameRow + 1, landing.firstColumn), 'T');
        EXPECT_EQ(CHARAT(landing.frameRow + 3, landing.firstColumn), 'I');
        EXPECT_EQ(CHARAT(landing.frameRow + 9, landing.firstColumn + 20), 190);
    });
}

TEST_F(PopList, QuadrantZeroCentresTheWindow) {
    // Centre (12, 40): top Nearest(8.5) = 8, left Nearest(30.5) = 30, bottom 15, right 49.
    ListCall call{"", 6, {std::string(20, 'a'), "b", "c", "d", "e", "f"}};
    call.where = "";
    device.Key(Enter);
    call.Run();
    EXPECT_EQ(CHARAT(7, 29), 213);
    EXPECT_EQ(CHARAT(16, 50), 190);
    EXPECT_EQ(ScreenText(10, 30, 49), std::string(20, 'a'));
    EXPECT_EQ(ATTRAT(10, 30), BarAttr);
    EXPECT_EQ(ScreenText(15, 30, 30), "f");
}

TEST(Placement, TheNumberATextBeginsWith) {
    const TableCase<std::string, int> cases[] = {
        {"12", 12}, {"  12abc", 12}, {"abc", 0}, {"", 0},   {"  ", 0},    {"2.5", 2},
        {"3.5", 4}, {"-3", -3},      {"+4", 4},  {".6", 1}, {"1e2", 100}, {"- 3", 0},
    };
    CheckEachCase(cases, [](const std::string& text, int number) {
        EXPECT_EQ(LeadingWholeNumber(text), number);
    });
}

// What a list shows first: the first item shown, the line of the bar
// (counted from 1), and the choice it ends with on Enter.
struct FirstShown {
    int firstShown;
    int barLine;
    int chosen;
};

TEST_F(PopList, TheInitialChoiceDecidesWhatIsShownFirst) {
    const TableCase<int16_t, FirstShown> cases[] = {
        {25, {11, 15, 25}}, {5, {5, 1, 5}}, {0, {1, 1, 1}},
        {31, {1, 1, 1}},    {1, {1, 1, 1}}, {30, {11, 20, 30}},
    };
    CheckEachCase(cases, [&](int16_t choice, const FirstShown& expected) {
        ListCall call{"Thirty", 20, NumberedItems(30)};
        call.choice = choice;
        device.Key(Enter);
        call.Run();
        char first[16];
        std::snprintf(first, sizeof first, "Item %02d", expected.firstShown);
        EXPECT_EQ(ScreenText(4, 2, 8), first);
        EXPECT_EQ(BarRow(), 3 + expected.barLine);
        EXPECT_EQ(call.choice, expected.chosen);
    });
}

// Keys pressed on a list of count items in a window of rows lines, from a
// first choice.
struct ListKeys {
    const char* name;
    int count, rows;
    int16_t choice;
    std::vector<std::string> keys;
};

// The choice a list ends with, the first item it shows then, and the error
// signals it sounded.
struct ListOutcome {
    int chosen;
    int firstShown;
    size_t errorTones;
};

TEST_F(PopList, CursorAndPagingKeys) {
    const TableCase<ListKeys, ListOutcome> cases[] = {
        {{"Down on the last of a scrolling list", 30, 20, 30, {Down}}, {30, 11, 1}},
        {{"Up on the first of a scrolling list", 30, 20, 1, {Up}}, {1, 1, 1}},
        {{"Down past the last line scrolls by one", 30, 20, 1, std::vector<std::string>(20, Down)},
         {21, 2, 0}},
        {{"Up past the first line scrolls by one", 30, 20, 11, {Up}}, {10, 10, 0}},
        {{"Down on the last of a list that fits", 6, 6, 6, {Down}}, {1, 1, 0}},
        {{"Up on the first of a list that fits", 6, 6, 1, {Up}}, {6, 1, 0}},
        {{"Page Down near the end jumps to the first", 30, 20, 12, {PageDown}}, {1, 1, 0}},
        {{"Page Up pages back to the top", 30, 20, 25, {PageUp}}, {5, 1, 0}},
        {{"Page Up near the top jumps to the last", 30, 20, 15, {PageUp}}, {30, 11, 0}},
        {{"Page Down pages on, up to the last page", 30, 20, 5, {PageDown}}, {25, 11, 0}},
        {{"Page Up on a list that fits goes to the last", 6, 6, 3, {PageUp}}, {6, 1, 0}},
        {{"Page Down on a list that fits goes to the first", 6, 6, 3, {PageDown}}, {1, 1, 0}},
        {{"Home", 30, 20, 25, {Home}}, {1, 1, 0}},
        {{"End", 30, 20, 5, {End}}, {30, 11, 0}},
        {{"a key without a meaning", 30, 20, 5, {F7}}, {5, 5, 1}},
    };
    CheckEachCase(cases, [&](const ListKeys& c, const ListOutcome& expected) {
        device.tones.clear();
        ListCall call{"List", static_cast<int16_t>(c.rows), NumberedItems(c.count)};
        call.choice = c.choice;
        for (const std::string& key : c.keys)
            device.Key(key);
        device.Key(Enter);
        call.Run();
        char first[16];
        std::snprintf(first, sizeof first, "Item %02d", expected.firstShown);
        EXPECT_EQ(call.choice, expected.chosen);
        EXPECT_EQ(ScreenText(4, 2, 8), first);
        EXPECT_EQ(BarRow(), 4 + expected.chosen - expected.firstShown);
        EXPECT_EQ(ErrorTones(), expected.errorTones);
    });
}

TEST_F(PopList, ABurstOfStrayKeysLeavesTheListIdleWithinTwoSecondsOfItsEnd) {
    // 200 letters no item begins with, typed ahead at once, and a held-down
    // key at the end of a scrolling list: 30 repeats a second for 3 seconds.
    ListCall call{"List", 20, NumberedItems(30)};
    call.choice = 30;
    device.Type(std::string(200, 'z'));
    double start = device.now;
    for (int repeat = 0; repeat < 90; ++repeat)
        device.Key(Down, start + repeat / 30.0);
    double lastKey = start + 89 / 30.0;
    device.Key(Enter, lastKey + 0.01);
    call.Run();
    EXPECT_EQ(call.choice, 30);
    EXPECT_LE(device.now - lastKey, 2.0);
    EXPECT_GE(ErrorTones(), 4u); // the fresh keys still get their signal
}

TEST_F(PopList, EscCancelsAndLeavesTheBarWhereItWas) {
    ListCall call{"List", 20, NumberedItems(30)};
    call.choice = 7;
    device.Key(Down);
    device.Key(Esc);
    call.Run();
    EXPECT_EQ(call.choice, 0);
    EXPECT_EQ(BarRow(), 4 + 1);
    EXPECT_EQ(ScreenText(5, 2, 8), "Item 08");
}

TEST_F(PopList, TheErrorToneIsThreeTones) {
    ListCall call{"List", 3, NumberedItems(3)};
    device.Key(F7);
    device.Key(Enter);
    call.Run();
    ASSERT_EQ(device.tones.size(), 3u);
    EXPECT_EQ(device.tones[0].frequency, 1000);
    EXPECT_EQ(device.tones[1].frequency, 1500);
    EXPECT_EQ(device.tones[2].frequency, 500);
    EXPECT_NEAR(device.tones[1].seconds, 2 / 18.2, 1e-9);
}

// The choice a list ends with, and the error signals it sounded.
struct Chosen {
    int chosen;
    size_t errorTones;
};

TEST_F(PopList, FirstCharacterSearchOrderAndCase) {
    const std::vector<std::string> items = {"Add",    "Browse", "  Change", "Archive",
                                            "delete", "",       "   ",      "Exit"};
    // The first choice and the characters typed.
    const TableCase<std::tuple<int16_t, std::string>, Chosen> cases[] = {
        {{1, "A"}, {4, 0}},  // the search starts after the current item
        {{4, "A"}, {1, 0}},  // and comes round to the top
        {{1, "a"}, {1, 1}},  // letter case counts
        {{1, "d"}, {5, 0}},  //
        {{1, "D"}, {1, 1}},  //
        {{1, "C"}, {3, 0}},  // leading blanks are passed over
        {{2, "B"}, {2, 1}},  // only the current item begins with it
        {{1, " "}, {1, 1}},  // a blank matches nothing, not even blank items
        {{1, "x"}, {1, 1}},  // nothing begins with it
        {{8, "AA"}, {4, 0}}, // each character searches on from the last find
    };
    CheckEachCase(cases, [&](int16_t choice, const std::string& typed, const Chosen& expected) {
        device.tones.clear();
        ListCall call{"Search", 8, items};
        call.choice = choice;
        device.Type(typed);
        device.Key(Enter);
        call.Run();
        EXPECT_EQ(call.choice, expected.chosen);
        EXPECT_EQ(ErrorTones(), expected.errorTones);
    });
}

TEST_F(PopList, ALoneCurrentMatchRepositionsTheListWithATone) {
    std::vector<std::string> items = NumberedItems(30);
    items[4] = "Zebra"; // item 5, the only one beginning with Z
    ListCall call{"List", 20, items};
    for (int i = 0; i < 4; ++i)
        device.Key(Down); // from items 1..20 with item 1 highlighted...
    device.Type("Z");     // ...to item 5, still on the fifth line
    device.Key(Enter);
    call.Run();
    EXPECT_EQ(call.choice, 5);
    EXPECT_EQ(ScreenText(4, 2, 6), "Zebra");
    EXPECT_EQ(BarRow(), 4);
    EXPECT_EQ(ErrorTones(), 1u);
}

TEST_F(PopList, TheScrollIndicatorSitsOverTheSeparatorAndTheBottomFrame) {
    // Left 2, width 20: the indicator starts at column Nearest(8.5) = 8.
    ListCall call{std::string(20, 'T'), 20, NumberedItems(30)};
    device.Key(Enter);
    call.Run();
    const std::string separator = Repeat("═", 6) + " ▲ ═ ▼ " + Repeat("═", 7);
    EXPECT_EQ(ScreenPicture(3, 2, 21), separator);
    EXPECT_EQ(ScreenPicture(24, 2, 21), separator);
    EXPECT_EQ(AttributePicture(24, 1, 22, Legend), std::string(22, 'b'));

    // Left 3: Nearest(9.5) = 10.
    ListCall moved{std::string(20, 'T'), 20, NumberedItems(30)};
    moved.where = "01:03";
    device.Key(Enter);
    moved.Run();
    EXPECT_EQ(ScreenPicture(3, 10, 16), " ▲ ═ ▼ ");
}

TEST_F(PopList, AListThatFitsHasNoScrollIndicator) {
    ListCall call{std::string(20, 'T'), 6, NumberedItems(6)};
    device.Key(Enter);
    call.Run();
    EXPECT_EQ(ScreenPicture(3, 2, 21), Repeat("═", 20));
}

// A press at a cell of a list of count items in 20 lines.
struct Press {
    const char* name;
    int count;
    int row, column;
};

TEST_F(PopList, PressesOutsideTheItemsCancelOrPage) {
    // "01:02", width 20: title row 2, separator row 3, items 4..23 (or 4..9),
    // bottom frame row 24 (or 10); up triangle column 9, down triangle 13.
    // The press, and the choice the list ends with.
    const TableCase<Press, int> cases[] = {
        {{"title line", 30, 2, 10}, 0},
        {{"left frame line", 30, 10, 1}, 0},
        {{"right frame line", 30, 10, 22}, 0},
        {{"outside the columns", 30, 10, 40}, 0},
        {{"below the window", 30, 25, 10}, 0},
        {{"separator, down triangle", 30, 3, 13}, 21},
        {{"separator elsewhere", 30, 3, 5}, 30},
        {{"separator, up triangle", 30, 3, 9}, 30},
        {{"bottom frame, up triangle", 30, 24, 9}, 30},
        {{"bottom frame elsewhere", 30, 24, 15}, 21},
        {{"bottom frame corner", 30, 24, 1}, 21},
        {{"separator of a list that fits", 6, 3, 13}, 0},
        {{"bottom frame of a list that fits", 6, 10, 9}, 0},
    };
    CheckEachCase(cases, [&](const Press& c, int chosen) {
        ListCall call{std::string(20, 'T'), 20, NumberedItems(c.count)};
        device.Click(c.row, c.column, 0, device.now + 1);
        if (chosen != 0) device.Key(Enter, device.now + 2); // after paging
        call.Run();
        EXPECT_EQ(call.choice, chosen);
    });
}

TEST_F(PopList, TheRightButtonCountsLikeTheLeft) {
    ListCall call{std::string(20, 'T'), 20, NumberedItems(30)};
    device.Click(2, 10, 1, device.now + 1);
    call.Run();
    EXPECT_EQ(call.choice, 0);
}

TEST_F(PopList, PressesMadeBeforeTheListOpensAreDropped) {
    ListCall call{std::string(20, 'T'), 20, NumberedItems(30)};
    device.Click(2, 10); // on the title line: would cancel
    device.Key(Down, device.now + 1);
    device.Key(Enter, device.now + 2);
    call.Run();
    EXPECT_EQ(call.choice, 2);
}

TEST_F(PopList, TheBarFollowsThePointerAndAPressPicksTheItem) {
    ListCall call{std::string(20, 'T'), 20, NumberedItems(30)};
    device.MouseMove(9, 10, device.now + 1); // the sixth line: item 6
    device.Click(9, 10, 0, device.now + 2);
    call.Run();
    EXPECT_EQ(call.choice, 6);
    EXPECT_EQ(BarRow(), 9);
    EXPECT_DOUBLE_EQ(device.now, 12 * 3600.0 + 2);
}

TEST_F(PopList, TheBarIsOnTheScreenWhileTheListWaitsAfterAMove) {
    ListCall call{std::string(20, 'T'), 20, NumberedItems(30)};
    device.MouseMove(9, 10, device.now + 1);
    device.Key(Esc, device.now + 5);
    call.Run();
    // What was shown during the wait before the Esc: the bar on item 6, and
    // no pointer over the item lines.
    EXPECT_EQ(device.lastFrame.cells[CellIndexForTest(9, 2)].attribute, BarAttr);
    EXPECT_EQ(device.lastFrame.cells[CellIndexForTest(4, 2)].attribute, BodyAttr);
    EXPECT_EQ(device.lastFrame.cells[CellIndexForTest(9, 10)].attribute, BarAttr);
}

TEST_F(PopList, OneClickPicksTheItemAtThePlaceItsReportCarries) {
    ListCall call{std::string(20, 'T'), 20, NumberedItems(30)};
    device.MouseMove(9, 10, device.now + 1); // the bar follows to item 6
    device.Click(12, 10, 0, device.now + 2); // no move report before it: item 9
    call.Run();
    EXPECT_EQ(call.choice, 9);
    EXPECT_EQ(BarRow(), 12);
    EXPECT_DOUBLE_EQ(device.now, 12 * 3600.0 + 2);
}

TEST_F(PopList, KeyMovesAreNotUndoneByThePointerResting) {
    ListCall call{std::string(20, 'T'), 20, NumberedItems(30)};
    device.MouseMove(9, 10, device.now + 1); // item 6
    device.Key(Down, device.now + 2);        // item 7
    device.Key(Down, device.now + 3);        // item 8
    device.Key(Enter, device.now + 4);
    call.Run();
    EXPECT_EQ(call.choice, 8);
    EXPECT_EQ(BarRow(), 11);
    // The pointer stays where the terminal put it.
    int16_t x = 0, y = 0;
    MOUSEPOS(x, y);
    EXPECT_EQ(CellOfPixel(x), 10);
    EXPECT_EQ(CellOfPixel(y), 9);
}

TEST_F(PopList, TheReleaseOfTheClickThatClosedAListNeverMovesTheNext) {
    ListCall first{std::string(20, 'T'), 20, NumberedItems(30)};
    InputEvent press;
    press.kind = InputEvent::Kind::MousePress;
    press.row = 5;
    press.column = 10;
    device.Event(press, device.now + 1); // item 2
    InputEvent release = press;
    release.kind = InputEvent::Kind::MouseRelease;
    device.Event(release, device.now + 1.1); // comes once the next list is open
    device.Key(Enter, device.now + 2);
    first.Run();
    EXPECT_EQ(first.choice, 2);
    ListCall second{std::string(20, 'T'), 20, NumberedItems(30)};
    second.Run();
    EXPECT_EQ(second.choice, 1);
    EXPECT_EQ(BarRow(), 4);
}

TEST_F(PopList, TheWheelMovesTheBarAsUpAndDownDo) {
    // Notches turned (up below 0) on a list of count items from a choice.
    struct Turn {
        const char* name;
        int count, choice, notches;
    };
    const TableCase<Turn, Chosen> cases[] = {
        {{"down two", 30, 1, 2}, {3, 0}},
        {{"up one", 30, 5, -1}, {4, 0}},
        {{"up at the top of a scrolling list", 30, 1, -1}, {1, 1}},
        {{"down past the end of a list that fits", 6, 6, 1}, {1, 0}},
    };
    CheckEachCase(cases, [&](const Turn& c, const Chosen& expected) {
        device.tones.clear();
        ListCall call{std::string(20, 'T'), 20, NumberedItems(c.count)};
        call.choice = static_cast<int16_t>(c.choice);
        device.Wheel(c.notches, 30 - 20, 40, device.now + 1); // anywhere: the wheel has no place
        device.Key(Enter, device.now + 2);
        call.Run();
        EXPECT_EQ(call.choice, expected.chosen);
        EXPECT_EQ(ErrorTones(), expected.errorTones);
    });
}

TEST_F(PopList, ThePointerShowsOutsideTheItemLinesOnly) {
    ListCall call{std::string(20, 'T'), 20, NumberedItems(30)};
    device.MouseMove(5, 40, device.now + 1);
    device.Key(Esc, device.now + 2);
    call.Run();
    EXPECT_EQ(device.lastFrame.cells[CellIndexForTest(5, 40)].attribute, 7 ^ 0x77);
    EXPECT_EQ(device.lastFrame.cells[CellIndexForTest(4, 12)].attribute, BarAttr);
}

TEST_F(PopList, WithoutAMouseTheKeyboardAloneWorks) {
    device.mouse = false;
    ListCall call{std::string(20, 'T'), 20, NumberedItems(30)};
    device.Click(2, 10, 0, device.now + 1);
    device.Key(Down, device.now + 2);
    device.Key(Enter, device.now + 3);
    call.Run();
    EXPECT_EQ(call.choice, 2);
}

TEST_F(PopList, WaitingForInputUsesTheBlockingWait) {
    ListCall call{"List", 20, NumberedItems(30)};
    device.Key(Enter, device.now + 600);
    call.Run();
    EXPECT_DOUBLE_EQ(device.waitedSeconds, 600);
    EXPECT_LT(device.presents, 5);
}

// Keys pressed on a list with no item lines to show: no items, or a number
// of lines of 0 or less.
struct EmptyList {
    const char* name;
    int16_t rows, count;
    std::vector<std::string> keys;
};

// The error signals an empty list sounds, and the caller's line count after it.
struct EmptyOutcome {
    size_t errorTones;
    int16_t rowsAfter;
};

TEST_F(PopList, AnEmptyListShowsTitleAndSeparatorAndChoosesNothing) {
    const TableCase<EmptyList, EmptyOutcome> cases[] = {
        {{"Enter on no items", 20, 0, {Enter}}, {0, 0}},
        {{"Esc on no items", 20, 0, {Esc}}, {0, 0}},
        {{"other keys sound the tone", 20, 0, {Down, "x", Home, Enter}}, {3, 0}},
        {{"no item lines", 0, 5, {Enter}}, {0, 0}},
        {{"negative item lines", -3, 5, {"A", Esc}}, {1, -3}},
    };
    CheckEachCase(cases, [&](const EmptyList& c, const EmptyOutcome& expected) {
        device.tones.clear();
        CLEARSCREEN();
        // Longer items than the title: they would widen the window if read.
        std::vector<std::string> items(static_cast<size_t>(c.count), std::string(30, 'A'));
        ListCall call{"Employees", c.rows, items};
        call.choice = 3;
        for (const std::string& key : c.keys)
            device.Key(key);
        call.Run();
        EXPECT_EQ(call.choice, 0);
        EXPECT_EQ(call.rows, expected.rowsAfter);
        EXPECT_EQ(ErrorTones(), expected.errorTones);
        EXPECT_EQ(ScreenPicture(1, 1, 12), "╒" + Repeat("═", 9) + "╕ ");
        EXPECT_EQ(ScreenPicture(2, 1, 12), "│Employees│ ");
        EXPECT_EQ(ScreenPicture(3, 1, 12), "│" + Repeat("═", 9) + "│ ");
        EXPECT_EQ(ScreenPicture(4, 1, 12), "╘" + Repeat("═", 9) + "╛ ");
        EXPECT_EQ(RowText(5), "");
    });
}

TEST_F(PopList, AMousePressOnAnEmptyListChoosesNothing) {
    ListCall call{"Employees", 20, {}};
    device.Click(3, 5, 0, device.now + 1);
    call.Run();
    EXPECT_EQ(call.choice, 0);
}

TEST_F(PopList, ACountBeyondTheItemsGivenShowsOnlyThoseItems) {
    ListCall call{"List", 20, NumberedItems(3)};
    call.count = 10;
    device.Key(End);
    device.Key(Enter);
    call.Run();
    EXPECT_EQ(call.choice, 3);
    EXPECT_EQ(call.rows, 10);
    EXPECT_EQ(ScreenPicture(7, 1, 3), "╘══");
}

} // namespace
