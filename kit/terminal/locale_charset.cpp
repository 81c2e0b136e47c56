#include "locale_charset.h"

#include "cp437.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <string_view>

namespace {

// The stand-ins, by code: the PC's symbols and letters as the nearest plain
// character, box pieces as + - = |, shades and blocks as #.
constexpr std::string_view LowStandIns = " oo*****"
                                         "*oo*****"
                                         "><|!PS-|"
                                         "^v><L-^v";
constexpr std::string_view HighStandIns = "CueaaaaceeeiiiAA"
                                          "EaAooouuyOUcLYPf"
                                          "aiounNao?--%%!<>"
                                          "###|++++++|+++++"
                                          "++++-++++++++=++"
                                          "+++++++++++#####"
                                          "aBGpSsutFOOd8fen"
                                          "=+><||/~o..vn2# ";

// The VT100 line-drawing character for a code, 0 for none. The PC's double
// and mixed lines have only the single ones there.
char LineDrawingCharacter(uint8_t code) {
    struct Shape {
        std::string_view codes;
        char character;
    };
    static constexpr Shape Shapes[] = {
        {"\xDA\xC9\xD5\xD6", 'l'},
        {"\xBF\xBB\xB8\xB7", 'k'},
        {"\xC0\xC8\xD4\xD3", 'm'},
        {"\xD9\xBC\xBE\xBD", 'j'},
        {"\xC4\xCD", 'q'},
        {"\xB3\xBA", 'x'},
        {"\xC3\xCC\xC6\xC7", 't'},
        {"\xB4\xB9\xB5\xB6", 'u'},
        {"\xC2\xCB\xD1\xD2", 'w'},
        {"\xC1\xCA\xCF\xD0", 'v'},
        {"\xC5\xCE\xD8\xD7", 'n'},
        {"\xB0\xB1\xB2", 'a'},
        {"\xDB", '0'},
        {"\x18\x1E", '-'},
        {"\x19\x1F", '.'},
        {"\x1A\x10", '+'},
        {"\x1B\x11", ','},
        {"\x04", '`'},
        {"\xF8", 'f'},
        {"\xF1", 'g'},
        {"\xF3", 'y'},
        {"\xF2", 'z'},
        {"\xE3", '{'},
        {"\x9C", '}'},
        {"\x07\xF9\xFA", '~'},
    };
    for (const Shape& shape : Shapes)
        if (shape.codes.find(static_cast<char>(code)) != std::string_view::npos)
            return shape.character;
    return 0;
}

// The frames, shades and blocks: always through the line-drawing set where
// the terminal has it, whatever the character set holds.
bool IsFramePiece(uint8_t code) { return (code >= 0xB0 && code <= 0xDA) || code == 0xDB; }

// The bytes of a UTF-8 text in the character set, or "" when it cannot
// hold all of it.
std::string Convert(iconv_t converter, std::string_view utf8) {
    if (converter == reinterpret_cast<iconv_t>(-1)) return "";
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char output[16];
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* out = output;
    size_t outLeft = sizeof output;
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
        return "";
    return std::string(output, static_cast<size_t>(out - output));
}

// The Unicode character of the first UTF-8 sequence of a text.
char32_t FirstCharacter(std::string_view utf8) {
    if (utf8.empty()) return 0;
    auto byte = [&](size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(utf8[i]));
    };
    char32_t lead = byte(0);
    if (lead < 0x80) return lead;
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (utf8.size() < length) return 0;
    char32_t character = lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i)
        character = character << 6 | (byte(i) & 0x3F);
    return character;
}

// The character that bytes of a character set of several bytes a character
// begin with (see HighByteCodes::readCharacter), through the converter to
// UTF-8.
int ReadCharacter(iconv_t converter, std::string_view bytes, char32_t& character) {
    // No such character set has longer characters than GB18030's four bytes.
    constexpr size_t Longest = 4;
    for (size_t length = 1; length <= std::min(bytes.size(), Longest); ++length) {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = length;
        char output[16];
        char* out = output;
        size_t outLeft = sizeof output;
        if (iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) {
            std::string_view utf8(output, static_cast<size_t>(out - output));
            size_t first = DecodeUtf8(utf8, character);
            return first > 0 && first == utf8.size() ? static_cast<int>(length) : -1;
        }
        // Cut short (EINVAL): one byte more may complete it.
        if (errno != EINVAL) return -1;
    }
    return bytes.size() < Longest ? 0 : -1;
}

} // namespace

