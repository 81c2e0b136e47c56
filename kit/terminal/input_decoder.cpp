#include "input_decoder.h"

#include "cp437.h"
#include "keys.h"

#include <array>
#include <cstdint>
#include <span>

namespace {

using Status = DecodedInput::Status;

// Terminal modifier bits (the CSI parameter minus 1).
constexpr int ShiftBit = 1, AltBit = 2, CtrlBit = 4;

// The longest escape sequence taken; anything longer is garbage.
constexpr size_t LongestSequence = 32;

DecodedInput Event(size_t length, InputEvent event) {
    return {Status::Complete, length, std::move(event)};
}

DecodedInput Key(size_t length, std::string key) {
    InputEvent event;
    event.kind = InputEvent::Kind::Key;
    event.key = std::move(key);
    return Event(length, std::move(event));
}

DecodedInput Extended(size_t length, int scan) {
    return Key(length, std::string{'\0', static_cast<char>(scan)});
}

DecodedInput Ignored(size_t length) { return {Status::Complete, length, std::nullopt}; }
DecodedInput Invalid(size_t length) { return {Status::Invalid, length, std::nullopt}; }
DecodedInput NeedMore() { return {Status::NeedMore, 0, std::nullopt}; }

// A terminal's parameter or final character, and the PC key it stands for.
struct KeyRow {
    int terminal;
    uint8_t scan;
};

// The scan code a row of the table gives for the terminal's value; 0 when
// no row names it.
uint8_t Lookup(std::span<const KeyRow> table, int terminal) {
    for (const KeyRow& row : table)
        if (row.terminal == terminal) return row.scan;
    return 0;
}

// Ctrl with a cursor-pad key has a scan code of its own; Shift and Alt
// give the plain key.
constexpr KeyRow CtrlCursorKeys[] = {
    {Scan::Up, Scan::CtrlUp},         {Scan::Down, Scan::CtrlDown},
    {Scan::Left, Scan::CtrlLeft},     {Scan::Right, Scan::CtrlRight},
    {Scan::Home, Scan::CtrlHome},     {Scan::End, Scan::CtrlEnd},
    {Scan::PageUp, Scan::CtrlPageUp}, {Scan::PageDown, Scan::CtrlPageDown},
    {Scan::Insert, Scan::CtrlInsert}, {Scan::Delete, Scan::CtrlDelete},
};

int CursorKeyScan(uint8_t plain, int modifiers) {
    if (!(modifiers & CtrlBit)) return plain;
    uint8_t withCtrl = Lookup(CtrlCursorKeys, plain);
    return withCtrl ? withCtrl : plain;
}

// Function key 1..12 with modifiers.
int FunctionKeyScan(int number, int modifiers) {
    bool eleven = number >= 11;
    int offset = eleven ? number - 11 : number - 1;
    if (modifiers & AltBit) return (eleven ? Scan::AltF11 : Scan::AltF1) + offset;
    if (modifiers & CtrlBit) return (eleven ? Scan::CtrlF11 : Scan::CtrlF1) + offset;
    if (modifiers & ShiftBit) return (eleven ? Scan::ShiftF11 : Scan::ShiftF1) + offset;
    return (eleven ? Scan::F11 : Scan::F1) + offset;
}

// The scan code of Alt with a letter or digit, 0 for other characters.
int AltScan(char c) {
    static constexpr std::string_view Rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr int RowStarts[] = {Scan::AltQ, Scan::AltA, Scan::AltZ};
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (int row = 0; row < 3; ++row) {
        size_t at = Rows[row].find(c);
        if (at != std::string_view::npos) return RowStarts[row] + static_cast<int>(at);
    }
    if (c >= '1' && c <= '9') return Scan::Alt1 + (c - '1');
    if (c == '0') return Scan::Alt0;
    return 0;
}

// The numeric parameters of a CSI sequence ("1;5" gives 1 and 5); an
// empty parameter counts as missing (0).
struct Parameters {
    std::array<int, 4> values{};
    int count = 0;
    int Get(int index, int missing) const {
        return index < count && values[static_cast<size_t>(index)] != 0
                   ? values[static_cast<size_t>(index)]
                   : missing;
    }
};

bool ReadParameters(std::string_view text, Parameters& parameters) {
    parameters.count = text.empty() ? 0 : 1;
    int value = 0;
    for (char c : text) {
        if (c == ';') {
            if (parameters.count >= 4) return false;
            parameters.values[static_cast<size_t>(parameters.count - 1)] = value;
            ++parameters.count;
            value = 0;
        } else if (c >= '0' && c <= '9') {
            if (value < 100000) value = value * 10 + (c - '0');
        } else {
            return false;
        }
    }
    if (parameters.count > 0) parameters.values[static_cast<size_t>(parameters.count - 1)] = value;
    return true;
}

// An xterm mouse report's button byte, the cell and whether it is a release.
DecodedInput MouseReport(size_t length, int buttons, int column, int row, bool release) {
    if (column < 1 || row < 1) return Invalid(length);
    InputEvent event;
    event.row = row;
    event.column = column;
    if (buttons & 64) {
        // The wheel: buttons 4 and 5 turn it up and down; 6 and 7, a tilt
        // to the side, mean nothing here.
        if (release || (buttons & 2)) return Ignored(length);
        event.kind = buttons & 1 ? InputEvent::Kind::WheelDown : InputEvent::Kind::WheelUp;
        return Event(length, std::move(event));
    }
    static constexpr int PcButton[] = {0, 2, 1, 0}; // left, middle, right; X10's "released"
    event.button = PcButton[buttons & 3];
    if (buttons & 32)
        event.kind = InputEvent::Kind::MouseMove;
    else if (release || (buttons & 3) == 3)
        event.kind = InputEvent::Kind::MouseRelease;
    else
        event.kind = InputEvent::Kind::MousePress;
    return Event(length, std::move(event));
}

// ESC [ < b ; x ; y M (press or motion) or m (release); `bytes` starts at ESC.
DecodedInput SgrMouse(std::string_view bytes) {
    for (size_t at = 3; at < bytes.size(); ++at) {
        char c = bytes[at];
        if (c == 'M' || c == 'm') {
            Parameters parameters;
            if (!ReadParameters(bytes.substr(3, at - 3), parameters) || parameters.count != 3)
                return Invalid(at + 1);
            return MouseReport(at + 1, parameters.values[0], parameters.values[1],
                               parameters.values[2], c == 'm');
        }
        if (!((c >= '0' && c <= '9') || c == ';') || at >= LongestSequence) return Invalid(at + 1);
    }
    return NeedMore();
}

// The cursor-pad keys of CSI and SS3 sequences, by their final character.
constexpr KeyRow CursorFinals[] = {
    {'A', Scan::Up},   {'B', Scan::Down}, {'C', Scan::Right},
    {'D', Scan::Left}, {'H', Scan::Home}, {'F', Scan::End},
};

// F1 to F4 as ESC O P..S or CSI P..S, by their final character: the
// function key's number.
constexpr KeyRow FunctionFinals[] = {{'P', 1}, {'Q', 2}, {'R', 3}, {'S', 4}};

// The cursor-pad keys of "CSI n ~", by their first parameter.
constexpr KeyRow TildeCursorKeys[] = {
    {1, Scan::Home}, {7, Scan::Home}, {2, Scan::Insert}, {3, Scan::Delete},
    {4, Scan::End},  {8, Scan::End},  {5, Scan::PageUp}, {6, Scan::PageDown},
};

// The function keys of "CSI n ~", by their first parameter: the function key's number.
constexpr KeyRow TildeFunctionKeys[] = {
    {11, 1}, {12, 2}, {13, 3}, {14, 4},  {15, 5},  {17, 6},
    {18, 7}, {19, 8}, {20, 9}, {21, 10}, {23, 11}, {24, 12},
};

// The key of a CSI sequence ending in `final` with its parameters.
DecodedInput CsiKey(size_t length, char final, const Parameters& parameters) {
    int modifiers = parameters.Get(1, 1) - 1;
    if (final == 'Z') return Extended(length, Scan::ShiftTab);
    if (uint8_t scan = Lookup(CursorFinals, final))
        return Extended(length, CursorKeyScan(scan, modifiers));
    if (uint8_t number = Lookup(FunctionFinals, final))
        return Extended(length, FunctionKeyScan(number, modifiers));
    // Focus reports, the keypad's centre and the like mean nothing here.
    if (final != '~') return Ignored(length);
    int first = parameters.Get(0, 0);
    if (uint8_t scan = Lookup(TildeCursorKeys, first))
        return Extended(length, CursorKeyScan(scan, modifiers));
    if (uint8_t number = Lookup(TildeFunctionKeys, first))
        return Extended(length, FunctionKeyScan(number, modifiers));
    return Ignored(length);
}

// ESC [ ...; `bytes` starts at ESC and holds at least "ESC [".
DecodedInput Csi(std::string_view bytes) {
    if (bytes.size() < 3) return NeedMore();
    if (bytes[2] == '<') return SgrMouse(bytes);
    if (bytes[2] == '[') { // the Linux console's F1 to F5: ESC [ [ A .. E
        if (bytes.size() < 4) return NeedMore();
        if (bytes[3] >= 'A' && bytes[3] <= 'E')
            return Extended(4, FunctionKeyScan(bytes[3] - 'A' + 1, 0));
        return Invalid(4);
    }
    if (bytes[2] == 'M') { // an X10 mouse report: three bytes, each 32 up
        if (bytes.size() < 6) return NeedMore();
        auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]) - 32; };
        return MouseReport(6, at(3), at(4), at(5), false);
    }
    for (size_t at = 2; at < bytes.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(bytes[at]);
        if (c >= 0x40 && c <= 0x7E) {
            Parameters parameters;
            if (!ReadParameters(bytes.substr(2, at - 2), parameters)) return Ignored(at + 1);
            return CsiKey(at + 1, static_cast<char>(c), parameters);
        }
        if (c < 0x20 || c > 0x3F || at >= LongestSequence) return Invalid(at + 1);
    }
    return NeedMore();
}

