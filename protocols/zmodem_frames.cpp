#include "protocols/zmodem_frames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/platform.h"

namespace protocols {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr uint32_t crc32Residue = 0xDEBB20E3;

// How long one look for a byte lasts before the user's abort is looked at again: a header or
// subpacket byte may be waited for 20 seconds, and "Abort Transfer" must not wait that long.
constexpr Ticks abortLook{9};
// How long the trailer of a hex header is looked for.
constexpr Ticks trailerWait{5};

// The user asked to stop: the far end hears the cancel sequence, and the outcome says so
// (userAbort), so that no caller takes the return of a reader that read nothing for a success.
void stopForUser(ZmodemProtocol& z) {
    z.outcome = StatusCode::userAbort;
    abortTransfer(z);
}

void putRaw(ZmodemProtocol& z, uint8_t byte) {
    z.noteFailure(putByte(*z.port, byte));
}

// Bytes that may need escaping: the seven that always do, and a carriage return (either
// parity), which does after an at sign. Every other byte goes on the line as it is.
constexpr std::array<bool, 256> makeMaybeEscaped() {
    std::array<bool, 256> table{};
    for (uint8_t b : {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93, 0x0D, 0x8D}) table[b] = true;
    return table;
}
constexpr std::array<bool, 256> maybeEscaped = makeMaybeEscaped();

// The same for a peer that asked for control characters (and DEL and 0xFF) escaped.
constexpr std::array<bool, 256> makeMaybeEscapedForPeer() {
    std::array<bool, 256> table = makeMaybeEscaped();
    for (int b = 0; b < 256; ++b) {
        if ((b & 0x60) == 0 || b == 0x7F || b == 0xFF) table[b] = true;
    }
    return table;
}
constexpr std::array<bool, 256> maybeEscapedForPeer = makeMaybeEscapedForPeer();

// escapeInto over a block: the plain bytes, nearly all of them, are copied without a call.
uint16_t escapeBlock(ZmodemProtocol& z, const uint8_t* data, uint16_t length, uint8_t* out) {
    uint16_t n = 0;
    uint8_t last = z.lastSentByte;
    const std::array<bool, 256>& candidates =
        z.escapeControls || z.escapeEighthBit ? maybeEscapedForPeer : maybeEscaped;
    for (uint16_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (!candidates[b]) {
            out[n++] = b;
            last = b;
            continue;
        }
        z.lastSentByte = last;
        n = static_cast<uint16_t>(n + escapeInto(z, b, out + n));
        last = z.lastSentByte;
    }
    z.lastSentByte = last;
    return n;
}

// Takes the run of plain bytes (up to a ZDLE) that the read-ahead already holds into buffer,
// at most up to maximum: on a fast line nearly all of a subpacket arrives so.
void takePlainRun(ZmodemProtocol& z, uint8_t* buffer, uint16_t maximum) {
    ReadAheadBuffer& readAhead = z.port->readAhead;
    const int room = maximum - z.dataLength;
    const int limit = std::min<int>(room, readAhead.readAheadCount);
    if (limit <= 0) return;
    const uint8_t* from = readAhead.bytes + readAhead.readAheadNext;
    const void* stop = std::memchr(from, zm::ZDLE, static_cast<std::size_t>(limit));
    const int n =
        stop == nullptr ? limit : static_cast<int>(static_cast<const uint8_t*>(stop) - from);
    std::memcpy(buffer + z.dataLength, from, static_cast<std::size_t>(n));
    z.dataLength = static_cast<uint16_t>(z.dataLength + n);
    readAhead.readAheadNext = static_cast<uint16_t>(readAhead.readAheadNext + n);
    readAhead.readAheadCount = static_cast<uint16_t>(readAhead.readAheadCount - n);
}

// A frame is put together in memory and handed to the driver in one write.
struct FrameBytes {
    uint8_t bytes[32];
    uint16_t count = 0;
    void add(uint8_t byte) { bytes[count++] = byte; }
    void addHex(uint8_t byte) {
        add(static_cast<uint8_t>(hexDigits[byte >> 4]));
        add(static_cast<uint8_t>(hexDigits[byte & 0x0F]));
    }
};

void putFrame(ZmodemProtocol& z, const uint8_t* bytes, uint16_t count) {
    z.outcome = putBlock(*z.port, bytes, count);
}

// The check of the frame in progress, escaped, into out; answers how many bytes.
int checkInto(ZmodemProtocol& z, uint8_t* out) {
    int n = 0;
    if (z.frameUsesCrc32) {
        const uint32_t check = ~z.runningCheck;
        for (int i = 0; i < 4; ++i)
            n += escapeInto(z, static_cast<uint8_t>(check >> (8 * i)), out + n);
    } else {
        updateCheck(z, 0);
        updateCheck(z, 0);
        n += escapeInto(z, static_cast<uint8_t>(z.runningCheck >> 8), out + n);
        n += escapeInto(z, static_cast<uint8_t>(z.runningCheck), out + n);
    }
    return n;
}

// An unknown character, an upper-case digit included, counts as 0.
uint8_t readHexDigit(ZmodemProtocol& z) {
    const uint8_t c = readRaw(z);
    if (z.outcome != StatusCode::none) return 0;
    for (uint8_t i = 0; i < 16; ++i) {
        if (static_cast<uint8_t>(hexDigits[i]) == c) return i;
    }
    return 0;
}

uint8_t readHexByte(ZmodemProtocol& z) {
    const uint8_t high = readHexDigit(z);
    const TransferStatus first = z.outcome;
    const uint8_t low = readHexDigit(z);
    if (z.outcome == StatusCode::none) z.outcome = first;
    return static_cast<uint8_t>(high * 16 + low);
}

// Finds the "*" that starts a header.
void huntForPad(ZmodemProtocol& z) {
    int cans = 0;
    int noise = 0;
    for (;;) {
        const uint8_t c = readRaw(z);
        if (z.outcome != StatusCode::none) return;
        if (c == zm::CAN) {
            if (++cans >= 5) {
                z.outcome = StatusCode::cancelled;
                return;
            }
        } else if (c == zm::ZPAD) {
            return;
        } else if (cans > 0) {
            return;
        } else if (++noise > zm::noiseLimit) {
            z.outcome = StatusCode::tooMuchNoise;
            return;
        }
    }
}

void readBinaryHeader(ZmodemProtocol& z, bool crc32) {
    z.frameUsesCrc32 = crc32;
    z.runningCheck = crc32 ? 0xFFFFFFFF : 0;
    z.receivedType = readEscaped(z);
    if (z.outcome != StatusCode::none) return;
    updateCheck(z, z.receivedType);
    for (int i = 0; i < 4; ++i) {
        z.receivedHeader[i] = readEscaped(z);
        if (z.outcome != StatusCode::none) return;
        updateCheck(z, z.receivedHeader[i]);
    }
    const int checkBytes = crc32 ? 4 : 2;
    for (int i = 0; i < checkBytes; ++i) {
        const uint8_t c = readEscaped(z);
        if (z.outcome != StatusCode::none) return;
        updateCheck(z, c);
    }
    if (!checkIsGood(z)) {
        z.outcome = recorded(StatusCode::badCheck);
        ++z.errorCount;
    }
}

void readHexHeader(ZmodemProtocol& z) {
    z.frameUsesCrc32 = false;
    z.runningCheck = 0;
    z.receivedType = readHexByte(z);
    if (z.outcome != StatusCode::none) return;
    updateCheck(z, z.receivedType);
    for (int i = 0; i < 4; ++i) {
        z.receivedHeader[i] = readHexByte(z);
        if (z.outcome != StatusCode::none) return;
        updateCheck(z, z.receivedHeader[i]);
    }
    for (int i = 0; i < 2; ++i) {
        const uint8_t c = readHexByte(z);
        if (z.outcome != StatusCode::none) return;
        updateCheck(z, c);
    }
    if (!checkIsGood(z)) {
        z.outcome = recorded(StatusCode::badCheck);
        ++z.errorCount;
        return;
    }
    // The trailer: CR, LF and XON are taken when the look-ahead sees them arrive within a few
    // ticks; what does not arrive is passed over by the next header search.
    uint8_t first = 0;
    uint8_t second = 0;
    z.outcome = peekWithin(*z.port, first, 1, trailerWait);
    const bool firstSeen = z.outcome == StatusCode::none;
    z.outcome = peekWithin(*z.port, second, 2, trailerWait);
    const bool secondSeen = z.outcome == StatusCode::none;
    second &= 0x7F;
    uint8_t taken = 0;
    if (firstSeen && secondSeen && first == 0x0D) {
        takeByte(*z.port, taken);
        if (second == 0x0A) takeByte(*z.port, taken);
    }
    // No XON follows the hex headers ZFIN and ZACK: nothing to wait for there.
    if (z.receivedType != zm::ZFIN && z.receivedType != zm::ZACK) {
        uint8_t next = 0;
        z.outcome = peekWithin(*z.port, next, 1, trailerWait);
        if (z.outcome == StatusCode::none && next == zm::XON) takeByte(*z.port, taken);
    }
    z.outcome = StatusCode::none;
}

// Wait, in the platform's yield, until a timer of ticks has run out or the user aborts.
void pauseTicks(const SerialPort* port, int32_t ticks) {
    TickTimer timer;
    startTimer(timer, ticks);
    while (!timerExpired(timer) && !userAborted(port)) platform::yieldToSystem();
}

}  // namespace

