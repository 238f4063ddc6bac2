// How the terminal reads a call: which mode turns the board's bytes into screen operations
// and keys into bytes, and which character set the board's text is in.
//
// Classic is what the companion host was written for (carriage return starts a new line and
// blanks it, the half-bright palette, PC extended-key codes). ANSI is what every other board
// expects of a terminal whose telnet type is "ANSI": the capabilities of the `ansi` terminfo
// entry, the PC palette, CR and LF as separate motions, ANSI key sequences.
#pragma once

#include <cstdint>

namespace platform {

enum class TerminalMode : uint8_t { Classic, Ansi };
enum class CharacterSet : uint8_t { Cp437, Utf8 };

struct TerminalChoice {
    TerminalMode mode = TerminalMode::Classic;
    CharacterSet characters = CharacterSet::Cp437;
    bool operator==(const TerminalChoice&) const = default;
};

// What a port asks of the terminal: the choice for its call, and a count of its calls, so that
// a choice made in the window lasts until the next call.
struct LineTerminal {
    TerminalChoice choice;
    uint32_t call = 0;
    bool operator==(const LineTerminal&) const = default;
};

}  // namespace platform
