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

// The zoom keys of the window: Ctrl+Plus (also Ctrl+=) +1, Ctrl+Minus -1, Ctrl+0 0 (the size
// that fits the window); nothing for any other key. They never reach the board.
std::optional<int> zoomStep(const QKeyEvent& event);

}  // namespace qtdesk