void peerHeard(ZmodemProtocol& z) {
    startTimer(z.silenceDeadline, zmodemSilenceTicks);
}

bool peerSilentTooLong(const ZmodemProtocol& z) {
    return timerExpired(z.silenceDeadline);
}

int32_t headerPosition(const uint8_t header[4]) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
        (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24));
}

void setHeaderPosition(uint8_t header[4], int32_t position) {
    const auto p = static_cast<uint32_t>(position);
    header[0] = static_cast<uint8_t>(p);
    header[1] = static_cast<uint8_t>(p >> 8);
    header[2] = static_cast<uint8_t>(p >> 16);
    header[3] = static_cast<uint8_t>(p >> 24);
}

void updateCheck(ZmodemProtocol& z, uint8_t byte) {
    if (z.frameUsesCrc32) {
        z.runningCheck = crc32Update(z.runningCheck, byte);
    } else {
        z.runningCheck = crc16Update(static_cast<uint16_t>(z.runningCheck), byte);
    }
}

bool checkIsGood(ZmodemProtocol& z) {
    if (z.frameUsesCrc32) return z.runningCheck == crc32Residue;
    updateCheck(z, 0);
    updateCheck(z, 0);
    return (z.runningCheck & 0xFFFF) == 0;
}

void sendCheck(ZmodemProtocol& z) {
    uint8_t out[8];
    putFrame(z, out, static_cast<uint16_t>(checkInto(z, out)));
}

