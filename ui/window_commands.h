// The window procedure of the main window: its events go to the terminal screen, the keyboard
// and the command table of its menu.
#pragma once

namespace ui {

// Registers the main window's class with this procedure (start-up).
void registerMainWindowClass();
// What a menu command does (also reachable from tests).
void runCommand(int command);

// The main window's command numbers.
namespace command_id {
inline constexpr int about = 95, quit = 110;
inline constexpr int setup = 1000, dial = 1001, download = 1002, upload = 1003;
inline constexpr int captureLog = 1004, hangUp = 1005, mailPanel = 1006, paste = 1010;
inline constexpr int abortTransfer = 2800;
// Host-menu item n carries the command hostMenuBase + n.
inline constexpr int hostMenuBase = 5500, firstHostMenuItem = 5501, lastHostMenuItem = 5550;
}  // namespace command_id

}  // namespace ui
