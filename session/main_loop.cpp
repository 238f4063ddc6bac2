#include "session/main_loop.h"

#include <string>

#include "hostext/interpreter.h"
#include "platform/platform.h"
#include "protocols/protocol_utils.h"
#include "protocols/serial_port.h"
#include "protocols/transfer_protocol.h"
#include "session/block_files.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/phone_directory.h"
#include "session/session_state.h"
#include "session/shutdown_steps.h"
#include "session/text_helpers.h"
#include "session/time_helpers.h"
#include "session/transfer_requests.h"
#include "ui/capture_log.h"
#include "ui/clipboard_paste.h"
#include "ui/dialogs.h"
#include "ui/feature_hooks.h"
#include "ui/keyboard.h"
#include "ui/main_window.h"
#include "ui/terminal_screen.h"

namespace {

constexpr int32_t initStringPause = 1500;
constexpr uint8_t passesPerRefreshCount = 200;
constexpr uint8_t refreshCountsPerRefresh = 25;

// Counted in passes, not by the clock: the time left is refreshed every 5000 passes while
// the host session's timer runs.
uint8_t passCounter = 0;
uint8_t refreshCounter = 0;

// Runs one acting step with the caret hidden while the terminal window has the focus, so that
// the caret does not flicker over text being written. Hide and show stay paired even when the
// focus changes during the action.
template <typename Action>
void withCaretHidden(Action action) {
    const bool hidden = session().windowHasFocus;
    if (hidden) hideCaret();
    action();
    if (hidden) showCaret();
}

void countPass() {
    ++passCounter;
    if (session().sessionStartMinute != 0 && passCounter == passesPerRefreshCount) {
        ++refreshCounter;
        if (refreshCounter == refreshCountsPerRefresh) {
            refreshCounter = 0;
            refreshTimeLeft();
        }
        passCounter = 0;
    }
}

// Everything waiting in the receive buffer goes to the interpreter as one chunk, cut before
// the first NUL; the bytes from the NUL on are consumed with the rest.
void passReceivedChunk() {
    LineInput& input = lineInput();
    const uint8_t count = input.unreadCount;
    const char* start = reinterpret_cast<const char*>(input.buffer + input.readPosition);
    std::string_view chunk(start, count);
    chunk = chunk.substr(0, chunk.find('\0'));
    input.readPosition = static_cast<uint8_t>(input.readPosition + count);
    input.unreadCount = 0;
    interpretChunk(chunk);
}

// One pass; true when any step found something to do.
bool performPass() {
    SessionState& state = session();
    bool acted = false;

    countPass();

    if (lineDataAvailable()) {
        acted = true;
        withCaretHidden(passReceivedChunk);
    }
    if (keyWaiting()) {
        acted = true;
        withCaretHidden([] {
            const char key = static_cast<char>(readKey());
            sendText(std::string_view(&key, 1));
        });
    }
    if (state.autoDownloadRequested) {
        acted = true;
        withCaretHidden([&state] {
            state.autoDownloadRequested = false;
            runAutomaticDownload();
        });
    }
    if (state.dialRequested) {
        acted = true;
        withCaretHidden([&state] {
            dialBoard(state.dialNumber, state.boardName);
            state.dialNumber.clear();
            state.dialRequested = false;
        });
    }
    if (state.protocolChoice != -1) {
        acted = true;
        withCaretHidden([&state] {
            runChosenTransfer();
            state.protocolChoice = -1;
        });
    }
    if (state.screenCaptureRequested) {
        acted = true;
        withCaretHidden([&state] {
            state.screenCaptureRequested = false;
            startScreenCapture();
        });
    }
    return acted;
}

std::string currentProgramDirectory() {
    std::string directory = platform::files().currentDirectory();
    trimRight(directory);
    if (directory.empty() || directory.back() != '\\') directory += '\\';
    return directory;
}

}  // namespace

void runProgram() {
    startUp();
    mainLoop();
    shutDown();
}

void startUp() {
    Configuration& config = configuration();
    SessionState& state = session();

    resetKeyQueue();
    featureHooks().captureLogCommand = toggleCaptureLog;
    featureHooks().pasteFromClipboard = pasteClipboard;
    resetInterpreter();
    initialiseProtocolUtilities();
    clearPortSlots();
    // The protocol base keeps no engine-wide state that needs setting up before a transfer.

    showIntro();
    state.boardName.clear();
    setWindowTitle(std::string("ZarnCOMM v") + programVersion);
    transferFileList() = TransferFileList{};
    state.programDirectory = currentProgramDirectory();

    if (!fileExists(phoneDirectoryPath())) {
        clearPhoneDirectory();
        savePhoneDirectory();
        config.entryCount = 0;
    }
    loadConfiguration();
    openLine(config.portNumber - 1);
}

void beforeFirstPass() {
    const Configuration& config = configuration();
    sendText(config.initString1.str() + "\r");
    delayBlanking(initStringPause);
    sendText(config.initString2.str() + "\r");
    delayBlanking(initStringPause);
    writeLine(config.initString1);
    writeLine(config.initString2);
    setScreenRows(24);
    passCounter = 0;
    refreshCounter = 0;
    openUtilityPanel();
}

void runPass() {
    performPass();
}

void mainLoop() {
    beforeFirstPass();
    do {
        // An idle pass gives the time back to the system (the desktop's yield waits at most
        // about a millisecond and wakes on line data or a window event); a busy one goes
        // straight on, so throughput is not held back.
        if (!performPass()) platform::yieldToSystem();
    } while (!session().quitRequested);
}

void refreshTimeLeft() {
    SessionState& state = session();
    int currentMinute = minuteOfDay();
    if (currentMinute < state.sessionStartMinute) currentMinute += 1440;
    const int left = state.minutesLeft - (currentMinute - state.sessionStartMinute);
    if (left < 1) {
        state.sessionStartMinute = 0;
        return;
    }
    setPanelItemText(panel_item::timeLeft, "Time Left (Mins): " + numberToText(left));
}

void shutDown() {
    saveConfiguration();
    closeCaptureLogAtShutdown();
    closeLine();
    showIntro();
    destroyMainWindow();
}
