// A line that loses its carrier in the middle of a transfer: every protocol, both ways, ends the
// transfer as failed within 2 seconds of the loss, instead of waiting out its time-outs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "protocols/protocol_factory.h"
#include "protocols/zmodem_frames.h"
#include "protocols/zmodem_protocol.h"
#include "tests/protocols/engine_fixture.h"

namespace {

using namespace protocols;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t ACK = 0x06, C = 'C';

class CarrierLoss : public EngineTest {
  protected:
    // Runs one transfer; the carrier goes when dropNow() first holds (asked at every yield and
    // after every write). Answers the fake time from the loss to the end of the transfer.
    int64_t runUntilTheCarrierGoes(TransferProtocol& object, bool upload,
                                   const std::function<bool()>& dropNow) {
        int64_t droppedAt = -1;
        auto maybeDrop = [&] {
            if (droppedAt < 0 && dropNow()) {
                comm.line(handle).carrier = platform::Carrier::Absent;
                droppedAt = clock.millisecondOfDay();
            }
        };
        onYield = [&] {
            clock.advanceMilliseconds(yieldMilliseconds);
            if (atFirstYield) std::exchange(atFirstYield, nullptr)();
            maybeDrop();
        };
        comm.setWriteHook([&](int, const uint8_t* bytes, int count) {
            if (answer) answer(bytes, count);
            maybeDrop();
        });
        setFileEventCallback(object,
                             [this](TransferProtocol&, FileEvent code) { events.push_back(code); });
        outcome = upload ? transmitFiles(object) : receiveFiles(object);
        onYield = [this] { clock.advanceMilliseconds(yieldMilliseconds); };
        comm.setWriteHook(nullptr);
        EXPECT_GE(droppedAt, 0) << "the carrier never went";
        return clock.millisecondOfDay() - droppedAt;
    }

    bool lineDrained() { return comm.line(handle).incoming.empty() && ++quietYields > 20; }
    std::size_t writtenCount() { return comm.line(handle).written.size(); }

    // Zmodem frames as a peer would put them on the line, made with our own frame layer.
    Bytes zmodemFrames(const std::function<void()>& produce) {
        comm.takeWritten(handle);
        produce();
        return comm.takeWritten(handle);
    }

    std::function<void(const uint8_t*, int)> answer;
    std::function<void()> atFirstYield;
    std::vector<FileEvent> events;
    TransferStatus outcome = StatusCode::none;  // of the last runUntilTheCarrierGoes
    int quietYields = 0;
};

struct Kind {
    ProtocolKind kind;
    const char* name;
};
const Kind kinds[] = {{ProtocolKind::XmodemCrc, "Xmodem-crc"},
                      {ProtocolKind::Xmodem1K, "Xmodem-1K"},
                      {ProtocolKind::Ymodem, "Ymodem"},
                      {ProtocolKind::Zmodem, "Zmodem"}};

bool isXmodem(ProtocolKind kind) {
    return kind == ProtocolKind::XmodemCrc || kind == ProtocolKind::Xmodem1K;
}

TEST_F(CarrierLoss, ADownloadEndsAsFailedWithinTwoSeconds) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        events.clear();
        quietYields = 0;
        std::unique_ptr<TransferProtocol> object = makeProtocol(k.kind, port.get());
        ASSERT_NE(object, nullptr);
        const std::string name = std::string("in") + std::to_string(&k - kinds) + ".bin";
        if (isXmodem(k.kind)) {
            setReceiveName(*object, "C:\\" + name);
            comm.feed(xmodemBlock(1, pattern(128), true), handle);
        } else if (k.kind == ProtocolKind::Ymodem) {
            Bytes header(128, 0);
            const std::string fields = name + std::string(
                                                  "\0"
                                                  "100000",
                                                  7);
            std::memcpy(header.data(), fields.data(), fields.size());
            comm.feed(xmodemBlock(0, header, true), handle);
            comm.feed(xmodemBlock(1, pattern(1024), true), handle);
        } else {
            auto& z = static_cast<ZmodemProtocol&>(*object);
            const std::string info = name + std::string(
                                                "\0"
                                                "100000",
                                                7);
            const Bytes offer = zmodemFrames([&] {
                std::memset(z.sendHeader, 0, 4);
                z.outcome = sendBinaryHeader(z, zm::ZFILE);
                z.outcome = sendSubpacket(z, reinterpret_cast<const uint8_t*>(info.data()),
                                          static_cast<uint16_t>(info.size()), zm::ZCRCW);
                setHeaderPosition(z.sendHeader, 0);
                z.outcome = sendBinaryHeader(z, zm::ZDATA);
                const Bytes data = pattern(1024);
                z.outcome =
                    sendSubpacket(z, data.data(), static_cast<uint16_t>(data.size()), zm::ZCRCG);
            });
            comm.feed(offer, handle);
        }
        const int64_t afterLoss =
            runUntilTheCarrierGoes(*object, false, [this] { return lineDrained(); });
        EXPECT_LT(afterLoss, 2000);
        EXPECT_NE(outcome, StatusCode::none);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), FileEvent::receiveFailed);
        EXPECT_TRUE(port->carrierLost);
        port.reset();
        comm.line(handle).carrier = platform::Carrier::Unknown;
        port = bindPort(static_cast<int16_t>(handle), 9600);
        EXPECT_FALSE(userAborted(port.get())) << "a new transfer starts with its carrier";
        comm.takeWritten(handle);
        comm.line(handle).incoming.clear();
    }
}

