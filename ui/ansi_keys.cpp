/*
 * Finds the bytes for a key by trying the cursor table, then the function-key range, then a switch
 * for the rest; each non-empty result views a string literal, so it stays valid after the call.
 */
#include "ui/ansi_keys.h"

#include "platform/desktop_services.h"

namespace ui {

std::string_view ansiKeySequence(int virtualKey, bool controlHeld, bool cursorKeysApplication) {
    namespace vk = platform::vk;
    struct Cursor {
        int key;
        std::string_view normal, application, control;
    };
    static constexpr Cursor cursorKeys[] = {
        {vk::up, "\x1b[A", "\x1bOA", "\x1b[1;5A"},    {vk::down, "\x1b[B", "\x1bOB", "\x1b[1;5B"},
        {vk::right, "\x1b[C", "\x1bOC", "\x1b[1;5C"}, {vk::left, "\x1b[D", "\x1bOD", "\x1b[1;5D"},
        {vk::home, "\x1b[H", "\x1bOH", "\x1b[1;5H"},  {vk::end, "\x1b[F", "\x1bOF", "\x1b[1;5F"},
    };
    for (const Cursor& key : cursorKeys) {
        if (key.key != virtualKey) continue;
        // Ctrl is tested before the cursor-key mode and wins over it: Ctrl+Up gives ESC [ 1 ; 5 A
        // in either mode.
        if (controlHeld) return key.control;
        return cursorKeysApplication ? key.application : key.normal;
    }
    static constexpr std::string_view functionKeys[12] = {
        "\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~",
        "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~",
    };
    // The key code minus f1 is the index, which needs the twelve codes to be consecutive: f1 + 4
    // picks entry 4, ESC [ 15 ~.
    if (virtualKey >= vk::f1 && virtualKey < vk::f1 + 12) return functionKeys[virtualKey - vk::f1];
    switch (virtualKey) {
        case vk::insert:
            return "\x1b[2~";
        case vk::del:
            return "\x1b[3~";
        case vk::pageUp:
            return "\x1b[5~";
        case vk::pageDown:
            return "\x1b[6~";
        case vk::backTab:
            return "\x1b[Z";
        default:
            return {};
    }
}

}  // namespace ui
