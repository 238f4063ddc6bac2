#include "ui/main_window.h"

#include <cstdlib>

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/session_state.h"
#include "ui/dialogs.h"
#include "ui/feature_hooks.h"
#include "ui/keyboard.h"
#include "ui/terminal_screen.h"

namespace {

constexpr std::size_t windowTitleLimit = 80;
constexpr int aboutOkButton = 20;

std::string title;
platform::DialogId aboutBox = 0;

// The window procedure: every event of the main window goes to the screen, the keyboard or
// the command table.
class MainWindowEvents : public platform::WindowEvents {
  public:
    void onPaint(const platform::PixelRect& area) override { screenPaint(area); }
    void onSize(int clientWidth, int clientHeight) override {
        screenResized(clientWidth, clientHeight);
    }
    void onFocus(bool gained) override { screenFocusChanged(gained); }
    // Any key brings the view back from the history to the live screen.
    void onKeyDown(int virtualKey, bool controlHeld) override {
        returnToLiveScreen();
        keyDown(virtualKey & 0xFF, controlHeld);
    }
    void onCharacter(uint8_t character) override {
        returnToLiveScreen();
        characterTyped(character);
    }
    void onCommand(int command) override { runCommand(command); }
    void onScroll(int bar, int code, int thumb) override { runKeyAction(bar, code, thumb); }
    void onFrame() override { screenFrame(); }
    void onMouse(platform::MouseAction action, int x, int y) override {
        switch (action) {
            case platform::MouseAction::Press:
                selectionPressed(x, y);
                break;
            case platform::MouseAction::Drag:
                selectionDragged(x, y);
                break;
            case platform::MouseAction::Release:
                selectionReleased(x, y);
                break;
        }
    }
    void onWheel(int rows) override { scrollViewBack(screen().viewBack + rows); }
    void onHistoryBar(int rowsBack) override { scrollViewBack(rowsBack); }
};

MainWindowEvents mainWindowEvents;

class AboutBoxProcedure : public platform::DialogEvents {
  public:
    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        if (controlId != aboutOkButton) return;
        platform::desktop().destroyDialog(dialog);
        if (dialog == aboutBox) aboutBox = 0;
    }
};

AboutBoxProcedure aboutBoxProcedure;

void openAboutBox() {
    aboutBox =
        platform::desktop().createDialog(*resources::findDialog("ABOUT"), &aboutBoxProcedure);
}

void queueHostMenuKey(int item) {
    const FeatureHooks& hooks = featureHooks();
    if (!hooks.hostMenuKey) return;
    if (const std::optional<uint8_t> key = hooks.hostMenuKey(item)) queueKey(*key);
}

void runHook(const std::function<void()>& hook) {
    if (hook) hook();
}

}  // namespace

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
    if (screen().windowCreated) {
        // The window went away without the program destroying it: the screen forgets it, and
        // the quit that the platform reports at the next pump ends the program.
        screenDestroyed();
        return;
    }
    desktop.createMainWindow(title, *resources::findMenu("ZARNMENU"),
                             resources::findIcon("ZARNBBS1"), &mainWindowEvents);
    screenCreated();
    // The window is left only through "Quit ZarnComm"; the stop procedure gives Close back.
    desktop.setCloseEnabled(false);
    desktop.updateWindow();
}

void pumpMessages() {
    if (platform::services().desktop == nullptr) return;
    ensureWindow();
    if (platform::desktop().pumpMessages()) return;
    if (screen().reading && session().windowHasFocus) hideCaret();
    stopProgram(255);
}

void destroyMainWindow() {
    platform::DesktopServices& desktop = platform::desktop();
    if (desktop.mainWindowExists()) {
        screenDestroyed();
        desktop.destroyMainWindow();
    }
    stopProgram(0);
}

void showInactiveUntilClosed() {
    platform::DesktopServices* desktop = platform::services().desktop;
    if (desktop == nullptr || !desktop->mainWindowExists()) return;
    desktop->setMainWindowTitle("(Inactive " + title + ")");
    desktop->setCloseEnabled(true);
    // Until the user closes the window; a window that vanishes without a quit ends it too.
    while (desktop->pumpMessages() && desktop->mainWindowExists()) desktop->yield();
}

void stopProgram(int exitCode) {
    showInactiveUntilClosed();
    std::exit(exitCode);
}

platform::DialogId aboutBoxHandle() {
    return aboutBox;
}

void runCommand(int command) {
    SessionState& state = session();
    if (command >= command_id::firstHostMenuItem && command <= command_id::lastHostMenuItem) {
        queueHostMenuKey(command - command_id::hostMenuBase);
        return;
    }
    switch (command) {
        case command_id::abortTransfer:
            state.abortTransferRequested = true;
            break;
        case command_id::about:
            openAboutBox();
            break;
        case command_id::quit:
            state.quitRequested = true;
            break;
        case command_id::setup:
            openSetup();
            break;
        case command_id::dial:
            openDirectory();
            break;
        case command_id::download:
            openProtocolChoice(false);
            break;
        case command_id::upload:
            openProtocolChoice(true);
            break;
        case command_id::captureLog:
            runHook(featureHooks().captureLogCommand);
            break;
        case command_id::paste:
            runHook(featureHooks().pasteFromClipboard);
            break;
        default:
            break;
    }
}
