// The engine's access to the open serial line during a transfer: a read-ahead buffer with a
// test for a waiting byte, reads within a time-out in ticks, sending bytes and blocks until the
// driver has taken them, discarding the queues and waiting for the transmit queue to drain.
// The line itself is opened, configured and closed elsewhere; a port object only works on it.
#pragma once

#include <cstdint>
#include <functional>

#include "protocols/protocol_utils.h"
#include "session/counted_string.h"

namespace protocols {

struct SerialPort {
    uint8_t slotNumber = 0;      // 1..32, the object's slot in portSlots
    uint8_t boundPortIndex = 0;  // the line number given at bind (kept, unused)
    int32_t lineSpeed = 0;       // bits per second
    uint16_t receiveCount = 0;   // always 0: every queued byte lives in the driver or readAhead
    uint16_t transmitCount = 0;  // always 0
    int16_t handle = -1;         // the open line's comm handle
    // Set once the driver has refused bytes (or kept them unsent) for longer than
    // lineStallTicks; from then on writes are dropped and drain waits end at once, so that the
    // protocol runs out of retries instead of hanging.
    bool stalled = false;
    // Whether the line had a carrier (or could not tell) when the port object was bound: only
    // then does its loss end the transfer (a line without a carrier line keeps DCD low).
    bool watchCarrier = false;
    // The carrier went during the transfer: writes are dropped, waits end at once, and
    // lineCarrierLost makes the protocol stop.
    bool carrierLost = false;
    // What has been sent since the carrier was last looked at, and whether the next block
    // must look: a sender looks every carrierLookBytes, and at once after the driver has
    // reported an error (a hung-up line shows itself there first).
    int32_t sentSinceCarrierLook = 0;
    bool carrierLookDue = true;
    // Set by a write, cleared by a read: the far end's answer to what was just written cannot
    // be there yet, so a wait for it starts by waiting, not by a read that finds nothing.
    bool answerPending = false;
};

inline constexpr int portSlotCount = 32;
// Slots 1..32 live at index 0..31.
extern SerialPort* portSlots[portSlotCount];

// As much as one read of a tty delivers: the line's bytes are taken in blocks, and a look-ahead
// can see a few bytes beyond the next one.
inline constexpr int readAheadSize = 4096;
struct ReadAheadBuffer {
    uint8_t bytes[readAheadSize] = {};
    uint16_t readAheadCount = 0;  // unread bytes
    uint16_t readAheadNext = 0;   // index of the next unread byte
};
// One buffer for the whole engine: bytes left unread by one transfer are the next one's first.
extern ReadAheadBuffer readAhead;

// How long the driver may go without accepting or sending a byte before the line counts as
// stalled: 60 seconds.
inline constexpr int32_t lineStallSeconds = 60;
// How long one wait for room in a full transmit queue lasts before the wait yields to the
// window system (and looks at the stall bound) once.
inline constexpr int roomWaitMilliseconds = 20;

// Engine start-up: empties every slot.
void clearPortSlots();

// Creates a port object on the open line with the given handle. engineStatus: 0, 8 (no
// memory) or 2900 (all slots taken; the reference is then cleared). Parity, data bits, stop
// bits, queue sizes and the option word are accepted and not applied.
void bindPort(SerialPort*& port, int16_t lineHandle, uint8_t portNumber, int32_t speed,
              uint8_t parity, uint8_t dataBits, uint8_t stopBits, uint16_t receiveQueueSize,
              uint16_t transmitQueueSize, uint16_t optionWord);
void releasePort(SerialPort*& port);
// Accepted and ignored: the protocols test the user's abort request themselves.
void setAbortHook(SerialPort& port, std::function<bool()> check);

// How much a sender puts on the line between two looks at the carrier (waits look each time).
inline constexpr int32_t carrierLookBytes = 8192;

// Looks at the line's carrier (a port that watches it): true once it has gone.
bool carrierGone(SerialPort& port);

// Refills the empty read-ahead from the driver; true when it got a byte.
bool refillReadAhead(SerialPort& port);

// The per-byte operations are inline: on a fast line they run once per byte received, and a
// byte already in the read-ahead costs an index step.
inline bool byteWaiting(SerialPort& port) {
    return readAhead.readAheadCount > 0 || refillReadAhead(port);
}
// The next received byte (0 when nothing at all was waiting).
inline void takeByte(SerialPort& port, uint8_t& byte) {
    if (readAhead.readAheadCount == 0 && !refillReadAhead(port)) {
        byte = 0;
        return;
    }
    byte = readAhead.bytes[readAhead.readAheadNext++];
    --readAhead.readAheadCount;
}
void putByte(SerialPort& port, uint8_t byte);
void putBlock(SerialPort& port, const uint8_t* bytes, uint16_t count, uint16_t& sent);
void putText(SerialPort& port, std::string_view text);
void flushTransmitQueue(SerialPort& port);
void flushReceiveQueue(SerialPort& port);
void drainTransmitQueue(SerialPort& port);
// The next byte within ticks; on a time-out engineStatus is 12923 and byte keeps its value.
void waitForByteWithin(SerialPort& port, uint8_t& byte, uint16_t ticks);
inline void readByteWithin(SerialPort& port, uint8_t& byte, uint16_t ticks) {
    if (readAhead.readAheadCount > 0) {
        engineStatus = status::none;
        byte = readAhead.bytes[readAhead.readAheadNext++];
        --readAhead.readAheadCount;
        return;
    }
    waitForByteWithin(port, byte, ticks);
}
// True with engineStatus 2923 once the timer has run out or the carrier has gone; otherwise
// yields once.
bool waitOrYield(SerialPort& port, const TickTimer& timer);
// Look-ahead at the n-th unread byte (n from 1) without taking it: answers at once when it has
// arrived (in the read-ahead, topped up from the driver), else waits until it arrives, at most
// ticks (then 12923, byte unchanged). n = 0 answers 0xFF with 18910; an n beyond what the
// read-ahead can hold never arrives (12923 at once).
void peekWithin(SerialPort& port, uint8_t& byte, uint16_t n, uint16_t ticks);
void sendBreak(SerialPort& port);
uint16_t receiveQueueCount(const SerialPort& port);
uint16_t transmitQueueCount(const SerialPort& port);

}  // namespace protocols
