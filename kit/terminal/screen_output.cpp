#include "screen_output.h"

#include "cp437.h"
#include "terminfo.h"

namespace {

// PC colour numbers 0..7 (black, blue, green, cyan, red, magenta, brown,
// grey) as ANSI colour numbers, where red and blue trade places.
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What a PC attribute looks like in SGR terms on a terminal.
struct Look {
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    int foreground = 0; // an SGR code; 0 for none (no colours)
    int background = 0;
};

Look LookOf(int attribute, int colours) {
    Look look;
    int foreground = attribute & 15;
    int background = (attribute >> 4) & 7;
    look.blink = (attribute & 0x80) != 0;
    if (colours >= 16) {
        look.foreground =
            foreground < 8 ? 30 + AnsiColour[foreground] : 90 + AnsiColour[foreground - 8];
        look.background = 40 + AnsiColour[background];
    } else if (colours >= 8) {
        look.bold = foreground >= 8;
        look.foreground = 30 + AnsiColour[foreground & 7];
        look.background = 40 + AnsiColour[background];
    } else {
        // A monochrome terminal: the PC's monochrome rules, roughly: a
        // light background is reverse video, a bright foreground is bold.
        look.bold = foreground >= 8;
        look.reverse = background != 0;
    }
    return look;
}

void AddCode(std::string& codes, int code) {
    if (!codes.empty()) codes += ';';
    codes += std::to_string(code);
}

bool IsBlankGlyph(uint8_t character) {
    return character == 0 || character == 32;
}

} // namespace

std::string ColourSequence(int from, int to, int colours) {
    if (from == to) return "";
    Look want = LookOf(to, colours);
    std::string codes;
    if (from < 0) {
        // Unknown colours: start from the terminal's reset.
        codes += '0';
        if (want.bold) AddCode(codes, 1);
        if (want.blink) AddCode(codes, 5);
        if (want.reverse) AddCode(codes, 7);
        if (want.foreground) AddCode(codes, want.foreground);
        if (want.background) AddCode(codes, want.background);
    } else {
        Look have = LookOf(from, colours);
        if (want.bold != have.bold) AddCode(codes, want.bold ? 1 : 22);
        if (want.blink != have.blink) AddCode(codes, want.blink ? 5 : 25);
        if (want.reverse != have.reverse) AddCode(codes, want.reverse ? 7 : 27);
        if (want.foreground != have.foreground) AddCode(codes, want.foreground);
        if (want.background != have.background) AddCode(codes, want.background);
        if (codes.empty()) return "";
    }
    std::string sequence = "\x1b[";
    sequence += codes;
    sequence += 'm';
    return sequence;
}

namespace {

// One flush in progress: the output and where the terminal's cursor is.
struct Flush {
    SentScreen& sent;
    const Frame& frame;
    const OutputCapabilities& capabilities;
    std::string out;

    const Cell& Wanted(int index) const { return frame.cells[static_cast<size_t>(index)]; }
    Cell& Shown(int index) { return sent.cells[static_cast<size_t>(index)]; }

    std::string ColumnMove(int column) const {
        return capabilities.columnAddress.empty()
                   ? ""
                   : TerminfoExpand(capabilities.columnAddress, column - 1);
    }

    void MoveTo(int row, int column) {
        if (sent.cursorRow == row && sent.cursorColumn == column) return;
        std::string columnMove = sent.cursorRow == row ? ColumnMove(column) : "";
        if (!columnMove.empty())
            out += columnMove;
        else
            out += TerminfoExpand(capabilities.cursorAddress, row - 1, column - 1);
        sent.cursorRow = row;
        sent.cursorColumn = column;
    }

    // The glyph bytes that would rewrite the unchanged cells from the cursor
    // up to (not including) `column`, or "" when that needs a colour change.
    std::string Rewrite(int row, int column) const {
        std::string bytes;
        for (int at = sent.cursorColumn; at < column; ++at) {
            const Cell& cell = Wanted((row - 1) * ScreenColumns + at - 1);
            if (cell.attribute != sent.attribute) return "";
            bytes += Cp437Glyph(cell.character);
        }
        return bytes;
    }

    // Puts the cursor on a changed cell: across a short unchanged gap by
    // writing its cells again, when that is shorter than a cursor move.
    void ReachCell(int row, int column) {
        if (sent.cursorRow == row && sent.cursorColumn > 0 && sent.cursorColumn < column) {
            std::string gap = Rewrite(row, column);
            std::string columnMove = ColumnMove(column);
            if (!gap.empty() && (columnMove.empty() || gap.size() <= columnMove.size())) {
                out += gap;
                sent.cursorColumn = column;
                return;
            }
        }
        MoveTo(row, column);
    }

    void Write(int row, int column) {
        int index = (row - 1) * ScreenColumns + column - 1;
        const Cell& cell = Wanted(index);
        ReachCell(row, column);
        out += ColourSequence(sent.attribute, cell.attribute, capabilities.colours);
        sent.attribute = cell.attribute;
        out += Cp437Glyph(cell.character);
        Shown(index) = cell;
        // After the last column the terminal's cursor may sit there or wait
        // to wrap; only a full position is sure to land next.
        if (column == ScreenColumns)
            sent.cursorRow = sent.cursorColumn = 0;
        else
            ++sent.cursorColumn;
    }

    bool Differs(int index) {
        const Cell& want = Wanted(index);
        const Cell& have = Shown(index);
        if (want.attribute != have.attribute) return true;
        return want.character != have.character &&
               !(IsBlankGlyph(want.character) && IsBlankGlyph(have.character));
    }

    void Run() {
        bool redraw = !sent.cellsKnown;
        if (redraw) {
            out += "\x1b[m" + capabilities.clearScreen;
            sent.attribute = -1;
            sent.cursorRow = sent.cursorColumn = 0;
        }
        for (int row = 1; row <= ScreenRows; ++row) {
            // The changed column range of the row.
            int first = 0, last = 0;
            for (int column = 1; column <= ScreenColumns; ++column) {
                if (!redraw && !Differs((row - 1) * ScreenColumns + column - 1)) continue;
                if (!first) first = column;
                last = column;
            }
            for (int column = first; first && column <= last; ++column)
                if (redraw || Differs((row - 1) * ScreenColumns + column - 1)) Write(row, column);
        }
        sent.cellsKnown = true;

        if (frame.cursorShown) {
            MoveTo(frame.cursorRow, frame.cursorColumn);
            if (sent.cursorShown != 1) out += capabilities.cursorVisible;
            sent.cursorShown = 1;
        } else if (sent.cursorShown != 0) {
            out += capabilities.cursorInvisible;
            sent.cursorShown = 0;
        }
    }
};

} // namespace

std::string FlushFrame(SentScreen& sent, const Frame& frame,
                       const OutputCapabilities& capabilities) {
    Flush flush{sent, frame, capabilities, {}};
    flush.Run();
    return std::move(flush.out);
}
