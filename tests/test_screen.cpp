#include "test_screen.h"

std::string ScreenText(int row, int fromColumn, int toColumn) {
    std::string text;
    for (int col = fromColumn; col <= toColumn; ++col) text += static_cast<char>(CHARAT(row, col));
    return text;
}

std::string RowText(int row) {
    std::string text = ScreenText(row);
    size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? "" : text.substr(0, last + 1);
}
