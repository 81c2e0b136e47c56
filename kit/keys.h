// The PC's key vocabulary, named once. A key string is what POLLKEY gives:
// one character for an ordinary key, or character 0 followed by the scan
// code for an extended key (arrows, paging keys, function keys...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The characters of the keys that type one.
namespace Character {
inline constexpr char Backspace = 8;
inline constexpr char Tab = 9;
inline constexpr char Enter = 13;
inline constexpr char Esc = 27;
} // namespace Character

// Scan codes of the extended keys, as the PC keyboard gives them.
namespace Scan {
inline constexpr uint8_t CtrlAt = 3; // Ctrl+@, and Ctrl+Space on a terminal
inline constexpr uint8_t ShiftTab = 15;
// Alt with a letter: the letter's key position in its keyboard row.
inline constexpr uint8_t AltQ = 16; // Q W E R T Y U I O P: 16..25
inline constexpr uint8_t AltA = 30; // A S D F G H J K L: 30..38
inline constexpr uint8_t AltZ = 44; // Z X C V B N M: 44..50
inline constexpr uint8_t F1 = 59;   // F1..F10: 59..68
inline constexpr uint8_t F10 = 68;
inline constexpr uint8_t Home = 71;
inline constexpr uint8_t Up = 72;
inline constexpr uint8_t PageUp = 73;
inline constexpr uint8_t Left = 75;
inline constexpr uint8_t Right = 77;
inline constexpr uint8_t End = 79;
inline constexpr uint8_t Down = 80;
inline constexpr uint8_t PageDown = 81;
inline constexpr uint8_t Insert = 82;
inline constexpr uint8_t Delete = 83;
inline constexpr uint8_t ShiftF1 = 84; // Shift+F1..F10: 84..93
inline constexpr uint8_t CtrlF1 = 94;  // Ctrl+F1..F10: 94..103
inline constexpr uint8_t AltF1 = 104;  // Alt+F1..F10: 104..113
inline constexpr uint8_t CtrlLeft = 115;
inline constexpr uint8_t CtrlRight = 116;
inline constexpr uint8_t CtrlEnd = 117;
inline constexpr uint8_t CtrlPageDown = 118;
inline constexpr uint8_t CtrlHome = 119;
inline constexpr uint8_t Alt1 = 120; // Alt+1..9: 120..128
inline constexpr uint8_t Alt0 = 129;
inline constexpr uint8_t CtrlPageUp = 132;
inline constexpr uint8_t F11 = 133;
inline constexpr uint8_t F12 = 134;
inline constexpr uint8_t ShiftF11 = 135; // and Shift+F12 136
inline constexpr uint8_t CtrlF11 = 137;  // and Ctrl+F12 138
inline constexpr uint8_t AltF11 = 139;   // and Alt+F12 140
inline constexpr uint8_t CtrlUp = 141;
inline constexpr uint8_t CtrlDown = 145;
inline constexpr uint8_t CtrlInsert = 146;
inline constexpr uint8_t CtrlDelete = 147;
} // namespace Scan

// The key string of an ordinary key.
inline std::string CharacterKey(char character) { return std::string(1, character); }

// The key string of an extended key.
inline std::string ExtendedKey(uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

inline bool IsExtendedKey(std::string_view key) { return key.size() == 2 && key[0] == '\0'; }

// The scan code of an extended key string; 0 for any other key.
inline uint8_t ScanCodeOf(std::string_view key) {
    return IsExtendedKey(key) ? static_cast<uint8_t>(key[1]) : 0;
}

// Whether a key string is the ordinary key of this character.
inline bool IsCharacterKey(std::string_view key, char character) {
    return key.size() == 1 && key[0] == character;
}