int escapeInto(ZmodemProtocol& z, uint8_t byte, uint8_t* out) {
    // A peer that asked for the eighth bit escaped gets DEL and 0xFF in the two codes the
    // protocol has for them; no code exists for the other bytes above 0x7F.
    if (z.escapeEighthBit && (byte == 0x7F || byte == 0xFF)) {
        out[0] = zm::ZDLE;
        out[1] = byte == 0x7F ? zm::ZRUB0 : zm::ZRUB1;
        z.lastSentByte = out[1];
        return 2;
    }
    bool escape = (z.escapeControls || z.escapeEighthBit) && (byte & 0x60) == 0;
    if (!escape && (byte & 0x11) != 0) {
        switch (byte) {
            case 0x10:
            case 0x11:
            case 0x13:
            case 0x18:
            case 0x90:
            case 0x91:
            case 0x93:
                escape = true;
                break;
            default:
                // A carriage return after an at sign would be taken for a network escape.
                escape = (byte & 0x7F) == 0x0D && (z.lastSentByte & 0x7F) == 0x40;
                break;
        }
    }
    if (!escape) {
        out[0] = byte;
        z.lastSentByte = byte;
        return 1;
    }
    out[0] = zm::ZDLE;
    out[1] = static_cast<uint8_t>(byte ^ 0x40);
    z.lastSentByte = out[1];
    return 2;
}

