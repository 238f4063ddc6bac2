// The PC's code page 437, the program's character set, and Unicode: one table for the
// desktop's text and glyphs and for the headless tools' output.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The character a byte stands for in text (titles, labels, messages): control bytes stay the
// control characters they are.
char16_t cp437Character(uint8_t byte);
// The glyph a byte shows on the terminal screen: control bytes as their PC symbols, NUL blank.
char16_t cp437Glyph(uint8_t byte);
// Unicode to code page 437, by character or by glyph; 0 when the code page lacks it.
uint8_t cp437FromUnicode(char32_t character);
// Appends one character as UTF-8.
void appendUtf8(std::string& out, char32_t character);

}  // namespace platform
