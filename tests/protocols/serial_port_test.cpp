#include "protocols/serial_port.h"

#include <gtest/gtest.h>

#include "tests/protocols/engine_fixture.h"

namespace {

class SerialPortTest : public EngineTest {};

TEST_F(SerialPortTest, ABurstArrivesInOrderInBlocksOfTheReadAhead) {
    const auto burst = pattern(10000);
    comm.feed(burst);
    comm.line(handle).readErrorsPending = 1;  // the first read also reports an error
    std::vector<uint8_t> got;
    while (protocols::byteWaiting(*port)) {
        EXPECT_LE(port->readAhead.readAheadCount, protocols::readAheadSize);
        uint8_t b = 0;
        protocols::takeByte(*port, b);
        got.push_back(b);
    }
    EXPECT_EQ(got, burst);
    EXPECT_EQ(comm.line(handle).reads, 4);  // 4096 + 4096 + 1808, then nothing
    // The driver's error is cleared because that read reported one, and only then.
    EXPECT_EQ(comm.line(handle).errorClears, 1);
}

TEST_F(SerialPortTest, LeftoverBytesAreHandedOverAndKeptBytesComeFirst) {
    using protocols::StatusCode::none;
    comm.feed(std::string("ABC"));
    uint8_t b = 0;
    EXPECT_EQ(protocols::readByteWithin(*port, b, protocols::Ticks{18}), none);
    EXPECT_EQ(b, 'A');
    // What a transfer left unread is the board's next words, handed over once.
    EXPECT_EQ(protocols::takeLeftover(*port), "BC");
    EXPECT_EQ(protocols::takeLeftover(*port), "");
    // Bytes read elsewhere before the transfer (after a start header) are the next port's first.
    port = protocols::bindPort(static_cast<int16_t>(handle), 9600);
    protocols::keepUnread(*port, "XY");
    comm.feed(std::string("Z"));
    std::string read;
    for (int i = 0; i < 3 && protocols::readByteWithin(*port, b, protocols::Ticks{18}) == none; ++i)
        read += char(b);
    EXPECT_EQ(read, "XYZ");
    comm.feed(std::string("Q"));
    protocols::keepUnread(*port, "W");
    protocols::flushReceiveQueue(*port);
    EXPECT_FALSE(protocols::byteWaiting(*port));
}

// Milliseconds that n ticks last.
int64_t ticksInMilliseconds(int64_t n) {
    return n * protocols::millisecondsPerDay / protocols::TicksPerDay;
}

TEST_F(SerialPortTest, ReadWithinTimesOutOnTheTickClock) {
    comm.feed(std::string("x"));
    const int64_t before = clock.millisecondOfDay();
    uint8_t b = 0;
    EXPECT_EQ(protocols::readByteWithin(*port, b, protocols::Ticks{182}),
              protocols::StatusCode::none);
    EXPECT_EQ(b, 'x');
    EXPECT_LT(clock.millisecondOfDay() - before, yieldMilliseconds);  // taken without waiting

    for (const uint16_t ticks : {5, 182}) {
        b = 0x55;
        const int64_t start = clock.millisecondOfDay();
        const protocols::TransferStatus read =
            protocols::readByteWithin(*port, b, protocols::Ticks{ticks});
        const int64_t waited = clock.millisecondOfDay() - start;
        EXPECT_EQ(read, protocols::recorded(protocols::StatusCode::timedOut));
        EXPECT_EQ(b, 0x55);
        // The ticks asked for, to a tick (and one step of the test's clock).
        EXPECT_GE(waited, ticksInMilliseconds(ticks)) << ticks;
        EXPECT_LE(waited, ticksInMilliseconds(ticks + 1) + 2 * yieldMilliseconds) << ticks;
    }
}

TEST_F(SerialPortTest, PeekSeesTheNthByteWithoutTakingItAndWaitsOnlyWhileItIsMissing) {
    comm.feed(std::string("wa"));
    uint8_t b = 7;
    int64_t start = clock.millisecondOfDay();
    EXPECT_EQ(protocols::peekWithin(*port, b, 1, protocols::Ticks{5}), protocols::StatusCode::none);
    EXPECT_EQ(b, 'w');
    EXPECT_EQ(protocols::peekWithin(*port, b, 2, protocols::Ticks{5}), protocols::StatusCode::none);
    EXPECT_EQ(b, 'a');
    EXPECT_LT(clock.millisecondOfDay() - start, yieldMilliseconds);  // answered at once

    // The third byte has not arrived: the full time, the byte out unchanged.
    b = 7;
    start = clock.millisecondOfDay();
    EXPECT_EQ(protocols::peekWithin(*port, b, 3, protocols::Ticks{5}),
              protocols::recorded(protocols::StatusCode::timedOut));
    EXPECT_EQ(b, 7);
    EXPECT_GE(clock.millisecondOfDay() - start, ticksInMilliseconds(5));
    EXPECT_LE(clock.millisecondOfDay() - start, ticksInMilliseconds(6) + 2 * yieldMilliseconds);

    // A byte that arrives during the wait ends it.
    start = clock.millisecondOfDay();
    comm.setReadHook([&](int) {
        if (clock.millisecondOfDay() - start >= 100 && comm.line(handle).incoming.empty() &&
            port->readAhead.readAheadCount == 2) {
            comm.feed(std::string("t"));
        }
    });
    EXPECT_EQ(protocols::peekWithin(*port, b, 3, protocols::Ticks{18}),
              protocols::StatusCode::none);
    comm.setReadHook(nullptr);
    EXPECT_EQ(b, 't');
    EXPECT_LT(clock.millisecondOfDay() - start, 100 + 3 * yieldMilliseconds);

    // Nothing was taken: the bytes come out in order.
    std::string taken;
    while (protocols::byteWaiting(*port)) {
        protocols::takeByte(*port, b);
        taken += static_cast<char>(b);
    }
    EXPECT_EQ(taken, "wat");

    EXPECT_EQ(protocols::peekWithin(*port, b, 0, protocols::Ticks{5}),
              protocols::StatusCode::noPeek);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(protocols::sendBreak(*port), protocols::StatusCode::noBreak);
}

TEST_F(SerialPortTest, BlocksAndBytesAreOfferedUntilTaken) {
    comm.line(handle).writeLimit = 300;
    int yields = 0;
    desktop.setYieldHook([&] {
        ++yields;
        clock.advanceMilliseconds(yieldMilliseconds);
    });
    const auto block = pattern(1024);
    EXPECT_EQ(protocols::putBlock(*port, block.data(), 1024), protocols::StatusCode::none);
    EXPECT_EQ(comm.line(handle).writes, 4);
    EXPECT_EQ(comm.takeWritten(handle), block);
    // Each partial write waits for room in the driver's queue instead of yielding.
    EXPECT_EQ(comm.line(handle).roomWaits, 3);
    EXPECT_EQ(yields, 0);

    comm.line(handle).writeLimit = 0;
    comm.line(handle).refusedWrites = 3;
    // What the refused writes and the driver's error leave on the line is what counts here.
    static_cast<void>(protocols::putByte(*port, 0x42));
    EXPECT_EQ(comm.takeWritten(handle), std::vector<uint8_t>{0x42});
    comm.line(handle).writeErrorsPending = 1;
    static_cast<void>(protocols::putText(*port, "AT"));
    EXPECT_EQ(comm.takeWritten(handle), (std::vector<uint8_t>{'A', 'T'}));
}

TEST_F(SerialPortTest, ALineThatNeverTakesABytesIsGivenUpAfterItsBound) {
    comm.line(handle).refuseAllWrites = true;
    const int64_t start = clock.millisecondOfDay();
    EXPECT_EQ(protocols::putByte(*port, 0x01), protocols::StatusCode::timedOut);
    EXPECT_TRUE(port->stalled);
    EXPECT_GE(clock.millisecondOfDay() - start, protocols::lineStall.count() * 1000);
    EXPECT_LE(clock.millisecondOfDay() - start, (protocols::lineStall.count() + 2) * 1000);
    // From then on nothing waits for the line.
    const auto block = pattern(100);
    EXPECT_EQ(protocols::putBlock(*port, block.data(), 100), protocols::StatusCode::none);
    static_cast<void>(protocols::drainTransmitQueue(*port));  // only how long it takes counts
    EXPECT_LE(clock.millisecondOfDay() - start, (protocols::lineStall.count() + 2) * 1000);

    // A transmit queue that never empties is given up on as well.
    port = protocols::bindPort(static_cast<int16_t>(handle), 9600);
    comm.line(handle).transmitQueueCount = 10;
    EXPECT_EQ(protocols::drainTransmitQueue(*port), protocols::StatusCode::timedOut);
    EXPECT_TRUE(port->stalled);
    // One that drains ends the wait as soon as it is empty.
    port = protocols::bindPort(static_cast<int16_t>(handle), 9600);
    comm.line(handle).transmitQueueCount = 10;
    comm.line(handle).transmitDrainPerCheck = 4;
    EXPECT_EQ(protocols::drainTransmitQueue(*port), protocols::StatusCode::none);
    EXPECT_FALSE(port->stalled);
    EXPECT_EQ(comm.line(handle).transmitQueueCount, 0u);
}

}  // namespace
