// The PC's code page 437, the program's character set, to and from the desktop's Unicode.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace qtdesk {

// The glyph a byte shows on the terminal surface (control bytes as their PC symbols).
char16_t cp437Glyph(uint8_t byte);
// Text for titles, labels and message boxes: control bytes stay control characters.
QString textFromCp437(const std::string& text);
// Unicode to code page 437; characters it lacks become '?'.
std::string cp437FromText(const QString& text);

}  // namespace qtdesk
