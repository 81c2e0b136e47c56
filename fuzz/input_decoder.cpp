// The terminal input decoder on any bytes. Every call reports a length
// within its input and consumes at least one byte when it decides; it waits
// for more only while more may come, and only for a short, real beginning of
// a sequence; the keys a stream of bytes makes do not depend on how the
// terminal's reads split it; and in a locale's character set other than
// UTF-8, a character typed is taken whole, as the key of its code page 437
// code or refused, as iconv reads it.
//
// Input: one byte of settings (bits 0-1: how many key sequences of its own
// the terminal description names, 0 to 3; bit 2: also xterm's; bits 3-5: the
// character set, 0 for UTF-8, else one of those in CharacterSets), each own
// sequence as a length byte (2 to 8 with the escape) and its bytes after the
// escape, then the bytes typed.
#include "terminal/input_decoder.h"
#include "cp437.h"
#include "fuzz_check.h"
#include "keys.h"
#include "terminal/locale_charset.h"

#include <cerrno>
#include <iconv.h>
#include <map>
#include <vector>

namespace {

using Status = DecodedInput::Status;

// The most bytes a sequence may hold while the decoder waits for the rest.
constexpr size_t LongestWait = 64;

// xterm's key sequences, as its terminal description names them.
const std::vector<KeySequence> XtermKeys = {
    {"\x1bOA", ExtendedKey(Scan::Up)},       {"\x1bOB", ExtendedKey(Scan::Down)},
    {"\x1bOD", ExtendedKey(Scan::Left)},     {"\x1bOC", ExtendedKey(Scan::Right)},
    {"\x1bOH", ExtendedKey(Scan::Home)},     {"\x1bOF", ExtendedKey(Scan::End)},
    {"\x1b[5~", ExtendedKey(Scan::PageUp)},  {"\x1b[6~", ExtendedKey(Scan::PageDown)},
    {"\x1b[2~", ExtendedKey(Scan::Insert)},  {"\x1b[3~", ExtendedKey(Scan::Delete)},
    {"\x1b[Z", ExtendedKey(Scan::ShiftTab)}, {"\x1bOP", ExtendedKey(Scan::F1)},
    {"\x1b[15~", ExtendedKey(Scan::F1 + 4)}, {"\x1b[24~", ExtendedKey(Scan::F12)},
};

std::string Describe(const DecodedInput& decoded) {
    const char* status = decoded.status == Status::Complete   ? "Complete"
                         : decoded.status == Status::NeedMore ? "NeedMore"
                                                              : "Invalid";
    std::string text = std::string(status) + " length " + std::to_string(decoded.length);
    if (decoded.event) {
        const InputEvent& event = *decoded.event;
        text += " kind " + std::to_string(static_cast<int>(event.kind)) + " key " +
                Shown(event.key) + " at " + std::to_string(event.row) + "," +
                std::to_string(event.column) + " button " + std::to_string(event.button);
    }
    return text;
}

bool SameEvent(const std::optional<InputEvent>& a, const std::optional<InputEvent>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->kind == b->kind && a->key == b->key && a->button == b->button && a->row == b->row &&
           a->column == b->column;
}

bool IsUtf8Lead(unsigned char c) { return c >= 0xC2 && c <= 0xF4; }

// Character sets of locales, of one byte a character and of several.
constexpr const char* CharacterSets[] = {"ISO-8859-1", "ISO-8859-15", "KOI8-R", "ANSI_X3.4-1968",
                                         "BIG5",       "GB18030",     "EUC-JP"};

// A character set: how the terminal reads it, and iconv's own reading for
// the checks.
struct CharacterSet {
    const char* name = nullptr;
    HighByteCodes highBytes;
    iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
    CharacterSet() = default;
    CharacterSet(const CharacterSet&) = delete;
    CharacterSet& operator=(const CharacterSet&) = delete;
    ~CharacterSet() {
        if (toUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf8);
    }
};

const CharacterSet* ChosenCharacterSet(unsigned settings) {
    static std::map<unsigned, CharacterSet> sets;
    unsigned chosen = settings >> 3 & 7;
    if (chosen == 0) return nullptr;
    CharacterSet& set = sets[chosen];
    if (set.name == nullptr) {
        set.name = CharacterSets[chosen - 1];
        set.highBytes = CodesetInput(set.name);
        set.toUtf8 = iconv_open("UTF-8", set.name);
        FUZZ_CHECK(set.toUtf8 != reinterpret_cast<iconv_t>(-1), set.name);
    }
    return &set;
}

// iconv's reading of the character the bytes begin with: its length, 0
// when they are cut short, -1 when they begin none.
int ReferenceCharacter(const CharacterSet& set, std::string_view bytes, char32_t& character) {
    for (size_t length = 1; length <= bytes.size() && length <= 4; ++length) {
        iconv(set.toUtf8, nullptr, nullptr, nullptr, nullptr);
        std::string input(bytes.substr(0, length));
        char* in = input.data();
        size_t inLeft = length;
        char output[32];
        char* out = output;
        size_t outLeft = sizeof output;
        if (iconv(set.toUtf8, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) {
            std::string_view utf8(output, static_cast<size_t>(out - output));
            return DecodeUtf8(utf8, character) == utf8.size() && !utf8.empty()
                       ? static_cast<int>(length)
                       : -1;
        }
        if (errno != EINVAL) return -1;
    }
    return bytes.size() < 4 ? 0 : -1;
}

// One call's properties.
DecodedInput CheckedDecode(std::string_view bytes, bool moreMayCome,
                           std::span<const KeySequence> knownKeys, const CharacterSet* set) {
    DecodedInput decoded =
        DecodeInput(bytes, moreMayCome, knownKeys, set ? &set->highBytes : nullptr);
    // Worked out only when a check fails.
    auto detail = [&] {
        return Shown(bytes) + (moreMayCome ? " (more may come): " : ": ") + Describe(decoded) +
               (set ? std::string(" in ") + set->name : std::string());
    };
    unsigned char first = static_cast<unsigned char>(bytes[0]);
    if (set && first >= 0x80) {
        // A character of the set: whole, as iconv reads it.
        char32_t character = 0;
        int length = ReferenceCharacter(*set, bytes, character);
        if (length == 0) {
            FUZZ_CHECK(moreMayCome
                           ? decoded.status == Status::NeedMore
                           : decoded.status == Status::Invalid && decoded.length == bytes.size(),
                       detail());
        } else if (length < 0) {
            FUZZ_CHECK(decoded.status != Status::NeedMore && decoded.length == 1 &&
                           (!decoded.event || decoded.event->kind == InputEvent::Kind::Refused),
                       detail());
        } else {
            int code = Cp437FromUnicode(character);
            FUZZ_CHECK(decoded.status == Status::Complete &&
                           decoded.length == static_cast<size_t>(length) && decoded.event,
                       detail());
            if (code < 0)
                FUZZ_CHECK(decoded.event->kind == InputEvent::Kind::Refused, detail());
            else
                FUZZ_CHECK(decoded.event->kind == InputEvent::Kind::Key &&
                               decoded.event->key == std::string(1, static_cast<char>(code)),
                           detail());
        }
    }
    if (decoded.status == Status::NeedMore) {
        FUZZ_CHECK(moreMayCome, detail());
        FUZZ_CHECK(decoded.length == 0 && !decoded.event, detail());
        FUZZ_CHECK(first == 0x1B || (set ? first >= 0x80 : IsUtf8Lead(first)), detail());
        FUZZ_CHECK(bytes.size() <= LongestWait, detail());
        if (set && first != 0x1B) {
            FUZZ_CHECK(bytes.size() < 4, detail());
        } else if (first != 0x1B) {
            size_t utf8Length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
            FUZZ_CHECK(bytes.size() < utf8Length, detail());
        }
        return decoded;
    }
    FUZZ_CHECK(decoded.length >= 1 && decoded.length <= bytes.size(), detail());
    if (decoded.status == Status::Invalid) FUZZ_CHECK(!decoded.event, detail());
    if (decoded.event) {
        const InputEvent& event = *decoded.event;
        switch (event.kind) {
        case InputEvent::Kind::Key:
            FUZZ_CHECK(event.key.size() == 1 || (event.key.size() == 2 && event.key[0] == '\0'),
                       detail());
            break;
        case InputEvent::Kind::MouseMove:
        case InputEvent::Kind::MousePress:
        case InputEvent::Kind::MouseRelease:
            FUZZ_CHECK(event.row >= 1 && event.column >= 1 && event.button >= 0 &&
                           event.button <= 2,
                       detail());
            break;
        case InputEvent::Kind::WheelUp:
        case InputEvent::Kind::WheelDown:
            FUZZ_CHECK(event.row >= 1 && event.column >= 1, detail());
            break;
        case InputEvent::Kind::Refused:
            break;
        }
    }
    return decoded;
}

struct Decision {
    DecodedInput decoded;
    size_t at; // where in the stream it began
};

// The decisions for the whole stream, with the bytes arriving in pieces of
// the given sizes (cycled), and the escape delay passing only at the end.
std::vector<Decision> DecodeStream(std::string_view stream, const std::vector<size_t>& pieces,
                                   std::span<const KeySequence> knownKeys,
                                   const CharacterSet* set) {
    std::vector<Decision> decisions;
    size_t arrived = 0, at = 0;
    for (size_t piece = 0; arrived < stream.size(); ++piece) {
        arrived = std::min(stream.size(), arrived + pieces[piece % pieces.size()]);
        while (at < arrived) {
            DecodedInput decoded =
                CheckedDecode(stream.substr(at, arrived - at), true, knownKeys, set);
            if (decoded.status == Status::NeedMore) break;
            decisions.push_back({decoded, at});
            at += decoded.length;
        }
    }
    while (at < stream.size()) {
        DecodedInput decoded = CheckedDecode(stream.substr(at), false, knownKeys, set);
        decisions.push_back({decoded, at});
        at += decoded.length;
    }
    return decisions;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;
    unsigned settings = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    std::vector<KeySequence> knownKeys;
    for (unsigned i = 0; i < (settings & 3) && !input.empty(); ++i) {
        size_t length = static_cast<unsigned char>(input[0]) % 7 + 2;
        input.remove_prefix(1);
        length = std::min(length, input.size() + 1);
        if (length < 2) break;
        knownKeys.push_back({"\x1b" + std::string(input.substr(0, length - 1)),
                             ExtendedKey(static_cast<uint8_t>(Scan::F1 + i))});
        input.remove_prefix(length - 1);
    }
    if (settings & 4) knownKeys.insert(knownKeys.end(), XtermKeys.begin(), XtermKeys.end());
    const CharacterSet* set = ChosenCharacterSet(settings);
    if (input.empty()) return 0;

    // The first bytes alone, both ways.
    CheckedDecode(input, true, knownKeys, set);
    CheckedDecode(input, false, knownKeys, set);

    // All at once, byte by byte, and in the pieces the typed bytes suggest.
    std::vector<Decision> whole = DecodeStream(input, {input.size()}, knownKeys, set);
    std::vector<size_t> irregular;
    for (size_t i = 0; i < 8 && i < input.size(); ++i)
        irregular.push_back(static_cast<unsigned char>(input[i]) % 5 + 1);
    for (const std::vector<size_t>& pieces : {std::vector<size_t>{1}, irregular}) {
        std::vector<Decision> split = DecodeStream(input, pieces, knownKeys, set);
        size_t same = 0;
        while (same < whole.size() && same < split.size() &&
               whole[same].decoded.status == split[same].decoded.status &&
               whole[same].decoded.length == split[same].decoded.length &&
               SameEvent(whole[same].decoded.event, split[same].decoded.event))
            ++same;
        FUZZ_CHECK(same == whole.size() && same == split.size(),
                   "stream " + Shown(input) + ": decision " + std::to_string(same) +
                       (same < whole.size() ? " whole: " + Describe(whole[same].decoded) + " at " +
                                                  std::to_string(whole[same].at)
                                            : " whole: none") +
                       (same < split.size() ? " split: " + Describe(split[same].decoded) + " at " +
                                                  std::to_string(split[same].at)
                                            : " split: none"));
    }
    return 0;
}
