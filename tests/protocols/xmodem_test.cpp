#include "protocols/xmodem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>

#include "session/session_state.h"
#include "tests/protocols/engine_fixture.h"

namespace {

using namespace protocols::line_byte;

// An Xmodem object on the scripted line. The far end answers from a script: the first answer
// at the first wait, each later one at the first wait after the engine has written again.
class XmodemTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        desktop.setYieldHook([this] {
            clock.advanceMilliseconds(yieldMilliseconds);
            const std::size_t written = comm.line(handle).written.size();
            if (!answers.empty() && (firstAnswer || written > answeredAt)) {
                firstAnswer = false;
                answeredAt = written;
                const std::vector<uint8_t> next = answers.front();
                answers.pop_front();
                comm.feed(next, handle);
            }
        });
    }
    void TearDown() override {
        xmodem.reset();
        EngineTest::TearDown();
    }
    void make(bool use1K, bool streaming) {
        xmodem = std::make_unique<protocols::XmodemProtocol>(port.get(), use1K, streaming);
        ASSERT_NE(xmodem, nullptr);
        protocols::setAckTimeout(*xmodem, protocols::Ticks{182});
        protocols::setHandshake(*xmodem, protocols::Ticks{182}, 5);
        protocols::setFileEventCallback(
            *xmodem, [this](protocols::TransferProtocol&, protocols::FileEvent code) {
                events.push_back(code);
            });
    }
    void answer(std::vector<uint8_t> bytes, int times = 1) {
        for (int i = 0; i < times; ++i) answers.push_back(bytes);
    }
    // The header bytes (SOH or STX) of the blocks the engine wrote.
    std::vector<uint8_t> blockHeaders(const std::vector<uint8_t>& written) const {
        std::vector<uint8_t> headers;
        std::size_t at = 0;
        while (at < written.size()) {
            const uint8_t h = written[at];
            if (h == SOH || h == STX) {
                headers.push_back(h);
                at += 3 + (h == STX ? 1024 : 128) +
                      (xmodem->checkKind == protocols::CheckKind::crc16 ? 2 : 1);
            } else {
                ++at;
            }
        }
        return headers;
    }

    std::unique_ptr<protocols::XmodemProtocol> xmodem;
    std::deque<std::vector<uint8_t>> answers;
    bool firstAnswer = true;
    std::size_t answeredAt = 0;
    std::vector<protocols::FileEvent> events;
};

TEST_F(XmodemTest, TheReceiversStartCharacterChoosesTheCheck) {
    const auto content = pattern(200);
    writeHostFile("SEND.BIN", content);
    make(false, false);
    protocols::setSendName(*xmodem, "C:\\SEND.BIN");
    answer({C});
    answer({ACK}, 2);
    answer({ACK});  // the EOT
    (void)protocols::xmodemTransmit(*xmodem);
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::none);
    EXPECT_EQ(xmodem->kind, protocols::ProtocolKind::XmodemCrc);
    EXPECT_EQ(events, (std::vector<protocols::FileEvent>{protocols::FileEvent::sending,
                                                         protocols::FileEvent::sent}));
    const auto written = comm.takeWritten(handle);
    std::vector<uint8_t> first(content.begin(), content.begin() + 128);
    std::vector<uint8_t> second(content.begin() + 128, content.end());
    second.resize(128, 0x1A);
    auto expected = xmodemBlock(1, first, true);
    const auto block2 = xmodemBlock(2, second, true);
    expected.insert(expected.end(), block2.begin(), block2.end());
    expected.push_back(EOT);
    EXPECT_EQ(written, expected);
}

TEST_F(XmodemTest, ANakStartKeepsTheChecksum) {
    writeHostFile("SEND.BIN", pattern(100));
    make(false, false);
    protocols::setSendName(*xmodem, "C:\\SEND.BIN");
    answer({NAK});
    answer({ACK});
    answer({NAK});  // the first NAKs of the end are free
    answer({ACK});
    (void)protocols::xmodemTransmit(*xmodem);
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::none);
    EXPECT_EQ(xmodem->kind, protocols::ProtocolKind::Xmodem);
    const auto written = comm.takeWritten(handle);
    std::vector<uint8_t> data = pattern(100);
    data.resize(128, 0x1A);
    auto expected = xmodemBlock(1, data, false);
    expected.push_back(EOT);
    expected.push_back(EOT);
    EXPECT_EQ(written, expected);
}

