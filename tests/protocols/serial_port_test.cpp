#include "protocols/serial_port.h"

#include <gtest/gtest.h>

#include "tests/protocols/engine_fixture.h"

namespace {

class SerialPortTest : public EngineTest {};

TEST_F(SerialPortTest, SlotsRunOutAtThirtyTwoAndTheLowestFreeSlotIsReused) {
    std::vector<SerialPort*> ports(31, nullptr);  // the fixture holds slot 1
    for (SerialPort*& p : ports) {
        bindPort(p, static_cast<int16_t>(handle), 0, 2400, 0, 8, 1, 4096, 4096, 0x77);
        ASSERT_EQ(engineStatus, 0);
    }
    SerialPort* extra = nullptr;
    bindPort(extra, static_cast<int16_t>(handle), 0, 2400, 0, 8, 1, 4096, 4096, 0x77);
    EXPECT_EQ(engineStatus, status::noPortSlot);
    EXPECT_EQ(extra, nullptr);
    const uint8_t freed = ports[4]->slotNumber;
    releasePort(ports[4]);
    bindPort(extra, static_cast<int16_t>(handle), 0, 2400, 0, 8, 1, 4096, 4096, 0x77);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->slotNumber, freed);
    releasePort(extra);
    for (SerialPort*& p : ports) releasePort(p);
}

TEST_F(SerialPortTest, ABurstArrivesInOrderInPartsOfAtMost250) {
    const auto burst = pattern(600);
    comm.feed(burst);
    comm.line(handle).readErrorsPending = 1;  // the first read also reports an error
    std::vector<uint8_t> got;
    while (byteWaiting(*port)) {
        EXPECT_LE(readAhead.readAheadCount, 250);
        uint8_t b = 0;
        takeByte(*port, b);
        got.push_back(b);
    }
    EXPECT_EQ(got, burst);
    EXPECT_EQ(comm.line(handle).reads, 4);  // 250 + 250 + 100, then nothing
}

TEST_F(SerialPortTest, LeftoverBytesCarryOverUntilFlushed) {
    comm.feed(std::string("ABC"));
    uint8_t b = 0;
    readByteWithin(*port, b, 18);
    EXPECT_EQ(b, 'A');
    releasePort(port);
    bindPort(port, static_cast<int16_t>(handle), 0, 9600, 0, 8, 1, 4096, 4096, 0x77);
    readByteWithin(*port, b, 18);
    EXPECT_EQ(b, 'B');  // the next transfer reads what the last one left
    flushReceiveQueue(*port);
    EXPECT_FALSE(byteWaiting(*port));
}

TEST_F(SerialPortTest, ReadWithinTimesOutOnTheTickClock) {
    comm.feed(std::string("x"));
    const int64_t before = clock.millisecondOfDay();
    uint8_t b = 0;
    readByteWithin(*port, b, 182);
    EXPECT_EQ(b, 'x');
    EXPECT_EQ(engineStatus, 0);
    EXPECT_LT(clock.millisecondOfDay() - before, yieldMilliseconds);  // taken without waiting

    b = 0x55;
    const int64_t start = clock.millisecondOfDay();
    readByteWithin(*port, b, 182);
    const int64_t waited = clock.millisecondOfDay() - start;
    EXPECT_EQ(engineStatus, status::recorded + status::timedOut);
    EXPECT_EQ(b, 0x55);
    EXPECT_GE(waited, 10000);
    EXPECT_LE(waited, 11100);
}

TEST_F(SerialPortTest, PeekAlwaysWaitsItsFullTime) {
    comm.feed(std::string("waiting"));
    uint8_t b = 7;
    const int64_t start = clock.millisecondOfDay();
    peekWithin(*port, b, 1, 5);
    EXPECT_EQ(engineStatus, status::recorded + status::timedOut);
    EXPECT_EQ(b, 7);
    EXPECT_GE(clock.millisecondOfDay() - start, 1);
    EXPECT_LE(clock.millisecondOfDay() - start, 1100);
    EXPECT_TRUE(byteWaiting(*port));  // nothing was taken
    peekWithin(*port, b, 0, 5);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(engineStatus, status::noPeek);
    sendBreak(*port);
    EXPECT_EQ(engineStatus, status::noBreak);
    EXPECT_EQ(receiveQueueCount(*port), 0);
    EXPECT_EQ(transmitQueueCount(*port), 0);
}

TEST_F(SerialPortTest, BlocksAndBytesAreOfferedUntilTaken) {
    comm.line(handle).writeLimit = 300;
    const auto block = pattern(1024);
    uint16_t sent = 0;
    putBlock(*port, block.data(), 1024, sent);
    EXPECT_EQ(sent, 1024);
    EXPECT_EQ(comm.line(handle).writes, 4);
    EXPECT_EQ(comm.takeWritten(handle), block);

    comm.line(handle).writeLimit = 0;
    comm.line(handle).refusedWrites = 3;
    putByte(*port, 0x42);
    EXPECT_EQ(comm.takeWritten(handle), std::vector<uint8_t>{0x42});
    comm.line(handle).writeErrorsPending = 1;
    putText(*port, "AT");
    EXPECT_EQ(comm.takeWritten(handle), (std::vector<uint8_t>{'A', 'T'}));
}

TEST_F(SerialPortTest, ALineThatNeverTakesABytesIsGivenUpAfterItsBound) {
    comm.line(handle).refuseAllWrites = true;
    const int64_t start = clock.millisecondOfDay();
    putByte(*port, 0x01);
    EXPECT_TRUE(port->stalled);
    EXPECT_EQ(engineStatus, status::timedOut);
    EXPECT_GE(clock.millisecondOfDay() - start, lineStallSeconds * 1000);
    EXPECT_LE(clock.millisecondOfDay() - start, (lineStallSeconds + 2) * 1000);
    // From then on nothing waits for the line.
    const auto block = pattern(100);
    uint16_t sent = 0;
    putBlock(*port, block.data(), 100, sent);
    drainTransmitQueue(*port);
    EXPECT_LE(clock.millisecondOfDay() - start, (lineStallSeconds + 2) * 1000);

    // A transmit queue that never empties is given up on as well.
    releasePort(port);
    bindPort(port, static_cast<int16_t>(handle), 0, 9600, 0, 8, 1, 4096, 4096, 0x77);
    comm.line(handle).transmitQueueCount = 10;
    drainTransmitQueue(*port);
    EXPECT_TRUE(port->stalled);
    // One that drains ends the wait as soon as it is empty.
    releasePort(port);
    bindPort(port, static_cast<int16_t>(handle), 0, 9600, 0, 8, 1, 4096, 4096, 0x77);
    comm.line(handle).transmitQueueCount = 10;
    comm.line(handle).transmitDrainPerCheck = 4;
    drainTransmitQueue(*port);
    EXPECT_FALSE(port->stalled);
    EXPECT_EQ(comm.line(handle).transmitQueueCount, 0u);
}

}  // namespace