void sendEscaped(ZmodemProtocol& z, uint8_t byte) {
    uint8_t out[2];
    const int n = escapeInto(z, byte, out);
    for (int i = 0; i < n; ++i) putRaw(z, out[i]);
}

void sendHexHeader(ZmodemProtocol& z, uint8_t type) {
    z.outcome = StatusCode::none;
    z.frameUsesCrc32 = false;
    z.runningCheck = 0;
    FrameBytes frame;
    frame.add(zm::ZPAD);
    frame.add(zm::ZPAD);
    frame.add(zm::ZDLE);
    frame.add(zm::ZHEX);
    frame.addHex(type);
    updateCheck(z, type);
    for (int i = 0; i < 4; ++i) {
        frame.addHex(z.sendHeader[i]);
        updateCheck(z, z.sendHeader[i]);
    }
    updateCheck(z, 0);
    updateCheck(z, 0);
    frame.addHex(static_cast<uint8_t>(z.runningCheck >> 8));
    frame.addHex(static_cast<uint8_t>(z.runningCheck));
    frame.add(0x0D);
    frame.add(0x8A);
    if (type != zm::ZFIN && type != zm::ZACK) frame.add(zm::XON);
    putFrame(z, frame.bytes, frame.count);
    z.lastHeaderType = type;
}

void sendBinaryHeader(ZmodemProtocol& z, uint8_t type) {
    z.outcome = StatusCode::none;
    z.frameUsesCrc32 = z.crc32Allowed;
    FrameBytes frame;
    frame.add(zm::ZPAD);
    frame.add(zm::ZDLE);
    if (z.frameUsesCrc32) {
        frame.add(zm::ZBIN32);
        z.runningCheck = 0xFFFFFFFF;
    } else {
        frame.add(zm::ZBIN);
        z.runningCheck = 0;
    }
    frame.count =
        static_cast<uint16_t>(frame.count + escapeInto(z, type, frame.bytes + frame.count));
    updateCheck(z, type);
    for (int i = 0; i < 4; ++i) {
        frame.count = static_cast<uint16_t>(
            frame.count + escapeInto(z, z.sendHeader[i], frame.bytes + frame.count));
        updateCheck(z, z.sendHeader[i]);
    }
    frame.count = static_cast<uint16_t>(frame.count + checkInto(z, frame.bytes + frame.count));
    putFrame(z, frame.bytes, frame.count);
    z.lastHeaderType = type;
}

void sendSubpacket(ZmodemProtocol& z, const uint8_t* data, uint16_t length, uint8_t endCode) {
    z.outcome = StatusCode::none;
    z.frameUsesCrc32 = z.crc32Allowed;
    z.runningCheck = z.frameUsesCrc32 ? 0xFFFFFFFF : 0;
    // The data, its end, its check and the XON go out in one write.
    uint8_t* out = z.escapeBuffer;
    uint16_t escaped = 0;
    if (length > 0) {
        if (z.frameUsesCrc32) {
            z.runningCheck = crc32Block(z.runningCheck, data, length);
        } else {
            for (uint16_t i = 0; i < length; ++i) updateCheck(z, data[i]);
        }
        escaped = escapeBlock(z, data, length, out);
    }
    updateCheck(z, endCode);
    out[escaped++] = zm::ZDLE;
    out[escaped++] = endCode;
    escaped = static_cast<uint16_t>(escaped + checkInto(z, out + escaped));
    if (endCode == zm::ZCRCW || z.forceAcknowledge) {
        out[escaped++] = zm::XON;
        z.forceAcknowledge = false;
    }
    putFrame(z, out, escaped);
}

