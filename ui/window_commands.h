// The window procedure of the main window: its events go to the terminal screen, the keyboard
// and the command table of its menu.
#pragma once

#include "resources/menu_commands.h"
#include "ui/main_window.h"

namespace ui {

// Every event of the main window goes to the screen, the keyboard or the command table. It
// keeps nothing of its own: the owner of the main window owns it too and hands it over as the
// window's class.
class MainWindowProcedure : public MainWindowClass {
  public:
    void onPaint(const platform::PixelRect& area) override;
    void onSize(int clientWidth, int clientHeight) override;
    void onFocus(bool gained) override;
    void onKeyDown(int virtualKey, bool controlHeld) override;
    void onCharacter(uint8_t character) override;
    void onCommand(int command) override;
    void onScroll(int bar, int code, int thumb) override;
    void onFrame() override;
    void onMouse(platform::MouseAction action, int x, int y) override;
    void onPaste(platform::PasteSource source) override;
    void onWheel(int rows) override;
    void onHistoryBar(int rowsBack) override;
    void onTerminalChoice(const platform::TerminalChoice& choice) override;

    void windowCreated() override;
    void windowDestroyed() override;
    bool screenHasWindow() override;
    void quitArriving() override;
};

// The main window's commands (resources/menu_commands.h).
using resources::Command;

// What a menu command does (also reachable from tests): a command of the window's menu, or a
// host-menu item's number.
void runCommand(int command);
inline void runCommand(Command command) {
    runCommand(resources::commandNumber(command));
}

}  // namespace ui
