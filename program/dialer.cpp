// How a call goes: wake the modem with a blank and a carriage return, send the dial command,
// then listen in cycles of 100 ms plus up to 1.5 s, gathering the modem's text until it shows a
// connect line, a busy answer, or a lost carrier after a connect line. A cancel or a redial is
// seen at the end of each cycle and of each attempt, never in the middle of a wait.
#include "program/dialer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostext/host_actions.h"
#include "platform/platform.h"
#include "session/board_directory.h"
#include "session/call_history.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "session/text_helpers.h"
#include "session/time_helpers.h"
#include "ui/calling_panel.h"
#include "ui/dialogs.h"
#include "ui/terminal_screen.h"

namespace program {
namespace {

using session::Configuration;
using session::configuration;
using session::delayBlanking;
using session::millisecondOfDay;
using session::numberToText;
using session::sendText;
using session::SessionState;

constexpr std::chrono::milliseconds wakePause{3000};     // after the blank and carriage return
constexpr std::chrono::milliseconds dialPause{3000};     // after the dial command
constexpr std::chrono::milliseconds cyclePause{100};     // at the start of each listening cycle
constexpr int32_t listenTime = 1500;                     // the most one cycle listens
constexpr std::chrono::milliseconds attemptPause{1000};  // between attempts
constexpr std::chrono::milliseconds hangUpPause{500};    // after the hang-up command
constexpr std::chrono::milliseconds connectPause{500};   // before the panel closes on a connection
constexpr uint16_t cycleLimit = 600;  // about 16 minutes of silence ends an attempt
constexpr std::size_t responseLimit = 255;

constexpr std::string_view hangUpCommand = "ATH0";

// What the modem said during one attempt.
struct Listening {
    std::string response;  // gathered since the attempt began or since the last "OK" line
    bool connectSeen = false;

    bool says(std::string_view text) const { return response.find(text) != std::string::npos; }
    bool connected() const { return connectSeen && says("CONN"); }
    // The built-in modem's answer when a host answered and refused the call (its key, the
    // log-on, a port that speaks no SSH): why, on a line of its own, then NO CARRIER. Dialling
    // again would be refused again, so the call ends there. A bare NO CARRIER, a modem's that
    // heard no carrier, leaves the attempt listening as before.
    bool refused() const {
        if (connectSeen) return false;
        const std::size_t at = response.find("NO CARR");
        if (at == std::string::npos) return false;
        return std::any_of(response.begin(), response.begin() + static_cast<std::ptrdiff_t>(at),
                           [](char c) { return static_cast<unsigned char>(c) > ' '; });
    }

