// A comm port driver for tests: the test scripts the bytes that arrive, sees the bytes the
// program writes, and decides how the driver answers (short or refused writes, error
// indications, queue counts). Hooks let a test act as the far end of the line.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/comm_ports.h"

namespace platform {

class ScriptedCommPorts : public CommPorts {
  public:
    struct Line {
        std::string name;
        bool open = false;
        CommSettings settings;
        int receiveQueueSize = 0;
        int transmitQueueSize = 0;
        std::deque<uint8_t> incoming;     // bytes waiting to be read
        std::vector<uint8_t> written;     // every byte the program queued, in order
        int readLimit = 0;                // most bytes one read delivers (0: no limit)
        int readErrorsPending = 0;        // the next reads report their count negated
        int writeLimit = 0;               // most bytes one write queues (0: no limit)
        int refusedWrites = 0;            // the next writes queue nothing (answer 0)
        bool refuseAllWrites = false;     // every write answers 0
        int writeErrorsPending = 0;       // the next writes report their count negated
        uint32_t transmitQueueCount = 0;  // reported by clearError
        // Subtracted from transmitQueueCount at each clearError (0 keeps it).
        uint32_t transmitDrainPerCheck = 0;
        int errorClears = 0;
        int transmitFlushes = 0;
        int receiveFlushes = 0;
        int reads = 0;
        int writes = 0;
        int roomWaits = 0;
        Carrier carrier = Carrier::Unknown;  // what carrier() reports
    };

    // Ports that open() accepts; by default every name opens.
    void onlyAllow(std::vector<std::string> names);

    int open(const std::string& name, int receiveQueueSize, int transmitQueueSize) override;
    int setState(int handle, const CommSettings& settings) override;
    int read(int handle, uint8_t* buffer, int count) override;
    int write(int handle, const uint8_t* buffer, int count) override;
    // Answers at once: true unless the line refuses every write.
    bool waitForRoom(int handle, int milliseconds) override;
    // The byte-wait hook's answer; without one the driver cannot wait (false at once).
    bool waitForByte(int handle, std::chrono::milliseconds limit) override;
    CommStatus clearError(int handle) override;
    void flush(int handle, CommQueue queue) override;
    Carrier carrier(int handle) override;
    void close(int handle) override;
    // Ports a test names as the built-in modem ("COM1").
    bool isBuiltInModem(const std::string& name) const override {
        return builtInModemPorts.count(name) != 0;
    }
    std::set<std::string> builtInModemPorts;

    // The line of a handle; the most recently opened one when handle is -1.
    Line& line(int handle = -1);
    bool hasLine(int handle) const;
    int lastHandle() const { return lastHandle_; }

    // Scripts bytes to arrive on the line.
    void feed(const std::vector<uint8_t>& bytes, int handle = -1);
    void feed(const std::string& bytes, int handle = -1);
    // Takes (and forgets) what the program wrote so far.
    std::vector<uint8_t> takeWritten(int handle = -1);

    // Called after every write with the bytes queued: a test may answer as the far end.
    void setWriteHook(std::function<void(int handle, const uint8_t* bytes, int count)> hook);
    // Called at the start of every read, before the bytes are taken.
    void setReadHook(std::function<void(int handle)> hook);
    // Called on every driver call (reads, writes, error clears, flushes).
    void setCallHook(std::function<void()> hook);
    // Stands for the driver's wait for a received byte: a test may let time pass and feed.
    void setByteWaitHook(std::function<bool(int handle, std::chrono::milliseconds limit)> hook);

  private:
    std::map<int, Line> lines_;
    std::vector<std::string> allowed_;
    int nextHandle_ = 0;
    int lastHandle_ = -1;
    std::function<void(int, const uint8_t*, int)> writeHook_;
    std::function<void(int)> readHook_;
    std::function<void()> callHook_;
    std::function<bool(int, std::chrono::milliseconds)> byteWaitHook_;
    void called();
};

}  // namespace platform