// ESC O x: application-mode cursor keys and F1 to F4, optionally with a
// modifier digit between (ESC O 5 P).
DecodedInput Ss3(std::string_view bytes) {
    size_t at = 2;
    int modifiers = 0;
    if (at < bytes.size() && bytes[at] >= '1' && bytes[at] <= '9') modifiers = bytes[at++] - '1';
    if (at >= bytes.size()) return NeedMore();
    Parameters parameters;
    parameters.count = 2;
    parameters.values = {1, modifiers + 1, 0, 0};
    char final = bytes[at];
    if (final == 'M') return Key(at + 1, CharacterKey(Character::Enter)); // the keypad's Enter
    if (std::string_view("ABCDHFPQRS").find(final) != std::string_view::npos)
        return CsiKey(at + 1, final, parameters);
    return Invalid(at + 1);
}

// A typed character of `length` bytes as its code page 437 byte, or the
// refusal of one that has none.
DecodedInput TypedCharacter(size_t length, char32_t character) {
    int code = Cp437FromUnicode(character);
    if (code < 0) {
        InputEvent refused;
        refused.kind = InputEvent::Kind::Refused;
        return Event(length, std::move(refused));
    }
    return Key(length, std::string(1, static_cast<char>(code)));
}

// A UTF-8 character as its code page 437 byte, or the refusal of one that
// has none.
DecodedInput Utf8Character(std::string_view bytes) {
    Utf8Start start = ReadUtf8Start(bytes);
    if (start.kind == Utf8Start::Kind::CutShort) return NeedMore();
    if (start.kind == Utf8Start::Kind::Invalid) return Invalid(start.length);
    return TypedCharacter(start.length, start.character);
}