TEST_F(XmodemTest, OneKFallsBackToShortBlocksAfterSixFailures) {
    writeHostFile("SEND.BIN", pattern(1500));
    make(true, false);
    protocols::setSendName(*xmodem, "C:\\SEND.BIN");
    answer({C});
    answer({NAK}, 6);
    answer({ACK}, 8 + 4);  // the first buffer in eight parts, then 476 bytes in four
    answer({ACK});
    (void)protocols::xmodemTransmit(*xmodem);
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::none);
    const auto headers = blockHeaders(comm.takeWritten(handle));
    std::vector<uint8_t> expected(6, STX);
    expected.insert(expected.end(), 12, SOH);
    EXPECT_EQ(headers, expected);
    EXPECT_EQ(xmodem->errorCount, 6);
}

TEST_F(XmodemTest, TheSeventhFailureCancels) {
    writeHostFile("SEND.BIN", pattern(100));
    make(false, false);
    protocols::setSendName(*xmodem, "C:\\SEND.BIN");
    answer({NAK});
    answer({NAK}, 6);
    (void)protocols::xmodemTransmit(*xmodem);
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::tooManyErrors);
    EXPECT_EQ(events.back(), protocols::FileEvent::sendFailed);
    const auto written = comm.takeWritten(handle);
    EXPECT_EQ(blockHeaders(written).size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(written.end() - 3, written.end()),
              (std::vector<uint8_t>{CAN, CAN, CAN}));
}

TEST_F(XmodemTest, ASilentSenderIsGivenUpAfterEightPeriods) {
    make(false, false);
    protocols::setReceiveName(*xmodem, "C:\\IN.BIN");
    const int64_t start = clock.millisecondOfDay();
    (void)protocols::xmodemReceive(*xmodem);
    const int64_t waited = clock.millisecondOfDay() - start;
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::timedOut);
    EXPECT_EQ(events, (std::vector<protocols::FileEvent>{protocols::FileEvent::receiving,
                                                         protocols::FileEvent::receiveFailed}));
    auto written = comm.takeWritten(handle);
    ASSERT_GE(written.size(), 11u);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 8),
              (std::vector<uint8_t>{C, C, C, NAK, NAK, NAK, NAK, NAK}));
    EXPECT_EQ(std::vector<uint8_t>(written.end() - 3, written.end()),
              (std::vector<uint8_t>{CAN, CAN, CAN}));
    EXPECT_GE(waited, 80000);
    EXPECT_LE(waited, 90000);
}

TEST_F(XmodemTest, AnAbortedDownloadEndsAtOnceCancelledAndFailed) {
    using namespace protocols;
    // The user aborts while the receiver waits for a block, and while it waits inside one.
    for (const bool insideABlock : {false, true}) {
        SCOPED_TRACE(insideABlock);
        xmodem.reset();
        make(false, false);
        events.clear();
        answers.clear();
        firstAnswer = true;
        answeredAt = 0;
        comm.takeWritten(handle);
        std::filesystem::remove(host("IN.BIN"));
        setReceiveName(*xmodem, "C:\\IN.BIN");
        answer(xmodemBlock(1, pattern(128, 1), true));
        if (insideABlock) {
            const auto block = xmodemBlock(2, pattern(128, 2), true);
            answer(std::vector<uint8_t>(block.begin(), block.begin() + 40));
        }
        int64_t abortedAt = -1;
        const int64_t start = clock.millisecondOfDay();
        desktop.setYieldHook([&] {
            clock.advanceMilliseconds(yieldMilliseconds);
            const std::size_t written = comm.line(handle).written.size();
            if (!answers.empty() && (firstAnswer || written > answeredAt)) {
                firstAnswer = false;
                answeredAt = written;
                comm.feed(answers.front(), handle);
                answers.pop_front();
            }
            if (abortedAt < 0 && clock.millisecondOfDay() - start > 3000) {
                session::state().abortTransferRequested = true;
                abortedAt = clock.millisecondOfDay();
            }
        });
        (void)xmodemReceive(*xmodem);
        desktop.setYieldHook([this] { clock.advanceMilliseconds(yieldMilliseconds); });
        session::state().abortTransferRequested = false;
        ASSERT_GE(abortedAt, 0);
        EXPECT_LT(clock.millisecondOfDay() - abortedAt, 2000);
        EXPECT_EQ(xmodem->outcome, StatusCode::userAbort);
        EXPECT_EQ(statusText(xmodem->outcome), "Aborted");
        EXPECT_EQ(events.back(), protocols::FileEvent::receiveFailed);
        const auto written = comm.takeWritten(handle);
        ASSERT_GE(written.size(), 3u);
        EXPECT_EQ(std::vector<uint8_t>(written.end() - 3, written.end()),
                  (std::vector<uint8_t>{CAN, CAN, CAN}));
    }
}

