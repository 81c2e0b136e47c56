// The terminal's key and mouse reports as PC keys: tables of byte strings
// from xterm, the Linux console, tmux and rxvt, with the decoder's answer.
#include "key_names.h"
#include "table_cases.h"
#include "terminal/input_decoder.h"
#include "terminal/locale_charset.h"

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The answer in one line: "3: Up", "1: 'a'", "10: press 0 at 5,10", "more",
// "1: invalid", "6: nothing", "3: refused". Keys show by their names
// (key_names.h), which tell every key string apart.
std::string Describe(const DecodedInput& decoded) {
    using Status = DecodedInput::Status;
    if (decoded.status == Status::NeedMore) return "more";
    std::string text = std::to_string(decoded.length) + ": ";
    if (decoded.status == Status::Invalid) return text + "invalid";
    if (!decoded.event) return text + "nothing";
    const InputEvent& event = *decoded.event;
    std::string at = " at " + std::to_string(event.row) + "," + std::to_string(event.column);
    switch (event.kind) {
    case InputEvent::Kind::Key:
        return text + KeyName(event.key);
    case InputEvent::Kind::MousePress:
        return text + "press " + std::to_string(event.button) + at;
    case InputEvent::Kind::MouseRelease:
        return text + "release " + std::to_string(event.button) + at;
    case InputEvent::Kind::MouseMove:
        return text + "move" + at;
    case InputEvent::Kind::Refused:
        return text + "refused";
    case InputEvent::Kind::WheelUp:
        return text + "wheel up" + at;
    case InputEvent::Kind::WheelDown:
        return text + "wheel down" + at;
    }
    return text;
}

// The bytes read so far and whether more may come, and the answer.
using DecoderCase = TableCase<std::tuple<std::string, bool>, std::string>;

void Check(const std::vector<DecoderCase>& cases, const std::vector<KeySequence>& knownKeys = {},
           const HighByteCodes* highBytes = nullptr,
           std::source_location caller = std::source_location::current()) {
    CheckEachCase(
        cases,
        [&](const std::string& bytes, bool moreMayCome, const std::string& expected) {
            EXPECT_EQ(Describe(DecodeInput(bytes, moreMayCome, knownKeys, highBytes)), expected);
        },
        caller);
}

TEST(InputDecoder, CursorAndEditingKeysOfXtermLinuxAndTmuxGiveScanCodes) {
    Check({
        {{"\x1b[A", true}, "3: Up"},        {{"\x1bOA", true}, "3: Up"},
        {{"\x1b[B", true}, "3: Down"},      {{"\x1bOB", true}, "3: Down"},
        {{"\x1b[C", true}, "3: Right"},     {{"\x1bOC", true}, "3: Right"},
        {{"\x1b[D", true}, "3: Left"},      {{"\x1bOD", true}, "3: Left"},
        {{"\x1b[H", true}, "3: Home"},      {{"\x1bOH", true}, "3: Home"},
        {{"\x1b[1~", true}, "4: Home"},     {{"\x1b[7~", true}, "4: Home"},
        {{"\x1b[F", true}, "3: End"},       {{"\x1bOF", true}, "3: End"},
        {{"\x1b[4~", true}, "4: End"},      {{"\x1b[8~", true}, "4: End"},
        {{"\x1b[2~", true}, "4: Insert"},   {{"\x1b[3~", true}, "4: Delete"},
        {{"\x1b[5~", true}, "4: PageUp"},   {{"\x1b[6~", true}, "4: PageDown"},
        {{"\x1b[Z", true}, "3: Shift+Tab"}, {{"\x1b[1;5A", true}, "6: Ctrl+Up"},
        {{"\x1b[1;2B", true}, "6: Down"},   {{"\x1b[3;5~", true}, "6: Ctrl+Delete"},
        {{"\x1b[A\x1b[B", true}, "3: Up"},
    });
}

