#include "session/session_state.h"

namespace session {

SessionState& state() {
    static SessionState state;
    return state;
}

}  // namespace session
