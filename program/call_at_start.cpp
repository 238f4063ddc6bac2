#include "program/call_at_start.h"

#include <utility>

#include "session/session_state.h"
#include "ui/manual_dial_dialog.h"

namespace program {
namespace {

std::string pendingCall;

}  // namespace

void setCallAtStart(std::string dialString) {
    pendingCall = std::move(dialString);
}

void requestCallAtStart() {
    if (pendingCall.empty()) return;
    session::SessionState& state = session::state();
    state.dialNumber = pendingCall;
    state.boardName = ui::manualBoardName;
    state.boardDescription.clear();
    state.boardPassword.clear();
    state.dialRequested = true;
    pendingCall.clear();
}

}  // namespace program
