// PC key strings by the names written on the keys, for tests and the probe
// program to show which key came: "Up", "Shift+F1", "Alt+X", "Enter", "'a'".
#pragma once

#include "keys.h"

#include <map>
#include <string>
#include <string_view>

// The extended keys' names by scan code.
inline const std::map<uint8_t, std::string>& ExtendedKeyNames() {
    static const std::map<uint8_t, std::string> names = [] {
        std::map<uint8_t, std::string> table = {
            {Scan::CtrlAt, "Ctrl+@"},
            {Scan::ShiftTab, "Shift+Tab"},
            {Scan::Home, "Home"},
            {Scan::Up, "Up"},
            {Scan::PageUp, "PageUp"},
            {Scan::Left, "Left"},
            {Scan::Right, "Right"},
            {Scan::End, "End"},
            {Scan::Down, "Down"},
            {Scan::PageDown, "PageDown"},
            {Scan::Insert, "Insert"},
            {Scan::Delete, "Delete"},
            {Scan::CtrlLeft, "Ctrl+Left"},
            {Scan::CtrlRight, "Ctrl+Right"},
            {Scan::CtrlEnd, "Ctrl+End"},
            {Scan::CtrlPageDown, "Ctrl+PageDown"},
            {Scan::CtrlHome, "Ctrl+Home"},
            {Scan::CtrlPageUp, "Ctrl+PageUp"},
            {Scan::CtrlUp, "Ctrl+Up"},
            {Scan::CtrlDown, "Ctrl+Down"},
            {Scan::CtrlInsert, "Ctrl+Insert"},
            {Scan::CtrlDelete, "Ctrl+Delete"},
            {Scan::Alt0, "Alt+0"},
        };
        // The runs of keys whose codes follow one another.
        auto run = [&](uint8_t first, std::string_view prefix, std::string_view keys) {
            for (size_t i = 0; i < keys.size(); ++i)
                table[static_cast<uint8_t>(first + i)] = std::string(prefix) + keys[i];
        };
        run(Scan::AltQ, "Alt+", "QWERTYUIOP");
        run(Scan::AltA, "Alt+", "ASDFGHJKL");
        run(Scan::AltZ, "Alt+", "ZXCVBNM");
        run(Scan::Alt1, "Alt+", "123456789");
        auto functionKeys = [&](uint8_t f1, uint8_t f11, const std::string& prefix) {
            for (int i = 0; i < 10; ++i)
                table[static_cast<uint8_t>(f1 + i)] = prefix + "F" + std::to_string(i + 1);
            table[f11] = prefix + "F11";
            table[static_cast<uint8_t>(f11 + 1)] = prefix + "F12";
        };
        functionKeys(Scan::F1, Scan::F11, "");
        functionKeys(Scan::ShiftF1, Scan::ShiftF11, "Shift+");
        functionKeys(Scan::CtrlF1, Scan::CtrlF11, "Ctrl+");
        functionKeys(Scan::AltF1, Scan::AltF11, "Alt+");
        return table;
    }();
    return names;
}

// The name of a key string: an extended key's name ("scan N" for a code
// without one), "Enter", "Esc", "Backspace" or "Tab", a Ctrl letter as
// "Ctrl+C", another printable character in quotes ("'a'"), and any other
// character by its code page 437 code ("character 130"). Every key string
// has a name of its own.
inline std::string KeyName(std::string_view key) {
    if (key.empty()) return "no key";
    if (IsExtendedKey(key)) {
        const auto& names = ExtendedKeyNames();
        auto found = names.find(ScanCodeOf(key));
        return found != names.end() ? found->second : "scan " + std::to_string(ScanCodeOf(key));
    }
    if (key.size() == 1) {
        const char c = key[0];
        const auto code = static_cast<unsigned char>(c);
        if (c == Character::Enter) return "Enter";
        if (c == Character::Esc) return "Esc";
        if (c == Character::Backspace) return "Backspace";
        if (c == Character::Tab) return "Tab";
        if (code >= 1 && code <= 26)
            return std::string("Ctrl+") + static_cast<char>('A' + code - 1);
        if (code >= 32 && code < 127) return std::string("'") + c + "'";
        return "character " + std::to_string(code);
    }
    std::string bytes = "bytes";
    for (unsigned char c : key)
        bytes += " " + std::to_string(c);
    return bytes;
}
