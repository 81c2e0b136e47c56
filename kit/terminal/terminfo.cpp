/*
 * Wraps the curses terminfo calls behind one shared flag: until LoadTerminfo succeeds, the
 * look-ups by name give their empty, false or -1 answer without calling curses.
 */
#include "terminfo.h"

#include <curses.h>
#include <term.h>

namespace {

bool loaded = false;

// Removes the $<n> padding marks of old terminals; nothing here needs delays.
std::string WithoutPadding(const char* text) {
    std::string result;
    for (const char* at = text; *at; ++at) {
        if (at[0] == '$' && at[1] == '<') {
            while (*at && *at != '>')
                ++at;
            // An unclosed $< drops the rest; without the break, the loop's ++at would step past
            // the NUL.
            if (!*at) break;
            continue;
        }
        result += *at;
    }
    return result;
}

} // namespace

bool LoadTerminfo(int fd) {
    int error = 0;
    // Given a place for the error, setupterm returns on failure instead of ending the program.
    loaded = setupterm(nullptr, fd, &error) == OK;
    return loaded;
}

std::string TerminfoString(const char* name) {
    if (!loaded) return "";
    char* value = tigetstr(name);
    // tigetstr returns -1 for a name that is not a string capability.
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
    return WithoutPadding(value);
}

bool TerminfoFlag(const char* name) { return loaded && tigetflag(name) > 0; }

int TerminfoNumber(const char* name) { return loaded ? tigetnum(name) : -1; }

std::string TerminfoExpand(const std::string& capability, int first, int second) {
    if (capability.empty()) return "";
    char* expanded = tiparm(capability.c_str(), first, second);
    return expanded ? WithoutPadding(expanded) : "";
}
