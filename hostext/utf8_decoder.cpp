#include "hostext/utf8_decoder.h"

#include <string_view>

#include "platform/code_page_437.h"

namespace hostext {

namespace {

// Characters a terminal gives no cell (combining marks, zero-width spaces and joiners) and
// those it gives two (East Asian wide and full-width forms, most emoji), as the board's
// programs count them.
bool zeroWidth(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF;
}

bool doubleWidth(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

void Utf8Decoder::finish(std::string& out) {
    const bool valid = code_ >= minimum_ && code_ <= 0x10FFFF && (code_ < 0xD800 || code_ > 0xDFFF);
    if (valid && zeroWidth(code_)) return;
    if (valid && doubleWidth(code_)) {
        out += static_cast<char>(replacementGlyph);
        out += ' ';
        return;
    }
    const uint8_t byte = valid ? platform::cp437FromUnicode(code_) : 0;
    // A symbol whose byte is a control the terminal acts on (the bullet square is the
    // backspace's byte) shows as the replacement, never as that control.
    const bool control = byte == 0 || byte == 7 || byte == 8 || byte == 9 || byte == 10 ||
                         byte == 12 || byte == 13 || byte == 27;
    out += static_cast<char>(control ? replacementGlyph : byte);
}

void Utf8Decoder::decode(std::string_view text, std::string& out) {
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (needed_ > 0) {
            if ((byte & 0xC0) == 0x80) {
                code_ = (code_ << 6) | (byte & 0x3F);
                if (--needed_ == 0) finish(out);
                continue;
            }
            // Cut short: the sequence so far is one replacement, and this byte starts afresh.
            out += static_cast<char>(replacementGlyph);
            needed_ = 0;
        }
        if (byte < 0x80) {
            out += c;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            code_ = byte & 0x1F, minimum_ = 0x80, needed_ = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            code_ = byte & 0x0F, minimum_ = 0x800, needed_ = 2;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            code_ = byte & 0x07, minimum_ = 0x10000, needed_ = 3;
        } else {
            out += static_cast<char>(replacementGlyph);  // a stray continuation or a bad lead
        }
    }
}

}  // namespace hostext