    void take(uint8_t byte) {
        if (byte != '\r') {
            // A full buffer keeps the newest text: a noisy line must not hide a later CONNECT
            // or BUSY for the rest of the attempt.
            if (response.size() == responseLimit) response.erase(0, 1);
            response += static_cast<char>(byte);
            return;
        }
        session::trimRight(response);
        if (says("OK")) {
            response.clear();
        } else if (says("CONN")) {
            connectSeen = true;
        }
    }
};

// What the modem said to an attempt, as the panel shows it: its last line (the result), with
// the lines before it (the built-in modem's reason) in brackets: "BUSY (connection refused)".
std::string describeResponse(const std::string& response) {
    std::vector<std::string> lines(1);
    for (const char c : response) {
        if (static_cast<unsigned char>(c) < 32) {
            if (!lines.back().empty()) lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    for (std::string& line : lines) session::trimRight(line);
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    if (lines.empty()) return "no answer from the modem";
    std::string text = lines.back();
    if (lines.size() > 1) {
        text += " (";
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            text += (i != 0 ? "; " : "") + lines[i];
        }
        text += ")";
    }
    return text.substr(0, 120);
}

void blankStatusLine() {
    static const std::string blanks(40, ' ');
    ui::writeLine(blanks);
    ui::moveCursor(1, 1);
}

// Quit ends a call as Cancel does, so that the program can always be left.
bool callGoesOn() {
    const SessionState& state = session::state();
    return state.dialRequested && !state.quitRequested;
}

void discardWaitingBytes() {
    const int16_t line = session::lineHandle();
    if (line >= 0) platform::comm().flush(line, platform::CommQueue::Receive);
    session::lineInput() = session::LineInput{};
}

// One cycle: a short pause, then up to 1.5 s taking the modem's bytes one at a time.
void listenOneCycle(Listening& listening) {
    delayBlanking(cyclePause);
    const int32_t cycleStart = millisecondOfDay();
    while (true) {
        if (session::lineDataAvailable()) listening.take(session::lineReadByte());
        platform::yieldToSystem();
        blankStatusLine();
        const int32_t now = millisecondOfDay();
        if (now > cycleStart + listenTime || now < cycleStart || listening.connected() ||
            listening.says("USY")) {
            return;
        }
    }
}

bool attemptIsOver(const Listening& listening, uint16_t cycles) {
    return (listening.connectSeen && listening.says("NO CARR")) || listening.refused() ||
           listening.says("USY") || cycles == cycleLimit || !callGoesOn() ||
           listening.connected() || session::state().redialRequested;
}

// What the built-in modem may need for a call over the network (SSH, rlogin): the entry's
// password, which the modem gives only to a call of this very number, the setup's user name
// for targets that name none, and the terminal the board will draw on. A modem on a serial
// line ignores it.
void describeCall(const std::string& number) {
    platform::CallDetails details;
    details.dialString = number;
    details.password = session::state().boardPassword.str();
    details.userName = configuration().userName.str();
    details.terminalType = "ansi";  // the terminal the program shows, as the far end names it
    details.columns = ui::screen().screenColumns;
    details.rows = ui::screen().screenRows;
    platform::comm().setCallDetails(session::lineHandle(), details);
}

// One attempt: true when the modem connected, with what it said in response and whether the
// far end refused the call.
bool attemptCall(const std::string& number, int attempt, std::string* response, bool* refused) {
    session::state().redialRequested = false;
    ui::showCallAttempt(attempt, session::dialAttemptLimit());

    sendText(" \r");
    delayBlanking(wakePause);
    describeCall(number);
    sendText(configuration().dialPrefix.str() + " " + number);
    sendText("\r");
    delayBlanking(dialPause);
    discardWaitingBytes();

    Listening listening;
    uint16_t cycles = 0;
    do {
        ++cycles;
        listenOneCycle(listening);
    } while (!attemptIsOver(listening, cycles));
    delayBlanking(attemptPause);
    *response = listening.response;
    *refused = listening.refused();
    return listening.connected();
}

void reportConnection(const std::string& response) {
    const Configuration& config = configuration();
    // All the digits the modem gave, as one number kept to 16 bits: a speed followed by a
    // protocol name with digits gives the low 16 bits of the whole.
    const auto speed = static_cast<uint16_t>(session::digitsToShort(response));
    ui::moveCursor(1, 2);
    if (config.baudLocked) {
        ui::writeLine("Connect at " + numberToText(speed) + ", but locked in at " +
                      config.baudText.str());
        return;
    }
    ui::writeLine("");
    ui::writeLine("Connect.. Opening Comm Port to " + numberToText(speed));
    session::setLineSpeed(speed);
}

// Before the first attempt: the board's cache directory, the configured speed, and the state
// of the call before put away.
void prepareCall(const std::string& boardName) {
    SessionState& state = session::state();
    // An existing directory, or one that cannot be made, does not stop the call.
    platform::files().makeDirectory(state.programDirectory.str() +
                                    session::boardDirectoryName(boardName));
    state.callConnected = false;
    session::setLineSpeed(session::digitsToNumber(configuration().baudText));
    state.redialRequested = false;
    state.dialRequested = true;  // from now on: a call is in progress
    if (state.screenCaptureActive) {
        hostext::hostActions().endScreenCapture();
        state.screenCaptureActive = false;
    }
    if (state.stampTableLoaded) hostext::hostActions().saveStampTable();
    state.markedFiles.clear();
    ui::setPanelItemText(ui::PanelItem::timeLeft, "Time Left (Mins): ");
    ui::setPanelItemText(ui::PanelItem::connectedAt, "Connected At: ");
    ui::setPanelItemEnabled(ui::PanelItem::logoff, false);
    state.sessionStartMinute = 0;
    state.stampTableLoaded = false;
}

}  // namespace

void dial(std::string_view numberToDial, std::string_view boardNameToDial) {
    // Copies: the directory dialog may change the session's fields while the call runs.
    const std::string number(numberToDial);
    const std::string boardName(boardNameToDial);
    prepareCall(boardName);
    ui::openCallingPanel(boardName + " " + session::state().boardDescription.str(), number);

    std::string response;
    bool connected = false;
    bool refused = false;
    const int limit = session::dialAttemptLimit();
    int attempt = 1;
    for (;; ++attempt) {
        connected = attemptCall(number, attempt, &response, &refused);
        if (connected || !callGoesOn()) break;
        ui::showCallResult(describeResponse(response));
        if (refused || (limit > 0 && attempt >= limit)) break;
    }
    if (!connected || !callGoesOn()) {
        const bool gaveUp = callGoesOn();
        sendText(hangUpCommand);
        delayBlanking(hangUpPause);
        ui::closeCallingPanel();
        if (gaveUp) {
            ui::writeLine("No connection to " + boardName + " after " + numberToText(attempt) +
                          (attempt == 1 ? " attempt: " : " attempts: ") +
                          describeResponse(response));
        }
        return;
    }
    delayBlanking(connectPause);
    ui::closeCallingPanel();
    session::state().callConnected = true;
    reportConnection(response);
}

}  // namespace program
