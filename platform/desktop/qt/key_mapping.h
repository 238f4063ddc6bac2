// Qt key presses as the PC keyboard reports them: a virtual-key code for the key itself and,
// for keys that type something, the character in code page 437.
#pragma once

#include <QKeyEvent>
#include <cstdint>
#include <optional>

namespace qtdesk {

struct PcKeyPress {
    int virtualKey = 0;  // 0: a key the program has no code for
    bool controlHeld = false;
    std::optional<uint8_t> character;
};

PcKeyPress pcKeyPress(const QKeyEvent& event);

// The keys with which every Linux terminal pastes: Shift+Insert and Ctrl+Shift+V. They paste
// the clipboard and never reach the board.
bool isPasteKey(const QKeyEvent& event);

}  // namespace qtdesk
