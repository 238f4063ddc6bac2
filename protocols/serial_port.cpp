#include "protocols/serial_port.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "session/session_state.h"
#include "session/time_helpers.h"

namespace protocols {

namespace {

// Reads what the driver has into bytes[at..at+room); answers the count. A driver error is
// cleared only when the read reports one.
int readFromDriver(SerialPort& port, int at, int room) {
    const int r = platform::comm().read(port.handle, port.readAhead.bytes + at, room);
    if (r != 0) port.answerAwaited = false;
    if (r >= 0) return r;
    port.carrierLookDue = true;
    platform::comm().clearError(port.handle);
    return -r;
}

// Moves the unread bytes to the front and fills the rest of the buffer from the driver.
void topUpReadAhead(SerialPort& port) {
    ReadAheadBuffer& readAhead = port.readAhead;
    if (readAhead.readAheadNext > 0) {
        std::memmove(readAhead.bytes, readAhead.bytes + readAhead.readAheadNext,
                     readAhead.readAheadCount);
        readAhead.readAheadNext = 0;
    }
    const int room = readAheadSize - readAhead.readAheadCount;
    if (room > 0) {
        readAhead.readAheadCount = static_cast<uint16_t>(
            readAhead.readAheadCount + readFromDriver(port, readAhead.readAheadCount, room));
    }
}

// The n-th unread byte (n from 1), topping the read-ahead up when it is not there yet.
bool lookAt(SerialPort& port, uint16_t n, uint8_t& byte) {
    const ReadAheadBuffer& readAhead = port.readAhead;
    if (readAhead.readAheadCount < n) topUpReadAhead(port);
    if (readAhead.readAheadCount < n) return false;
    byte = readAhead.bytes[readAhead.readAheadNext + n - 1];
    return true;
}

void startStallTimer(TickTimer& timer) {
    startTimer(timer, secondsToTicks(static_cast<int32_t>(lineStall.count())));
}

// The driver has made no progress for the whole stall bound: the line counts as stalled, and
// the protocol's own limits end the transfer.
TransferStatus markStalled(SerialPort& port) {
    port.stalled = true;
    return StatusCode::timedOut;
}

// The transmit queue is full: waits for room in it; a wait that finds none looks at the carrier
// and yields to the window system once, so that a line held up for long keeps the window usable
// (a line that is held up because it has gone is found so within one wait).
void waitForRoom(SerialPort& port) {
    if (port.carrierLost) return;
    if (platform::comm().waitForRoom(port.handle, roomWait)) return;
    if (carrierGone(port)) return;
    platform::yieldToSystem();
}

// waitForRoom for a sender that listens to the far end while the queue is full: true when the
// far end has spoken (its bytes are then in the read-ahead). The line is read only when the
// driver tells of a byte, or cannot tell.
bool waitForRoomOrAnswer(SerialPort& port) {
    if (port.carrierLost) return false;
    const platform::RoomOrByte found = platform::comm().waitForRoomOrByte(port.handle, roomWait);
    if ((found.byte || !found.bytesTold) && byteWaiting(port)) return true;
    if (found.room || carrierGone(port)) return false;
    platform::yieldToSystem();
    return false;
}

// What is left of the timer's time, as long as one wait for line data may block.
std::chrono::milliseconds lineWaitWithin(const TickTimer& timer) {
    int32_t now = clockTicks();
    if (now < timer.start) now += TicksPerDay;  // past midnight
    // The timer runs out once the clock has passed its expiry tick.
    const int64_t ticksLeft = int64_t{timer.expiry} + 1 - now;
    if (ticksLeft <= 0) return std::chrono::milliseconds{0};
    const std::chrono::milliseconds left{ticksLeft * millisecondsPerDay / TicksPerDay};
    return std::clamp(left, std::chrono::milliseconds{1}, lineWait);
}

// Nothing was waiting on the line: waits in the driver for a byte, at most until the timer runs
// out, instead of waking at every yield to look. While bytes keep ending the waits the window
// system is still given a yield once a tick. True when a byte is waiting; a driver that cannot
// wait answers false at once.
bool waitInDriver(SerialPort& port, const TickTimer& timer) {
    const std::chrono::milliseconds limit = lineWaitWithin(timer);
    if (port.carrierLost || limit.count() <= 0 ||
        !platform::comm().waitForByte(port.handle, limit)) {
        return false;
    }
    const int32_t now = clockTicks();
    if (now < port.yieldedAt || now - port.yieldedAt >= 1) {
        port.yieldedAt = now;
        platform::yieldToSystem();
    }
    return true;
}

// As waitInDriver, and a wait that ends empty-handed yields (for a driver that cannot wait, the
// yield is the wait).
void awaitLineData(SerialPort& port, const TickTimer& timer) {
    if (waitInDriver(port, timer)) return;
    port.yieldedAt = clockTicks();
    platform::yieldToSystem();
}

}  // namespace

bool carrierGone(SerialPort& port) {
    if (port.carrierLost) return true;
    if (!port.watchCarrier) return false;
    port.carrierLookDue = false;
    port.sentSinceCarrierLook = 0;
    if (platform::comm().carrier(port.handle) != platform::Carrier::Absent) return false;
    port.carrierLost = true;
    port.stalled = true;
    return true;
}

bool userAborted(const SerialPort* port) {
    return session::state().abortTransferRequested || (port != nullptr && port->carrierLost);
}

bool refillReadAhead(SerialPort& port) {
    ReadAheadBuffer& readAhead = port.readAhead;
    readAhead.readAheadNext = 0;
    readAhead.readAheadCount = static_cast<uint16_t>(readFromDriver(port, 0, readAheadSize));
    return readAhead.readAheadCount > 0;
}

std::string takeLeftover(SerialPort& port) {
    ReadAheadBuffer& readAhead = port.readAhead;
    std::string bytes(reinterpret_cast<const char*>(readAhead.bytes + readAhead.readAheadNext),
                      readAhead.readAheadCount);
    readAhead.readAheadCount = 0;
    readAhead.readAheadNext = 0;
    return bytes;
}

void keepUnread(SerialPort& port, std::string_view bytes) {
    ReadAheadBuffer& readAhead = port.readAhead;
    if (bytes.empty() || readAhead.readAheadCount != 0) return;
    const std::size_t count = std::min<std::size_t>(bytes.size(), readAheadSize);
    std::memcpy(readAhead.bytes, bytes.data(), count);
    readAhead.readAheadNext = 0;
    readAhead.readAheadCount = static_cast<uint16_t>(count);
}

SerialPort::SerialPort(int16_t lineHandle, int32_t speed)
    : lineSpeed(speed),
      handle(lineHandle),
      watchCarrier(platform::comm().carrier(lineHandle) != platform::Carrier::Absent) {}

std::unique_ptr<SerialPort> bindPort(int16_t lineHandle, int32_t speed) {
    if (!allocationAllowed()) return nullptr;
    return std::unique_ptr<SerialPort>(new (std::nothrow) SerialPort(lineHandle, speed));
}

TransferStatus putByte(SerialPort& port, uint8_t byte) {
    if (port.stalled) return StatusCode::none;
    TickTimer stall;
    bool timing = false;
    for (;;) {
        const int r = platform::comm().write(port.handle, &byte, 1);
        if (r != 0) {
            port.answerAwaited = true;
            return StatusCode::none;
        }
        if (!timing) {
            startStallTimer(stall);
            timing = true;
        } else if (timerExpired(stall)) {
            return markStalled(port);
        }
        waitForRoom(port);
        if (port.stalled) return StatusCode::none;  // the carrier went while the queue was full
    }
}

namespace {

// putBlock, and with untilAnswered putBlockUnlessAnswered: taken counts what the driver took (or
// what was dropped on a stalled line).
TransferStatus putBytes(SerialPort& port, const uint8_t* bytes, uint16_t count, bool untilAnswered,
                        uint16_t& taken) {
    taken = count;
    // A sender streaming into a line that has gone learns it here, every carrierLookBytes
    // (a look costs a system call) or at once after a driver error.
    port.sentSinceCarrierLook += count;
    if (port.stalled) return StatusCode::none;
    if ((port.carrierLookDue || port.sentSinceCarrierLook >= carrierLookBytes) &&
        carrierGone(port)) {
        return StatusCode::none;
    }
    TickTimer stall;
    bool timing = false;
    int done = 0;
    while (done < count) {
        int moved = platform::comm().write(port.handle, bytes + done, count - done);
        if (moved < 0) {
            port.carrierLookDue = true;
            platform::comm().clearError(port.handle);
            moved = -moved;
        }
        done += moved;
        if (moved > 0) port.answerAwaited = true;
        if (done >= count) break;
        // The far end has spoken while the queue is full: the sender hears it before it
        // offers the rest (looked for only once the driver is full, in the wait for room).
        if (untilAnswered && port.readAhead.readAheadCount > 0) {
            taken = static_cast<uint16_t>(done);
            return StatusCode::none;
        }
        // The clock is read only once the driver has refused part of the block.
        if (!timing || moved > 0) {
            startStallTimer(stall);
            timing = true;
        } else if (timerExpired(stall)) {
            return markStalled(port);
        }
        if (!untilAnswered) {
            waitForRoom(port);
        } else if (waitForRoomOrAnswer(port)) {
            taken = static_cast<uint16_t>(done);
            return StatusCode::none;
        }
        if (port.stalled) return StatusCode::none;
    }
    return StatusCode::none;
}

}  // namespace

TransferStatus putBlock(SerialPort& port, const uint8_t* bytes, uint16_t count) {
    uint16_t taken = 0;
    return putBytes(port, bytes, count, false, taken);
}

TransferStatus putBlockUnlessAnswered(SerialPort& port, const uint8_t* bytes, uint16_t count,
                                      uint16_t& taken) {
    return putBytes(port, bytes, count, true, taken);
}

TransferStatus putText(SerialPort& port, std::string_view text) {
    TransferStatus result = StatusCode::none;
    for (char c : text) {
        const TransferStatus put = putByte(port, static_cast<uint8_t>(c));
        if (put != StatusCode::none) result = put;
    }
    return result;
}

void flushTransmitQueue(SerialPort& port) {
    platform::comm().flush(port.handle, platform::CommQueue::Transmit);
}

void flushReceiveQueue(SerialPort& port) {
    platform::comm().flush(port.handle, platform::CommQueue::Receive);
    port.readAhead.readAheadCount = 0;
    port.readAhead.readAheadNext = 0;
}

TransferStatus drainTransmitQueue(SerialPort& port) {
    if (port.stalled) return StatusCode::none;
    TickTimer stall;
    startStallTimer(stall);
    uint32_t lastCount = UINT32_MAX;
    for (;;) {
        // An empty queue ends the wait before any yield.
        const uint32_t queued = platform::comm().transmitQueued(port.handle);
        if (queued == 0 || carrierGone(port)) return StatusCode::none;
        if (queued < lastCount) {
            startStallTimer(stall);
            lastCount = queued;
        } else if (timerExpired(stall)) {
            return markStalled(port);
        }
        platform::yieldToSystem();
        platform::yieldToSystem();
    }
}

TransferStatus waitForByteWithin(SerialPort& port, uint8_t& byte, Ticks wait) {
    TickTimer timer;
    startTimer(timer, wait.count());
    // An answer to what was just written is mostly still on its way, so a driver that can wait
    // is asked to wait for it before the read (which would find nothing); one that cannot, or
    // a line with nothing on it within the time, is read at once. A stream being read is mostly
    // there already: it is read first.
    if (port.answerAwaited) waitInDriver(port, timer);
    if (byteWaiting(port)) {
        takeByte(port, byte);
        return StatusCode::none;
    }
    for (;;) {
        awaitLineData(port, timer);
        if (byteWaiting(port)) break;
        if (waitOrYield(port, timer)) return recorded(StatusCode::timedOut);
    }
    takeByte(port, byte);
    return StatusCode::none;
}

bool waitOrYield(SerialPort& port, const TickTimer& timer) {
    // A carrier gone ends the wait as its time-out would, and the protocol then stops.
    if (timerExpired(timer) || carrierGone(port)) return true;
    platform::yieldToSystem();
    return false;
}

TransferStatus peekWithin(SerialPort& port, uint8_t& byte, uint16_t n, Ticks wait) {
    if (n == 0) {
        session::delayQuiet(std::chrono::milliseconds{1});
        byte = 0xFF;
        return StatusCode::noPeek;
    }
    if (n > readAheadSize) return recorded(StatusCode::timedOut);
    if (lookAt(port, n, byte)) return StatusCode::none;
    TickTimer timer;
    startTimer(timer, wait.count());
    for (;;) {
        awaitLineData(port, timer);
        if (lookAt(port, n, byte)) return StatusCode::none;
        if (waitOrYield(port, timer)) break;
    }
    return recorded(StatusCode::timedOut);
}

TransferStatus sendBreak(SerialPort&) {
    return StatusCode::noBreak;
}

}  // namespace protocols