// A character of a character set of several bytes a character, whole.
DecodedInput MultiByteCharacter(std::string_view bytes, bool moreMayCome,
                                const HighByteCodes& highBytes) {
    char32_t character = 0;
    int length = highBytes.readCharacter(bytes, character);
    if (length == 0) return moreMayCome ? NeedMore() : Invalid(bytes.size());
    if (length < 0) return Invalid(1);
    return TypedCharacter(static_cast<size_t>(length), character);
}

// What follows ESC; `bytes` holds ESC and at least one more byte.
DecodedInput Escape(std::string_view bytes) {
    char second = bytes[1];
    if (second == '[') return Csi(bytes);
    if (second == 'O') return Ss3(bytes);
    if (int scan = AltScan(second)) return Extended(2, scan);
    return Key(1, CharacterKey(Character::Esc)); // Esc, then whatever follows on its own
}

} // namespace

DecodedInput DecodeInput(std::string_view bytes, bool moreMayCome,
                         std::span<const KeySequence> knownKeys, const HighByteCodes* highBytes) {
    unsigned char first = static_cast<unsigned char>(bytes[0]);
    if (first == 0x1B) {
        // The longest named sequence the bytes begin with, once no longer
        // one can still come: the key must not depend on how the terminal's
        // bytes were split between reads when one name begins another.
        const KeySequence* longest = nullptr;
        bool partOfLongerKey = false;
        for (const KeySequence& known : knownKeys) {
            if (bytes.starts_with(known.bytes)) {
                if (!longest || known.bytes.size() > longest->bytes.size()) longest = &known;
            } else if (std::string_view(known.bytes).starts_with(bytes)) {
                partOfLongerKey = true;
            }
        }
        if (moreMayCome && (partOfLongerKey || bytes.size() == 1)) return NeedMore();
        if (longest) return Key(longest->bytes.size(), longest->key);
        DecodedInput decoded = bytes.size() > 1 ? Escape(bytes) : NeedMore();
        if (decoded.status != Status::NeedMore) return decoded;
        return moreMayCome ? decoded : Key(1, CharacterKey(Character::Esc));
    }
    // Most terminals send DEL for Backspace.
    if (first == 0x7F) return Key(1, CharacterKey(Character::Backspace));
    if (first == 0x00) return Extended(1, Scan::CtrlAt); // Ctrl+Space, as the PC's Ctrl+@
    if (first < 0x80) return Key(1, std::string(1, static_cast<char>(first)));
    if (highBytes && highBytes->readCharacter)
        return MultiByteCharacter(bytes, moreMayCome, *highBytes);
    if (highBytes) {
        int code = highBytes->codes[first - 0x80];
        if (code >= 0) return Key(1, std::string(1, static_cast<char>(code)));
        InputEvent refused;
        refused.kind = InputEvent::Kind::Refused;
        return Event(1, std::move(refused));
    }
    DecodedInput decoded = Utf8Character(bytes);
    if (decoded.status == Status::NeedMore && !moreMayCome) return Invalid(bytes.size());
    return decoded;
}
