#include "protocols/serial_port.h"

#include <gtest/gtest.h>

#include "tests/protocols/engine_fixture.h"

namespace {

class SerialPortTest : public EngineTest {};

TEST_F(SerialPortTest, SlotsRunOutAtThirtyTwoAndTheLowestFreeSlotIsReused) {
    std::vector<protocols::SerialPort*> ports(31, nullptr);  // the fixture holds slot 1
    for (protocols::SerialPort*& p : ports) {
        protocols::bindPort(p, static_cast<int16_t>(handle), 0, 2400, 0, 8, 1, 4096, 4096, 0x77);
        ASSERT_EQ(protocols::engineStatus, 0);
    }
    protocols::SerialPort* extra = nullptr;
    protocols::bindPort(extra, static_cast<int16_t>(handle), 0, 2400, 0, 8, 1, 4096, 4096, 0x77);
    EXPECT_EQ(protocols::engineStatus, protocols::status::noPortSlot);
    EXPECT_EQ(extra, nullptr);
    const uint8_t freed = ports[4]->slotNumber;
    protocols::releasePort(ports[4]);
    protocols::bindPort(extra, static_cast<int16_t>(handle), 0, 2400, 0, 8, 1, 4096, 4096, 0x77);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->slotNumber, freed);
    protocols::releasePort(extra);
    for (protocols::SerialPort*& p : ports) protocols::releasePort(p);
}

TEST_F(SerialPortTest, ABurstArrivesInOrderInPartsOfAtMost250) {
    const auto burst = pattern(600);
    comm.feed(burst);
    comm.line(handle).readErrorsPending = 1;  // the first read also reports an error
    std::vector<uint8_t> got;
    while (protocols::byteWaiting(*port)) {
        EXPECT_LE(protocols::readAhead.readAheadCount, 250);
        uint8_t b = 0;
        protocols::takeByte(*port, b);
        got.push_back(b);
    }
    EXPECT_EQ(got, burst);
    EXPECT_EQ(comm.line(handle).reads, 4);  // 250 + 250 + 100, then nothing
}

TEST_F(SerialPortTest, LeftoverBytesCarryOverUntilFlushed) {
    comm.feed(std::string("ABC"));
    uint8_t b = 0;
    protocols::readByteWithin(*port, b, 18);
    EXPECT_EQ(b, 'A');
    protocols::releasePort(port);
    protocols::bindPort(port, static_cast<int16_t>(handle), 0, 9600, 0, 8, 1, 4096, 4096, 0x77);
    protocols::readByteWithin(*port, b, 18);
    EXPECT_EQ(b, 'B');  // the next transfer reads what the last one left
    protocols::flushReceiveQueue(*port);
    EXPECT_FALSE(protocols::byteWaiting(*port));
}

TEST_F(SerialPortTest, ReadWithinTimesOutOnTheTickClock) {
    comm.feed(std::string("x"));
    const int64_t before = clock.millisecondOfDay();
    uint8_t b = 0;
    protocols::readByteWithin(*port, b, 182);
    EXPECT_EQ(b, 'x');
    EXPECT_EQ(protocols::engineStatus, 0);
    EXPECT_LT(clock.millisecondOfDay() - before, yieldMilliseconds);  // taken without waiting

    b = 0x55;
    const int64_t start = clock.millisecondOfDay();
    protocols::readByteWithin(*port, b, 182);
    const int64_t waited = clock.millisecondOfDay() - start;
    EXPECT_EQ(protocols::engineStatus, protocols::status::recorded + protocols::status::timedOut);
    EXPECT_EQ(b, 0x55);
    EXPECT_GE(waited, 10000);
    EXPECT_LE(waited, 11100);
}

TEST_F(SerialPortTest, PeekAlwaysWaitsItsFullTime) {
    comm.feed(std::string("waiting"));
    uint8_t b = 7;
    const int64_t start = clock.millisecondOfDay();
    protocols::peekWithin(*port, b, 1, 5);
    EXPECT_EQ(protocols::engineStatus, protocols::status::recorded + protocols::status::timedOut);
    EXPECT_EQ(b, 7);
    EXPECT_GE(clock.millisecondOfDay() - start, 1);
    EXPECT_LE(clock.millisecondOfDay() - start, 1100);
    EXPECT_TRUE(protocols::byteWaiting(*port));  // nothing was taken
    protocols::peekWithin(*port, b, 0, 5);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(protocols::engineStatus, protocols::status::noPeek);
    protocols::sendBreak(*port);
    EXPECT_EQ(protocols::engineStatus, protocols::status::noBreak);
    EXPECT_EQ(protocols::receiveQueueCount(*port), 0);
    EXPECT_EQ(protocols::transmitQueueCount(*port), 0);
}

TEST_F(SerialPortTest, BlocksAndBytesAreOfferedUntilTaken) {
    comm.line(handle).writeLimit = 300;
    const auto block = pattern(1024);
    uint16_t sent = 0;
    protocols::putBlock(*port, block.data(), 1024, sent);
    EXPECT_EQ(sent, 1024);
    EXPECT_EQ(comm.line(handle).writes, 4);
    EXPECT_EQ(comm.takeWritten(handle), block);

    comm.line(handle).writeLimit = 0;
    comm.line(handle).refusedWrites = 3;
    protocols::putByte(*port, 0x42);
    EXPECT_EQ(comm.takeWritten(handle), std::vector<uint8_t>{0x42});
    comm.line(handle).writeErrorsPending = 1;
    protocols::putText(*port, "AT");
    EXPECT_EQ(comm.takeWritten(handle), (std::vector<uint8_t>{'A', 'T'}));
}

TEST_F(SerialPortTest, ALineThatNeverTakesABytesIsGivenUpAfterItsBound) {
    comm.line(handle).refuseAllWrites = true;
    const int64_t start = clock.millisecondOfDay();
    protocols::putByte(*port, 0x01);
    EXPECT_TRUE(port->stalled);
    EXPECT_EQ(protocols::engineStatus, protocols::status::timedOut);
    EXPECT_GE(clock.millisecondOfDay() - start, protocols::lineStallSeconds * 1000);
    EXPECT_LE(clock.millisecondOfDay() - start, (protocols::lineStallSeconds + 2) * 1000);
    // From then on nothing waits for the line.
    const auto block = pattern(100);
    uint16_t sent = 0;
    protocols::putBlock(*port, block.data(), 100, sent);
    protocols::drainTransmitQueue(*port);
    EXPECT_LE(clock.millisecondOfDay() - start, (protocols::lineStallSeconds + 2) * 1000);

    // A transmit queue that never empties is given up on as well.
    protocols::releasePort(port);
    protocols::bindPort(port, static_cast<int16_t>(handle), 0, 9600, 0, 8, 1, 4096, 4096, 0x77);
    comm.line(handle).transmitQueueCount = 10;
    protocols::drainTransmitQueue(*port);
    EXPECT_TRUE(port->stalled);
    // One that drains ends the wait as soon as it is empty.
    protocols::releasePort(port);
    protocols::bindPort(port, static_cast<int16_t>(handle), 0, 9600, 0, 8, 1, 4096, 4096, 0x77);
    comm.line(handle).transmitQueueCount = 10;
    comm.line(handle).transmitDrainPerCheck = 4;
    protocols::drainTransmitQueue(*port);
    EXPECT_FALSE(port->stalled);
    EXPECT_EQ(comm.line(handle).transmitQueueCount, 0u);
}

}  // namespace
