// The time of day in the forms the program needs, and its two waits.
#pragma once

#include <cstdint>
#include <string>

namespace session {

std::string timeText();  // HH:MM
int16_t minuteOfDay();
int32_t secondOfDay();
int32_t millisecondOfDay();

// Yields until the clock is past start + milliseconds, or earlier than start (midnight).
void delayQuiet(int32_t milliseconds);
// As delayQuiet, writing a line of 40 blanks at the cursor and homing it on every round.
void delayBlanking(int32_t milliseconds);

}  // namespace session
