/*
 * Ends a call from either side and brings both ways together in endCallState, which resets the
 * session's call fields, the panel and the host's menu. hangUpCall acts on the line first and
 * waits out its pauses before returning; CallEndWatch::watch only reads received text and sends
 * nothing.
 */
#include "program/call_end.h"

#include <string>

#include "hostext/host_actions.h"
#include "platform/platform.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "session/time_helpers.h"
#include "ui/dialogs.h"
#include "ui/terminal_screen.h"

namespace program {
namespace {

constexpr std::chrono::milliseconds guardPause{
    1100};  // a little more than the modem's 1-second guard time
constexpr std::chrono::milliseconds hangUpPause{500};  // for the modem to answer ATH0
constexpr std::string_view lostCarrier = "NO CARRIER";

}  // namespace

void hangUpCall() {
    const int16_t line = session::lineHandle();
    if (line < 0 || !platform::comm().hangUp(line)) {
        session::delayBlanking(guardPause);
        session::sendText("+++");
        session::delayBlanking(guardPause);
        session::sendText("ATH0\r");
        session::delayBlanking(hangUpPause);
    }
    // Read before endCallState clears the flag, or the message below would be "Hung up." every
    // time.
    const bool wasUp = session::state().callConnected;
    endCallState();
    ui::writeLine("");
    ui::writeLine(wasUp ? "Call ended." : "Hung up.");
}

void CallEndWatch::watch(std::string_view chunk) {
    const session::SessionState& state = session::state();
    std::string seen = carriedOver_;
    seen.append(chunk);
    // Keeps at most 9 characters, one fewer than the 10 of NO CARRIER: enough to complete a split
    // match, too few to match again alone. "NO CAR" is kept whole, and a following "RIER"
    // completes it.
    carriedOver_ = seen.size() < lostCarrier.size()
                       ? seen
                       : seen.substr(seen.size() - (lostCarrier.size() - 1));
    const bool callUp = state.callConnected || state.sessionStartMinute != 0;
    if (callUp && seen.find(lostCarrier) != std::string::npos) {
        carriedOver_.clear();
        endCallState();
    }
}

void endCallState() {
    session::SessionState& state = session::state();
    state.callConnected = false;
    state.sessionStartMinute = 0;
    state.markedFiles.clear();
    ui::setPanelItemText(ui::PanelItem::timeLeft, "Time Left (Mins): ");
    ui::setPanelItemText(ui::PanelItem::connectedAt, "Connected At: ");
    ui::setPanelItemEnabled(ui::PanelItem::logoff, false);
    hostext::hostActions().removeHostMenu();
}

}  // namespace program
