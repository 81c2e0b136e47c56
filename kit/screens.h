// The kit's screen operations, built on the console services: framed
// windows and their placement, the pop-up list, the two-button message box
// and the caution prompt, and the timed pause. Each takes the caller's
// variables by reference where it writes results or mended values back.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// ---- Windows ----

// A framed, blank-filled window around the interior rectangle, with an
// optional title in the top border, opening animation and shadow.
void MAKEWIND(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t& frameStyle,
              int16_t fg, int16_t bg, int16_t& explode, int16_t& shadow, const std::string& title);

// The centre cell of a window of the given size for a quadrant code.
void SETQUAD(int16_t& quad, int16_t& row, int16_t& col, int16_t width, int16_t height);

// ---- Screen operations ----

// A pop-up list: item k is items[k - 1]. Returns the chosen item in choice,
// 0 when the user backs out.
void POPLIST(std::string& title, int16_t& rows, int16_t count, std::span<const std::string> items,
             int16_t fg, int16_t bg, int16_t titleFg, int16_t titleBg, const std::string& where,
             int16_t& shadow, int16_t& choice);

// A two-button message box; choice 0 left, 1 right, -1 Esc.
void QUERY(int16_t lastLine, std::span<const std::string> lines, const std::string& where,
           const std::string& title, const std::string& button1, const std::string& keys1,
           const std::string& button2, const std::string& keys2, int16_t style, int16_t& choice);

// QUERY with the caution title and the buttons "Cancel" and "Continue".
void CAUTION(int16_t lastLine, std::span<const std::string> lines, const std::string& where,
             int16_t& choice);

// Holds the program for seconds, or until Esc.
void WAIT(float& seconds);
