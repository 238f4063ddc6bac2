#include "program/main_loop.h"

#include <chrono>
#include <string>

#include "hostext/host_actions.h"
#include "hostext/interpreter.h"
#include "platform/platform.h"
#include "program/call_at_start.h"
#include "program/call_end.h"
#include "program/request_actions.h"
#include "program/zmodem_auto_start.h"
#include "protocols/protocol_utils.h"
#include "protocols/serial_port.h"
#include "protocols/transfer_protocol.h"
#include "session/block_files.h"
#include "session/call_history.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/phone_directory.h"
#include "session/program_stop.h"
#include "session/session_state.h"
#include "session/text_helpers.h"
#include "session/time_helpers.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/main_window.h"
#include "ui/terminal_choice.h"
#include "ui/terminal_screen.h"
#include "ui/window_features.h"

namespace program {

namespace {

constexpr std::chrono::milliseconds initStringPause{1500};
constexpr uint8_t passesPerRefreshCount = 200;
constexpr uint8_t refreshCountsPerRefresh = 25;

// Runs one acting step with the caret hidden while the terminal window has the focus, so that
// the caret does not flicker over text being written. Between the steps the loop reads keys,
// and the caret shows whenever the window has the focus, also when the focus changes during
// the step.
template <typename Action>
void withCaretHidden(Action action) {
    ui::endReadingKeys();
    action();
    ui::beginReadingKeys();
}

}  // namespace

void MainLoop::countPass() {
    ++passCounter_;
    if (session::state().sessionStartMinute != 0 && passCounter_ == passesPerRefreshCount) {
        ++refreshCounter_;
        if (refreshCounter_ == refreshCountsPerRefresh) {
            refreshCounter_ = 0;
            refreshTimeLeft();
        }
        passCounter_ = 0;
    }
}

// The wait of an idle pass. While the host session's timer runs the wait is bounded, and
// each idle stretch of passIdleMs counts as the pass it once was, so that the time left is
// still refreshed about every 50 seconds of quiet.
void MainLoop::waitIdle() {
    constexpr int passIdleMs = 10;
    constexpr std::chrono::milliseconds timedWait{1000};
    if (session::state().sessionStartMinute == 0) {
        platform::waitForInput();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    platform::waitForInput(timedWait);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    for (auto passes = waited.count() / passIdleMs; passes > 1; --passes) countPass();
}

namespace {

// Everything waiting in the receive buffer goes to the interpreter as one chunk, cut before
// the first NUL; the bytes from the NUL on are consumed with the rest. On the way it passes
// the watches for the call's end and for a Zmodem peer that starts by itself.
void passReceivedChunk(CallEndWatch& callEnd, ZmodemWatch& zmodem) {
    session::LineInput& input = session::lineInput();
    const uint8_t count = input.unreadCount;
    const char* start = reinterpret_cast<const char*>(input.buffer + input.readPosition);
    input.readPosition = static_cast<uint8_t>(input.readPosition + count);
    input.unreadCount = 0;
    callEnd.watch(std::string_view(start, count));
    zmodem.passReceivedBytes(std::string_view(start, count));
}

bool hangUpIfRequested() {
    session::SessionState& state = session::state();
    if (!state.hangUpRequested) return false;
    withCaretHidden([&state] {
        state.hangUpRequested = false;
        requestActions().hangUp();
    });
    return true;
}

}  // namespace

bool MainLoop::runPass() {
    session::SessionState& state = session::state();
    bool acted = false;

    countPass();
    lineTerminal_.follow();

    if (session::lineDataAvailable()) {
        acted = true;
        withCaretHidden([this] { passReceivedChunk(callEnd_, zmodemWatch_); });
    }
    if (ui::keyWaiting()) {
        acted = true;
        withCaretHidden([] {
            const char key = static_cast<char>(ui::readKey());
            session::sendText(std::string_view(&key, 1));
        });
    }
    if (state.autoDownloadRequested) {
        acted = true;
        withCaretHidden([this, &state] {
            state.autoDownloadRequested = false;
            requestActions().runAutomaticDownload(zmodemWatch_);
        });
    }
    if (state.dialRequested) {
        acted = true;
        withCaretHidden([&state] {
            requestActions().dialBoard(state.dialNumber, state.boardName);
            state.dialNumber.clear();
            state.dialRequested = false;
        });
    }
    if (state.protocolChoice != -1) {
        acted = true;
        withCaretHidden([this, &state] {
            requestActions().runChosenTransfer(zmodemWatch_);
            state.protocolChoice = -1;
        });
    }
    if (state.screenCaptureRequested) {
        acted = true;
        withCaretHidden([&state] {
            state.screenCaptureRequested = false;
            requestActions().startScreenCapture();
        });
    }
    if (hangUpIfRequested()) acted = true;
    return acted;
}

namespace {

std::string currentProgramDirectory() {
    std::string directory = platform::files().currentDirectory();
    session::trimRight(directory);
    if (directory.empty() || directory.back() != '\\') directory += '\\';
    return directory;
}

// What a stop leaves open is closed by its owner: the capture log keeps everything received up
// to the stop, and the port is given back.
void closeAfterStop() {
    // A log that cannot be written even now has shown its run-time error; the stop goes on.
    try {
        ui::windowFeatures().closeCaptureLog();
    } catch (const session::ProgramStop&) {
    }
    session::closeLine();
}

}  // namespace

int runProgram(const std::string& callAtStart, AutoZmodemSettings autoZmodem) {
    try {
        startUp();
        MainLoop(callAtStart, autoZmodem).run();
        shutDown();
        return 0;
    } catch (const session::ProgramStop& stop) {
        closeAfterStop();
        // A run-time error has shown its box and ends the program there; any other stop keeps
        // a window that is still open on the screen as "(Inactive ...)".
        if (!stop.runTimeError) ui::showInactiveUntilClosed();
        return stop.exitCode;
    }
}

void startUp() {
    session::Configuration& config = session::configuration();
    session::SessionState& state = session::state();

    hostext::resetInterpreter();
    // The transfer engine keeps no engine-wide state that needs setting up before a transfer.

    ui::showIntro();
    state.boardName.clear();
    ui::setWindowTitle(std::string("ZarnCOMM v") + programVersion);
    // Outside every drive the program would read and write its files in some drive's root,
    // not where it was started: it says so and ends (the box has been shown, so no inactive
    // window stays).
    const std::string offTheDrives = platform::files().currentDirectoryOffTheDrives();
    if (!offTheDrives.empty()) {
        platform::desktop().messageBox(offTheDrives, "ZarnCOMM", platform::MessageIcon::Stop,
                                       platform::MessageButtons::Ok);
        throw session::ProgramStop{1, true};
    }
    state.programDirectory = currentProgramDirectory();

    if (!session::fileExists(session::phoneDirectoryPath())) {
        session::clearPhoneDirectory();
        session::savePhoneDirectory();
        config.entryCount = 0;
    }
    session::loadConfiguration();
    session::loadCallHistory();
    session::openLine(config.portNumber - 1);
}

void MainLoop::beforeFirstPass() {
    const session::Configuration& config = session::configuration();
    session::sendText(config.initString1.str() + "\r");
    session::delayBlanking(initStringPause);
    session::sendText(config.initString2.str() + "\r");
    session::delayBlanking(initStringPause);
    ui::writeLine(config.initString1);
    ui::writeLine(config.initString2);
    ui::setScreenRows(24);
    ui::openUtilityPanel();
    requestCallAtStart(callAtStart_);
}

void MainLoop::run() {
    beforeFirstPass();
    ui::beginReadingKeys();
    do {
        // A busy pass goes straight on, so throughput is not held back; an idle one sleeps
        // until line data, a window event or a timer of the window's comes. A Quit chosen
        // during the sleep ends the loop at once, but one that asked to hang up first (a call
        // is up) hangs up before.
        if (!runPass()) {
            waitIdle();
            if (session::state().quitRequested) hangUpIfRequested();
        }
    } while (!session::state().quitRequested);
    ui::endReadingKeys();
}

void refreshTimeLeft() {
    session::SessionState& state = session::state();
    int currentMinute = session::minuteOfDay();
    if (currentMinute < state.sessionStartMinute) currentMinute += 1440;
    const int left = state.minutesLeft - (currentMinute - state.sessionStartMinute);
    if (left < 1) {
        state.sessionStartMinute = 0;
        return;
    }
    ui::setPanelItemText(ui::PanelItem::timeLeft,
                         "Time Left (Mins): " + session::numberToText(left));
}

void shutDown() {
    session::saveConfiguration();
    hostext::hostActions().saveStampTable();
    ui::windowFeatures().closeCaptureLog();
    session::closeLine();
    ui::showIntro();
    ui::destroyMainWindow();
}

}  // namespace program
