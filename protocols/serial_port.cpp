#include "protocols/serial_port.h"

#include <cstdlib>
#include <new>

#include "platform/platform.h"
#include "session/time_helpers.h"

namespace protocols {

SerialPort* portSlots[portSlotCount] = {};
ReadAheadBuffer readAhead;

namespace {

// Number of refused offers between two looks at the clock while putByte spins on a full
// driver queue.
constexpr int offersBetweenClockReadings = 256;

void refillReadAhead(SerialPort& port) {
    const int r = platform::comm().read(port.handle, readAhead.bytes, readAheadSize);
    platform::comm().clearError(port.handle);
    readAhead.readAheadCount = static_cast<uint8_t>(std::abs(r));
    readAhead.readAheadNext = 0;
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

}  // namespace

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

bool byteWaiting(SerialPort& port) {
    if (readAhead.readAheadCount > 0) return true;
    refillReadAhead(port);
    return readAhead.readAheadCount > 0;
}

void takeByte(SerialPort& port, uint8_t& byte) {
    if (readAhead.readAheadCount == 0) {
        refillReadAhead(port);
        if (readAhead.readAheadCount == 0) {
            byte = 0;
            return;
        }
    }
    byte = readAhead.bytes[readAhead.readAheadNext];
    ++readAhead.readAheadNext;
    --readAhead.readAheadCount;
}

void putByte(SerialPort& port, uint8_t byte) {
    if (port.stalled) return;
    TickTimer stall;
    bool timing = false;
    for (int offers = 1;; ++offers) {
        const int r = platform::comm().write(port.handle, &byte, 1);
        if (r != 0) return;
        // The byte is offered again without yielding; the clock is read now and then only.
        if (offers % offersBetweenClockReadings == 0) {
            if (!timing) {
                startStallTimer(stall);
                timing = true;
            } else if (timerExpired(stall)) {
                markStalled(port);
                return;
            }
        }
    }
}

void putBlock(SerialPort& port, const uint8_t* bytes, uint16_t count, uint16_t& sent) {
    engineStatus = status::none;
    sent = count;
    if (port.stalled) return;
    auto written = [&port](int r) {
        if (r < 0) {
            platform::comm().clearError(port.handle);
            return -r;
        }
        return r;
    };
    int done = written(platform::comm().write(port.handle, bytes, count));
    TickTimer stall;
    startStallTimer(stall);
    while (done < count) {
        const int moved = written(platform::comm().write(port.handle, bytes + done, count - done));
        done += moved;
        if (moved > 0) startStallTimer(stall);
        if (done < count) {
            if (timerExpired(stall)) {
                markStalled(port);
                return;
            }
            platform::yieldToSystem();
            platform::yieldToSystem();
        }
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
        platform::yieldToSystem();
        const uint32_t queued = platform::comm().clearError(port.handle).transmitQueueCount;
        platform::yieldToSystem();
        if (queued == 0) return;
        if (queued < lastCount) {
            startStallTimer(stall);
            lastCount = queued;
        } else if (timerExpired(stall)) {
            markStalled(port);
            return;
        }
    }
}

void readByteWithin(SerialPort& port, uint8_t& byte, uint16_t ticks) {
    engineStatus = status::none;
    if (byteWaiting(port)) {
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

bool waitOrYield(SerialPort&, const TickTimer& timer) {
    if (timerExpired(timer)) {
        engineStatus = status::timedOut;
        return true;
    }
    platform::yieldToSystem();
    return false;
}

void peekWithin(SerialPort& port, uint8_t& byte, uint16_t n, uint16_t ticks) {
    engineStatus = status::none;
    TickTimer timer;
    startTimer(timer, ticks);
    for (;;) {
        session::delayQuiet(1);
        if (n <= receiveQueueCount(port)) break;
        if (waitOrYield(port, timer)) break;
    }
    if (n <= receiveQueueCount(port)) {
        byte = 0xFF;
        engineStatus = status::noPeek;
    }
    if (engineStatus == status::timedOut) engineStatus = status::recorded + status::timedOut;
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
