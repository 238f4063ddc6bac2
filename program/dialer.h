// The dial request: calls a board's number on the modem until the modem reports a connection or
// the user cancels, with the "Calling BBS" panel on the screen meanwhile. Before the first
// attempt it puts away the cache of the board called before through the installed host aids
// (hostext::HostActions): a running screen capture is ended, a loaded stamp table saved.
#pragma once

#include <string_view>

namespace program {

// Runs inside one pass of the main loop and returns when the modem connected, the call was
// cancelled (the panel's Cancel, or Quit), the setup's number of attempts was used up, or the
// far end refused the call (the built-in modem's reason and NO CARRIER); the last two say why
// on the terminal. A busy board, silence for 600 listening cycles or ReDial start the next
// attempt.
void dial(std::string_view number, std::string_view boardName);

}  // namespace program
