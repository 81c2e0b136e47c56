// POPLIST: a framed pop-up list with a title line and a separator above the
// items, worked with the cursor and paging keys, by typing the first
// character of a line, or with the mouse.
#include "console.h"
#include "helpers.h"
#include "keys.h"
#include "placement.h"
#include "screens.h"

#include <algorithm>
#include <limits>

namespace {

// What mouse actions stand for.
const std::string EnterKey = CharacterKey(Character::Enter);
const std::string EscKey = CharacterKey(Character::Esc);
const std::string PageUpKey = ExtendedKey(Scan::PageUp);
const std::string PageDownKey = ExtendedKey(Scan::PageDown);
const std::string UpKey = ExtendedKey(Scan::Up);
const std::string DownKey = ExtendedKey(Scan::Down);

// The scroll indicator's triangles.
constexpr int UpTriangle = 30, DownTriangle = 31;

constexpr char SeparatorCharacter = '\xCD';
// Blank, up triangle, blank, double line, blank, down triangle, blank.
const std::string ScrollIndicator = {' ', UpTriangle,   ' ', SeparatorCharacter,
                                     ' ', DownTriangle, ' '};

// The working state of one call.
struct PopList {
    std::span<const std::string> items; // item k is items[k - 1]
    int count = 0;                      // items in the list; 0 for an empty list
    int rows = 0;                       // item lines shown; 0 for an empty list
    int width = 0;
    int top = 0, left = 0, bottom = 0, right = 0; // the interior
    int firstShown = 1, lastShown = 1;
    int choice = 1; // the highlighted item; the caller's choice on return
    int bodyAttr = 7, barAttr = 7, titleAttr = 7;
    int16_t mousePresent = 0;
    bool pointerShown = false;
};

void ShowPointer(PopList& list) {
    if (list.mousePresent == 0 || list.pointerShown) return;
    MOUSESHOW();
    list.pointerShown = true;
}

void HidePointer(PopList& list) {
    if (list.mousePresent == 0 || !list.pointerShown) return;
    MOUSEHIDE();
    list.pointerShown = false;
}

// Item k padded with blanks to the list's width.
std::string ItemLine(const PopList& list, int item) {
    std::string line = item >= 1 && item <= list.count ? list.items[item - 1] : "";
    line.resize(static_cast<size_t>(list.width), ' ');
    return line;
}

// Redraws every visible item, the bar and the scroll indicator, with the
// pointer hidden.
void DrawList(PopList& list) {
    if (list.firstShown < 1) list.firstShown = 1;
    if (list.lastShown > list.count) list.lastShown = list.count;
    HidePointer(list);
    for (int i = 0; i <= list.lastShown - list.firstShown; ++i)
        WRITEAT(ItemLine(list, list.firstShown + i), list.top + 2 + i, list.left, list.bodyAttr);
    int fromBottom = std::clamp(list.lastShown - list.choice, 0, list.rows - 1);
    int barRow = list.bottom - fromBottom;
    WRITEAT(ItemLine(list, list.choice), barRow, list.left, list.barAttr);
    if (list.rows < list.count) {
        int column = Nearest(list.left + (list.right - list.left) / 2.0 - 3);
        WRITEAT(ScrollIndicator, list.top + 1, column, list.bodyAttr);
        WRITEAT(ScrollIndicator, list.bottom + 1, column, list.bodyAttr);
    }
}

// Highlights the item on the first line, or on the last page when it is
// that near the end.
void PositionAt(PopList& list, int item) {
    list.choice = item;
    list.firstShown = item;
    list.lastShown = item + list.rows - 1;
    if (list.lastShown > list.count) {
        list.lastShown = list.count;
        list.firstShown = list.count - list.rows + 1;
    }
    DrawList(list);
}

void GoHome(PopList& list) {
    list.choice = 1;
    list.firstShown = 1;
    list.lastShown = list.rows;
}

void GoEnd(PopList& list) {
    list.choice = list.count;
    list.lastShown = list.count;
    list.firstShown = list.count - list.rows + 1;
}

// Down: the next item. Only a list that fits wraps around to the first;
// a scrolling one stops at the last with the error signal.
void MoveDown(PopList& list) {
    if (++list.choice > list.count) {
        if (list.rows == list.count) {
            list.choice = 1;
            list.firstShown = 1;
            list.lastShown = list.count;
        } else {
            list.choice = list.count;
            ERRORTONE();
        }
    }
    if (list.choice > list.lastShown) {
        ++list.firstShown;
        ++list.lastShown;
    }
}

// Up: the item before, wrapping or stopping as Down does.
void MoveUp(PopList& list) {
    if (--list.choice < 1) {
        if (list.rows == list.count) {
            list.choice = list.count;
            list.firstShown = 1;
            list.lastShown = list.count;
        } else {
            list.choice = 1;
            ERRORTONE();
        }
    }
    if (list.choice < list.firstShown) {
        --list.firstShown;
        --list.lastShown;
    }
}

// Page Up: a window's height back; from the first page it jumps to the end.
void PageUp(PopList& list) {
    if (list.choice - list.rows < 1) return GoEnd(list);
    list.choice -= list.rows;
    list.firstShown -= list.rows;
    list.lastShown -= list.rows;
    if (list.firstShown < 1) {
        list.firstShown = 1;
        list.lastShown = list.rows;
    }
}

// Page Down: a window's height on; from the last page it jumps home.
void PageDown(PopList& list) {
    if (list.choice + list.rows > list.count) return GoHome(list);
    list.choice += list.rows;
    list.firstShown += list.rows;
    list.lastShown += list.rows;
    if (list.lastShown > list.count) {
        list.lastShown = list.count;
        list.firstShown = list.count - list.rows + 1;
    }
}

// The list's moves, by the scan code of their keys.
struct ListMove {
    uint8_t scan;
    void (*move)(PopList&);
};
constexpr ListMove ListMoves[] = {
    {Scan::Down, MoveDown},     {Scan::Up, MoveUp},   {Scan::PageUp, PageUp},
    {Scan::PageDown, PageDown}, {Scan::Home, GoHome}, {Scan::End, GoEnd},
};

// An extended key: a move and a redraw, or the error signal for a key that
// means nothing here.
void HandleExtendedKey(PopList& list, uint8_t scan) {
    for (const ListMove& entry : ListMoves) {
        if (entry.scan != scan) continue;
        entry.move(list);
        DrawList(list);
        return;
    }
    ERRORTONE();
}

// Whether the first character of the item that is not a blank is the typed one.
bool BeginsWith(const std::string& item, char typed) {
    size_t at = item.find_first_not_of(' ');
    return at != std::string::npos && item[at] == typed;
}

// Moves to the next item that begins with the typed character, searching
// after the current item and coming round to it last.
void SearchFirstCharacter(PopList& list, char typed) {
    int start = list.choice;
    for (int step = 1; step <= list.count; ++step) {
        int item = (start - 1 + step) % list.count + 1;
        if (BeginsWith(list.items[item - 1], typed)) {
            PositionAt(list, item);
            break;
        }
    }
    if (list.choice == start) ERRORTONE();
}

// What a press outside the item lines means: paging on the separator and the
// bottom frame line of a scrolling list, by the triangle under the pointer;
// a cancel anywhere else.
std::string PressOutsideItems(const PopList& list, int row, int column) {
    if (list.count == 0) return EscKey;
    if (column < list.left - 1 || column > list.right + 1) return EscKey;
    bool scrolling = list.rows < list.count;
    if (row == list.top + 1 && scrolling)
        return CHARAT(row, column) == DownTriangle ? PageDownKey : PageUpKey;
    if (row == list.bottom + 1 && scrolling)
        return CHARAT(row, column) == UpTriangle ? PageUpKey : PageDownKey;
    return EscKey;
}

// Whether a cell is on one of the item lines.
bool OverItems(const PopList& list, int row, int column) {
    return row >= list.top + 2 && row <= list.bottom && column >= list.left && column <= list.right;
}

// What one mouse action means to the list, as a key string ("" for none).
// The bar follows the pointer's moves over the items; a press acts at its own
// place: on an item it picks that item, elsewhere it cancels or pages; the
// wheel moves the bar as Up and Down do. Releases mean nothing.
std::string MouseInput(PopList& list, const MouseAction& action) {
    switch (action.kind) {
    case MouseAction::Kind::WheelUp:
        return list.count > 0 ? UpKey : "";
    case MouseAction::Kind::WheelDown:
        return list.count > 0 ? DownKey : "";
    case MouseAction::Kind::Release:
        return "";
    case MouseAction::Kind::Move:
    case MouseAction::Kind::Press:
        break;
    }
    bool press = action.kind == MouseAction::Kind::Press;
    if (!OverItems(list, action.row, action.column))
        return press ? PressOutsideItems(list, action.row, action.column) : "";
    int item = list.firstShown + action.row - (list.top + 2);
    if (item != list.choice) {
        list.choice = item;
        DrawList(list);
    }
    return press ? EnterKey : "";
}

// One input as a key string; mouse actions come as Enter, Esc, Page Up, Page
// Down, Up or Down. The pointer is shown only outside the item lines.
std::string ReadInput(PopList& list) {
    ShowPointer(list);
    for (;;) {
        if (list.mousePresent != 0) {
            MouseAction action;
            while (MOUSEACTION(action)) {
                std::string input = MouseInput(list, action);
                if (!input.empty()) return input;
            }
            int16_t x = 0, y = 0;
            MOUSEPOS(x, y);
            if (OverItems(list, CellOfPixel(y), CellOfPixel(x)))
                HidePointer(list);
            else
                ShowPointer(list);
        }
        std::string key = POLLKEY();
        if (!key.empty()) return key;
        // Nothing new in this cycle: sleep until the next key or mouse action.
        INPUTWAIT(-1);
    }
}

int16_t ToInt16(size_t value) {
    return static_cast<int16_t>(std::min<size_t>(value, std::numeric_limits<int16_t>::max()));
}

// The list's size: rows lowered to count in the caller's variable too, a
// count beyond the array held to the items that exist, and the width of the
// longest of the title and the items. An empty list (no items, or no item
// lines) shows its title and separator only and touches no element.
void MeasureList(PopList& list, const std::string& title, int16_t& rows, int16_t count) {
    if (rows > count) rows = count;
    list.count =
        std::clamp<int>(count, 0, static_cast<int>(std::min<size_t>(list.items.size(), 32767)));
    list.rows = std::min<int>(rows, list.count);
    if (list.rows < 1 || list.count < 1) list.rows = list.count = 0;
    list.width = static_cast<int>(title.size());
    for (int item = 1; item <= list.count; ++item)
        list.width = std::max(list.width, static_cast<int>(list.items[item - 1].size()));
}

// The interior rectangle, from the placement text.
void PlaceList(PopList& list, const std::string& where) {
    if (IsExplicitPlacement(where)) {
        ExplicitPlacement place = ReadExplicitPlacement(where, "02", list.width);
        list.top = place.row + 1;
        list.left = place.column;
    } else {
        int16_t quad = PlacementQuadrant(where);
        int16_t centreRow = 0, centreColumn = 0;
        SETQUAD(quad, centreRow, centreColumn, ToInt16(static_cast<size_t>(list.width)),
                static_cast<int16_t>(list.rows));
        list.top = Nearest(centreRow - (list.rows + 2) / 2.0 + 0.5);
        list.left = Nearest(centreColumn - list.width / 2.0 + 0.5);
    }
    list.bottom = list.top + list.rows + 1;
    list.right = list.left + list.width - 1;
}

// The frame, the title line (centred in the caller's variable) and the separator.
void DrawFixedParts(const PopList& list, std::string& title, int16_t fg, int16_t bg,
                    int16_t& shadow) {
    int16_t frameStyle = 4;
    int16_t explode = 0;
    MAKEWIND(static_cast<int16_t>(list.top), static_cast<int16_t>(list.left),
             static_cast<int16_t>(list.bottom), static_cast<int16_t>(list.right), frameStyle, fg,
             bg, explode, shadow, "");
    if (static_cast<int>(title.size()) < list.width) {
        int length = static_cast<int>(title.size());
        int pad = Nearest(list.width / 2.0 - length / 2.0 - 0.5);
        title = std::string(static_cast<size_t>(pad), ' ') + title +
                std::string(static_cast<size_t>(list.width - pad - length), ' ');
    }
    WRITEAT(title, list.top, list.left, list.titleAttr);
    WRITEAT(std::string(static_cast<size_t>(list.width), SeparatorCharacter), list.top + 1,
            list.left, list.bodyAttr);
}

// The first position: the caller's choice, or item 1 when it is out of range.
void ShowFirstPosition(PopList& list, int16_t choice) {
    if (list.count == 0) return;
    list.choice = choice < 1 || choice > list.count ? 1 : choice;
    if (list.choice != 1) return PositionAt(list, list.choice);
    list.firstShown = 1;
    list.lastShown = list.rows;
    DrawList(list);
}

// Handles inputs until one ends the call: Enter keeps the choice, Esc makes
// it 0. In an empty list Enter, Esc and any press leave with nothing chosen.
void RunList(PopList& list) {
    for (;;) {
        std::string input = ReadInput(list);
        if (input == EnterKey && list.count > 0) return;
        if (input == EnterKey || input == EscKey) {
            list.choice = 0;
            return;
        }
        if (list.count == 0)
            ERRORTONE();
        else if (IsExtendedKey(input))
            HandleExtendedKey(list, ScanCodeOf(input));
        else
            SearchFirstCharacter(list, input[0]);
    }
}

} // namespace

void POPLIST(std::string& title, int16_t& rows, int16_t count, std::span<const std::string> items,
             int16_t fg, int16_t bg, int16_t titleFg, int16_t titleBg, const std::string& where,
             int16_t& shadow, int16_t& choice) {
    PopList list;
    list.items = items;
    list.bodyAttr = AttributeByte(fg, bg);
    list.barAttr = AttributeByte(bg, fg);
    list.titleAttr = AttributeByte(titleFg, titleBg);

    // The reset drops mouse actions made before the list opened: the release
    // of the click that closed the last list must not move this one.
    MOUSERESET(list.mousePresent);

    MeasureList(list, title, rows, count);
    PlaceList(list, where);
    DrawFixedParts(list, title, fg, bg, shadow);
    ShowFirstPosition(list, choice);
    RunList(list);
    DROPWAITKEYREST();

    HidePointer(list);
    title.clear();
    choice = static_cast<int16_t>(list.choice);
}