TEST_F(XmodemTest, ARepeatedBlockIsAcknowledgedAndWrittenOnce) {
    make(false, false);
    protocols::setReceiveName(*xmodem, "C:\\IN.BIN");
    const auto one = pattern(128, 1), two = pattern(128, 2);
    answer(xmodemBlock(1, one, true));
    answer(xmodemBlock(1, one, true));  // its ACK was lost
    answer(xmodemBlock(2, two, true));
    answer({EOT});
    answer({EOT});
    (void)protocols::xmodemReceive(*xmodem);
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::none);
    EXPECT_EQ(events.back(), protocols::FileEvent::received);
    auto expected = one;
    expected.insert(expected.end(), two.begin(), two.end());
    EXPECT_EQ(readHostFile("IN.BIN"), expected);
    EXPECT_EQ(comm.takeWritten(handle), (std::vector<uint8_t>{C, ACK, ACK, ACK, NAK, ACK}));
}

TEST_F(XmodemTest, AProgramFileNamedForADownloadIsRefusedAndKept) {
    session::state().programDirectory = "C:\\";
    writeHostFile("UNZIP.BAT", {'o', 'u', 'r', 's'});
    for (const char* name : {"C:\\UNZIP.BAT", "C:\\MOVEFILE.BAT"}) {
        SCOPED_TRACE(name);
        make(false, false);
        events.clear();
        protocols::setReceiveName(*xmodem, name);
        answer(xmodemBlock(1, pattern(128, 1), true));
        answer({EOT});
        (void)protocols::xmodemReceive(*xmodem);
        EXPECT_EQ(xmodem->outcome, protocols::recorded(protocols::StatusCode::fileRefused));
        EXPECT_EQ(events.back(), protocols::FileEvent::refused);
        const std::vector<uint8_t> line = comm.takeWritten(handle);
        EXPECT_EQ(std::count(line.begin(), line.end(), CAN), 3);  // the sender hears it at once
        xmodem.reset();
        answers.clear();
        comm.line(handle).incoming.clear();
    }
    EXPECT_EQ(readHostFile("UNZIP.BAT"), (std::vector<uint8_t>{'o', 'u', 'r', 's'}));
    EXPECT_FALSE(std::filesystem::exists(host("MOVEFILE.BAT")));
    EXPECT_FALSE(std::filesystem::exists(host("$NZIP.BAT")));
}

TEST_F(XmodemTest, ABlockOutOfSequenceCancels) {
    make(false, false);
    protocols::setReceiveName(*xmodem, "C:\\IN.BIN");
    answer(xmodemBlock(1, pattern(128, 1), true));
    answer(xmodemBlock(3, pattern(128, 3), true));
    (void)protocols::xmodemReceive(*xmodem);
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::outOfSequence);
    EXPECT_EQ(events.back(), protocols::FileEvent::receiveFailed);
    EXPECT_EQ(readHostFile("IN.BIN"), pattern(128, 1));  // what arrived stays
}

TEST_F(XmodemTest, ABadBlockIsRefusedAndItsRetryAccepted) {
    make(false, false);
    protocols::setReceiveName(*xmodem, "C:\\IN.BIN");
    auto damaged = xmodemBlock(1, pattern(128, 1), true);
    damaged[50] ^= 0x40;
    answer(damaged);
    answer(xmodemBlock(1, pattern(128, 1), true));
    answer({EOT});
    answer({EOT});
    (void)protocols::xmodemReceive(*xmodem);
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::none);
    EXPECT_EQ(readHostFile("IN.BIN"), pattern(128, 1));
    EXPECT_EQ(xmodem->errorCount, 1);
}

TEST_F(XmodemTest, StreamingEndsAtTheFirstBadBlock) {
    make(true, true);
    protocols::setReceiveName(*xmodem, "C:\\IN.BIN");
    auto damaged = xmodemBlock(1, pattern(1024, 1), true);
    damaged[600] ^= 0x01;
    answer(damaged);
    (void)protocols::xmodemReceive(*xmodem);
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::tooManyErrors);
    const auto written = comm.takeWritten(handle);
    EXPECT_EQ(written.front(), G);
}

