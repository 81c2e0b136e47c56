// The nearest letters of code page 437 for the Latin letters it lacks, and
// UTF-8 text converted through them: the names of a staff list in Polish,
// Vietnamese or Norwegian kept as the PC can show them.
#include "cp437.h"

#include <algorithm>
#include <array>

namespace {

// Runs of consecutive characters from `first` on, one letter for each.
struct LetterRun {
    char32_t first;
    std::string_view letters;
};

// The accented Latin letters, with the marks taken off: what their
// decompositions leave, and for the letters without one (Ł, Ø, Đ, Ħ, ı, Ŧ)
// the letter they are written on. Sorted by first character.
constexpr std::array<LetterRun, 30> LetterRuns = {{
    {0x00C0, "AAAA"},    // À Á Â Ã
    {0x00C8, "E"},       // È
    {0x00CA, "EEIIIID"}, // Ê Ë Ì Í Î Ï Ð
    {0x00D2, "OOOO"},    // Ò Ó Ô Õ
    {0x00D8, "OUUU"},    // Ø Ù Ú Û
    {0x00DD, "Y"},
    {0x00E3, "a"},
    {0x00F0, "d"},
    {0x00F5, "o"},
    {0x00F8, "o"},
    {0x00FD, "y"},
    {0x0100, "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi"}, // Ā to ı
    {0x0134, "JjKkkLlLlLlLlLlNnNnNn"},                              // Ĵ to ň
    {0x014A, "NnOoOoOo"},                                           // Ŋ to ő
    {0x0154, "RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs"},       // Ŕ to ſ
    {0x01A0, "Oo"},                                                 // Ơ ơ
    {0x01AF, "Uu"},                                                 // Ư ư
    {0x01CD, "AaIiOoUuUuUuUuUu"},                                   // Ǎ to ǜ
    {0x01DE, "AaAa"},
    {0x01E6, "GgKkOoOo"},
    {0x01F0, "j"},
    {0x01F4, "Gg"},
    {0x01F8, "NnAa"},
    {0x0200, "AaAaEeEeIiIiOoOoRrRrUuUuSsTt"}, // Ȁ to ț
    {0x021E, "Hh"},
    {0x0226, "AaEeOoOoOoOoYy"},
    {0x1E00,
     "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMmMmMmNnNnNnNnOoOo"
     "OoOoPpPpRrRrRrRrSsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVvWwWwWwWwWwXxXxYyZzZzZzhtwy"}, // Ḁ to ẙ
    {0x1EA0,
     "AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEeEeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOoOoOoUuUuUuUuUuUuUuYyYy"
     "YyYy"},                 // the Vietnamese letters, Ạ to ỹ
    {0x2010, "------"},       // the hyphens and dashes
    {0x2018, "''''\"\"\"\""}, // the curly quotes, as a spreadsheet's autocorrect sets them
}};

// The letters that become two, and signs that stand in for ASCII ones.
struct Nearest {
    char32_t character;
    std::string_view letters;
};
constexpr std::array<Nearest, 12> OtherNearest = {{
    {0x00B4, "'"}, // the acute accent typed for an apostrophe
    {0x00DE, "TH"},
    {0x00FE, "th"},
    {0x0132, "IJ"},
    {0x0133, "ij"},
    {0x0149, "'n"},
    {0x0152, "OE"},
    {0x0153, "oe"},
    {0x02BC, "'"}, // the modifier letter apostrophe
    {0x1E9E, "SS"},
    {0x2026, "..."},
    {0x2032, "'"}, // the prime
}};

// The letters of code page 437 that a letter and one combining mark make,
// as text in decomposed form spells them (e and U+0301 for é).
struct Composed {
    char letter;
    char32_t mark;
    uint8_t code;
};
constexpr std::array<Composed, 31> ComposedLetters = {{
    {'C', 0x0327, 0x80}, {'u', 0x0308, 0x81}, {'e', 0x0301, 0x82}, {'a', 0x0302, 0x83},
    {'a', 0x0308, 0x84}, {'a', 0x0300, 0x85}, {'a', 0x030A, 0x86}, {'c', 0x0327, 0x87},
    {'e', 0x0302, 0x88}, {'e', 0x0308, 0x89}, {'e', 0x0300, 0x8A}, {'i', 0x0308, 0x8B},
    {'i', 0x0302, 0x8C}, {'i', 0x0300, 0x8D}, {'A', 0x0308, 0x8E}, {'A', 0x030A, 0x8F},
    {'E', 0x0301, 0x90}, {'o', 0x0302, 0x93}, {'o', 0x0308, 0x94}, {'o', 0x0300, 0x95},
    {'u', 0x0302, 0x96}, {'u', 0x0300, 0x97}, {'y', 0x0308, 0x98}, {'O', 0x0308, 0x99},
    {'U', 0x0308, 0x9A}, {'a', 0x0301, 0xA0}, {'i', 0x0301, 0xA1}, {'o', 0x0301, 0xA2},
    {'u', 0x0301, 0xA3}, {'n', 0x0303, 0xA4}, {'N', 0x0303, 0xA5},
}};

bool IsCombiningMark(char32_t character) { return character >= 0x0300 && character <= 0x036F; }

} // namespace

std::string_view NearestCp437Letters(char32_t character) {
    auto run = std::upper_bound(
        LetterRuns.begin(), LetterRuns.end(), character,
        [](char32_t wanted, const LetterRun& entry) { return wanted < entry.first; });
    if (run != LetterRuns.begin()) {
        --run;
        if (character - run->first < run->letters.size())
            return run->letters.substr(character - run->first, 1);
    }
    for (const Nearest& nearest : OtherNearest)
        if (nearest.character == character) return nearest.letters;
    return {};
}

bool Cp437NearestFromUtf8(std::string_view utf8, std::string& text, char32_t& refused,
                          bool& changed) {
    text.clear();
    changed = false;
    bool marked = false; // a mark was taken off the last letter
    for (size_t at = 0; at < utf8.size();) {
        // Most names are ASCII letters, which are their own codes.
        unsigned char byte = static_cast<unsigned char>(utf8[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
            marked = false;
            ++at;
            continue;
        }
        char32_t character = 0;
        size_t length = DecodeUtf8(utf8.substr(at), character);
        if (length == 0) {
            refused = NotUtf8;
            return false;
        }
        at += length;
        if (IsCombiningMark(character)) {
            if (text.empty()) {
                refused = character;
                return false;
            }
            // The one mark of a letter that the code page has with that mark
            // makes that letter; any other mark is taken off, as from the
            // letters written whole.
            char32_t next = 0;
            bool another = DecodeUtf8(utf8.substr(at), next) > 0 && IsCombiningMark(next);
            auto composed = std::find_if(
                ComposedLetters.begin(), ComposedLetters.end(), [&](const Composed& letter) {
                    return text.back() == letter.letter && letter.mark == character;
                });
            if (composed != ComposedLetters.end() && !another && !marked) {
                text.back() = static_cast<char>(composed->code);
            } else {
                marked = true;
                changed = true;
            }
            continue;
        }
        marked = false;
        int code = Cp437FromGlyph(character);
        if (code >= 0) {
            text += static_cast<char>(code);
            continue;
        }
        std::string_view nearest = NearestCp437Letters(character);
        if (nearest.empty()) {
            refused = character;
            return false;
        }
        text += nearest;
        changed = true;
    }
    return true;
}
