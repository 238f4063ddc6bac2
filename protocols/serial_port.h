// The engine's access to the open serial line during a transfer: a read-ahead buffer with a
// test for a waiting byte, reads within a time-out in ticks, sending bytes and blocks until the
// driver has taken them, discarding the queues and waiting for the transmit queue to drain.
// The line itself is opened, configured and closed elsewhere; a port object only works on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "protocols/protocol_utils.h"
#include "session/counted_string.h"

namespace protocols {

// As much as one read of a tty delivers: the line's bytes are taken in blocks, and a look-ahead
// can see a few bytes beyond the next one.
inline constexpr int readAheadSize = 4096;
struct ReadAheadBuffer {
    uint8_t bytes[readAheadSize] = {};
    uint16_t readAheadCount = 0;  // unread bytes
    uint16_t readAheadNext = 0;   // index of the next unread byte
};

struct SerialPort {
    // Watches the carrier from here on when the line has one (or cannot tell).
    SerialPort(int16_t lineHandle, int32_t speed);

    int32_t lineSpeed = 0;  // bits per second
    int16_t handle = -1;    // the open line's comm handle
    // Set once the driver has refused bytes (or kept them unsent) for longer than
    // lineStallTicks; from then on writes are dropped and drain waits end at once, so that the
    // protocol runs out of retries instead of hanging.
    bool stalled = false;
    // Whether the line had a carrier (or could not tell) when the port object was bound: only
    // then does its loss end the transfer (a line without a carrier line keeps DCD low).
    bool watchCarrier = false;
    // The carrier went during the transfer: writes are dropped, waits end at once, and
    // userAborted makes the protocol stop.
    bool carrierLost = false;
    // What has been sent since the carrier was last looked at, and whether the next block
    // must look: a sender looks every carrierLookBytes, and at once after the driver has
    // reported an error (a hung-up line shows itself there first).
    int32_t sentSinceCarrierLook = 0;
    bool carrierLookDue = true;
    // The tick at which a wait for line data last yielded to the window system.
    int32_t yieldedAt = 0;
    // Something was written since a read last took bytes: the next wait on an empty read-ahead
    // is for an answer still on its way (a read that keeps up with a stream is not).
    bool answerAwaited = false;
    // Bytes taken from the driver and not yet read: what is left when a transfer ends is the
    // board's next words, which the caller takes with takeLeftover for the screen.
    ReadAheadBuffer readAhead;
};

// How much a sender puts on the line between two looks at the carrier (a wait for room that
// finds none looks too).
inline constexpr int32_t carrierLookBytes = 8192;

// How long the driver may go without accepting or sending a byte before the line counts as
// stalled.
inline constexpr std::chrono::seconds lineStall{60};
// How long one wait for room in a full transmit queue lasts before the wait yields to the window
// system (and looks at the stall bound) once.
inline constexpr std::chrono::milliseconds roomWait{20};

// How long one wait for line data blocks in the driver before the wait yields to the window
// system (and looks at its time-out and the carrier) once.
inline constexpr std::chrono::milliseconds lineWait{20};

// A port object on the open line with the given handle; null when there was no memory for it.
std::unique_ptr<SerialPort> bindPort(int16_t lineHandle, int32_t speed);

// The transfer must stop: the user chose "Abort Transfer", or the line lost its carrier. The
// engine's waiting loops poll this between blocks and frames.
bool userAborted(const SerialPort* port);

// Looks at the line's carrier (a port that watches it): true once it has gone.
bool carrierGone(SerialPort& port);

// Refills the empty read-ahead from the driver; true when it got a byte.
bool refillReadAhead(SerialPort& port);
// The unread bytes, taken out of the read-ahead.
std::string takeLeftover(SerialPort& port);
// Bytes already taken from the line elsewhere, to be read first (as many as the read-ahead
// holds, and only into an empty one).
void keepUnread(SerialPort& port, std::string_view bytes);

// The per-byte operations are inline: on a fast line they run once per byte received, and a
// byte already in the read-ahead costs an index step.
inline bool byteWaiting(SerialPort& port) {
    return port.readAhead.readAheadCount > 0 || refillReadAhead(port);
}
// The next received byte (0 when nothing at all was waiting).
inline void takeByte(SerialPort& port, uint8_t& byte) {
    ReadAheadBuffer& ahead = port.readAhead;
    if (ahead.readAheadCount == 0 && !refillReadAhead(port)) {
        byte = 0;
        return;
    }
    byte = ahead.bytes[ahead.readAheadNext++];
    --ahead.readAheadCount;
}
// The write operations answer 0, or 2923 when the line has just been found stalled.
[[nodiscard]] TransferStatus putByte(SerialPort& port, uint8_t byte);
[[nodiscard]] TransferStatus putBlock(SerialPort& port, const uint8_t* bytes, uint16_t count);
// putBlock for a sender streaming ahead of its receiver: while the driver's queue is full, a
// byte from the far end ends the put early, so that the sender hears it as promptly as between
// two smaller blocks. taken tells how many of the bytes the driver took (all of them, unless the
// far end spoke; on a stalled or hung-up line the bytes count as taken and are dropped).
[[nodiscard]] TransferStatus putBlockUnlessAnswered(SerialPort& port, const uint8_t* bytes,
                                                    uint16_t count, uint16_t& taken);
[[nodiscard]] TransferStatus putText(SerialPort& port, std::string_view text);
void flushTransmitQueue(SerialPort& port);
void flushReceiveQueue(SerialPort& port);
[[nodiscard]] TransferStatus drainTransmitQueue(SerialPort& port);
// The next byte within the wait: 0, or 12923 on a time-out (byte then keeps its value).
[[nodiscard]] TransferStatus waitForByteWithin(SerialPort& port, uint8_t& byte, Ticks wait);
[[nodiscard]] inline TransferStatus readByteWithin(SerialPort& port, uint8_t& byte, Ticks wait) {
    ReadAheadBuffer& ahead = port.readAhead;
    if (ahead.readAheadCount > 0) {
        byte = ahead.bytes[ahead.readAheadNext++];
        --ahead.readAheadCount;
        return StatusCode::none;
    }
    return waitForByteWithin(port, byte, wait);
}
// True once the timer has run out or the carrier has gone; otherwise yields once.
[[nodiscard]] bool waitOrYield(SerialPort& port, const TickTimer& timer);
// Look-ahead at the n-th unread byte (n from 1) without taking it: answers 0 at once when it
// has arrived (in the read-ahead, topped up from the driver), else waits until it arrives, at
// most the wait (then 12923, byte unchanged). n = 0 answers 0xFF with 18910; an n beyond what the
// read-ahead can hold never arrives (12923 at once).
[[nodiscard]] TransferStatus peekWithin(SerialPort& port, uint8_t& byte, uint16_t n, Ticks wait);
// A break cannot be sent on this line: always 18911.
[[nodiscard]] TransferStatus sendBreak(SerialPort& port);

}  // namespace protocols
