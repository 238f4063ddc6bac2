/*
 * Both directions go one character at a time and leave the mapping itself to the platform layer.
 */
#include "platform/desktop/qt/code_page_437.h"

#include <QList>

#include "platform/code_page_437.h"

namespace qtdesk {

char16_t cp437Glyph(uint8_t byte) {
    return platform::cp437Glyph(byte);
}

QString textFromCp437(const std::string& text) {
    QString out;
    out.reserve(qsizetype(text.size()));
    for (char c : text) out.append(QChar(platform::cp437Character(uint8_t(c))));
    return out;
}

std::string cp437FromText(const QString& text) {
    std::string out;
    out.reserve(size_t(text.size()));
    // UCS-4 joins surrogate pairs, so a character outside the 16-bit range gives one '?', not two.
    for (uint c : text.toUcs4()) {
        const uint8_t byte = platform::cp437FromUnicode(char32_t(c));
        out.push_back(byte == 0 && c != 0 ? '?' : char(byte));
    }
    return out;
}

}  // namespace qtdesk
