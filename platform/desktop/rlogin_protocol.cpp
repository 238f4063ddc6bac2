/*
 * Builds the client's rlogin messages and interprets the server's, without touching a socket.
 * RloginGreeting keeps its state between calls, so an answer may arrive split over several reads;
 * the other functions work from their arguments alone.
 */
#include "platform/desktop/rlogin_protocol.h"

namespace platform::host {
namespace {

constexpr size_t longestRefusal = 200;

// Names and terminal types go between NULs: a NUL inside one would end it early and shift
// the fields that follow.
std::string withoutNuls(const std::string& text) {
    std::string clean;
    for (char c : text) {
        if (c != '\0') clean += c;
    }
    return clean;
}

}  // namespace

// For user "ann", terminal "ansi" and speed 0 this gives NUL, ann, NUL, ann, NUL, ansi/38400, NUL.
std::string rloginHandshake(const std::string& localUser, const std::string& remoteUser,
                            const std::string& terminalType, int32_t speed) {
    std::string handshake(1, '\0');
    handshake += withoutNuls(localUser) + '\0';
    handshake += withoutNuls(remoteUser) + '\0';
    handshake += withoutNuls(terminalType) + "/" + std::to_string(speed > 0 ? speed : 38400);
    handshake += '\0';
    return handshake;
}

std::array<uint8_t, 12> rloginWindowSize(int columns, int rows) {
    auto clamp = [](int value) {
        return static_cast<uint16_t>(value < 0 ? 0 : value > 65535 ? 65535 : value);
    };
    // 25 rows by 80 columns become 00 19 00 50 in the message; the clamp keeps an out-of-range
    // size from wrapping.
    const uint16_t r = clamp(rows), c = clamp(columns);
    return {0xff,
            0xff,
            's',
            's',
            static_cast<uint8_t>(r >> 8),
            static_cast<uint8_t>(r),
            static_cast<uint8_t>(c >> 8),
            static_cast<uint8_t>(c),
            0,
            0,
            0,
            0};
}

// The bytes 01 N o CR LF x give Refused, the message "No" and the answer 5, leaving x. A first
// byte other than 0 or 1 already belongs to the message, and text beyond the limit is consumed
// without being kept.
size_t RloginGreeting::take(const uint8_t* bytes, size_t count) {
    size_t used = 0;
    while (used < count && outcome_ == Outcome::Waiting) {
        const uint8_t byte = bytes[used++];
        if (!readingRefusal_) {
            if (byte == 0) {
                outcome_ = Outcome::Accepted;
                break;
            }
            readingRefusal_ = true;
            if (byte == 1) continue;  // the refusal's mark; its message follows
        }
        if (byte == '\n') {
            outcome_ = Outcome::Refused;
            break;
        }
        if (byte >= 0x20 && byte < 0x7f && refusal_.size() < longestRefusal) {
            refusal_ += static_cast<char>(byte);
        }
    }
    return used;
}

void RloginGreeting::ended() {
    if (outcome_ == Outcome::Waiting) outcome_ = Outcome::Refused;
}

RloginControl readRloginControl(uint8_t byte) {
    RloginControl control;
    control.flushOutput = (byte & 0x02) != 0;
    control.localFlowOff = (byte & 0x10) != 0;
    control.localFlowOn = (byte & 0x20) != 0;
    control.windowSizeWanted = (byte & 0x80) != 0;
    return control;
}

}  // namespace platform::host
