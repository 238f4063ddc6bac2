// What every receive fuzz target shares: the scripted platform around one receive, as zarnxfer
// wires the engine to a line, with the fuzz input as the bytes that arrive on the line and a
// fake clock that moves on at every yield. The user's "Abort Transfer" is raised after a
// number of yields the input chooses; a receive that has not ended within a bounded number of
// yields (or driver calls) after it is reported as a fault and stops the process, so that
// libFuzzer keeps the input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/desktop/dos_file_system.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_clock.h"
#include "platform/scripted/scripted_comm_ports.h"
#include "platform/scripted/scripted_desktop.h"
#include "protocols/protocol_factory.h"
#include "protocols/protocol_utils.h"
#include "protocols/serial_port.h"
#include "protocols/transfer_protocol.h"
#include "protocols/zmodem_frames.h"
#include "session/session_state.h"

namespace fuzz {

using namespace protocols;

// Yields before the abort: up to this many (fake time: 10 ms each), chosen by the input.
inline constexpr long mostYieldsBeforeAbort = 6000;
// After the abort a receive sends its cancel sequence, waits for the line to go quiet and
// ends: well within this many yields, or this many calls of the line's driver.
inline constexpr long mostYieldsAfterAbort = 2000;
inline constexpr long mostCallsAfterAbort = 200000;
inline constexpr int64_t quietTurnMilliseconds = 1500;

[[noreturn]] inline void fault(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// A receive directory of its own, drive C of the DOS view, emptied after each input. While an
// input runs it is the current directory (where received files go); the fuzzer's own directory
// is put back after each input, so that its relative paths keep their meaning.
class ReceiveDirectory {
  public:
    ReceiveDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zfuzzXXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) fault("no temporary directory");
        path_ = pattern;
        files_ = std::make_unique<platform::host::DosFileSystem>(
            std::map<char, std::string>{{'C', path_.string()}});
    }
    void enter() {
        outside_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ReceiveDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Empties the directory and goes back where the input started.
    void leave() {
        std::error_code ignored;
        std::filesystem::current_path(outside_, ignored);
        for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
    platform::DosFiles& files() { return *files_; }

  private:
    std::filesystem::path path_;
    std::filesystem::path outside_;
    std::unique_ptr<platform::host::DosFileSystem> files_;
};

inline ReceiveDirectory& receiveDirectory() {
    static ReceiveDirectory directory;
    return directory;
}

// Runs one receive of kind with the input's bytes on the line: the first two bytes choose when
// the abort comes, the rest are the sender's turns.
inline void receiveFromLine(ProtocolKind kind, const uint8_t* data, size_t size) {
    long yieldsBeforeAbort = mostYieldsBeforeAbort;
    if (size >= 2) {
        yieldsBeforeAbort = 1 + (data[0] | (data[1] << 8)) % mostYieldsBeforeAbort;
        data += 2;
        size -= 2;
    }
    receiveDirectory().enter();
    platform::ScriptedCommPorts comm;
    platform::ScriptedClock clock;
    platform::ScriptedDesktop desktop;
    long yields = 0;
    long yieldsSinceAbort = 0;
    long callsSinceAbort = 0;
    desktop.setYieldHook([&] {
        clock.advanceMilliseconds(10);
        if (session::state().abortTransferRequested) {
            if (++yieldsSinceAbort > mostYieldsAfterAbort) {
                fault("the receive did not end within its bound of yields after the abort");
            }
        } else if (++yields >= yieldsBeforeAbort) {
            session::state().abortTransferRequested = true;
        }
    });
    comm.setCallHook([&] {
        clock.advanceMilliseconds(1);
        if (session::state().abortTransferRequested && ++callsSinceAbort > mostCallsAfterAbort) {
            fault("the receive did not end within its bound of driver calls after the abort");
        }
    });
    platform::Services services;
    services.comm = &comm;
    services.clock = &clock;
    services.files = &receiveDirectory().files();
    services.desktop = &desktop;
    platform::install(services);
    clock.set(10, 0, 0);

    session::state() = session::SessionState{};
    const int handle = comm.open("COM1", 4096, 4096);
    // The input is what a sender says, in turns: each turn (two bytes of length, high first,
    // then its bytes) arrives at the first read with nothing waiting after the receiver has
    // written since the last turn came (the first turn at the first read), as a sender answers
    // a receiver. A receiver that clears its queue before it asks loses only what has come.
    // A receiver that does not speak where the recorded one did gets the next turn once the
    // line has been quiet for a while, as a sender that goes on.
    size_t next = 0;
    bool receiverSpoke = true;
    int64_t lastTurnMs = clock.millisecondOfDay();
    comm.setWriteHook([&](int, const uint8_t*, int) { receiverSpoke = true; });
    comm.setReadHook([&](int line) {
        if (next >= size || !comm.line(line).incoming.empty()) return;
        const bool quiet = clock.millisecondOfDay() - lastTurnMs > quietTurnMilliseconds;
        if (!receiverSpoke && !quiet) return;
        receiverSpoke = false;
        lastTurnMs = clock.millisecondOfDay();
        size_t length = size - next;
        if (size - next >= 2) {
            length = std::min<size_t>((data[next] << 8) | data[next + 1], size - next - 2);
            next += 2;
        } else {
            next = size;  // a lone byte is no turn
            return;
        }
        comm.feed(std::vector<uint8_t>(data + next, data + next + length), handle);
        next += length;
    });

    std::unique_ptr<SerialPort> port = bindPort(static_cast<int16_t>(handle), 115200);
    if (port == nullptr) fault("no port");
    std::unique_ptr<TransferProtocol> object = makeProtocol(kind, port.get());
    if (object == nullptr) fault("no protocol object");
    // What the status screen and zarnxfer read at each call.
    // ZARN_FUZZ_VERBOSE in the environment shows what a run did (to look into an input).
    static const bool verbose = std::getenv("ZARN_FUZZ_VERBOSE") != nullptr;
    setProgressCallback(*object, [&next](TransferProtocol& o, bool, bool) {
        const std::string text = statusText(o.outcome);
        const std::string name = o.fileName.str();
        if (verbose && o.outcome != 0) {
            std::fprintf(stderr, "fuzz: status %u %s at byte %zu\n", o.outcome, text.c_str(), next);
        }
    });
    setFileEventCallback(*object, [](TransferProtocol& o, FileEvent code) {
        const std::string name = o.fileName.str();
        if (verbose)
            std::fprintf(stderr, "fuzz: file event %u %s\n", static_cast<unsigned>(code),
                         name.c_str());
    });
    const bool batch = kind == ProtocolKind::Ymodem || kind == ProtocolKind::YmodemG ||
                       kind == ProtocolKind::Zmodem;
    if (!batch) setReceiveName(*object, "C:\\RECEIVED.BIN");
    // A plain Xmodem receiver asks for the checksum from the start.
    if (kind == ProtocolKind::Xmodem) object->checkKind = CheckKind::checksum;
    const TransferStatus outcome = receiveFiles(*object);
    if (verbose) {
        std::fprintf(stderr, "fuzz: status %u after %ld yields%s\n", outcome, yields,
                     session::state().abortTransferRequested ? ", aborted" : "");
    }
    object.reset();
    port.reset();
    comm.close(handle);
    platform::install(platform::Services{});
    receiveDirectory().leave();
}

}  // namespace fuzz
