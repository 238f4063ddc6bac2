// UTF-8 from the board onto the terminal's code page 437 cells: each character becomes the
// byte of its code page 437 twin (box-drawing and block characters therefore share their
// geometry), a character the code page lacks or a malformed sequence one replacement glyph. A
// wide character (CJK, most emoji) takes two cells, the replacement and a blank, and a
// combining mark or zero-width character none, so that the board's programs and the screen
// agree on where the text stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hostext {

inline constexpr uint8_t replacementGlyph = 0xFE;  // a small square

class Utf8Decoder {
  public:
    // Appends the decoded bytes of text to out; a sequence cut at the end of text is finished
    // by the next call.
    void decode(std::string_view text, std::string& out);
    void reset() { needed_ = 0; }

  private:
    void finish(std::string& out);
    char32_t code_ = 0;
    char32_t minimum_ = 0;
    int needed_ = 0;
};

}  // namespace hostext
