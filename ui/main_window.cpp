#include "ui/main_window.h"

#include "platform/platform.h"
#include "resources/dialog_controls.h"
#include "resources/resource_types.h"
#include "session/program_stop.h"

namespace ui {

namespace {

constexpr std::size_t windowTitleLimit = 80;

std::string title;
platform::DialogId aboutBox = 0;
MainWindowClass* windowClass = nullptr;

class AboutBoxProcedure : public platform::DialogEvents {
  public:
    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        if (controlId != resources::about_item::ok) return;
        platform::desktop().destroyDialog(dialog);
        if (dialog == aboutBox) aboutBox = 0;
    }
};

AboutBoxProcedure aboutBoxProcedure;

}  // namespace

void registerWindowClass(MainWindowClass* registered) {
    windowClass = registered;
}

void openAboutBox() {
    aboutBox =
        platform::desktop().createDialog(*resources::findDialog("ABOUT"), &aboutBoxProcedure);
}

void setWindowTitle(const std::string& text) {
    title = text.substr(0, windowTitleLimit);
    const platform::Services& services = platform::services();
    if (services.desktop != nullptr && services.desktop->mainWindowExists()) {
        services.desktop->setMainWindowTitle(title);
    }
}

const std::string& windowTitle() {
    return title;
}

void ensureWindow() {
    // Headless tools run without a desktop: there is no window to make.
    if (platform::services().desktop == nullptr) return;
    platform::DesktopServices& desktop = platform::desktop();
    if (desktop.mainWindowExists()) return;
    if (windowClass != nullptr && windowClass->screenHasWindow()) {
        // The window went away without the program destroying it: the screen forgets it, and
        // the quit that the platform reports at the next pump ends the program.
        windowClass->windowDestroyed();
        return;
    }
    desktop.createMainWindow(title, *resources::findMenu("ZARNMENU"),
                             resources::findIcon("ZARNBBS1"), windowClass);
    if (windowClass != nullptr) windowClass->windowCreated();
    // The window is left only through "Quit ZarnComm"; the stop procedure gives Close back.
    desktop.setCloseEnabled(false);
    desktop.updateWindow();
}

void pumpMessages() {
    if (platform::services().desktop == nullptr) return;
    ensureWindow();
    if (platform::desktop().pumpMessages()) return;
    if (windowClass != nullptr) windowClass->quitArriving();
    session::stopProgram(255);
}

void destroyMainWindow() {
    platform::DesktopServices& desktop = platform::desktop();
    if (desktop.mainWindowExists()) {
        if (windowClass != nullptr) windowClass->windowDestroyed();
        desktop.destroyMainWindow();
    }
}

void showInactiveUntilClosed() {
    platform::DesktopServices* desktop = platform::services().desktop;
    if (desktop == nullptr || !desktop->mainWindowExists()) return;
    desktop->setMainWindowTitle("(Inactive " + title + ")");
    desktop->setCloseEnabled(true);
    // Until the user closes the window; a window that vanishes without a quit ends it too.
    // A stop that the window's procedure raises meanwhile ends the wait too.
    try {
        while (desktop->pumpMessages() && desktop->mainWindowExists()) desktop->yield();
    } catch (const session::ProgramStop&) {
    }
}

platform::DialogId aboutBoxHandle() {
    return aboutBox;
}

}  // namespace ui
