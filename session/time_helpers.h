// The time of day in the forms the program needs, and its two waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace session {

std::string timeText();  // HH:MM
int16_t minuteOfDay();
int32_t secondOfDay();
int32_t millisecondOfDay();

// Yields until the clock is past the start of the wait by more than wait, or earlier than the
// start (midnight ends the wait). The clock's time of day counts, so a wait is a day at most.
void delayQuiet(std::chrono::milliseconds wait);
// As delayQuiet, writing a line of 40 blanks at the cursor and homing it on every round.
void delayBlanking(std::chrono::milliseconds wait);

}  // namespace session
