// The one record of session-wide state: the request flags that menu commands, dialogs and the
// host-extension interpreter set and the main loop serves, the chosen board, and the host
// session's timer.
#pragma once

#include <cstdint>

#include "session/counted_string.h"

namespace session {

struct SessionState {
    // Requests served by the main loop, in its order.
    bool dialRequested = false;
    bool redialRequested = false;
    int16_t protocolChoice = -1;  // -1 none; 0..4 position in the protocol-choice list
    bool uploadChosen = false;
    bool autoDownloadRequested = false;
    bool screenCaptureRequested = false;
    bool abortTransferRequested = false;
    bool quitRequested = false;
    // "Hang Up", or Quit during a call: end the call (served before quitRequested).
    bool hangUpRequested = false;
    // A call is up: the dialer connected, and neither a hang-up nor the modem's NO CARRIER has
    // ended it since.
    bool callConnected = false;

    bool windowHasFocus = false;

    CountedString<255> dialNumber;
    CountedString<8> boardName;
    CountedString<50> boardDescription;
    CountedString<255> boardPassword;
    CountedString<255> programDirectory;  // always ends in "\"

    int16_t sessionStartMinute = 0;  // 0: the session timer is off
    int16_t minutesLeft = 0;

    // Host-extension fields.
    int16_t itemNumber = 0;
    bool screenCaptureActive = false;
    bool stampTableLoaded = false;
    CountedString<255> markedFiles;  // each marked name preceded by one blank
};

SessionState& state();

}  // namespace session
