/*
 * Fills the session's dial fields and raises dialRequested last; nothing is sent here, since the
 * main loop dials when a pass finds the flag set.
 */
#include "program/call_at_start.h"

#include "session/session_state.h"
#include "ui/manual_dial_dialog.h"

namespace program {

void requestCallAtStart(const std::string& dialString) {
    if (dialString.empty()) return;
    session::SessionState& state = session::state();
    state.dialNumber = dialString;
    state.boardName = ui::manualBoardName;
    state.boardDescription.clear();
    state.boardPassword.clear();
    state.dialRequested = true;
}

}  // namespace program
