// Serial communications as the program sees them: ports named "COM1".."COM4", opened with
// queue sizes, configured from a settings record, read and written without ever blocking.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/terminal_mode.h"

namespace platform {

// Line settings applied to an open port (the program's device control block).
struct CommSettings {
    int32_t speed = 2400;  // bits per second
    uint8_t dataBits = 8;
    char parity = 'N';  // 'N', 'E', 'O', 'M', 'S'
    uint8_t stopBits = 1;
    bool outputWaitsForCts = false;
    bool inputThrottledByRts = false;
};

// What clearing a port's error state reports.
struct CommStatus {
    uint16_t errorFlags = 0;          // 0 when no error was pending
    uint32_t receiveQueueCount = 0;   // bytes received and not yet read
    uint32_t transmitQueueCount = 0;  // bytes queued and not yet sent
};

enum class CommQueue { Transmit = 0, Receive = 1 };

// What a port that calls boards over the network may use for its calls: the board's log-on and
// the terminal the call serves. The password goes only to a call of the dial string it came
// with.
struct CallDetails {
    std::string dialString;  // the number the password belongs to
    std::string password;    // the phone directory entry's; empty: ask when the host wants one
    std::string userName;    // the setup's user name, for targets that name none
    std::string terminalType = "ansi";
    int columns = 80;
    int rows = 24;
    int32_t lineSpeed = 0;  // the modem fills it in: the speed the program set for the line
};

// The line's carrier (DCD): present, absent, or not known (a device without a carrier line
// that has not hung up).
enum class Carrier { Unknown, Present, Absent };

// What a wait for room or a received byte found: room in the transmit queue, a byte waiting, and
// whether the driver tells of bytes at all (when it does not, a read finds out).
struct RoomOrByte {
    bool room = false;
    bool byte = false;
    bool bytesTold = false;
};

class CommPorts {
  public:
    virtual ~CommPorts() = default;

    // A handle >= 0, or a negative value when the port cannot be opened.
    virtual int open(const std::string& name, int receiveQueueSize, int transmitQueueSize) = 0;
    // 0 on success, negative on failure.
    virtual int setState(int handle, const CommSettings& settings) = 0;
    // Bytes copied (0 when none); a negative value -n means n bytes were copied and an error is
    // pending.
    virtual int read(int handle, uint8_t* buffer, int count) = 0;
    // Bytes queued (0 when the queue is full); a negative value -n means n bytes were queued and
    // an error is pending.
    virtual int write(int handle, const uint8_t* buffer, int count) = 0;
    // Waits at most the wait for room in the transmit queue (a write that queued only part of
    // its bytes calls it before offering the rest): true when there is room. A driver that
    // cannot tell answers false at once, and the writer yields instead.
    virtual bool waitForRoom(int /*handle*/, std::chrono::milliseconds /*wait*/) { return false; }
    // Waits at most the limit for a received byte (a reader that found none calls it before it
    // reads again): true when one is waiting. A driver that cannot tell answers false at once,
    // and the reader yields instead.
    virtual bool waitForByte(int /*handle*/, std::chrono::milliseconds /*limit*/) { return false; }
    // Waits at most the wait for room in the transmit queue or a received byte, whichever comes
    // first (a sender that listens to the far end while its queue is full calls it). A driver
    // that cannot tell of bytes waits as waitForRoom does.
    virtual RoomOrByte waitForRoomOrByte(int handle, std::chrono::milliseconds wait) {
        RoomOrByte found;
        found.room = waitForRoom(handle, wait);
        return found;
    }
    // The details for the calls a port places from now on; given again during a call, a new
    // terminal size reaches the far end. Ports on a serial line have no use for them.
    virtual void setCallDetails(int /*handle*/, const CallDetails& /*details*/) {}
    // Clears the pending error and reports the queues.
    virtual CommStatus clearError(int handle) = 0;
    // The bytes queued and not yet sent, as clearError counts them, for a writer waiting for the
    // queue to drain; a driver that can count them alone leaves a pending error for clearError.
    virtual uint32_t transmitQueued(int handle) { return clearError(handle).transmitQueueCount; }
    // Discards one direction's queue.
    virtual void flush(int handle, CommQueue queue) = 0;
    // Whether the far end is there: a driver that cannot tell answers Unknown.
    virtual Carrier carrier(int /*handle*/) { return Carrier::Unknown; }
    virtual void close(int handle) = 0;
    // Ends the call on the port at once where the device can (the built-in modem closes its
    // link): true when it did; false when the program must ask the modem (escape, ATH).
    virtual bool hangUp(int /*handle*/) { return false; }
    // The port (by name, "COM1") is not a serial line but the built-in modem, for which line
    // speeds and port addresses mean nothing.
    virtual bool isBuiltInModem(const std::string& /*name*/) const { return false; }
    // How the terminal reads the port's call (classic, code page 437, for a port that cannot
    // tell).
    virtual LineTerminal lineTerminal(int /*handle*/) { return {}; }
};

}  // namespace platform
