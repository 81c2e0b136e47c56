/*
 * Converts between code page 437 bytes and Unicode, with one constant table of 256 glyphs behind
 * both directions. Two further tables are derived from it on first use: the UTF-8 bytes of each
 * glyph for the way out, and the codes sorted by glyph for the way back. Whole texts come in
 * through Cp437FromUtf8, which decodes one character at a time and looks it up exactly. Typed
 * characters take the more lenient Cp437FromUnicode instead, which accepts look-alikes and nearest
 * letters.
 */
#include "cp437.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// The PC's glyph for each code, as Unicode.
constexpr std::array<char32_t, 256> Glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8
};

// The code of each glyph, sorted by glyph, for the way back.
struct GlyphCode {
    char32_t glyph;
    uint8_t code;
};
// Built once, on the first call, and shared by every later one. The order by glyph is what the
// binary search in Cp437FromGlyph relies on.
const std::array<GlyphCode, 256>& CodesByGlyph() {
    static const std::array<GlyphCode, 256> table = [] {
        std::array<GlyphCode, 256> sorted{};
        for (size_t code = 0; code < sorted.size(); ++code)
            sorted[code] = {Glyphs[code], static_cast<uint8_t>(code)};
        // Code 0 shows a blank too; the blank is code 32.
        sorted[0].glyph = 0;
        // The zeroed entry of code 0 sorts to the front, where no lookup reaches it because
        // Cp437FromGlyph turns away everything below U+0020. U+0020 therefore has the single entry
        // 32.
        std::sort(sorted.begin(), sorted.end(),
                  [](const GlyphCode& a, const GlyphCode& b) { return a.glyph < b.glyph; });
        return sorted;
    }();
    return table;
}

// The strings live until the program ends and are not changed after they are built, so the views
// Cp437Glyph hands out stay valid between calls.
const std::array<std::string, 256>& GlyphBytes() {
    static const std::array<std::string, 256> bytes = [] {
        std::array<std::string, 256> table;
        for (size_t code = 0; code < table.size(); ++code)
            table[code] = Utf8(Glyphs[code]);
        return table;
    }();
    return bytes;
}

} // namespace

// The lead byte carries the length mark and the top bits, each following byte six more bits under
// 0x80. U+00E9 gives C3 A9, and U+263A gives E2 98 BA.
std::string Utf8(char32_t c) {
    std::string bytes;
    if (c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes += static_cast<char>(0xE0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (c >> 18));
        bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
    return bytes;
}

std::string_view Cp437Glyph(uint8_t code) { return GlyphBytes()[code]; }

int Cp437FromUnicode(char32_t character) {
    if (character >= 0x20 && character < 0x7F) return static_cast<int>(character);
    // Look-alikes that keyboards produce for the PC's Greek letters.
    if (character == 0x03B2) return 0xE1; // beta for sharp s
    if (character == 0x03BC) return 0xE6; // mu for micro
    if (character == 0x2126) return 0xEA; // ohm for omega
    // The scan starts at 0x80 so that a control code's glyph is not taken for a typed key: U+263A
    // does not become code 1 here.
    for (int code = 0x80; code < 0x100; ++code)
        if (Glyphs[static_cast<size_t>(code)] == character) return code;
    // Two letters cannot stand for one key, so they give -1. The cast keeps a code above 127 from
    // turning negative and looking like a refusal.
    std::string_view nearest = NearestCp437Letters(character);
    return nearest.size() == 1 ? static_cast<unsigned char>(nearest[0]) : -1;
}

int Cp437FromGlyph(char32_t character) {
    if (character < 0x20 || character == 0x7F) return -1;
    const std::array<GlyphCode, 256>& table = CodesByGlyph();
    auto found = std::lower_bound(
        table.begin(), table.end(), character,
        [](const GlyphCode& entry, char32_t glyph) { return entry.glyph < glyph; });
    // The search stops at the first glyph not below the wanted one, so equality must still be
    // checked. U+00C0 has no code: the search lands on U+00C4 and the result is -1.
    return found != table.end() && found->glyph == character ? found->code : -1;
}

// The text must not be a view into utf8 itself, as appending may move those bytes.
void AppendUtf8FromCp437(std::string& utf8, std::string_view text) {
    for (char byte : text)
        utf8 += Cp437Glyph(static_cast<uint8_t>(byte));
}

std::string Utf8FromCp437(std::string_view text) {
    std::string utf8;
    // A lower bound only: codes from 128 up, and the control codes, take two or three bytes each.
    utf8.reserve(text.size());
    AppendUtf8FromCp437(utf8, text);
    return utf8;
}

Utf8Start ReadUtf8Start(std::string_view bytes) {
    if (bytes.empty()) return {Utf8Start::Kind::CutShort, 0, 0};
    unsigned char lead = static_cast<unsigned char>(bytes[0]);
    size_t length;
    char32_t character;
    if (lead < 0x80) {
        return {Utf8Start::Kind::Character, 1, lead};
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // C0 and C1 are left out because they could only begin overlong forms.
        length = 2;
        character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        character = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07;
    } else {
        return {Utf8Start::Kind::Invalid, 1, 0};
    }
    for (size_t at = 1; at < length; ++at) {
        // Length 0 means that nothing is to be dropped: the caller can keep these bytes and try
        // again with more.
        if (at >= bytes.size()) return {Utf8Start::Kind::CutShort, 0, 0};
        unsigned char next = static_cast<unsigned char>(bytes[at]);
        // Drops the lead and the good bytes after it but not the offending one, which may begin a
        // character. For E2 41 the length is 1 and the 41 is read next as A.
        if ((next & 0xC0) != 0x80) return {Utf8Start::Kind::Invalid, at, 0};
        character = (character << 6) | (next & 0x3F);
    }
    // Overlong forms, beyond Unicode, and the surrogates are no characters.
    static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Smallest is indexed by length, its first two entries being fillers. E0 80 AF decodes to
    // 0x2F, below 0x800, so all three bytes are invalid.
    if (character < Smallest[length] || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF))
        return {Utf8Start::Kind::Invalid, length, 0};
    return {Utf8Start::Kind::Character, length, character};
}

// Leaves character untouched when it returns 0, which covers empty input and sequences cut short
// as well as invalid ones.
size_t DecodeUtf8(std::string_view bytes, char32_t& character) {
    Utf8Start start = ReadUtf8Start(bytes);
    if (start.kind != Utf8Start::Kind::Character) return 0;
    character = start.character;
    return start.length;
}

// Stops at the first failure, with text holding what was converted up to there. Line ends fail
// too, since control characters have no code: a line feed comes back in refused as 0x0A. On
// success refused is not written.
bool Cp437FromUtf8(std::string_view utf8, std::string& text, char32_t& refused) {
    text.clear();
    for (size_t at = 0; at < utf8.size();) {
        char32_t character = 0;
        size_t length = DecodeUtf8(utf8.substr(at), character);
        if (length == 0) {
            refused = NotUtf8;
            return false;
        }
        int code = Cp437FromGlyph(character);
        if (code < 0) {
            refused = character;
            return false;
        }
        text += static_cast<char>(code);
        at += length;
    }
    return true;
}