TEST_F(CarrierLoss, AnUploadEndsAsFailedWithinTwoSeconds) {
    writeHostFile("OUT.BIN", pattern(200000));
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        events.clear();
        std::unique_ptr<TransferProtocol> object = makeProtocol(k.kind, port.get());
        ASSERT_NE(object, nullptr);
        TransferFileList& list = object->sendList;
        list.fileCount = 1;
        list.entries[0] = "C:\\OUT.BIN";
        setSendName(*object, "C:\\OUT.BIN");
        // The answers below run during the transfer, after the branch that made them has ended.
        std::size_t readyAt = 0;
        int blocks = 0;
        if (k.kind == ProtocolKind::Zmodem) {
            // A receiver that takes the file from its start and then only listens: the sender
            // streams the data.
            auto& z = static_cast<ZmodemProtocol&>(*object);
            const Bytes ready = zmodemFrames([&] {
                std::memset(z.sendHeader, 0, 4);
                z.sendHeader[3] = 0x23;  // full duplex, overlapped I/O, 32-bit checks
                z.outcome = sendHexHeader(z, zm::ZRINIT);
            });
            const Bytes fromStart = zmodemFrames([&] {
                setHeaderPosition(z.sendHeader, 0);
                z.outcome = sendHexHeader(z, zm::ZRPOS);
            });
            answer = [&, ready, fromStart](const uint8_t*, int) {
                if (readyAt == 0) {
                    readyAt = writtenCount();
                    comm.feed(ready, handle);
                } else if (readyAt != SIZE_MAX && writtenCount() > readyAt + 40) {
                    readyAt = SIZE_MAX;
                    comm.feed(fromStart, handle);
                }
            };
        } else {
            // A receiver that asks for the blocks (and for the header block's file after it) and
            // acknowledges each one as it comes.
            atFirstYield = [this] { comm.feed(Bytes{C}, handle); };
            answer = [&, k](const uint8_t*, int count) {
                if (count < 128) return;
                comm.feed(Bytes{ACK}, handle);
                if (blocks++ == 0 && k.kind == ProtocolKind::Ymodem) comm.feed(Bytes{C}, handle);
            };
        }
        const int64_t afterLoss =
            runUntilTheCarrierGoes(*object, true, [this] { return writtenCount() > 6000; });
        answer = nullptr;
        EXPECT_LT(afterLoss, 2000);
        EXPECT_NE(outcome, StatusCode::none);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), FileEvent::sendFailed);
        // Nothing near the whole file went out after the loss.
        EXPECT_LT(writtenCount(), 20000u);
        port.reset();
        comm.line(handle).carrier = platform::Carrier::Unknown;
        port = bindPort(static_cast<int16_t>(handle), 9600);
        comm.takeWritten(handle);
        comm.line(handle).incoming.clear();
    }
}

// The carrier goes while the sender waits for room in a full transmit queue.
TEST_F(CarrierLoss, ASendHeldUpByAFullQueueEndsWhenTheCarrierGoes) {
    writeHostFile("OUT.BIN", pattern(20000));
    std::unique_ptr<TransferProtocol> object = makeProtocol(ProtocolKind::Xmodem1K, port.get());
    ASSERT_NE(object, nullptr);
    setSendName(*object, "C:\\OUT.BIN");
    atFirstYield = [this] { comm.feed(Bytes{C}, handle); };
    answer = [this](const uint8_t*, int count) {
        if (count < 128) return;
        comm.feed(Bytes{ACK}, handle);
        if (writtenCount() > 3000) comm.line(handle).refuseAllWrites = true;
    };
    int heldYields = 0;
    const int64_t afterLoss = runUntilTheCarrierGoes(
        *object, true, [&] { return comm.line(handle).refuseAllWrites && ++heldYields > 10; });
    answer = nullptr;
    EXPECT_LT(afterLoss, 2000);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), FileEvent::sendFailed);
}

// A line whose carrier was absent from the start (a cable without DCD) is not taken for one
// that lost it: the transfer runs as before.
TEST_F(CarrierLoss, ALineWithoutACarrierFromTheStartIsNotWatched) {
    port.reset();
    comm.line(handle).carrier = platform::Carrier::Absent;
    port = bindPort(static_cast<int16_t>(handle), 9600);
    std::unique_ptr<TransferProtocol> object = makeProtocol(ProtocolKind::XmodemCrc, port.get());
    ASSERT_NE(object, nullptr);
    setReceiveName(*object, "C:\\IN.BIN");
    comm.feed(xmodemBlock(1, pattern(128), true), handle);
    comm.feed(Bytes{0x04}, handle);
    comm.feed(Bytes{0x04}, handle);
    EXPECT_EQ(receiveFiles(*object), StatusCode::none);
    EXPECT_EQ(readHostFile("IN.BIN"), pattern(128));
    EXPECT_FALSE(port->carrierLost);
}

}  // namespace
