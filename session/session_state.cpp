#include "session/session_state.h"

SessionState& session() {
    static SessionState state;
    return state;
}
