/*
 * Turns screen cells into strings that a test can compare with what it expects. Most helpers read
 * the shared console state, while FrameRowText reads the frame it is given. Rows and columns count
 * from 1 and column ranges include both ends. Helpers for whole rows drop trailing spaces; those
 * that take a column range keep them.
 */
#include "test_screen.h"

#include "console_state.h"

int ATTRAT(int row, int col) { return console.cells[CellIndexForTest(row, col)].attribute; }

std::string ScreenText(int row, int fromColumn, int toColumn) {
    std::string text;
    for (int col = fromColumn; col <= toColumn; ++col)
        text += static_cast<char>(CHARAT(row, col));
    return text;
}

std::string RowText(int row) {
    std::string text = ScreenText(row);
    size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? "" : text.substr(0, last + 1);
}

std::string FrameRowText(const Frame& frame, int row) {
    std::string text;
    for (int col = 1; col <= 80; ++col) {
        // Cells lie row by row, 80 to a row: row 2, column 3 is index 82.
        char c =
            static_cast<char>(frame.cells[static_cast<size_t>((row - 1) * 80 + col - 1)].character);
        // A zero character counts as a blank, so it is trimmed at the end of a row like a space.
        text += c == 0 ? ' ' : c;
    }
    size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? "" : text.substr(0, last + 1);
}

std::string ScreenPicture(int row, int fromColumn, int toColumn) {
    static const std::map<int, std::string> lookAlikes = {
        {30, "\u25B2"},  {31, "\u25BC"},  {179, "\u2502"}, {184, "\u2555"}, {186, "\u2551"},
        {190, "\u255B"}, {191, "\u2510"}, {192, "\u2514"}, {196, "\u2500"}, {205, "\u2550"},
        {212, "\u2558"}, {213, "\u2552"}, {217, "\u2518"}, {218, "\u250C"},
    };
    std::string picture;
    for (int col = fromColumn; col <= toColumn; ++col) {
        int character = CHARAT(row, col);
        auto found = lookAlikes.find(character);
        if (found != lookAlikes.end())
            picture += found->second;
        else
            picture += character >= 32 && character < 128 ? static_cast<char>(character) : '?';
    }
    return picture;
}

std::vector<std::string> WholeScreenPicture() {
    std::vector<std::string> rows;
    for (int row = 1; row <= ScreenRows; ++row) {
        std::string picture = ScreenPicture(row, 1, ScreenColumns);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        picture.erase(picture.find_last_not_of(' ') + 1);
        rows.push_back(picture);
    }
    // Only blank rows at the bottom go; those between stay, so element i is still screen row i +
    // 1.
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

std::string AttributePicture(int row, int fromColumn, int toColumn,
                             const std::map<int, char>& legend) {
    std::string picture;
    for (int col = fromColumn; col <= toColumn; ++col) {
        auto found = legend.find(ATTRAT(row, col));
        picture += found != legend.end() ? found->second : '?';
    }
    return picture;
}
