/*
 * Passes the main window's events on to the screen, keyboard and selection functions, and carries
 * out menu commands. Menu choices arrive as plain numbers in onCommand and go to runCommand, which
 * first picks out the host's own menu items and then switches over the fixed commands. Hanging up,
 * quitting and aborting a transfer are not done on the spot: they set request flags in the shared
 * session state. Other commands open dialogs or go to the installed window features.
 */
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

// A call that is up is not left behind without a word: Quit asks, and hangs up first.
void quitCommand() {
    // Any answer but Yes returns before a flag is touched, so the call and the program both carry
    // on. Yes raises both requests; with no call up, only quitRequested is set and no question
    // appears.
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
    // An empty result means the host shows no such item at the moment, and nothing is queued.
    if (const std::optional<uint8_t> key = windowFeatures().hostMenuKey(item)) queueKey(*key);
}

}  // namespace

void MainWindowProcedure::onPaint(const platform::PixelRect& area) {
    screenPaint(area);
}
void MainWindowProcedure::onSize(int clientWidth, int clientHeight) {
    screenResized(clientWidth, clientHeight);
}
void MainWindowProcedure::onFocus(bool gained) {
    screenFocusChanged(gained);
}
// Any key brings the view back from the history to the live screen.
void MainWindowProcedure::onKeyDown(int virtualKey, bool controlHeld) {
    returnToLiveScreen();
    // Only the low byte of the key code is passed on: 0x125 would arrive as 0x25.
    keyDown(virtualKey & 0xFF, controlHeld);
}
void MainWindowProcedure::onCharacter(uint8_t character) {
    returnToLiveScreen();
    characterTyped(character);
}
void MainWindowProcedure::onCommand(int command) {
    runCommand(command);
}
void MainWindowProcedure::onScroll(int bar, int code, int thumb) {
    runKeyAction(bar, code, thumb);
}
void MainWindowProcedure::onFrame() {
    screenFrame();
}
void MainWindowProcedure::onMouse(platform::MouseAction action, int x, int y) {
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
void MainWindowProcedure::onPaste(platform::PasteSource source) {
    returnToLiveScreen();
    // Every source other than Selection is pasted from the clipboard.
    if (source == platform::PasteSource::Selection) {
        windowFeatures().pasteFromSelection();
    } else {
        windowFeatures().pasteFromClipboard();
    }
}
void MainWindowProcedure::onWheel(int rows) {
    // The wheel is relative to the present position: with viewBack at 10, rows of 3 asks for 13
    // and rows of -3 asks for 7. The sum is not range-checked here, so it can be negative.
    // onHistoryBar passes an absolute position instead.
    scrollViewBack(screen().viewBack + rows);
}
void MainWindowProcedure::onHistoryBar(int rowsBack) {
    scrollViewBack(rowsBack);
}
void MainWindowProcedure::onTerminalChoice(const platform::TerminalChoice& choice) {
    chooseTerminal(choice);
}
void MainWindowProcedure::windowCreated() {
    screenCreated();
}
void MainWindowProcedure::windowDestroyed() {
    screenDestroyed();
}
bool MainWindowProcedure::screenHasWindow() {
    return screen().windowCreated;
}
void MainWindowProcedure::quitArriving() {
    // The caret is hidden only while the screen is reading and the window has the focus; otherwise
    // nothing is done.
    if (screen().reading && session::state().windowHasFocus) hideCaret();
}

void runCommand(int command) {
    session::SessionState& state = session::state();
    // Host menu items fill a range of numbers, both ends included, and have no case in the switch,
    // so they are taken out first. Subtracting the base gives the item number hostMenuKey expects:
    // hostMenuBase + 3 becomes item 3.
    if (command >= resources::firstHostMenuItem && command <= resources::lastHostMenuItem) {
        queueHostMenuKey(command - resources::hostMenuBase);
        return;
    }
    switch (static_cast<Command>(command)) {
        case Command::abortTransfer:
            // Only a request: this function returns without waiting for the transfer to end.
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
                // Withdraws the pending dial request along with the panel. The hang-up request
                // below is raised whether or not a panel was open.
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
            // The flag is the direction: false for download, true for upload.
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
        // Numbers outside the host range that match no case are ignored.
        default:
            break;
    }
}

}  // namespace ui
