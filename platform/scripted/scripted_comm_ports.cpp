/*
 * Simulates serial lines in memory, one Line record per handle. Bytes fed by a test wait in
 * incoming until read takes them, and write appends to written, from which takeWritten empties
 * them. Limits, refusals and error counts set on the Line shape each answer, while counters record
 * what the program did. Hooks run inside the driver calls, so a test can feed a reply while the
 * program is still reading or writing.
 */
#include "platform/scripted/scripted_comm_ports.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

void ScriptedCommPorts::onlyAllow(std::vector<std::string> names) {
    allowed_ = std::move(names);
}

void ScriptedCommPorts::called() {
    if (callHook_) callHook_();
}

int ScriptedCommPorts::open(const std::string& name, int receiveQueueSize, int transmitQueueSize) {
    if (!allowed_.empty() && std::find(allowed_.begin(), allowed_.end(), name) == allowed_.end()) {
        return -2;
    }
    // Handles count up from 0 and are not reused, so a reopened port gets a fresh record. The
    // exception is handle 0, which may already hold bytes fed before the first open.
    const int handle = nextHandle_++;
    Line& opened = lines_[handle];
    opened.name = name;
    opened.open = true;
    opened.receiveQueueSize = receiveQueueSize;
    opened.transmitQueueSize = transmitQueueSize;
    lastHandle_ = handle;
    return handle;
}

int ScriptedCommPorts::setState(int handle, const CommSettings& settings) {
    if (!hasLine(handle)) return -1;
    line(handle).settings = settings;
    return 0;
}

int ScriptedCommPorts::read(int handle, uint8_t* buffer, int count) {
    called();
    if (!hasLine(handle)) return -1;
    // Runs before the bytes are counted, so whatever the hook feeds can still be part of this
    // read.
    if (readHook_) readHook_(handle);
    Line& l = line(handle);
    ++l.reads;
    int n = std::min<int>(count, static_cast<int>(l.incoming.size()));
    if (l.readLimit > 0) n = std::min(n, l.readLimit);
    for (int i = 0; i < n; ++i) {
        buffer[i] = l.incoming.front();
        l.incoming.pop_front();
    }
    // The bytes are delivered all the same; only the sign reports the error, so 5 bytes answer -5.
    if (l.readErrorsPending > 0) {
        --l.readErrorsPending;
        return -n;
    }
    return n;
}

int ScriptedCommPorts::write(int handle, const uint8_t* buffer, int count) {
    called();
    if (!hasLine(handle)) return -1;
    Line& l = line(handle);
    ++l.writes;
    // Tested first, so a line that refuses everything does not use up its refusedWrites.
    if (l.refuseAllWrites) return 0;
    if (l.refusedWrites > 0) {
        --l.refusedWrites;
        return 0;
    }
    int n = count;
    if (l.writeLimit > 0) n = std::min(n, l.writeLimit);
    // Stored before the hook runs, so the hook can already collect these bytes with takeWritten.
    l.written.insert(l.written.end(), buffer, buffer + n);
    if (writeHook_ && n > 0) writeHook_(handle, buffer, n);
    if (l.writeErrorsPending > 0) {
        --l.writeErrorsPending;
        return -n;
    }
    return n;
}

bool ScriptedCommPorts::waitForRoom(int handle, int) {
    called();
    if (!hasLine(handle)) return false;
    Line& l = line(handle);
    ++l.roomWaits;
    return !l.refuseAllWrites;
}

bool ScriptedCommPorts::waitForByte(int handle, std::chrono::milliseconds limit) {
    return byteWaitHook_ && hasLine(handle) && byteWaitHook_(handle, limit);
}

void ScriptedCommPorts::setByteWaitHook(
    std::function<bool(int handle, std::chrono::milliseconds limit)> hook) {
    byteWaitHook_ = std::move(hook);
}

CommStatus ScriptedCommPorts::clearError(int handle) {
    called();
    CommStatus result;
    if (!hasLine(handle)) return result;
    Line& l = line(handle);
    ++l.errorClears;
    result.receiveQueueCount = static_cast<uint32_t>(l.incoming.size());
    result.transmitQueueCount = l.transmitQueueCount;
    // Drained after the count is reported: 100 with a drain of 30 reports 100, 70, 40, 10, 0. The
    // minimum keeps the unsigned count from wrapping below zero.
    l.transmitQueueCount -= std::min(l.transmitQueueCount, l.transmitDrainPerCheck);
    return result;
}

Carrier ScriptedCommPorts::carrier(int handle) {
    // Not a call that moves the engine tests' clock: a look at the carrier costs no line time.
    if (!hasLine(handle)) return Carrier::Absent;
    return line(handle).carrier;
}

void ScriptedCommPorts::flush(int handle, CommQueue queue) {
    called();
    if (!hasLine(handle)) return;
    Line& l = line(handle);
    if (queue == CommQueue::Receive) {
        ++l.receiveFlushes;
        l.incoming.clear();
    } else {
        ++l.transmitFlushes;
        l.transmitQueueCount = 0;
    }
}

void ScriptedCommPorts::close(int handle) {
    // The record stays, so a test can still examine the line; hasLine keeps answering true for it.
    if (hasLine(handle)) line(handle).open = false;
}

ScriptedCommPorts::Line& ScriptedCommPorts::line(int handle) {
    // Still negative after this when nothing has been opened yet.
    if (handle < 0) handle = lastHandle_;
    auto found = lines_.find(handle);
    if (found == lines_.end()) {
        if (handle < 0) {
            // A test that scripts bytes before anything opened gets a line that the first
            // open then takes over.
            return lines_[0];
        }
        throw std::out_of_range("no scripted line for this handle");
    }
    return found->second;
}

bool ScriptedCommPorts::hasLine(int handle) const {
    // Takes the handle literally: -1 does not stand for the last opened line here, as it does in
    // line().
    return lines_.count(handle) != 0;
}

void ScriptedCommPorts::feed(const std::vector<uint8_t>& bytes, int handle) {
    Line& l = line(handle);
    l.incoming.insert(l.incoming.end(), bytes.begin(), bytes.end());
}

void ScriptedCommPorts::feed(const std::string& bytes, int handle) {
    feed(std::vector<uint8_t>(bytes.begin(), bytes.end()), handle);
}

std::vector<uint8_t> ScriptedCommPorts::takeWritten(int handle) {
    Line& l = line(handle);
    std::vector<uint8_t> result;
    // Leaves the line's buffer empty, so the next call returns only newer bytes.
    result.swap(l.written);
    return result;
}

void ScriptedCommPorts::setWriteHook(std::function<void(int, const uint8_t*, int)> hook) {
    writeHook_ = std::move(hook);
}

void ScriptedCommPorts::setReadHook(std::function<void(int)> hook) {
    readHook_ = std::move(hook);
}

void ScriptedCommPorts::setCallHook(std::function<void()> hook) {
    callHook_ = std::move(hook);
}

}  // namespace platform
