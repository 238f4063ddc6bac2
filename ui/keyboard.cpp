#include "ui/keyboard.h"

#include <array>
#include <string>

#include "platform/code_page_437.h"
#include "platform/platform.h"
#include "session/session_state.h"
#include "ui/ansi_keys.h"
#include "ui/main_window.h"
#include "ui/terminal_choice.h"
#include "ui/terminal_screen.h"

namespace ui {

namespace {

struct KeyTableEntry {
    uint8_t virtualKey;
    uint8_t control;  // 1: only with Ctrl held; 0: only without
    uint8_t bar;      // the scroll direction the entry belongs to: 0 horizontal, 1 vertical
    uint8_t action;
};

// Looked up in order; the first entry whose key and Ctrl state match wins.
// clang-format off
constexpr std::array<KeyTableEntry, 50> keyTable{{
    {45, 0, 0, 20}, {45, 0, 1, 20},    // Insert
    {45, 1, 0, 20}, {45, 1, 1, 20},    // Ctrl+Insert
    {46, 0, 0, 21}, {46, 0, 1, 21},    // Delete
    {46, 1, 0, 21}, {46, 1, 1, 21},    // Ctrl+Delete
    {37, 0, 0, 31},                    // Left
    {39, 0, 0, 30},                    // Right
    {37, 1, 0, 2},                     // Ctrl+Left
    {39, 1, 0, 3},                     // Ctrl+Right
    {36, 0, 0, 6},                     // Home
    {35, 0, 0, 7},                     // End
    {38, 0, 1, 0},                     // Up
    {40, 0, 1, 1},                     // Down
    {33, 0, 1, 2},                     // Page Up
    {34, 0, 1, 3},                     // Page Down
    {36, 1, 1, 6},                     // Ctrl+Home
    {112, 0, 0, 9},  {112, 0, 1, 9},   // F1
    {112, 1, 0, 22}, {112, 1, 1, 22},  // Ctrl+F1
    {113, 0, 0, 10}, {113, 0, 1, 10},  // F2
    {113, 1, 0, 23}, {113, 1, 1, 23},  // Ctrl+F2
    {114, 0, 0, 11}, {114, 0, 1, 11},  // F3
    {114, 1, 0, 24}, {114, 1, 1, 24},  // Ctrl+F3
    {115, 0, 0, 12}, {115, 0, 1, 12},  // F4
    {116, 0, 0, 13}, {116, 0, 1, 13},  // F5
    {117, 0, 0, 14}, {117, 0, 1, 14},  // F6
    {118, 0, 0, 15}, {118, 0, 1, 15},  // F7
    {119, 0, 0, 16}, {119, 0, 1, 16},  // F8
    {120, 0, 0, 17}, {120, 0, 1, 17},  // F9
    {120, 1, 0, 25}, {120, 1, 1, 25},  // Ctrl+F9
    {121, 0, 0, 18}, {121, 0, 1, 18},  // F10
    {121, 1, 0, 26}, {121, 1, 1, 26},  // Ctrl+F10
    {35, 1, 1, 7},                     // Ctrl+End
}};
// clang-format on

constexpr int scrollToThumbAction = 4;

// What the key-table actions other than F1 .. F10 type: a PC extended key (0, then its scan
// code) or a control character.
struct ActionKey {
    uint8_t action;
    bool extended;
    uint8_t code;
};
constexpr std::array<ActionKey, 15> actionKeys{{
    {0, true, 72},    // Up
    {1, true, 80},    // Down
    {2, true, 73},    // Page Up
    {3, true, 81},    // Page Down
    {6, true, 71},    // Home
    {7, true, 79},    // End
    {20, true, 82},   // Insert
    {21, true, 83},   // Delete
    {22, true, 94},   // Ctrl+F1
    {23, true, 95},   // Ctrl+F2
    {24, true, 96},   // Ctrl+F3
    {25, true, 102},  // Ctrl+F9
    {26, true, 103},  // Ctrl+F10
    {30, false, 4},   // Ctrl-D
    {31, false, 19},  // Ctrl-S
}};

void queueExtendedKey(uint8_t scanCode) {
    queueKey(0);
    queueKey(scanCode);
}

}  // namespace

void queueKey(uint8_t byte) {
    screen().keys.push(byte);
}

int keyCount() {
    return screen().keys.count();
}

bool keyWaiting() {
    pumpMessages();
    return !screen().keys.empty();
}

uint8_t readKey() {
    trackCursor();
    ScreenState& state = screen();
    if (state.keys.empty()) {
        state.reading = true;
        if (session::state().windowHasFocus) showCaret();
        while (state.keys.empty()) {
            pumpMessages();
            // Give the system its time between pumps instead of spinning on an empty queue.
            if (state.keys.empty()) platform::yieldToSystem();
        }
        if (session::state().windowHasFocus) hideCaret();
        state.reading = false;
    }
    return state.keys.pop();
}

void runKeyAction(int bar, int action, int thumb) {
    if (action == scrollToThumbAction) {
        const ScreenState& state = screen();
        if (bar == 0) {
            scrollTo(thumb, state.originY);
        } else {
            scrollTo(state.originX, thumb);
        }
        return;
    }
    if (action >= 9 && action <= 18) {
        queueExtendedKey(static_cast<uint8_t>(59 + action - 9));  // F1 .. F10
        return;
    }
    for (const ActionKey& key : actionKeys) {
        if (key.action != action) continue;
        if (key.extended) {
            queueExtendedKey(key.code);
        } else {
            queueKey(key.code);
        }
        return;
    }
}

void keyDown(int virtualKey, bool controlHeld) {
    if (ansiMode()) {
        for (const char c :
             ansiKeySequence(virtualKey, controlHeld, screen().cursorKeysApplication)) {
            queueKey(static_cast<uint8_t>(c));
        }
        return;
    }
    // Classic mode has no back-tab: Shift+Tab types the Tab it always typed.
    if (virtualKey == platform::vk::backTab) {
        queueKey(9);
        return;
    }
    const uint8_t control = controlHeld ? 1 : 0;
    for (const KeyTableEntry& entry : keyTable) {
        if (entry.virtualKey == virtualKey && entry.control == control) {
            runKeyAction(entry.bar, entry.action, 0);
            return;
        }
    }
}

void characterTyped(uint8_t character) {
    if (character >= 0x80 && utf8Characters()) {
        std::string encoded;
        platform::appendUtf8(encoded, platform::cp437Character(character));
        for (const char c : encoded) queueKey(static_cast<uint8_t>(c));
        return;
    }
    queueKey(character);
}

}  // namespace ui
