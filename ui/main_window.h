// The main window: created on first use with the window class its owner gives it, the message
// pump that every screen write and wait uses, its title, and the stop procedure that keeps it
// on the screen as "(Inactive ...)".
#pragma once

#include <string>

#include "platform/desktop_services.h"
#include "ui/owned_dialogs.h"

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

// One run's main window with its title and About box. The screen writes and waits of the
// layers below reach it through the free functions further down while it is installed
// (session::ScopedObject); with none installed they do nothing, as headless tools want.
class MainWindow {
  public:
    explicit MainWindow(MainWindowClass& windowClass) : windowClass_(windowClass) {}
    // A window it made and that is still there goes with it, so that the desktop never calls
    // a window class that has gone.
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void setTitle(const std::string& title);
    const std::string& title() const { return title_; }
    void ensure();
    void pump();
    void destroy();
    void showInactiveUntilClosed();
    void openAboutBox();
    platform::DialogId aboutBox() const { return about_.latest; }

  private:
    // A new box each time; only the latest counts as the one open.
    struct AboutBox : platform::DialogEvents {
        void onDialogCommand(platform::DialogId dialog, int controlId) override;
        platform::DialogId latest = 0;
    };

    MainWindowClass& windowClass_;
    bool madeWindow_ = false;
    std::string title_;
    AboutBox about_;
    OwnedDialogs aboutBoxes_;
};

// The installed main window's operations.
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
