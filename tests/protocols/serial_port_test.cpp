#include "protocols/serial_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

// A driver that can wait for a byte is given the time the read has left, a bounded part at a
// time, and the desktop is yielded to once a wait ends empty-handed, not every few milliseconds.
TEST_F(SerialPortTest, AReadWaitsInADriverThatCanWaitForTheTimeItHasLeft) {
    using protocols::StatusCode::none;
    std::vector<int64_t> limits;
    int64_t arriveAfter = -1;  // milliseconds into the wait; below 0: nothing comes
    int64_t start = 0;
    comm.setByteWaitHook([&](int, std::chrono::milliseconds limit) {
        limits.push_back(limit.count());
        const int64_t now = clock.millisecondOfDay() - start;
        if (arriveAfter >= 0 && now + limit.count() >= arriveAfter) {
            clock.advanceMilliseconds(std::max<int64_t>(0, arriveAfter - now));
            comm.feed(std::string("z"));
            return true;
        }
        clock.advanceMilliseconds(limit.count());
        return false;
    });
    struct Case {
        int64_t arriveAfter;
        bool peek;
    };
    for (const Case c : {Case{300, false}, Case{-1, false}, Case{300, true}, Case{-1, true}}) {
        SCOPED_TRACE(testing::Message() << c.arriveAfter << (c.peek ? " peek" : " read"));
        limits.clear();
        yields = 0;
        arriveAfter = c.arriveAfter;
        start = clock.millisecondOfDay();
        uint8_t b = 0;
        const protocols::Ticks wait{5};
        const protocols::TransferStatus got = c.peek ? protocols::peekWithin(*port, b, 1, wait)
                                                     : protocols::readByteWithin(*port, b, wait);
        const int64_t waited = clock.millisecondOfDay() - start;
        ASSERT_FALSE(limits.empty());
        for (const int64_t limit : limits) {
            EXPECT_GE(limit, 1);
            EXPECT_LE(limit, protocols::lineWait.count());
        }
        // Each wait ends empty-handed at most once per lineWait, and yields twice then.
        EXPECT_LE(yields, 2 * (waited / protocols::lineWait.count() + 1));
        if (c.arriveAfter >= 0) {
            EXPECT_EQ(got, none);
            EXPECT_EQ(b, 'z');
            EXPECT_LT(waited, c.arriveAfter + 3 * yieldMilliseconds);
        } else {
            EXPECT_EQ(got, protocols::recorded(protocols::StatusCode::timedOut));
            EXPECT_GE(waited, ticksInMilliseconds(5));
            EXPECT_LE(waited, ticksInMilliseconds(6) + 2 * yieldMilliseconds);
            // The driver's waits together stay within the time asked for.
            int64_t blocked = 0;
            for (const int64_t limit : limits) blocked += limit;
            EXPECT_LE(blocked, ticksInMilliseconds(6));
        }
        if (c.peek) protocols::flushReceiveQueue(*port);
    }

    // Bytes that keep coming end every wait: the desktop still gets a yield once a tick.
    comm.setByteWaitHook([&](int, std::chrono::milliseconds) {
        clock.advanceMilliseconds(5);
        comm.feed(std::string("y"));
        return true;
    });
    yields = 0;
    start = clock.millisecondOfDay();
    for (int i = 0; i < 100; ++i) {
        uint8_t b = 0;
        ASSERT_EQ(protocols::readByteWithin(*port, b, protocols::Ticks{18}), none);
        EXPECT_EQ(b, 'y');
    }
    const int64_t ticks =
        (clock.millisecondOfDay() - start) * protocols::TicksPerDay / protocols::millisecondsPerDay;
    EXPECT_GE(yields, ticks - 1);
    EXPECT_LE(yields, ticks + 2);
    comm.setByteWaitHook(nullptr);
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
    protocols::putByte(*port, 0x42);
    EXPECT_EQ(comm.takeWritten(handle), std::vector<uint8_t>{0x42});
    comm.line(handle).writeErrorsPending = 1;
    protocols::putText(*port, "AT");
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
    protocols::drainTransmitQueue(*port);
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
