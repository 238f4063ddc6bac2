// The built-in modem's far side: one call at a time to a target, carried over the network.
// Every operation returns at once; the call advances whenever the modem looks at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/comm_ports.h"
#include "platform/desktop/modem_target.h"

namespace platform::host {

class ModemLink {
  public:
    enum class State {
        Idle,       // no call
        Calling,    // looking the host up, connecting
        Connected,  // the far end answered
        Failed,     // refused, unreachable in time, or a name that does not resolve
        Closed,     // the far end hung up (bytes it sent before may still be waiting)
    };

    virtual ~ModemLink() = default;
    // Starts a call (hanging up one that is up).
    virtual void call(const ModemTarget& target) = 0;
    // Moves the call on (connect, receive, send what is queued) and tells where it stands.
    virtual State advance() = 0;
    // Bytes from the far end, as many as fit; and how many are waiting.
    virtual size_t take(uint8_t* buffer, size_t count) = 0;
    virtual size_t waitingToTake() const = 0;
    // Queues bytes for the far end; answers how many it took (fewer when its queue is full).
    virtual size_t give(const uint8_t* bytes, size_t count) = 0;
    virtual size_t waitingToSend() const = 0;
    // Discards what came from the far end and was not yet taken.
    virtual void discardReceived() = 0;
    virtual void hangUp() = 0;
    // Why the last call failed, in a few lower-case words ("connection refused", "host not
    // found"); empty when the link cannot tell.
    virtual std::string failureReason() const { return std::string(); }
    // A descriptor that becomes readable when the call has news, or -1.
    virtual int descriptor() const = 0;

    // The log-on and terminal for the calls from now on (given during a call: a new terminal
    // size for the far end). Links that log on to nothing ignore them.
    virtual void setCallDetails(const CallDetails& /*details*/) {}
    // Why a failed call failed when the far end answered (a refused host key or log-on): a
    // line for the user. Empty when nothing answered (refused, unreachable, no such host).
    virtual std::string failureText() const { return {}; }
    // Whether the last advance waited for the user (a question about a host key, a password):
    // time the dial does not count against the time a call may take.
    virtual bool askedTheUser() const { return false; }
};

}  // namespace platform::host