std::string LocaleCodeset() {
    // The locale's name says UTF-8 in nearly every setting: that needs no
    // look into the locale files, which costs a start-up more than the rest.
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = std::getenv(variable);
        if (name != nullptr && *name != '\0') break;
    }
    if (name != nullptr) {
        std::string_view text(name);
        size_t dot = text.find('.');
        std::string_view codeset =
            dot == std::string_view::npos ? "" : text.substr(dot + 1, text.find('@') - dot - 1);
        if (codeset == "UTF-8" || codeset == "utf8" || codeset == "UTF8" || codeset == "utf-8")
            return "UTF-8";
    }
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) return "ANSI_X3.4-1968";
    std::string codeset = nl_langinfo_l(CODESET, user);
    freelocale(user);
    return codeset;
}

bool IsUtf8Codeset(const std::string& codeset) {
    return codeset == "UTF-8" || codeset == "utf8" || codeset == "UTF8";
}

char AsciiStandIn(uint8_t code) {
    if (code < 0x20) return LowStandIns[code];
    if (code == 0x7F) return '^';
    if (code < 0x80) return static_cast<char>(code);
    return HighStandIns[code - 0x80];
}

GlyphTable CodesetGlyphs(const std::string& codeset, const std::string& acsc) {
    if (IsUtf8Codeset(codeset)) return Utf8Glyphs();
    // The line-drawing characters this terminal has: the first of each acsc pair.
    auto hasLineDrawing = [&acsc](char character) {
        for (size_t at = 0; at + 1 < acsc.size(); at += 2)
            if (acsc[at] == character) return true;
        return false;
    };
    iconv_t converter = iconv_open(codeset.c_str(), "UTF-8");
    GlyphTable table;
    for (int code = 0; code < 256; ++code) {
        auto index = static_cast<size_t>(code);
        std::string_view glyph = Cp437Glyph(static_cast<uint8_t>(code));
        char lineDrawing = LineDrawingCharacter(static_cast<uint8_t>(code));
        bool viaLineDrawing = lineDrawing && hasLineDrawing(lineDrawing);
        std::string bytes = IsFramePiece(static_cast<uint8_t>(code)) && viaLineDrawing
                                ? ""
                                : Convert(converter, glyph);
        // A byte of 0x80 to 0x9F alone is a C1 control to a terminal outside
        // UTF-8 (0x9B is CSI): never sent for a glyph, whatever the set says.
        if (bytes.size() == 1 && static_cast<uint8_t>(bytes[0]) >= 0x80 &&
            static_cast<uint8_t>(bytes[0]) <= 0x9F)
            bytes.clear();
        if (!bytes.empty()) {
            table.bytes[index] = bytes;
        } else if (viaLineDrawing) {
            table.bytes[index] = std::string(1, lineDrawing);
            table.lineDrawing[index] = true;
        } else {
            table.bytes[index] = std::string(1, AsciiStandIn(static_cast<uint8_t>(code)));
        }
    }
    if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
    return table;
}

HighByteCodes CodesetInput(const std::string& codeset) {
    HighByteCodes highBytes;
    highBytes.codes.fill(-1);
    iconv_t converter = iconv_open("UTF-8", codeset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return highBytes;
    bool severalBytes = false;
    for (int byte = 0x80; byte < 0x100; ++byte) {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char input = static_cast<char>(byte);
        char output[8];
        char* in = &input;
        size_t inLeft = 1;
        char* out = output;
        size_t outLeft = sizeof output;
        if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
            // A byte that does not stand alone begins a character of several.
            severalBytes |= errno == EINVAL;
            continue;
        }
        char32_t character =
            FirstCharacter(std::string_view(output, static_cast<size_t>(out - output)));
        highBytes.codes[static_cast<size_t>(byte - 0x80)] =
            static_cast<int16_t>(Cp437FromUnicode(character));
    }
    if (!severalBytes) {
        iconv_close(converter);
        return highBytes;
    }
    // Every character is read whole, so that the later bytes of one, which
    // may be ASCII, are never taken for characters of their own.
    highBytes.codes.fill(-1);
    std::shared_ptr<void> shared(converter, [](void* open) { iconv_close(open); });
    highBytes.readCharacter = [shared](std::string_view bytes, char32_t& character) {
        return ReadCharacter(static_cast<iconv_t>(shared.get()), bytes, character);
    };
    return highBytes;
}