TEST(InputDecoder, FunctionKeysInEveryTerminalsFormGiveF1ToF12) {
    Check({
        {{"\x1bOP", true}, "3: F1"},
        {{"\x1bOQ", true}, "3: F2"},
        {{"\x1bOR", true}, "3: F3"},
        {{"\x1bOS", true}, "3: F4"},
        {{"\x1b[[A", true}, "4: F1"},
        {{"\x1b[[E", true}, "4: F5"},
        {{"\x1b[11~", true}, "5: F1"},
        {{"\x1b[14~", true}, "5: F4"},
        {{"\x1b[15~", true}, "5: F5"},
        {{"\x1b[17~", true}, "5: F6"},
        {{"\x1b[18~", true}, "5: F7"},
        {{"\x1b[19~", true}, "5: F8"},
        {{"\x1b[20~", true}, "5: F9"},
        {{"\x1b[21~", true}, "5: F10"},
        {{"\x1b[23~", true}, "5: F11"},
        {{"\x1b[24~", true}, "5: F12"},
        {{"\x1b[1;2P", true}, "6: Shift+F1"},
        {{"\x1b[24;5~", true}, "7: Ctrl+F12"},
    });
}

TEST(InputDecoder, OrdinaryKeysKeepTheirPcCharacters) {
    Check({
        {{"a", true}, "1: 'a'"},
        {{"\r", true}, "1: Enter"},
        {{"\t", true}, "1: Tab"},
        {{"\x7f", true}, "1: Backspace"}, // Backspace as most terminals send it
        {{"\x08", true}, "1: Backspace"},
        {{"\x03", true}, "1: Ctrl+C"}, // Ctrl+C is an ordinary key
        {{std::string(1, '\0'), true}, "1: Ctrl+@"},
        {{"ab", true}, "1: 'a'"},
    });
}

TEST(InputDecoder, ALoneEscIsTheEscKeyOnceNoMoreBytesCome) {
    Check({
        {{"\x1b", true}, "more"},
        {{"\x1b", false}, "1: Esc"},
        {{"\x1b\x1b", true}, "1: Esc"},
        {{"\x1b[", true}, "more"},
        {{"\x1b[", false}, "1: Esc"}, // Esc, then "[" typed after it
        {{"\x1b[1;5", true}, "more"},
        {{"\x1bx", true}, "2: Alt+X"},
        {{"\x1b ", true}, "1: Esc"},
    });
}

TEST(InputDecoder, SgrMouseReportsGivePressReleaseAndMotionWithTheCell) {
    Check({
        {{"\x1b[<0;10;5M", true}, "10: press 0 at 5,10"},
        {{"\x1b[<0;10;5m", true}, "10: release 0 at 5,10"},
        {{"\x1b[<2;80;25M", true}, "11: press 1 at 25,80"}, // right button
        {{"\x1b[<1;3;4M", true}, "9: press 2 at 4,3"},      // middle button
        {{"\x1b[<35;20;7M", true}, "11: move at 7,20"},     // motion, no button
        {{"\x1b[<32;20;7M", true}, "11: move at 7,20"},     // dragging with the left button
        {{"\x1b[<64;1;1M", true}, "10: wheel up at 1,1"},
        {{"\x1b[<65;12;3M", true}, "11: wheel down at 3,12"},
        {{"\x1b[<81;12;3M", true}, "11: wheel down at 3,12"}, // with Ctrl
        {{"\x1b[<66;1;1M", true}, "10: nothing"},             // tilted to the side
        {{"\x1b[M`!!", true}, "6: wheel up at 1,1"},          // the X10 form
        {{"\x1b[<0;120;40M", true}, "12: press 0 at 40,120"},
        {{"\x1b[<0;0;5M", true}, "9: invalid"},
        {{"\x1b[<0;1x", true}, "7: invalid"},
        {{"\x1b[M !!", true}, "6: press 0 at 1,1"}, // the old X10 form
        {{"\x1b[M#!!", true}, "6: release 0 at 1,1"},
    });
}

TEST(InputDecoder, ReportsSplitAcrossReadsWaitForTheirRest) {
    Check({
        {{"\x1b[<0;1", true}, "more"},
        {{"\x1b[<0;10;5", true}, "more"},
        {{"\x1b[2", true}, "more"},
        {{"\x1bO", true}, "more"},
        {{"\x1b[M !", true}, "more"},
        {{"\xc3", true}, "more"},
        {{"\xe2\x96", true}, "more"},
        {{"\xe2\x96", false}, "2: invalid"},
    });
}

