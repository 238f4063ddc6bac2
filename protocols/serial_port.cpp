#include "protocols/serial_port.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "session/time_helpers.h"

namespace protocols {

SerialPort* portSlots[portSlotCount] = {};
ReadAheadBuffer readAhead;

namespace {

// Reads what the driver has into bytes[at..at+room); answers the count. A driver error is
// cleared only when the read reports one.
int readFromDriver(SerialPort& port, int at, int room) {
    port.answerPending = false;
    const int r = platform::comm().read(port.handle, readAhead.bytes + at, room);
    if (r >= 0) return r;
    port.carrierLookDue = true;
    platform::comm().clearError(port.handle);
    return -r;
}

// Moves the unread bytes to the front and fills the rest of the buffer from the driver.
void topUpReadAhead(SerialPort& port) {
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
    if (readAhead.readAheadCount < n) topUpReadAhead(port);
    if (readAhead.readAheadCount < n) return false;
    byte = readAhead.bytes[readAhead.readAheadNext + n - 1];
    return true;
}

void startStallTimer(TickTimer& timer) {
    startTimer(timer, secondsToTicks(lineStallSeconds));
}

// The driver has made no progress for the whole stall bound: the line counts as stalled, and
// the protocol's own limits end the transfer.
void markStalled(SerialPort& port) {
    port.stalled = true;
    engineStatus = status::timedOut;
}

// The transmit queue is full: waits for room in it; a wait that finds none yields to the window
// system once, so that a line held up for long keeps the window usable.
void waitForRoom(SerialPort& port) {
    if (carrierGone(port)) return;
    if (!platform::comm().waitForRoom(port.handle, roomWaitMilliseconds)) {
        platform::yieldToSystem();
    }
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
    lineCarrierLost = true;
    return true;
}

bool refillReadAhead(SerialPort& port) {
    readAhead.readAheadNext = 0;
    readAhead.readAheadCount = static_cast<uint16_t>(readFromDriver(port, 0, readAheadSize));
    return readAhead.readAheadCount > 0;
}

void clearPortSlots() {
    for (SerialPort*& slot : portSlots) slot = nullptr;
}

void bindPort(SerialPort*& port, int16_t lineHandle, uint8_t portNumber, int32_t speed, uint8_t,
              uint8_t, uint8_t, uint16_t, uint16_t, uint16_t) {
    engineStatus = status::none;
    port = allocationAllowed() ? new (std::nothrow) SerialPort : nullptr;
    if (port == nullptr) {
        engineStatus = status::noMemory;
        return;
    }
    for (int i = 0; i < portSlotCount; ++i) {
        if (portSlots[i] == nullptr) {
            portSlots[i] = port;
            port->slotNumber = static_cast<uint8_t>(i + 1);
            port->boundPortIndex = portNumber;
            port->lineSpeed = speed;
            port->receiveCount = 0;
            port->transmitCount = 0;
            port->handle = lineHandle;
            port->watchCarrier = platform::comm().carrier(lineHandle) != platform::Carrier::Absent;
            lineCarrierLost = false;
            return;
        }
    }
    delete port;
    port = nullptr;
    engineStatus = status::noPortSlot;
}

void releasePort(SerialPort*& port) {
    if (port != nullptr) {
        if (port->slotNumber >= 1 && port->slotNumber <= portSlotCount &&
            portSlots[port->slotNumber - 1] == port) {
            portSlots[port->slotNumber - 1] = nullptr;
        }
        delete port;
        port = nullptr;
    }
    engineStatus = status::none;
}

void setAbortHook(SerialPort&, std::function<bool()>) {}

void putByte(SerialPort& port, uint8_t byte) {
    if (port.stalled) return;
    port.answerPending = true;
    TickTimer stall;
    bool timing = false;
    for (;;) {
        const int r = platform::comm().write(port.handle, &byte, 1);
        if (r != 0) return;
        if (!timing) {
            startStallTimer(stall);
            timing = true;
        } else if (timerExpired(stall)) {
            markStalled(port);
            return;
        }
        waitForRoom(port);
        if (port.stalled) return;  // the carrier went while the queue was full
    }
}

void putBlock(SerialPort& port, const uint8_t* bytes, uint16_t count, uint16_t& sent) {
    engineStatus = status::none;
    sent = count;
    // A sender streaming into a line that has gone learns it here, every carrierLookBytes
    // (a look costs a system call) or at once after a driver error.
    port.sentSinceCarrierLook += count;
    if (port.stalled) return;
    if ((port.carrierLookDue || port.sentSinceCarrierLook >= carrierLookBytes) &&
        carrierGone(port)) {
        return;
    }
    port.answerPending = true;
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
        if (done >= count) break;
        // The clock is read only once the driver has refused part of the block.
        if (!timing || moved > 0) {
            startStallTimer(stall);
            timing = true;
        } else if (timerExpired(stall)) {
            markStalled(port);
            return;
        }
        waitForRoom(port);
        if (port.stalled) return;
    }
}

void putText(SerialPort& port, std::string_view text) {
    engineStatus = status::none;
    for (char c : text) putByte(port, static_cast<uint8_t>(c));
}

void flushTransmitQueue(SerialPort& port) {
    platform::comm().flush(port.handle, platform::CommQueue::Transmit);
}

void flushReceiveQueue(SerialPort& port) {
    platform::comm().flush(port.handle, platform::CommQueue::Receive);
    readAhead.readAheadCount = 0;
    readAhead.readAheadNext = 0;
}

void drainTransmitQueue(SerialPort& port) {
    if (port.stalled) return;
    TickTimer stall;
    startStallTimer(stall);
    uint32_t lastCount = UINT32_MAX;
    for (;;) {
        // An empty queue ends the wait before any yield.
        const uint32_t queued = platform::comm().clearError(port.handle).transmitQueueCount;
        if (queued == 0 || carrierGone(port)) return;
        if (queued < lastCount) {
            startStallTimer(stall);
            lastCount = queued;
        } else if (timerExpired(stall)) {
            markStalled(port);
            return;
        }
        platform::yieldToSystem();
        platform::yieldToSystem();
    }
}

void waitForByteWithin(SerialPort& port, uint8_t& byte, uint16_t ticks) {
    engineStatus = status::none;
    if (!port.answerPending && byteWaiting(port)) {
        takeByte(port, byte);
        return;
    }
    TickTimer timer;
    startTimer(timer, ticks);
    for (;;) {
        platform::yieldToSystem();
        if (byteWaiting(port)) break;
        if (waitOrYield(port, timer)) break;
    }
    if (engineStatus == status::timedOut) {
        engineStatus = status::recorded + status::timedOut;
        return;
    }
    takeByte(port, byte);
}

bool waitOrYield(SerialPort& port, const TickTimer& timer) {
    // A carrier gone ends the wait as its time-out would, and the protocol then stops.
    if (timerExpired(timer) || carrierGone(port)) {
        engineStatus = status::timedOut;
        return true;
    }
    platform::yieldToSystem();
    return false;
}

void peekWithin(SerialPort& port, uint8_t& byte, uint16_t n, uint16_t ticks) {
    engineStatus = status::none;
    if (n == 0) {
        session::delayQuiet(1);
        byte = 0xFF;
        engineStatus = status::noPeek;
        return;
    }
    if (n > readAheadSize) {
        engineStatus = status::recorded + status::timedOut;
        return;
    }
    if (lookAt(port, n, byte)) return;
    TickTimer timer;
    startTimer(timer, ticks);
    for (;;) {
        platform::yieldToSystem();
        if (lookAt(port, n, byte)) return;
        if (waitOrYield(port, timer)) break;
    }
    engineStatus = status::recorded + status::timedOut;
}

void sendBreak(SerialPort&) {
    engineStatus = status::noBreak;
}

uint16_t receiveQueueCount(const SerialPort& port) {
    return port.receiveCount;
}

uint16_t transmitQueueCount(const SerialPort& port) {
    return port.transmitCount;
}

}  // namespace protocols
