// Numbers from and to text, trimming and upper case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace session {

// All digits of the text, in order, read as one decimal number; 0 when there are none or the
// number exceeds 2147483647.
int32_t digitsToNumber(std::string_view text);
// The low 16 bits of digitsToNumber.
int16_t digitsToShort(std::string_view text);
std::string numberToText(int32_t value);
// Removes trailing characters whose code is 32 or less.
void trimRight(std::string& text);
std::string trimmedRight(std::string_view text);
std::string upperCase(std::string_view text);

}  // namespace session
