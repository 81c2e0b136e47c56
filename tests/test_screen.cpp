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

std::string FrameRowText(const Frame& frame, int row) {
    std::string text;
    for (int col = 1; col <= 80; ++col) {
        char c = static_cast<char>(frame.cells[static_cast<size_t>((row - 1) * 80 + col - 1)].character);
        text += c == 0 ? ' ' : c;
    }
    size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? "" : text.substr(0, last + 1);
}
