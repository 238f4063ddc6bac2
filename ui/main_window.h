// The main window: creation on first use, its events, the commands of its menu, and the
// message pump that every screen write and wait uses.
#pragma once

#include <string>

void setWindowTitle(const std::string& title);
const std::string& windowTitle();
void ensureWindow();
void pumpMessages();
void destroyMainWindow();
// Ends the program. With the window still open it first shows it as "(Inactive ...)" and
// keeps it on the screen until the user closes it.
[[noreturn]] void stopProgram(int exitCode);
// What a menu command does (also reachable from tests).
void runCommand(int command);