uint8_t readRaw(ZmodemProtocol& z) {
    uint8_t byte = 0;
    if (userAborted(z.port)) {
        z.outcome = StatusCode::userAbort;
        return 0;
    }
    // A byte already there is taken without a look at the clock: this runs once a byte.
    if (z.port->readAhead.readAheadCount > 0) {
        z.outcome = readByteWithin(*z.port, byte, z.byteTimeout);
        return byte;
    }
    TickTimer whole;
    startTimer(whole, z.byteTimeout.count());
    for (;;) {
        z.outcome = readByteWithin(*z.port, byte, std::min(z.byteTimeout, abortLook));
        if (z.outcome != recorded(StatusCode::timedOut)) return byte;
        if (userAborted(z.port)) {
            z.outcome = StatusCode::userAbort;
            return 0;
        }
        if (timerExpired(whole)) return byte;
    }
}

uint8_t readSevenBit(ZmodemProtocol& z) {
    uint8_t byte = 0;
    do {
        byte = readRaw(z);
    } while (z.outcome == StatusCode::none && (byte == zm::XON || byte == zm::XOFF));
    return static_cast<uint8_t>(byte & 0x7F);
}

uint8_t readEscaped(ZmodemProtocol& z) {
    uint8_t c = readRaw(z);
    if (z.outcome != StatusCode::none || c != zm::ZDLE) return c;
    c = readRaw(z);
    if (z.outcome != StatusCode::none) return c;
    if (c == zm::CAN) {
        c = readRaw(z);
        if (z.outcome != StatusCode::none) return c;
        if (c == zm::CAN) {
            c = readRaw(z);
            if (z.outcome == StatusCode::none) z.outcome = StatusCode::cancelled;
            return c;
        }
    }
    switch (c) {
        case zm::ZCRCE:
            z.outcome = StatusCode::zcrce;
            return c;
        case zm::ZCRCG:
            z.outcome = StatusCode::zcrcg;
            return c;
        case zm::ZCRCQ:
            z.outcome = StatusCode::zcrcq;
            return c;
        case zm::ZCRCW:
            z.outcome = StatusCode::zcrcw;
            return c;
        case zm::ZRUB0:
            return 0x7F;
        case zm::ZRUB1:
            return 0xFF;
        default:
            return static_cast<uint8_t>(c ^ 0x40);
    }
}

void getHeader(ZmodemProtocol& z) {
    if (userAborted(z.port)) return stopForUser(z);
    for (;;) {
        huntForPad(z);
        if (z.outcome != StatusCode::none) {
            if (z.outcome == StatusCode::userAbort) abortTransfer(z);
            return;
        }
        uint8_t c = 0;
        do {
            c = readSevenBit(z);
            if (z.outcome != StatusCode::none) {
                if (z.outcome == StatusCode::userAbort) abortTransfer(z);
                return;
            }
        } while (c == zm::ZPAD);
        if (c != zm::ZDLE) continue;
        c = readSevenBit(z);
        if (z.outcome != StatusCode::none) {
            if (z.outcome == StatusCode::userAbort) abortTransfer(z);
            return;
        }
        if (c == zm::ZBIN32) {
            readBinaryHeader(z, true);
        } else if (c == zm::ZBIN) {
            readBinaryHeader(z, false);
        } else if (c == zm::ZHEX) {
            readHexHeader(z);
        } else {
            continue;
        }
        break;
    }
    if (z.outcome == StatusCode::none) peerHeard(z);
    switch (z.lastHeaderType) {
        case zm::ZRPOS:
        case zm::ZACK:
        case zm::ZDATA:
        case zm::ZEOF:
            z.receivedPosition = headerPosition(z.receivedHeader);
            break;
        default:
            break;
    }
    z.lastHeaderType = z.receivedType;
}

