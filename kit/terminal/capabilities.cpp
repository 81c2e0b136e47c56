#include "capabilities.h"

#include "locale_charset.h"
#include "terminfo.h"

#include <cstdlib>
#include <cstring>

namespace {

void Take(const char* name, std::string& into) {
    std::string value = TerminfoString(name);
    if (!value.empty()) into = value;
}

int ColourMode() {
    if (std::getenv("NO_COLOR") != nullptr) return 0;
    const char* colourTerm = std::getenv("COLORTERM");
    bool direct = colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 ||
                                 std::strcmp(colourTerm, "24bit") == 0);
    if (direct || TerminfoFlag("RGB") || TerminfoFlag("Tc")) return DirectColours;
    return std::max(0, TerminfoNumber("colors"));
}

} // namespace

namespace {
const std::string& Codeset() {
    static const std::string codeset = LocaleCodeset();
    return codeset;
}
} // namespace

OutputCapabilities ReadOutputCapabilities() {
    OutputCapabilities capabilities;
    Take("cup", capabilities.cursorAddress);
    // The moves a terminal may lack are used only where it has them.
    capabilities.columnAddress = TerminfoString("hpa");
    capabilities.cursorForward = TerminfoString("cuf");
    capabilities.cursorDown = TerminfoString("cud1");
    capabilities.carriageReturn = TerminfoString("cr");
    capabilities.repeatCharacter = TerminfoString("rep");
    Take("clear", capabilities.clearScreen);
    capabilities.clearsInColour = TerminfoFlag("bce");
    Take("cnorm", capabilities.cursorVisible);
    Take("civis", capabilities.cursorInvisible);
    capabilities.colours = ColourMode();
    const std::string& codeset = Codeset();
    std::string enter = TerminfoString("smacs"), leave = TerminfoString("rmacs");
    std::string acsc = enter.empty() || leave.empty() ? "" : TerminfoString("acsc");
    capabilities.glyphs = CodesetGlyphs(codeset, acsc);
    if (capabilities.glyphs.lineDrawing.any()) {
        capabilities.enterLineDrawing = enter;
        capabilities.leaveLineDrawing = leave;
    }
    return capabilities;
}

TerminalCharacterSet ReadCharacterSet() {
    TerminalCharacterSet set;
    const std::string& codeset = Codeset();
    set.utf8 = IsUtf8Codeset(codeset);
    if (!set.utf8) set.highBytes = CodesetInput(codeset);
    return set;
}
