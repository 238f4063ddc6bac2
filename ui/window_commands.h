// The window procedure of the main window: its events go to the terminal screen, the keyboard
// and the command table of its menu.
#pragma once

#include "resources/menu_commands.h"

namespace ui {

// The main window's commands (resources/menu_commands.h).
using resources::Command;

// Registers the main window's class with this procedure (start-up).
void registerMainWindowClass();
// What a menu command does (also reachable from tests): a command of the window's menu, or a
// host-menu item's number.
void runCommand(int command);
inline void runCommand(Command command) {
    runCommand(resources::commandNumber(command));
}

}  // namespace ui
