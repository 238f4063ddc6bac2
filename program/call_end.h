// How a call ends: the user's "Hang Up" (or Quit during a call), or the modem's NO CARRIER in
// what arrives from the line. Either way what the call left behind goes back to its idle
// state: the utility panel's time left, connect speed and Logoff, and the host's menu.
#pragma once

#include <string>
#include <string_view>

namespace program {

// The main loop's hang-up request: the built-in modem closes its link at once; any other
// modem gets its escape ("+++" between two guard times of silence) and "ATH0".
void hangUpCall();
// Watches every chunk received, before it is interpreted: a NO CARRIER line during a call ends
// it. The text may arrive split over two chunks, so the watch keeps the end of the chunk before.
class CallEndWatch {
  public:
    void watch(std::string_view chunk);

  private:
    std::string carriedOver_;
};
// The call's traces taken away; the session is off-line.
void endCallState();

}  // namespace program