TEST_F(XmodemTest, AnAbortedUploadOffersTheEndButIsNotReportedAsSent) {
    writeHostFile("SEND.BIN", pattern(1000));
    make(false, false);
    protocols::setSendName(*xmodem, "C:\\SEND.BIN");
    answer({C});
    answer({ACK}, 2);  // the abort comes while the second block is out
    answer({ACK});     // the EOT
    protocols::setProgressCallback(*xmodem, [](protocols::TransferProtocol& o, bool, bool) {
        if (o.bytesTransferred >= 128) session::state().abortTransferRequested = true;
    });
    (void)protocols::xmodemTransmit(*xmodem);
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::userAbort);
    EXPECT_EQ(events.back(), protocols::FileEvent::sendFailed);
    const auto written = comm.takeWritten(handle);
    EXPECT_EQ(blockHeaders(written).size(), 2u);
    EXPECT_EQ(written.back(), EOT);
}

}  // namespace

namespace {

// A block that stops short is a lost byte far more often than a slow line: it is answered
// within a fraction of a second, not after a whole second, and the next try of the same block
// waits longer. When the line only paused, the late tail of the block comes after the answer,
// with the sender's new copy behind it: all of it is passed over and answered once, so that the
// sender is never answered twice for one copy.
TEST_F(XmodemTest, AShortBlockIsAnsweredSoonAndItsLateTailOnce) {
    make(false, false);
    protocols::setReceiveName(*xmodem, "C:\\IN.BIN");
    const auto one = pattern(128, 1), two = pattern(128, 2);
    const auto block2 = xmodemBlock(2, two, true);
    auto dropped = block2;
    dropped.erase(dropped.begin() + 40);  // one byte lost on the way
    const std::vector<uint8_t> head(block2.begin(), block2.begin() + 70);
    std::vector<uint8_t> tailAndCopy(block2.begin() + 70, block2.end());
    tailAndCopy.insert(tailAndCopy.end(), block2.begin(), block2.end());
    answer(xmodemBlock(1, one, true));
    answer(dropped);
    answer(head);         // the line pauses within the block...
    answer(tailAndCopy);  // ...and its tail comes after the answer, the new copy behind it
    answer(block2);
    answer({EOT});
    answer({EOT});
    // When each answer went out, on the test's clock.
    std::vector<std::pair<uint8_t, int64_t>> replies;
    comm.setWriteHook([&](int, const uint8_t* bytes, int count) {
        if (count == 1) replies.emplace_back(bytes[0], clock.millisecondOfDay());
    });
    (void)protocols::xmodemReceive(*xmodem);
    comm.setWriteHook(nullptr);
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::none);
    EXPECT_EQ(events.back(), protocols::FileEvent::received);
    auto expected = one;
    expected.insert(expected.end(), two.begin(), two.end());
    EXPECT_EQ(readHostFile("IN.BIN"), expected);
    std::vector<uint8_t> sent;
    for (const auto& reply : replies) sent.push_back(reply.first);
    EXPECT_EQ(sent, (std::vector<uint8_t>{C, ACK, NAK, NAK, NAK, ACK, NAK, ACK}));
    ASSERT_EQ(replies.size(), 8u);
    // The short block came at the first wait after the ACK of block 1.
    EXPECT_LT(replies[2].second - replies[1].second, 400) << "the lost byte was waited for";
    // The next try of the same block waits longer, for a line that pauses within blocks.
    EXPECT_GT(replies[3].second - replies[2].second, replies[2].second - replies[1].second);
    EXPECT_EQ(xmodem->errorCount, 2);
}

}  // namespace

namespace {

// The sender's EOT is lost: the silence after the last block's ACK is answered with NAK, which
// makes the sender repeat its EOT (a repeated ACK would be its answer, and the file would end
// at the sender only).
TEST_F(XmodemTest, ASilenceAfterAnAcknowledgedBlockIsAnsweredWithNak) {
    make(false, false);
    protocols::setReceiveName(*xmodem, "C:\\IN.BIN");
    answer(xmodemBlock(1, pattern(128, 1), true));
    answer({});  // the EOT was lost: nothing until the receiver speaks again
    answer({EOT});
    answer({EOT});
    (void)protocols::xmodemReceive(*xmodem);
    EXPECT_EQ(xmodem->outcome, protocols::StatusCode::none);
    EXPECT_EQ(events.back(), protocols::FileEvent::received);
    EXPECT_EQ(readHostFile("IN.BIN"), pattern(128, 1));
    EXPECT_EQ(comm.takeWritten(handle), (std::vector<uint8_t>{C, ACK, NAK, NAK, ACK}));
}

}  // namespace
