#include "ui/window_commands.h"

#include <optional>

#include "platform/platform.h"
#include "session/session_state.h"
#include "ui/calling_panel.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/main_window.h"
#include "ui/terminal_choice.h"
#include "ui/terminal_screen.h"
#include "ui/window_features.h"

namespace ui {

namespace {

// Every event of the main window goes to the screen, the keyboard or the command table.
class MainWindowProcedure : public MainWindowClass {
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
    // Shift+Insert, Ctrl+Shift+V and the middle button paste, as in every Linux terminal.
    void onPaste(platform::PasteSource source) override {
        returnToLiveScreen();
        if (source == platform::PasteSource::Selection) {
            windowFeatures().pasteFromSelection();
        } else {
            windowFeatures().pasteFromClipboard();
        }
    }
    void onWheel(int rows) override { scrollViewBack(screen().viewBack + rows); }
    void onHistoryBar(int rowsBack) override { scrollViewBack(rowsBack); }
    void onTerminalChoice(const platform::TerminalChoice& choice) override {
        chooseTerminal(choice);
    }

    void windowCreated() override { screenCreated(); }
    void windowDestroyed() override { screenDestroyed(); }
    bool screenHasWindow() override { return screen().windowCreated; }
    void quitArriving() override {
        if (screen().reading && session::state().windowHasFocus) hideCaret();
    }
};

MainWindowProcedure mainWindowProcedure;

// A call that is up is not left behind without a word: Quit asks, and hangs up first.
void quitCommand() {
    session::SessionState& state = session::state();
    if (state.callConnected) {
        const platform::MessageAnswer answer = platform::desktop().messageBox(
            "A call is up. Hang up and quit?", "Quit ZarnComm", platform::MessageIcon::Question,
            platform::MessageButtons::YesNo);
        if (answer != platform::MessageAnswer::Yes) return;
        state.hangUpRequested = true;
    }
    state.quitRequested = true;
}

void queueHostMenuKey(int item) {
    if (const std::optional<uint8_t> key = windowFeatures().hostMenuKey(item)) queueKey(*key);
}

}  // namespace

void registerMainWindowClass() {
    registerWindowClass(&mainWindowProcedure);
}

void runCommand(int command) {
    session::SessionState& state = session::state();
    if (command >= resources::firstHostMenuItem && command <= resources::lastHostMenuItem) {
        queueHostMenuKey(command - resources::hostMenuBase);
        return;
    }
    switch (static_cast<Command>(command)) {
        case Command::abortTransfer:
            state.abortTransferRequested = true;
            break;
        case Command::about:
            openAboutBox();
            break;
        case Command::quit:
            quitCommand();
            break;
        case Command::hangUp:
            // A call still being dialled is cancelled as its panel's Cancel does.
            if (callingPanelHandle() != 0) {
                state.dialRequested = false;
                closeCallingPanel();
            }
            state.hangUpRequested = true;
            break;
        case Command::mailPanel:
            windowFeatures().focusMailPanel();
            break;
        case Command::setup:
            openSetup();
            break;
        case Command::dial:
            windowFeatures().openDirectory();
            break;
        case Command::download:
            windowFeatures().openProtocolChoice(false);
            break;
        case Command::upload:
            windowFeatures().openProtocolChoice(true);
            break;
        case Command::captureLog:
            windowFeatures().captureLogCommand();
            break;
        case Command::paste:
            windowFeatures().pasteFromClipboard();
            break;
        default:
            break;
    }
}

}  // namespace ui
