// The nearest letters of code page 437 for the letters it lacks: names of a
// staff list converted through them, and typed characters that take them.
#include "cp437.h"
#include "table_cases.h"

#include <gtest/gtest.h>

namespace {

// What a UTF-8 name becomes: the code page 437 text and whether it was put
// otherwise, or the character refused ("" text).
struct Converted {
    std::string text;
    bool changed;
    char32_t refused = 0;
};

TEST(NearestLetters, NamesOfOtherLatinAlphabetsTakeTheLettersWithoutTheirMarks) {
    const TableCase<std::string, Converted> cases[] = {
        {"Bart\xC5\x82omiej Nowak", {"Bartlomiej Nowak", true}},      // ł
        {"Nguy\xE1\xBB\x85n V\xC4\x83n An", {"Nguyen Van An", true}}, // ễ, ă
        {"\xC3\x98ystein Dahl", {"Oystein Dahl", true}},              // Ø
        {"\xC5\x92uvray", {"OEuvray", true}},                         // Œ
        {"\xC8\x98"
         "tefan \xC5\xA2"
         "ar\xC4\x83",
         {"Stefan Tara", true}}, // Ș, Ţ, ă
        {"\xC4\x90"
         "or\xC4\x91"
         "e",
         {"Dorde", true}}, // Đ, đ
        {"O\xE2\x80\x99"
         "Brien",
         {"O'Brien", true}}, // the curly apostrophe
        // Letters the code page has stay as they are.
        {"Jos\xC3\xA9 M\xC3\xBCller", {"Jos\x82 M\x81ller", false}},
        // A letter and its mark written apart: one of the code page's letters
        // when it has the two as one, else the letter alone.
        {"Jose\xCC\x81", {"Jos\x82", false}},
        {"Nguye\xCC\x82\xCC\x83n", {"Nguyen", true}},
        {"Le\xCC\xA3", {"Le", true}},
        // No near letter: the character is refused.
        {"\xD0\x98van", {"", false, 0x0418}},      // Cyrillic И
        {"Ann \xE2\x82\xAC", {"", false, 0x20AC}}, // the euro sign
        {"\xCC\x81"
         "Ann",
         {"", false, 0x0301}},              // a mark on no letter
        {"Ann\tAble", {"", false, 0x0009}}, // a control character
        {"Jos\xE9", {"", false, NotUtf8}},
    };
    CheckEachCase(cases, [](const std::string& utf8, const Converted& expected) {
        std::string text;
        char32_t refused = 0;
        bool changed = false;
        bool converted = Cp437NearestFromUtf8(utf8, text, refused, changed);
        EXPECT_EQ(converted, expected.refused == 0);
        if (converted) {
            EXPECT_EQ(text, expected.text);
            EXPECT_EQ(changed, expected.changed);
        } else {
            EXPECT_EQ(refused, expected.refused);
        }
    });
}

TEST(NearestLetters, ATypedLetterTheCodePageLacksIsTypedAsItsNearestLetter) {
    EXPECT_EQ(Cp437FromUnicode(0x0142), 'l');  // ł
    EXPECT_EQ(Cp437FromUnicode(0x00D8), 'O');  // Ø
    EXPECT_EQ(Cp437FromUnicode(0x1EC5), 'e');  // ễ
    EXPECT_EQ(Cp437FromUnicode(0x00E9), 0x82); // é is the code page's own
    EXPECT_EQ(Cp437FromUnicode(0x0152), -1);   // Œ would be two letters
    EXPECT_EQ(Cp437FromUnicode(0x20AC), -1);   // the euro sign has none
}

TEST(NearestLetters, EveryLetterOfTheLatinBlocksTheCodePageLacksHasOneOrNone) {
    // Each near letter is an ASCII letter or sign, never a control code,
    // and the code page's own letters are never put otherwise.
    for (char32_t character = 0x00C0; character < 0x2100; ++character) {
        std::string_view letters = NearestCp437Letters(character);
        unsigned code = static_cast<unsigned>(character);
        for (char letter : letters)
            EXPECT_TRUE(letter >= 0x20 && letter < 0x7F) << std::hex << code;
        if (Cp437FromGlyph(character) >= 0) {
            EXPECT_TRUE(letters.empty()) << std::hex << code;
        }
    }
}

} // namespace
