// The main window: created on first use with the class the program registered at start-up,
// the message pump that every screen write and wait uses, its title, and the stop procedure
// that keeps it on the screen as "(Inactive ...)".
#pragma once

#include <string>

#include "platform/desktop_services.h"

namespace ui {

// The window class: the procedure the window's events go to, and what the terminal screen
// does as the window comes and goes.
class MainWindowClass : public platform::WindowEvents {
  public:
    // The window was made (the screen sets itself up on it) or has gone.
    virtual void windowCreated() {}
    virtual void windowDestroyed() {}
    // The screen still counts a window as made.
    virtual bool screenHasWindow() { return false; }
    // The quit message arrived: the caret goes while a key was being read.
    virtual void quitArriving() {}
};

// At start-up, before the first screen operation; nullptr forgets the class.
void registerWindowClass(MainWindowClass* windowClass);
void setWindowTitle(const std::string& title);
const std::string& windowTitle();
void ensureWindow();
void pumpMessages();
void destroyMainWindow();
// The stop procedure without the end of the program: with the window open, its inactive
// caption, Close enabled, and messages until the user closes it.
void showInactiveUntilClosed();
// The About box, modeless; a new one each time.
void openAboutBox();
// The latest About box while it is open; 0 when there is none.
platform::DialogId aboutBoxHandle();

}  // namespace ui
