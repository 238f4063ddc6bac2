// The built-in modem's calls to rlogin:// boards (RFC 1282) on the call's own thread
// (ThreadedModemLink): the lookup and the connection, the handshake with the user name (the
// target's, else the setup's, as both the local and the remote name), the terminal type and
// the line speed, the server's answer, then the board's bytes both ways, with the window size
// sent when the server asks for it and again on every change. The connection comes from an
// ordinary port: a board that insists on a privileged one (the old host-trust scheme) refuses.
#pragma once

#include <memory>

#include "platform/desktop/modem_link.h"
#include "platform/desktop/threaded_modem_link.h"

namespace platform::host {

void runRloginCall(CallChannel& channel, const ModemTarget& target, const CallDetails& details,
                   int timeoutSeconds);

// questions: who is told why a host refused the call (null: nobody).
std::unique_ptr<ModemLink> makeRloginModemLink(CallQuestions* questions, int timeoutSeconds = 30);

}  // namespace platform::host
