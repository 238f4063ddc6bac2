// The main window's menu commands, defined once: the menu "ZARNMENU" (menus.cpp) carries them
// and the window's command table (ui/window_commands) serves them.
#pragma once

namespace resources {

enum class Command {
    about = 95,
    quit = 110,
    setup = 1000,
    dial = 1001,
    download = 1002,
    upload = 1003,
    captureLog = 1004,
    hangUp = 1005,
    mailPanel = 1006,
    paste = 1010,
    abortTransfer = 2800,  // the item of "Transfer Options" while a transfer runs
};

// The number a menu item carries for a command.
constexpr int commandNumber(Command command) {
    return static_cast<int>(command);
}

// Host-menu item n carries the command number hostMenuBase + n (n from 1 to 50).
inline constexpr int hostMenuBase = 5500, firstHostMenuItem = 5501, lastHostMenuItem = 5550;

}  // namespace resources
