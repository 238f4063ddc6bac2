/*
 * Checks the Zmodem frame layer by running its sending and receiving halves against each other on
 * a scripted line. Small helpers let the real sender build a frame, take the bytes off the line
 * and hand them back, so a test can feed them in unchanged, cut short or damaged and then look at
 * the returned status and the fields of the protocol object. Where both halves could share the
 * same mistake, literal bytes are compared instead. Time is the fixture's fake clock, which moves
 * only when the engine yields, so waiting times can be measured exactly. Protocol object and line
 * keep their state between steps, so loops reset what the next case depends on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/protocols/zmodem_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The helpers return whatever has been written since output was last taken. Output left over from
// an earlier step would therefore appear in front of the frame, so a test takes it first.
class ZmodemFrames : public ZmodemFixture {
  protected:
    // The bytes a header of type with position would go out as.
    Bytes hexHeader(uint8_t type, int32_t position) {
        protocols::setHeaderPosition(z->sendHeader, position);
        z->outcome = protocols::sendHexHeader(*z, type);
        return written();
    }
    // The format follows crc32Allowed, so set that before the call: 'C' marks a header with a
    // 32-bit check, 'A' one with a 16-bit check.
    Bytes binaryHeader(uint8_t type, int32_t position) {
        protocols::setHeaderPosition(z->sendHeader, position);
        z->outcome = protocols::sendBinaryHeader(*z, type);
        return written();
    }
    // Sends only the subpacket, with no header before it. The length is narrowed to 16 bits, so
    // data must stay below 65536 bytes.
    Bytes subpacket(const Bytes& data, uint8_t end) {
        z->outcome =
            protocols::sendSubpacket(*z, data.data(), static_cast<uint16_t>(data.size()), end);
        return written();
    }
};

TEST_F(ZmodemFrames, EscapesOnlyTheControlBytesAndCarriageReturnAfterAnAtSign) {
    // These are 0x10, 0x11, 0x13 and 0x18, and the first three again with the high bit set. 0x98
    // is not among them and must go out as one byte.
    const Bytes alwaysEscaped = {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93};
    for (int b = 0; b < 256; ++b) {
        // The choice for a carriage return depends on the byte before it, so each value starts
        // from a neutral 0. Otherwise 0x0D or 0x8D could be judged by what an earlier round left
        // behind.
        z->lastSentByte = 0;
        uint8_t out[2] = {};
        const int n = protocols::escapeInto(*z, static_cast<uint8_t>(b), out);
        const bool expected =
            std::find(alwaysEscaped.begin(), alwaysEscaped.end(), b) != alwaysEscaped.end();
        EXPECT_EQ(n, expected ? 2 : 1) << "byte " << b;
        if (expected) {
            EXPECT_EQ(out[0], protocols::zm::ZDLE);
            // An escaped byte travels with bit 6 flipped: 0x11 becomes 0x51, which is no longer a
            // control byte.
            EXPECT_EQ(out[1], b ^ 0x40);
        } else {
            EXPECT_EQ(out[0], b);
        }
    }
    struct Case {
        uint8_t before, byte;
        bool escaped;
    };
    // 0xC0 and 0x8D are '@' and carriage return with the high bit set, and must count like the
    // plain forms in all four pairings. The last two cases show that a carriage return after
    // another byte stays single.
    for (const Case c : {Case{'@', 0x0D, true}, Case{0xC0, 0x0D, true}, Case{'@', 0x8D, true},
                         Case{0xC0, 0x8D, true}, Case{'A', 0x0D, false}, Case{0, 0x8D, false}}) {
        z->lastSentByte = c.before;
        uint8_t out[2] = {};
        EXPECT_EQ(protocols::escapeInto(*z, c.byte, out), c.escaped ? 2 : 1)
            << int(c.before) << " then " << int(c.byte);
    }
    // The byte put on the line after ZDLE is what the next decision looks at.
    z->lastSentByte = 0;
    protocols::sendEscaped(*z, '@');
    protocols::sendEscaped(*z, 0x0D);
    protocols::sendEscaped(*z, 0x0D);
    // The first carriage return follows '@' and goes out as ZDLE 0x4D (0x0D ^ 0x40). The last byte
    // on the line is then 0x4D, so the second one needs no escape.
    EXPECT_EQ(written(), (Bytes{'@', protocols::zm::ZDLE, 0x4D, 0x0D}));
}

// Uses escapeInto, one byte at a time, as the reference for buildSubpacket, which handles a whole
// block. The two must agree on each data byte, or the result would depend on which path sent it.
TEST_F(ZmodemFrames, ASubpacketEscapesItsDataByteForByteInEveryEscapingMode) {
    // Data that puts escaped bytes and at-sign / carriage-return pairs at every position of a
    // 16-byte run, runs of plain bytes between them, and every byte value.
    Bytes data;
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<uint8_t>(i));
    for (int gap = 0; gap < 40; ++gap) {
        data.insert(data.end(), static_cast<std::size_t>(gap), 'a');
        data.push_back(gap % 2 == 0 ? '@' : 0xC0);
        data.push_back(gap % 3 == 0 ? 0x0D : 0x8D);
        data.push_back(static_cast<uint8_t>(gap % 2 == 0 ? 0x18 : 0x91));
    }
    // The list holds 256 + 780 + 120 = 1156 bytes by now, so this trims it to one full block, the
    // longest length tried below.
    data.resize(protocols::zmodemDataSize, 0x7F);
    struct Mode {
        bool controls, eighthBit;
    };
    for (const Mode mode : {Mode{false, false}, Mode{true, false}, Mode{false, true}}) {
        // Every length, so that the block's tail is met at each offset of a run.
        for (const std::size_t length : {std::size_t{1}, std::size_t{15}, std::size_t{16},
                                         std::size_t{17}, std::size_t{1000}, data.size()}) {
            const Bytes part(data.begin(), data.begin() + static_cast<long>(length));
            z->escapeControls = mode.controls;
            z->escapeEighthBit = mode.eighthBit;
            z->crc32Allowed = true;
            z->lastSentByte = '@';  // a carriage return first is escaped
            Bytes expected;
            for (const uint8_t b : part) {
                uint8_t out[2] = {};
                const int n = protocols::escapeInto(*z, b, out);
                expected.insert(expected.end(), out, out + n);
            }
            // Both passes must start from the same last byte, because the escaping decision reads
            // it and the reference pass has just run on the same object.
            z->lastSentByte = '@';
            Bytes line(protocols::zmodemEscapeSize);
            const uint16_t count =
                protocols::buildSubpacket(*z, part.data(), static_cast<uint16_t>(part.size()),
                                          protocols::zm::ZCRCG, line.data());
            // At least ZDLE and the end code follow the data. Only the escaped data is compared,
            // so the rest is cut off afterwards.
            ASSERT_GE(count, expected.size() + 2);
            line.resize(expected.size());
            EXPECT_EQ(line, expected) << mode.controls << mode.eighthBit << " " << length;
        }
    }
    z->escapeControls = false;
    z->escapeEighthBit = false;
}

TEST_F(ZmodemFrames, HexReceiverInitGoesOutAsPublished) {
    z->sendHeader[0] = 0;
    z->sendHeader[1] = 0;
    z->sendHeader[2] = 0;
    z->sendHeader[3] = 0x27;
    z->outcome = protocols::sendHexHeader(*z, protocols::zm::ZRINIT);
    // The literal is split because a hex escape takes in all hex digits that follow, and the "B"
    // would become part of \x18. After "B" come type 01, the header bytes 00 00 00 27 and the
    // check fed4.
    const std::string expected = std::string(
        "**\x18"
        "B0100000027fed4\r\x8a\x11");
    EXPECT_EQ(written(), bytesOf(expected));
    // Hex headers carry a 16-bit check, so sending one also switches the frame away from CRC-32.
    EXPECT_FALSE(z->frameUsesCrc32);
    EXPECT_EQ(z->lastHeaderType, protocols::zm::ZRINIT);

    // ZFIN and ZACK go without the XON.
    const Bytes fin = hexHeader(protocols::zm::ZFIN, 0);
    EXPECT_EQ(fin.back(), 0x8A);
}

TEST_F(ZmodemFrames, BinaryHeadersRoundTripWithEitherCheck) {
    for (const bool crc32 : {true, false}) {
        z->crc32Allowed = crc32;
        const Bytes sent = binaryHeader(protocols::zm::ZDATA, 0x12345678);
        EXPECT_EQ(sent[2], crc32 ? 'C' : 'A');
        feed(sent);
        z->outcome = protocols::getHeader(*z);
        EXPECT_EQ(z->outcome, protocols::StatusCode::none);
        EXPECT_EQ(z->receivedType, protocols::zm::ZDATA);
        EXPECT_EQ(protocols::headerPosition(z->receivedHeader), 0x12345678);
        EXPECT_EQ(z->frameUsesCrc32, crc32);

        // One damaged byte: a failed check, counted as an error.
        Bytes damaged = sent;
        // Pad, ZDLE, format and type fill indexes 0 to 3, so index 5 is the second position byte.
        // The frame keeps its shape and only the check can reveal the damage.
        damaged[5] ^= 0x01;
        const uint16_t errors = z->errorCount;
        feed(damaged);
        z->outcome = protocols::getHeader(*z);
        EXPECT_EQ(z->outcome, protocols::recorded(protocols::StatusCode::badCheck));
        EXPECT_EQ(z->errorCount, errors + 1);
    }
}

// Milliseconds that n ticks last.
int64_t ticksInMilliseconds(int64_t n) {
    // Multiplies before dividing to keep the fraction of a tick's length; the result is rounded
    // down to whole milliseconds.
    return n * protocols::millisecondsPerDay / protocols::TicksPerDay;
}

TEST_F(ZmodemFrames, HexHeaderTakesItsTrailerAsItArrives) {
    struct Case {
        const char* name;
        uint8_t type;
        std::size_t trailerSent;  // bytes of the CR, LF, XON trailer on the line
        int64_t leastMs, mostMs;  // how long the header takes to read
        std::size_t left;         // bytes of the trailer left on the line
    };
    const int64_t fiveTicks = ticksInMilliseconds(5);
    // The extra 20 ms allow for two steps of the fake clock, which moves 10 ms at a yield.
    const int64_t sixTicks = ticksInMilliseconds(6) + 20;
    for (const Case c : {
             Case{"whole trailer waiting", protocols::zm::ZRPOS, 3, 0, 20, 0},
             Case{"XON still missing: one look of 5 ticks", protocols::zm::ZRPOS, 2, fiveTicks,
                  sixTicks, 0},
             Case{"no XON follows ZACK: no look for one", protocols::zm::ZACK, 2, 0, 20, 0},
             Case{"no XON follows ZFIN: no look for one", protocols::zm::ZFIN, 2, 0, 20, 0},
         }) {
        Bytes header = hexHeader(c.type, 4096);
        const bool hasXon = header.back() == protocols::zm::XON;
        ASSERT_EQ(header.size(), hasXon ? 21u : 20u) << c.name;
        // Removes the whole trailer, then lets back as many bytes as the case wants. For ZRPOS
        // with 2 sent, 21 - 3 + 2 = 20 bytes remain and just the XON is missing.
        header.resize(header.size() - (hasXon ? 3 : 2) + c.trailerSent);
        feed(header);
        const int64_t before = nowMs();
        z->outcome = protocols::getHeader(*z);
        const int64_t waited = nowMs() - before;
        EXPECT_EQ(z->outcome, protocols::StatusCode::none) << c.name;
        EXPECT_EQ(z->receivedType, c.type) << c.name;
        EXPECT_EQ(protocols::headerPosition(z->receivedHeader), 4096) << c.name;
        EXPECT_GE(waited, c.leastMs) << c.name;
        EXPECT_LE(waited, c.mostMs) << c.name;
        EXPECT_EQ(waitingBytes().size(), c.left) << c.name;
    }
}

// This is the ZRINIT from the published example with its check in capitals. Hex digits count only
// in lower case, and the sender's mistake is reported like line damage.
TEST_F(ZmodemFrames, HexHeaderWithUpperCaseDigitsFailsItsCheck) {
    feed(
        bytesOf(std::string("**\x18"
                            "B0100000027FED4\r\x8a\x11")));
    z->outcome = protocols::getHeader(*z);
    EXPECT_EQ(z->outcome, protocols::recorded(protocols::StatusCode::badCheck));
}

TEST_F(ZmodemFrames, HeaderSearchFindsPadsPassesNoiseAndSeesCancel) {
    z->byteTimeout = protocols::Ticks{36};  // two seconds: a header that is not found ends quickly
    const Bytes header = hexHeader(protocols::zm::ZACK, 77);
    const Bytes body(header.begin() + 1, header.end());        // "*", ZDLE, "B", ...
    const Bytes withoutPad(header.begin() + 2, header.end());  // ZDLE, "B", ...
    struct Case {
        const char* name;
        Bytes line;
        protocols::TransferStatus expected;
    };
    Bytes noise1400(1400, 'x');
    Bytes noise1401(1401, 'x');
    // CAN and ZDLE are the same byte, 0x18, so a short run of them must not end the session. Four
    // are passed over as noise and the fifth cancels.
    Bytes fourCans(4, protocols::zm::CAN);
    Bytes fiveCans(5, protocols::zm::CAN);
    auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases = {
        {"one pad", body, protocols::StatusCode::none},
        {"no pad", withoutPad, protocols::recorded(protocols::StatusCode::timedOut)},
        {"1400 bytes of noise", join(noise1400, header), protocols::StatusCode::none},
        {"1401 bytes of noise", join(noise1401, header), protocols::StatusCode::tooMuchNoise},
        {"four CANs", join(fourCans, header), protocols::StatusCode::none},
        // The count starts again after a stray CAN or pad: a receiver that asked for a
        // reposition hunts through the data still in flight for the sender's next header.
        {"noise broken by a CAN",
         join(join(Bytes(1000, 'x'), Bytes{protocols::zm::CAN, '*', 'y'}),
              join(Bytes(1000, 'x'), header)),
         protocols::StatusCode::none},
        {"five CANs", join(fiveCans, header), protocols::StatusCode::cancelled},
    };
    for (const Case& c : cases) {
        // A case that fails can leave its header unread, and the next case would then find that
        // one. Bytes may wait in the read-ahead buffer as well as on the line, so both are
        // emptied.
        port->readAhead = protocols::ReadAheadBuffer{};
        comm.line().incoming.clear();
        // No case sends type 0xFF, so a ZACK seen afterwards must come from this read and not from
        // the previous case.
        z->receivedType = 0xFF;
        feed(c.line);
        z->outcome = protocols::getHeader(*z);
        EXPECT_EQ(z->outcome, c.expected) << c.name;
        if (c.expected == protocols::StatusCode::none) {
            EXPECT_EQ(z->receivedType, protocols::zm::ZACK) << c.name;
            EXPECT_EQ(protocols::headerPosition(z->receivedHeader), 77) << c.name;
        }
    }
}

TEST_F(ZmodemFrames, SubpacketsCarryEveryByteValueWithEitherCheck) {
    Bytes data(256);
    for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(i);
    for (const bool crc32 : {true, false}) {
        for (const uint8_t end : {protocols::zm::ZCRCE, protocols::zm::ZCRCG, protocols::zm::ZCRCQ,
                                  protocols::zm::ZCRCW}) {
            z->crc32Allowed = crc32;
            feed(subpacket(data, end));
            Bytes got(protocols::zmodemDataSize);
            z->outcome = protocols::readSubpacket(*z, got.data(), protocols::zmodemDataSize);
            const protocols::TransferStatus expected =
                end == protocols::zm::ZCRCE   ? protocols::StatusCode::zcrce
                : end == protocols::zm::ZCRCG ? protocols::StatusCode::zcrcg
                : end == protocols::zm::ZCRCQ ? protocols::StatusCode::zcrcq
                                              : protocols::StatusCode::zcrcw;
            EXPECT_EQ(z->outcome, expected) << crc32 << " " << end;
            got.resize(z->dataLength);
            EXPECT_EQ(got, data);
            waitingBytes();  // the XON after ZCRCW
        }
    }
    // A damaged data byte fails the check.
    z->crc32Allowed = true;
    Bytes line = subpacket(data, protocols::zm::ZCRCG);
    // Four bytes before this point were escaped (0x10, 0x11, 0x13, 0x18), so index 40 holds data
    // byte 36. It changes from 0x24 to 0x20, neither of them a control byte, and so only the check
    // can catch it.
    line[40] ^= 0x04;
    feed(line);
    Bytes got(protocols::zmodemDataSize);
    z->outcome = protocols::readSubpacket(*z, got.data(), protocols::zmodemDataSize);
    EXPECT_EQ(z->outcome, protocols::recorded(protocols::StatusCode::badCheck));
}

TEST_F(ZmodemFrames, SubpacketLongerThanTheBufferIsRefused) {
    z->crc32Allowed = true;
    // Exactly fills the buffer: the limit itself is still accepted, and the end code after it does
    // not count as data.
    Bytes full(1024, 'a');
    feed(subpacket(full, protocols::zm::ZCRCG));
    Bytes got(protocols::zmodemDataSize);
    z->outcome = protocols::readSubpacket(*z, got.data(), protocols::zmodemDataSize);
    EXPECT_EQ(z->outcome, protocols::StatusCode::zcrcg);
    EXPECT_EQ(z->dataLength, 1024);

    Bytes longer(1025, 'a');
    const uint16_t errors = z->errorCount;
    feed(longer);  // no end in sight: the 1025th byte is one too many
    z->outcome = protocols::readSubpacket(*z, got.data(), protocols::zmodemDataSize);
    EXPECT_EQ(z->outcome, protocols::recorded(protocols::StatusCode::subpacketTooLong));
    EXPECT_EQ(z->errorCount, errors + 1);
}

TEST_F(ZmodemFrames, CancelInsideASubpacketNeedsTwoCans) {
    z->crc32Allowed = false;
    // ZDLE CAN CAN and any byte: the sender cancelled.
    feed(Bytes{'a', 'b', protocols::zm::ZDLE, protocols::zm::CAN, protocols::zm::CAN, 'x'});
    Bytes got(protocols::zmodemDataSize);
    z->outcome = protocols::readSubpacket(*z, got.data(), protocols::zmodemDataSize);
    EXPECT_EQ(z->outcome, protocols::StatusCode::cancelled);

    // ZDLE CAN "k" is a ZCRCW end.
    Bytes line = subpacket(Bytes{'a', 'b'}, protocols::zm::ZCRCW);
    // The data needs no escaping, so the first ZDLE found is the one that opens the end code. The
    // insertion turns ZDLE "k" into ZDLE CAN "k".
    const auto at = std::find(line.begin(), line.end(), protocols::zm::ZDLE);
    line.insert(at + 1, protocols::zm::CAN);
    feed(line);
    z->outcome = protocols::readSubpacket(*z, got.data(), protocols::zmodemDataSize);
    EXPECT_EQ(z->outcome, protocols::StatusCode::zcrcw);
    // A length of 2 also shows that the 'x' after the cancel was consumed, as it would otherwise
    // have been read as a third data byte.
    EXPECT_EQ(z->dataLength, 2);
}

TEST_F(ZmodemFrames, AttentionStopsAtZeroOrAfterThirtyTwoBytes) {
    // With no zero anywhere in the array, only the limit of 32 bytes can stop the sending.
    std::fill(std::begin(z->attention), std::end(z->attention), 'A');
    protocols::sendAttention(*z);
    EXPECT_EQ(written(), Bytes(32, 'A'));

    std::fill(std::begin(z->attention), std::end(z->attention), 0);
    z->attention[0] = 'x';
    z->attention[1] = protocols::zm::ATTENTION_PAUSE;
    z->attention[2] = 'y';
    const int64_t before = nowMs();
    protocols::sendAttention(*z);
    // The pause byte is acted on and never sent: it costs time between 'x' and 'y' but leaves no
    // trace on the line.
    EXPECT_EQ(written(), (Bytes{'x', 'y'}));
    EXPECT_GE(nowMs() - before, 1000);  // 18 ticks: one second of the clock
}

TEST_F(ZmodemFrames, CancelSendsTheSequenceAndStaysQuietForABlockTime) {
    struct Case {
        int32_t speed;
        int64_t quietMs;  // the timer's ticks: 9 at least, else the block's time in seconds × 18
    };
    for (const Case c :
         {Case{19200, ticksInMilliseconds(9)}, Case{2400, ticksInMilliseconds(72)}}) {
        // The speed is fixed when the port is bound, so each case needs a new port and a new
        // protocol object on top of it.
        stop();
        start(c.speed);
        feed(Bytes(100, 'n'));  // arrives during the quiet time and is dropped
        const int64_t before = nowMs();
        z->outcome = protocols::StatusCode::tooManyErrors;  // what the caller ends with stays
        protocols::cancelTransfer(*z);
        const int64_t quiet = nowMs() - before;
        EXPECT_EQ(z->outcome, protocols::StatusCode::tooManyErrors);
        Bytes expected(8, protocols::zm::CAN);
        expected.insert(expected.end(), 10, 0x08);
        EXPECT_EQ(written(), expected);
        EXPECT_GE(quiet, c.quietMs) << c.speed;
        // One tick of tolerance covers a timer that starts partway through a tick, and 20 ms cover
        // the steps of the fake clock.
        EXPECT_LE(quiet, c.quietMs + ticksInMilliseconds(1) + 20) << c.speed;
        EXPECT_TRUE(waitingBytes().empty());
    }
}

TEST_F(ZmodemFrames, AbortKeepsTheEarlierStatusVisible) {
    z->outcome = protocols::recorded(protocols::StatusCode::badCheck);
    protocols::abortTransfer(*z);
    EXPECT_EQ(z->outcome, protocols::recorded(protocols::StatusCode::badCheck));
    // A plain userAbort, unlike the recorded error above, is replaced: the caller sees cancelled.
    z->outcome = protocols::StatusCode::userAbort;
    protocols::abortTransfer(*z);
    EXPECT_EQ(z->outcome, protocols::StatusCode::cancelled);
}

}  // namespace
