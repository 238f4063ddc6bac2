#include "session/text_helpers.h"

#include <cstdint>

namespace session {

int32_t digitsToNumber(std::string_view text) {
    // The digit text holds at most 255 digits; anything that does not fit 32 signed bits
    // counts as no number at all.
    int64_t value = 0;
    int digitCount = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        if (digitCount == 255) break;
        ++digitCount;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(value);
}

int16_t digitsToShort(std::string_view text) {
    return static_cast<int16_t>(static_cast<uint16_t>(digitsToNumber(text) & 0xFFFF));
}

std::string numberToText(int32_t value) {
    return std::to_string(value);
}

void trimRight(std::string& text) {
    while (!text.empty() && static_cast<uint8_t>(text.back()) <= 32) text.pop_back();
}

std::string trimmedRight(std::string_view text) {
    std::string result(text);
    trimRight(result);
    return result;
}

std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

}  // namespace session
