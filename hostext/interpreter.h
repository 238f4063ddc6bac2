// The incoming-stream interpreter: plain text to the terminal screen, ANSI control sequences
// applied to it, and the host's extension sequences turned into their actions.
#pragma once

#include <cstdint>
#include <string_view>

void resetInterpreter();  // start-up: parser reset, mail-area fields cleared
void resetParser();
void interpretChunk(std::string_view text);
