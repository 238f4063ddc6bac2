#include "hostext/utf8_decoder.h"

#include <string_view>

#include "platform/code_page_437.h"

namespace hostext {

void Utf8Decoder::finish(std::string& out) {
    const bool valid = code_ >= minimum_ && code_ <= 0x10FFFF && (code_ < 0xD800 || code_ > 0xDFFF);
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
