// The text a print job is sent for any code page 437 bytes, cut into any
// pieces: the same as every byte turned into its glyph one at a time, with
// only a carriage return followed by a line feed kept as a line end (the
// conversion before plain ASCII was copied in runs); UTF-8 without a control
// character apart from those line ends; nothing held back at the end.
//
// Input: a byte whose low four bits give how many of the following bytes are
// piece lengths, those lengths, then the report's bytes, cut into pieces of
// those lengths in turn (the last piece takes what is left).
#include "cp437.h"
#include "fuzz_check.h"
#include "terminal/cups_printer.h"

#include <vector>

namespace {

// Every byte through its glyph, the line ends kept: the conversion as it was
// done a byte at a time, over the whole report at once.
std::string ByteByByte(std::string_view bytes) {
    std::string text;
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
            text += "\r\n";
            ++at;
        } else {
            text += Cp437Glyph(static_cast<uint8_t>(bytes[at]));
        }
    }
    return text;
}

// Whether the text is UTF-8 whose only control characters are the CR LF
// line ends; otherwise where it is not, in `at`.
bool PrintableUtf8(std::string_view text, size_t& at) {
    for (at = 0; at < text.size();) {
        char32_t character = 0;
        size_t length = DecodeUtf8(text.substr(at), character);
        if (length == 0 || character == 0x7F) return false;
        if (character == '\r') {
            if (at + 1 >= text.size() || text[at + 1] != '\n') return false;
            length = 2;
        } else if (character < 0x20) {
            return false;
        }
        at += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;
    size_t cuts = static_cast<uint8_t>(input[0]) & 0x0F;
    input.remove_prefix(1);
    std::vector<size_t> lengths;
    for (; cuts > 0 && !input.empty(); --cuts) {
        lengths.push_back(static_cast<uint8_t>(input[0]));
        input.remove_prefix(1);
    }

    std::string text;
    bool held = false;
    std::string_view rest = input;
    for (size_t length : lengths) {
        std::string_view piece = rest.substr(0, length);
        AppendPrinterText(text, piece, held);
        rest.remove_prefix(piece.size());
    }
    AppendPrinterText(text, rest, held);
    AppendPrinterText(text, "", held, true);

    FUZZ_CHECK(!held, "a carriage return held after the end of " + Shown(input));
    std::string expected = ByteByByte(input);
    FUZZ_CHECK(text == expected,
               Shown(input) + " gave " + Shown(text) + ", a byte at a time " + Shown(expected));
    size_t at = 0;
    FUZZ_CHECK(PrintableUtf8(text, at), Shown(input) + " gave " + Shown(text) +
                                            ", not printable at byte " + std::to_string(at));
    return 0;
}
