// A bare ncurses program that draws one screen of PC cells, for the terminal
// benchmark to hold the device's full redraw against: it reads 2000 cells
// (character code, attribute) from a file, shows them with the same glyphs
// and the same 256-colour palette indexes the device would send, and writes
// to standard error how many bytes its full redraw took (a clear, then the
// cells, as ncurses' refresh of a cleared screen sends them).
// Usage: ncurses_screen CELLS PALETTE OUTPUT, where PALETTE is 16 numbers,
// the terminal colour for each PC colour.
#define _XOPEN_SOURCE_EXTENDED 1
#include "cp437.h"

#include <ncursesw/curses.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CELLS PALETTE OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> cells((std::istreambuf_iterator<char>(in)), {});
    if (cells.size() != 2 * 25 * 80) return 2;
    std::vector<int> palette;
    for (char* at = argv[2]; *at;) {
        char* end = nullptr;
        palette.push_back(static_cast<int>(std::strtol(at, &end, 10)));
        at = *end ? end + 1 : end;
    }
    if (palette.size() != 16) return 2;

    std::setlocale(LC_ALL, "C.UTF-8");
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    FILE* out = std::fopen(argv[3], "w");
    FILE* keyboard = std::fopen("/dev/null", "r");
    if (!out || !keyboard || !newterm(nullptr, out, keyboard)) return 1;
    start_color();
    refresh(); // the start-up strings and a first clear, not counted
    std::fflush(out);
    long before = std::ftell(out);

    std::map<int, short> pairs;
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            size_t index = static_cast<size_t>(row * 80 + column) * 2;
            int attribute = cells[index + 1];
            int key = attribute & 0x7F;
            if (!pairs.count(key)) {
                short pair = static_cast<short>(pairs.size() + 1);
                init_pair(pair, static_cast<short>(palette[static_cast<size_t>(key & 15)]),
                          static_cast<short>(palette[static_cast<size_t>(key >> 4)]));
                pairs[key] = pair;
            }
            std::string glyph(Cp437Glyph(cells[index]));
            wchar_t wide[2] = {0, 0};
            std::mbtowc(&wide[0], glyph.data(), glyph.size());
            cchar_t cell;
            setcchar(&cell, wide, attribute & 0x80 ? A_BLINK : A_NORMAL, pairs[key], nullptr);
            mvadd_wch(row, column, &cell);
        }
    }
    clearok(curscr, TRUE);
    refresh();
    std::fflush(out);
    long after = std::ftell(out);
    endwin();
    std::fprintf(stderr, "%ld\n", after - before);
}
