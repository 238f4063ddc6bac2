#include "ui/main_window.h"

#include "platform/platform.h"
#include "resources/dialog_controls.h"
#include "resources/resource_types.h"
#include "session/installed.h"
#include "session/program_stop.h"

namespace ui {

namespace {

constexpr std::size_t windowTitleLimit = 80;

MainWindow* installed() {
    return session::InstalledObject<MainWindow>::find();
}

}  // namespace

MainWindow::~MainWindow() {
    const platform::DesktopServices* desktop = platform::services().desktop;
    if (madeWindow_ && desktop != nullptr && desktop->mainWindowExists()) destroy();
}

void MainWindow::AboutBox::onDialogCommand(platform::DialogId dialog, int controlId) {
    if (static_cast<resources::AboutItem>(controlId) != resources::AboutItem::ok) return;
    platform::desktop().destroyDialog(dialog);
    if (dialog == latest) latest = 0;
}

void MainWindow::openAboutBox() {
    about_.latest = platform::desktop().createDialog(*resources::findDialog("ABOUT"), &about_);
    aboutBoxes_.add(about_.latest);
}

void MainWindow::setTitle(const std::string& text) {
    title_ = text.substr(0, windowTitleLimit);
    const platform::Services& services = platform::services();
    if (services.desktop != nullptr && services.desktop->mainWindowExists()) {
        services.desktop->setMainWindowTitle(title_);
    }
}

void MainWindow::ensure() {
    // Headless tools run without a desktop: there is no window to make.
    if (platform::services().desktop == nullptr) return;
    platform::DesktopServices& desktop = platform::desktop();
    if (desktop.mainWindowExists()) return;
    if (windowClass_.screenHasWindow()) {
        // The window went away without the program destroying it: the screen forgets it, and
        // the quit that the platform reports at the next pump ends the program.
        windowClass_.windowDestroyed();
        return;
    }
    desktop.createMainWindow(title_, *resources::findMenu("ZARNMENU"),
                             resources::findIcon("ZARNBBS1"), &windowClass_);
    madeWindow_ = true;
    windowClass_.windowCreated();
    // The window is left only through "Quit ZarnComm"; the stop procedure gives Close back.
    desktop.setCloseEnabled(false);
    desktop.updateWindow();
}

void MainWindow::pump() {
    if (platform::services().desktop == nullptr) return;
    ensure();
    if (platform::desktop().pumpMessages()) return;
    windowClass_.quitArriving();
    session::stopProgram(255);
}

void MainWindow::destroy() {
    platform::DesktopServices& desktop = platform::desktop();
    if (desktop.mainWindowExists()) {
        windowClass_.windowDestroyed();
        desktop.destroyMainWindow();
    }
    madeWindow_ = false;
}

void MainWindow::showInactiveUntilClosed() {
    platform::DesktopServices* desktop = platform::services().desktop;
    if (desktop == nullptr || !desktop->mainWindowExists()) return;
    desktop->setMainWindowTitle("(Inactive " + title_ + ")");
    desktop->setCloseEnabled(true);
    // Until the user closes the window; a window that vanishes without a quit ends it too.
    // A stop that the window's procedure raises meanwhile ends the wait too.
    try {
        while (desktop->pumpMessages() && desktop->mainWindowExists()) desktop->yield();
    } catch (const session::ProgramStop&) {
    }
}

void setWindowTitle(const std::string& title) {
    if (MainWindow* window = installed()) window->setTitle(title);
}

const std::string& windowTitle() {
    static const std::string none;
    const MainWindow* window = installed();
    return window != nullptr ? window->title() : none;
}

void ensureWindow() {
    if (MainWindow* window = installed()) window->ensure();
}

void pumpMessages() {
    if (MainWindow* window = installed()) window->pump();
}

void destroyMainWindow() {
    if (MainWindow* window = installed()) window->destroy();
}

void showInactiveUntilClosed() {
    if (MainWindow* window = installed()) window->showInactiveUntilClosed();
}

void openAboutBox() {
    if (MainWindow* window = installed()) window->openAboutBox();
}

platform::DialogId aboutBoxHandle() {
    const MainWindow* window = installed();
    return window != nullptr ? window->aboutBox() : 0;
}

}  // namespace ui