TEST(InputDecoder, TypedUnicodeMapsBackToCodePage437OrIsRefused) {
    Check({
        {{"\xc3\xa9", true}, "2: character 130"},     // e acute
        {{"\xc3\x87", true}, "2: character 128"},     // C cedilla
        {{"\xc3\x9f", true}, "2: character 225"},     // sharp s
        {{"\xe2\x96\x91", true}, "3: character 176"}, // light shade
        {{"\xc2\xa0", true}, "2: character 255"},     // no-break space
        {{"\xc5\x82", true}, "2: 'l'"},               // l with stroke: its nearest letter
        {{"\xe2\x82\xac", true}, "3: refused"},       // the euro sign: no byte for it
        {{"\xf0\x9f\x98\x80", true}, "4: refused"},
        {{"\xe2\x98\xba", true}, "3: refused"}, // the glyph of code 1 is not a typed key
        {{"\xff", true}, "1: invalid"},
        {{"\xc0\x80", true}, "1: invalid"}, // an overlong NUL
        {{"\xc3(", true}, "1: invalid"},
    });
}

TEST(InputDecoder, TheTerminalsOwnKeyStringsComeFirst) {
    // The Linux console sends Shift+Tab as ESC Tab, as its terminfo entry says.
    std::vector<KeySequence> linuxKeys = {{"\x1b\t", ExtendedKey(Scan::ShiftTab)},
                                          {"\x1b[[A", ExtendedKey(Scan::F1)}};
    Check({{{"\x1b\t", true}, "2: Shift+Tab"},
           {{"\x1b[[A", true}, "4: F1"},
           {{"\x1b", true}, "more"}},
          linuxKeys);
    Check({{{"\x1b\t", true}, "1: Esc"}});
}

TEST(InputDecoder, InASingleByteCharacterSetEachByteIsACharacterOfThatSet) {
    HighByteCodes latin1 = CodesetInput("ISO-8859-1");
    Check(
        {
            {{"\xe9", true}, "1: character 130"},  // é
            {{"\xc4x", true}, "1: character 142"}, // Ä, then x on its own
            {{"\xa4", true}, "1: refused"},        // ¤: no code page 437 byte
            {{"\xb5", true}, "1: character 230"},  // µ
            {{"\x1b[A", true}, "3: Up"},           // escape sequences as ever
            {{"a", true}, "1: 'a'"},
        },
        {}, &latin1);
    HighByteCodes ascii = CodesetInput("ANSI_X3.4-1968");
    Check({{{"\xe9", true}, "1: refused"}}, {}, &ascii);
}

TEST(InputDecoder, InACharacterSetOfSeveralBytesEachCharacterIsReadWhole) {
    // Big5's second bytes may be ASCII: 許 is B3 5C, a backslash after its first.
    HighByteCodes big5 = CodesetInput("BIG5");
    Check(
        {
            {{"\xb3\x5c", true}, "2: refused"},
            {{"\xa2\x77", true}, "2: character 196"}, // ─, which the PC has
            {{"\xb3", true}, "more"},
            {{"\xb3", false}, "1: invalid"},
            {{"\xb3\x1b[A", true}, "1: invalid"}, // cut short by a key
            {{"a\xb3\x5c", true}, "1: 'a'"},
        },
        {}, &big5);
    HighByteCodes gb18030 = CodesetInput("GB18030");
    Check({{{"\x81\x30\x87\x32", true}, "4: character 142"}, // Ä in four bytes
           {{"\x81\x30\x87", true}, "more"},
           {{"\xa6\xc1", true}, "2: character 224"}}, // α
          {}, &gb18030);
    HighByteCodes eucJp = CodesetInput("EUC-JP");
    Check({{{"\x8f\xab\xe4", true}, "3: character 129"}, {{"\xa4\xa2", true}, "2: refused"}}, {},
          &eucJp);
}

TEST(InputDecoder, ANamedKeyThatBeginsAnotherGivesWayToTheLongerHoweverTheBytesArrive) {
    std::vector<KeySequence> keys = {{"\x1b[2", ExtendedKey(Scan::F1 + 1)},
                                     {"\x1b[2~", ExtendedKey(Scan::Insert)}};
    Check({{{"\x1b[2~", true}, "4: Insert"},
           {{"\x1b[2", true}, "more"},
           {{"\x1b[2", false}, "3: F2"},
           {{"\x1b[2x", true}, "3: F2"}},
          keys);
}

} // namespace