void readSubpacket(ZmodemProtocol& z, uint8_t* buffer, uint16_t maximum) {
    if (userAborted(z.port)) return stopForUser(z);
    z.dataLength = 0;
    for (;;) {
        takePlainRun(z, buffer, maximum);
        const uint8_t c = readEscaped(z);
        if (z.outcome == StatusCode::none) {
            if (z.dataLength + 1 > maximum) {
                z.outcome = recorded(StatusCode::subpacketTooLong);
                ++z.errorCount;
                return;
            }
            buffer[z.dataLength++] = c;
            continue;
        }
        if (!z.outcome.isRecorded() && z.outcome.code() >= StatusCode::zcrce &&
            z.outcome.code() <= StatusCode::zcrcg) {
            const TransferStatus end = z.outcome;
            // The check runs over the whole data, then the end code and the check bytes.
            z.runningCheck = z.frameUsesCrc32 ? 0xFFFFFFFF : 0;
            if (z.frameUsesCrc32) {
                z.runningCheck = crc32Block(z.runningCheck, buffer, z.dataLength);
            } else {
                for (uint16_t i = 0; i < z.dataLength; ++i) updateCheck(z, buffer[i]);
            }
            updateCheck(z, c);
            const int checkBytes = z.frameUsesCrc32 ? 4 : 2;
            for (int i = 0; i < checkBytes; ++i) {
                const uint8_t k = readEscaped(z);
                if (z.outcome != StatusCode::none) return;
                updateCheck(z, k);
            }
            if (!checkIsGood(z)) {
                ++z.errorCount;
                z.outcome = recorded(StatusCode::badCheck);
            } else {
                z.outcome = end;
                peerHeard(z);
            }
            return;
        }
        if (z.outcome == StatusCode::userAbort) {
            abortTransfer(z);
            return;
        }
        ++z.errorCount;
        return;
    }
}

void sendAttention(ZmodemProtocol& z) {
    for (int i = 0; i < zmodemAttentionSize; ++i) {
        const uint8_t c = z.attention[i];
        if (c == 0 || userAborted(z.port)) return;
        if (c == zm::ATTENTION_BREAK) {
            z.outcome = sendBreak(*z.port);
        } else if (c == zm::ATTENTION_PAUSE) {
            pauseTicks(z.port, 18);
        } else {
            z.outcome = StatusCode::none;
            putRaw(z, c);
            if (z.outcome != StatusCode::none) return;
        }
    }
}

void cancelTransfer(ZmodemProtocol& z) {
    SerialPort& port = *z.port;
    flushTransmitQueue(port);
    uint8_t sequence[18];
    for (int i = 0; i < 8; ++i) sequence[i] = zm::CAN;
    for (int i = 8; i < 18; ++i) sequence[i] = zm::BS;
    z.noteFailure(putBlock(port, sequence, sizeof sequence));

    const uint16_t cps = z.charsPerSecond;
    uint16_t quiet = cps == 0 ? 0 : static_cast<uint16_t>((z.blockSize / cps) * 18);
    if (quiet == 0) quiet = 9;
    TickTimer timer;
    startTimer(timer, quiet);
    while (!timerExpired(timer)) {
        if (byteWaiting(port)) {
            uint8_t discarded = 0;
            takeByte(port, discarded);
        } else {
            platform::yieldToSystem();
        }
    }
}

void abortTransfer(ZmodemProtocol& z) {
    const TransferStatus remembered = z.outcome;
    cancelTransfer(z);
    z.outcome = StatusCode::cancelled;
    showProgress(z, false, false);
    if (remembered != StatusCode::userAbort) z.outcome = remembered;
}

}  // namespace protocols
