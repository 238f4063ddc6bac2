// The long actions that the main loop runs when a request flag is set: each runs to completion
// inside one pass of the loop. The dialer, the transfer front-end and the screen cache
// implement them; the program installs them at start-up, and tests install their own to
// follow the loop's order.
#pragma once

#include <string_view>

#include "session/installed.h"

namespace program {

class ZmodemWatch;

class RequestActions {
  public:
    virtual ~RequestActions() = default;
    // The host asked for a picture archive: a Zmodem receive followed by the unpacking batch
    // file. The transfers take the loop's Zmodem watch: what followed a start header is their
    // port's first bytes, and their end starts its quiet time.
    virtual void runAutomaticDownload(ZmodemWatch& /*watch*/) {}
    // Dials the number for the named board until it connects or the user cancels.
    virtual void dialBoard(std::string_view /*number*/, std::string_view /*boardName*/) {}
    // The protocol the user chose in the protocol-choice dialog, in the direction chosen there.
    virtual void runChosenTransfer(ZmodemWatch& /*watch*/) {}
    // Starts capturing the host's screen into the board's screen cache.
    virtual void startScreenCapture() {}
    // Ends the call: "Hang Up", or Quit while a call is up.
    virtual void hangUp() {}
};

inline RequestActions& requestActions() {
    return session::Installed<RequestActions>::get();
}

}  // namespace program
