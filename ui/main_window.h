// The main window: creation on first use, its events, the commands of its menu, and the
// message pump that every screen write and wait uses.
#pragma once

#include <string>

#include "platform/desktop_services.h"

void setWindowTitle(const std::string& title);
const std::string& windowTitle();
void ensureWindow();
void pumpMessages();
void destroyMainWindow();
// Ends the program. With the window still open it first shows it as "(Inactive ...)" and
// keeps it on the screen until the user closes it.
[[noreturn]] void stopProgram(int exitCode);
// The stop procedure without the end of the program: with the window open, its inactive
// caption, Close enabled, and messages until the user closes it.
void showInactiveUntilClosed();
// The latest About box while it is open; 0 when there is none.
platform::DialogId aboutBoxHandle();
// What a menu command does (also reachable from tests).
void runCommand(int command);

// The main window's command numbers.
namespace command_id {
inline constexpr int about = 95, quit = 110;
inline constexpr int setup = 1000, dial = 1001, download = 1002, upload = 1003;
inline constexpr int captureLog = 1004, paste = 1010;
inline constexpr int abortTransfer = 2800;
// Host-menu item n carries the command hostMenuBase + n.
inline constexpr int hostMenuBase = 5500, firstHostMenuItem = 5501, lastHostMenuItem = 5550;
}  // namespace command_id
