// Feeds arbitrary line bytes to the Zmodem frame reader: header searches and data subpackets,
// as the receiver and the transmitter read them. Nothing the line brings may crash the reader,
// write outside its buffers or keep it from ending.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/scripted/scripted_clock.h"
#include "platform/scripted/scripted_comm_ports.h"
#include "protocols/serial_port.h"
#include "protocols/zmodem.h"
#include "protocols/zmodem_frames.h"
#include "session/session_state.h"

namespace {

struct Line {
    platform::ScriptedCommPorts comm;
    platform::ScriptedClock clock;
    protocols::SerialPort* port = nullptr;
    protocols::ZmodemProtocol* z = nullptr;

    Line() {
        platform::Services services;
        services.comm = &comm;
        services.clock = &clock;
        // Every wait moves the clock on, so that a line that runs dry ends each read quickly.
        services.yield = [this] { clock.advanceMilliseconds(50); };
        platform::install(services);
        protocols::clearPortSlots();
        const int handle = comm.open("COM1", 4096, 4096);
        protocols::bindPort(port, static_cast<int16_t>(handle), 1, 115200, 0, 8, 1, 4096, 4096,
                            0x77);
        protocols::createZmodem(z, port, 0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Line line;
    if (line.z == nullptr || size < 1) return 0;
    protocols::ZmodemProtocol& z = *line.z;
    session::state().abortTransferRequested = false;
    protocols::readAhead = protocols::ReadAheadBuffer{};
    line.comm.line().incoming.clear();
    line.comm.takeWritten();
    // The first byte chooses the check width of the subpackets; the rest is the line.
    z.crc32Allowed = (data[0] & 1) != 0;
    z.frameUsesCrc32 = z.crc32Allowed;
    z.byteTimeout = 2;
    line.comm.feed(std::vector<uint8_t>(data + 1, data + size));
    std::vector<uint8_t> buffer(protocols::zmodemDataSize);
    // Headers and subpackets in turn, until the line has nothing more to give.
    for (int round = 0; round < 64; ++round) {
        protocols::engineStatus = protocols::status::none;
        protocols::getHeader(z);
        if (protocols::engineStatus == protocols::status::recorded + protocols::status::timedOut) {
            break;
        }
        protocols::engineStatus = protocols::status::none;
        protocols::readSubpacket(z, buffer.data(), protocols::zmodemDataSize);
        if (z.dataLength > protocols::zmodemDataSize) __builtin_trap();
        if (protocols::engineStatus == protocols::status::recorded + protocols::status::timedOut) {
            break;
        }
    }
    return 0;
}
