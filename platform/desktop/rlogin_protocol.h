// What rlogin (RFC 1282) puts on the connection besides the board's bytes: the client's
// handshake (local user, remote user, terminal type and speed, each ended by a NUL, after a
// leading NUL), the server's answer to it (a NUL, or a byte 1 and a message), the control
// bytes the server sends as urgent data, and the window-size message the client answers the
// server's request with (and sends again whenever the size changes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::host {

std::string rloginHandshake(const std::string& localUser, const std::string& remoteUser,
                            const std::string& terminalType, int32_t speed);

// FF FF 's' 's', then rows, columns, width and height in pixels (0), each 16 bits big-endian.
std::array<uint8_t, 12> rloginWindowSize(int columns, int rows);

// The server's answer to the handshake, read from the start of what it sends.
class RloginGreeting {
  public:
    enum class Outcome { Waiting, Accepted, Refused };
    // Takes the bytes that are the answer's and tells how many those were: after an accepting
    // NUL the rest is the board's; a refusal takes everything up to its line end.
    size_t take(const uint8_t* bytes, size_t count);
    // The connection ended: a refusal still being read is complete.
    void ended();
    Outcome outcome() const { return outcome_; }
    // The refusal's message, printable characters only, at most 200 of them.
    const std::string& refusal() const { return refusal_; }

  private:
    Outcome outcome_ = Outcome::Waiting;
    bool readingRefusal_ = false;
    std::string refusal_;
};

// A control byte of the server's urgent data.
struct RloginControl {
    bool flushOutput = false;       // 0x02: drop what it sent before this point
    bool localFlowOff = false;      // 0x10: the terminal passes ^S and ^Q to it
    bool localFlowOn = false;       // 0x20: the terminal may handle ^S and ^Q itself
    bool windowSizeWanted = false;  // 0x80: send the window size, now and on every change
};
RloginControl readRloginControl(uint8_t byte);

}  // namespace platform::host
