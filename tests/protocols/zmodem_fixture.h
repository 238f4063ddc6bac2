// A Zmodem object on the scripted line with a fake clock that moves on 10 ms at every yield, so
// that the engine's time-outs pass without the test waiting.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/scripted/scripted_clock.h"
#include "platform/scripted/scripted_comm_ports.h"
#include "protocols/serial_port.h"
#include "protocols/zmodem.h"
#include "protocols/zmodem_frames.h"
#include "scripted_program.h"
#include "session/session_state.h"

class ZmodemFixture : public ::testing::Test, public test_support::ScriptedProgram {
  protected:
    void SetUp() override { start(19200); }
    void TearDown() override { stop(); }

    void start(int32_t speed) {
        onYield = [this] { clock.advanceMilliseconds(10); };
        install();
        clock.set(12, 0, 0, 0);
        const int handle = comm.open("COM1", 4096, 4096);
        port = protocols::bindPort(static_cast<int16_t>(handle), speed);
        ASSERT_NE(port, nullptr);
        z = std::make_unique<protocols::ZmodemProtocol>(port.get());
    }
    void stop() {
        z.reset();
        port.reset();
        uninstall();
    }

    void feed(const std::vector<uint8_t>& bytes) { comm.feed(bytes); }
    std::vector<uint8_t> written() { return comm.takeWritten(); }
    int64_t nowMs() const { return clock.millisecondOfDay(); }

    // Bytes still waiting on the line, taken.
    std::vector<uint8_t> waitingBytes() {
        std::vector<uint8_t> out;
        while (protocols::byteWaiting(*port)) {
            uint8_t c = 0;
            protocols::takeByte(*port, c);
            out.push_back(c);
        }
        return out;
    }

    static std::vector<uint8_t> bytesOf(const std::string& text) {
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    std::unique_ptr<protocols::SerialPort> port;
    std::unique_ptr<protocols::ZmodemProtocol> z;
};
