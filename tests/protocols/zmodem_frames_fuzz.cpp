// Arbitrary line bytes fed to the Zmodem frame reader (header search, hex and binary headers,
// data subpackets, as the receiver and the transmitter read them) never crash it, never write
// outside its buffer and never keep it from ending. The same body runs as a libFuzzer target
// (built with -DZARN_FUZZ=ON and clang) and, over a fixed set of pseudo-random streams, in the
// suite.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/platform.h"
#include "platform/scripted/scripted_clock.h"
#include "platform/scripted/scripted_comm_ports.h"
#include "protocols/serial_port.h"
#include "protocols/zmodem.h"
#include "protocols/zmodem_frames.h"
#include "session/session_state.h"

#ifndef ZARN_LIBFUZZER
#include <gtest/gtest.h>
#endif

namespace {

// The first byte chooses the check width of the subpackets; the rest is the line. Answers the
// longest subpacket the reader delivered.
uint16_t readFrames(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    platform::ScriptedCommPorts comm;
    platform::ScriptedClock clock;
    platform::Services services;
    services.comm = &comm;
    services.clock = &clock;
    // Every wait moves the clock on, so that a line that has run dry ends each read quickly.
    services.yield = [&clock] { clock.advanceMilliseconds(50); };
    platform::install(services);
    session::state().abortTransferRequested = false;
    protocols::readAhead = protocols::ReadAheadBuffer{};
    protocols::clearPortSlots();
    protocols::SerialPort* port = nullptr;
    const int handle = comm.open("COM1", 4096, 4096);
    protocols::bindPort(port, static_cast<int16_t>(handle), 1, 115200, 0, 8, 1, 4096, 4096, 0x77);
    protocols::ZmodemProtocol* z = nullptr;
    protocols::createZmodem(z, port, 0);
    uint16_t longest = 0;
    if (z != nullptr) {
        z->crc32Allowed = (data[0] & 1) != 0;
        z->frameUsesCrc32 = z->crc32Allowed;
        z->byteTimeout = 2;
        comm.feed(std::vector<uint8_t>(data + 1, data + size));
        std::vector<uint8_t> buffer(protocols::zmodemDataSize);
        const auto timedOut = protocols::status::recorded + protocols::status::timedOut;
        // Headers and subpackets in turn, until the line has nothing more to give.
        for (int round = 0; round < 64; ++round) {
            protocols::engineStatus = protocols::status::none;
            protocols::getHeader(*z);
            if (protocols::engineStatus == timedOut) break;
            protocols::engineStatus = protocols::status::none;
            protocols::readSubpacket(*z, buffer.data(), protocols::zmodemDataSize);
            if (z->dataLength > longest) longest = z->dataLength;
            if (protocols::engineStatus == timedOut) break;
        }
        protocols::disposeZmodem(z);
    }
    protocols::releasePort(port);
    platform::install(platform::Services{});
    return longest;
}

}  // namespace

#ifdef ZARN_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (readFrames(data, size) > protocols::zmodemDataSize) __builtin_trap();
    return 0;
}
#else

namespace {

// Streams rich in the bytes the reader acts on: header pads and formats, ZDLE and the end
// codes, cancels, hex digits, XON and XOFF.
TEST(ZmodemFramesFuzz, RandomStreamsEndWithinTheBuffer) {
    const uint8_t special[] = {'*', 0x18, 'A', 'B', 'C', 'h',  'i',  'j',  'k',  'l',
                               'm', '0',  '1', 'a', 'f', 0x0D, 0x8A, 0x11, 0x13, 0x04};
    std::mt19937 random(1994);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> input(1 + random() % 3000);
        for (uint8_t& b : input) {
            b = random() % 3 == 0 ? special[random() % sizeof special]
                                  : static_cast<uint8_t>(random());
        }
        ASSERT_LE(readFrames(input.data(), input.size()), protocols::zmodemDataSize);
    }
}

}  // namespace
#endif
