#include "protocols/zmodem_frames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace protocols {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr uint32_t crc32Residue = 0xDEBB20E3;

// How long one look for a byte lasts before the user's abort is looked at again: a header or
// subpacket byte may be waited for 20 seconds, and "Abort Transfer" must not wait that long.
constexpr Ticks abortLook{9};
// How long the trailer of a hex header is looked for.
constexpr Ticks trailerWait{5};

// The user asked to stop: the far end hears the cancel sequence, and the status says so
// (cancelled, 9902), so that no caller takes the return of a reader that read nothing for a
// success. The progress shows the cancel; the outcome is the caller's to set.
TransferStatus stopForUser(ZmodemProtocol& z) {
    abortTransfer(z);
    return StatusCode::cancelled;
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

#if defined(__SSE2__)
// Where among the 16 bytes at data the candidates for escaping are, a bit for each (bit 0 the
// first byte). The candidates are those of the tables above, found sixteen at a time.
uint32_t candidatesAmong16(const uint8_t* data, bool forPeer) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    const __m128i low7 = _mm_and_si128(bytes, _mm_set1_epi8(0x7F));
    __m128i found;
    if (forPeer) {
        // Every byte with bits 5 and 6 clear (the controls, either parity), DEL and 0xFF.
        found = _mm_or_si128(
            _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(0x60)), _mm_setzero_si128()),
            _mm_cmpeq_epi8(low7, _mm_set1_epi8(0x7F)));
    } else {
        found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(low7, _mm_set1_epi8(0x10)),
                                          _mm_cmpeq_epi8(low7, _mm_set1_epi8(0x11))),
                             _mm_or_si128(_mm_cmpeq_epi8(low7, _mm_set1_epi8(0x13)),
                                          _mm_cmpeq_epi8(low7, _mm_set1_epi8(0x18))));
        found = _mm_or_si128(found, _mm_cmpeq_epi8(low7, _mm_set1_epi8(0x0D)));
    }
    return static_cast<uint32_t>(_mm_movemask_epi8(found));
}
#endif

// escapeInto over a block: the plain bytes, nearly all of them, are copied without a call (in
// runs found sixteen at a time where the processor can). out has room for twice the length.
uint16_t escapeBlock(ZmodemProtocol& z, const uint8_t* data, uint16_t length, uint8_t* out) {
    uint16_t n = 0;
    uint8_t last = z.lastSentByte;
    const bool forPeer = z.escapeControls || z.escapeEighthBit;
    const std::array<bool, 256>& candidates = forPeer ? maybeEscapedForPeer : maybeEscaped;
    uint16_t i = 0;
#if defined(__SSE2__)
    while (i + 16 <= length) {
        const uint32_t found = candidatesAmong16(data + i, forPeer);
        // The sixteen bytes are stored whole: what follows a candidate is overwritten next.
        // (The output runs at most twice the input, so there is room for them.)
        std::memcpy(out + n, data + i, 16);
        if (found == 0) {
            n = static_cast<uint16_t>(n + 16);
            i = static_cast<uint16_t>(i + 16);
            last = data[i - 1];
            continue;
        }
        const auto plain = static_cast<uint16_t>(__builtin_ctz(found));
        n = static_cast<uint16_t>(n + plain);
        i = static_cast<uint16_t>(i + plain);
        if (plain > 0) last = data[i - 1];
        z.lastSentByte = last;
        n = static_cast<uint16_t>(n + escapeInto(z, data[i], out + n));
        last = z.lastSentByte;
        ++i;
    }
#endif
    for (; i < length; ++i) {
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

TransferStatus putFrame(ZmodemProtocol& z, const uint8_t* bytes, uint16_t count) {
    return putBlock(*z.port, bytes, count);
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
TransferStatus readHexDigit(ZmodemProtocol& z, uint8_t& digit) {
    digit = 0;
    uint8_t c = 0;
    const TransferStatus read = readRaw(z, c);
    if (read != StatusCode::none) return read;
    for (uint8_t i = 0; i < 16; ++i) {
        if (static_cast<uint8_t>(hexDigits[i]) == c) {
            digit = i;
            break;
        }
    }
    return read;
}

// Both digits are read whatever the first met; the first digit's failure is the one told.
TransferStatus readHexByte(ZmodemProtocol& z, uint8_t& byte) {
    uint8_t high = 0;
    uint8_t low = 0;
    const TransferStatus first = readHexDigit(z, high);
    const TransferStatus second = readHexDigit(z, low);
    byte = static_cast<uint8_t>(high * 16 + low);
    return second == StatusCode::none ? first : second;
}

// Finds the "*" that starts a header.
TransferStatus huntForPad(ZmodemProtocol& z) {
    int cans = 0;
    int noise = 0;
    for (;;) {
        uint8_t c = 0;
        const TransferStatus read = readRaw(z, c);
        if (read != StatusCode::none) return read;
        if (c == zm::CAN) {
            if (++cans >= 5) return StatusCode::cancelled;
        } else if (c == zm::ZPAD) {
            return read;
        } else if (cans > 0) {
            return read;
        } else if (++noise > zm::noiseLimit) {
            return StatusCode::tooMuchNoise;
        }
    }
}

// The header's check, once its bytes have gone through it: a failed one is counted.
TransferStatus headerCheckStatus(ZmodemProtocol& z) {
    if (checkIsGood(z)) return StatusCode::none;
    ++z.errorCount;
    return recorded(StatusCode::badCheck);
}

TransferStatus readBinaryHeader(ZmodemProtocol& z, bool crc32) {
    z.frameUsesCrc32 = crc32;
    z.runningCheck = crc32 ? 0xFFFFFFFF : 0;
    TransferStatus read = readEscaped(z, z.receivedType);
    if (read != StatusCode::none) return read;
    updateCheck(z, z.receivedType);
    for (int i = 0; i < 4; ++i) {
        read = readEscaped(z, z.receivedHeader[i]);
        if (read != StatusCode::none) return read;
        updateCheck(z, z.receivedHeader[i]);
    }
    const int checkBytes = crc32 ? 4 : 2;
    for (int i = 0; i < checkBytes; ++i) {
        uint8_t c = 0;
        read = readEscaped(z, c);
        if (read != StatusCode::none) return read;
        updateCheck(z, c);
    }
    return headerCheckStatus(z);
}

// The trailer of a hex header: CR, LF and XON are taken when the look-ahead sees them arrive
// within a few ticks; what does not arrive is passed over by the next header search.
void takeHexTrailer(ZmodemProtocol& z) {
    uint8_t first = 0;
    uint8_t second = 0;
    const bool firstSeen = peekWithin(*z.port, first, 1, trailerWait) == StatusCode::none;
    const bool secondSeen = peekWithin(*z.port, second, 2, trailerWait) == StatusCode::none;
    second &= 0x7F;
    uint8_t taken = 0;
    if (firstSeen && secondSeen && first == 0x0D) {
        takeByte(*z.port, taken);
        if (second == 0x0A) takeByte(*z.port, taken);
    }
    // No XON follows the hex headers ZFIN and ZACK: nothing to wait for there.
    if (z.receivedType != zm::ZFIN && z.receivedType != zm::ZACK) {
        uint8_t next = 0;
        if (peekWithin(*z.port, next, 1, trailerWait) == StatusCode::none && next == zm::XON) {
            takeByte(*z.port, taken);
        }
    }
}

TransferStatus readHexHeader(ZmodemProtocol& z) {
    z.frameUsesCrc32 = false;
    z.runningCheck = 0;
    TransferStatus read = readHexByte(z, z.receivedType);
    if (read != StatusCode::none) return read;
    updateCheck(z, z.receivedType);
    for (int i = 0; i < 4; ++i) {
        read = readHexByte(z, z.receivedHeader[i]);
        if (read != StatusCode::none) return read;
        updateCheck(z, z.receivedHeader[i]);
    }
    for (int i = 0; i < 2; ++i) {
        uint8_t c = 0;
        read = readHexByte(z, c);
        if (read != StatusCode::none) return read;
        updateCheck(z, c);
    }
    const TransferStatus checked = headerCheckStatus(z);
    if (checked != StatusCode::none) return checked;
    takeHexTrailer(z);
    return StatusCode::none;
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

TransferStatus sendCheck(ZmodemProtocol& z) {
    uint8_t out[8];
    return putFrame(z, out, static_cast<uint16_t>(checkInto(z, out)));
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

TransferStatus sendHexHeader(ZmodemProtocol& z, uint8_t type) {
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
    z.lastHeaderType = type;
    return putFrame(z, frame.bytes, frame.count);
}

uint16_t buildBinaryHeader(ZmodemProtocol& z, uint8_t type, uint8_t* out) {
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
    z.lastHeaderType = type;
    std::memcpy(out, frame.bytes, frame.count);
    return frame.count;
}

TransferStatus sendBinaryHeader(ZmodemProtocol& z, uint8_t type) {
    uint8_t out[zmodemHeaderRoom];
    return putFrame(z, out, buildBinaryHeader(z, type, out));
}

uint16_t buildSubpacket(ZmodemProtocol& z, const uint8_t* data, uint16_t length, uint8_t endCode,
                        uint8_t* out) {
    z.frameUsesCrc32 = z.crc32Allowed;
    z.runningCheck = z.frameUsesCrc32 ? 0xFFFFFFFF : 0;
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
    return escaped;
}

TransferStatus sendSubpacket(ZmodemProtocol& z, const uint8_t* data, uint16_t length,
                             uint8_t endCode) {
    // The data, its end, its check and the XON go out in one write.
    const uint16_t count = buildSubpacket(z, data, length, endCode, z.escapeBuffer);
    return putFrame(z, z.escapeBuffer, count);
}

TransferStatus readRaw(ZmodemProtocol& z, uint8_t& byte) {
    byte = 0;
    if (userAborted(z.port)) return StatusCode::userAbort;
    // A byte already there is taken without a look at the clock: this runs once a byte.
    if (z.port->readAhead.readAheadCount > 0) return readByteWithin(*z.port, byte, z.byteTimeout);
    TickTimer whole;
    startTimer(whole, z.byteTimeout.count());
    for (;;) {
        const TransferStatus read =
            readByteWithin(*z.port, byte, std::min(z.byteTimeout, abortLook));
        if (read != recorded(StatusCode::timedOut)) return read;
        if (userAborted(z.port)) {
            byte = 0;
            return StatusCode::userAbort;
        }
        if (timerExpired(whole)) return read;
    }
}

TransferStatus readSevenBit(ZmodemProtocol& z, uint8_t& byte) {
    TransferStatus read;
    do {
        read = readRaw(z, byte);
    } while (read == StatusCode::none && (byte == zm::XON || byte == zm::XOFF));
    byte &= 0x7F;
    return read;
}

TransferStatus readEscaped(ZmodemProtocol& z, uint8_t& byte) {
    TransferStatus read = readRaw(z, byte);
    if (read != StatusCode::none || byte != zm::ZDLE) return read;
    read = readRaw(z, byte);
    if (read != StatusCode::none) return read;
    if (byte == zm::CAN) {
        read = readRaw(z, byte);
        if (read != StatusCode::none) return read;
        if (byte == zm::CAN) {
            read = readRaw(z, byte);
            return read == StatusCode::none ? StatusCode::cancelled : read;
        }
    }
    switch (byte) {
        case zm::ZCRCE:
            return StatusCode::zcrce;
        case zm::ZCRCG:
            return StatusCode::zcrcg;
        case zm::ZCRCQ:
            return StatusCode::zcrcq;
        case zm::ZCRCW:
            return StatusCode::zcrcw;
        case zm::ZRUB0:
            byte = 0x7F;
            return read;
        case zm::ZRUB1:
            byte = 0xFF;
            return read;
        default:
            byte = static_cast<uint8_t>(byte ^ 0x40);
            return read;
    }
}

namespace {

// A reader's failure as the header search tells it: the user's abort is answered with the
// cancel sequence and told as cancelled.
TransferStatus endOfSearch(ZmodemProtocol& z, TransferStatus read) {
    return read == StatusCode::userAbort ? stopForUser(z) : read;
}

// Finds the next header's start, passing over anything that is not one: ZPAD, ZDLE and the
// format letter, which format then holds.
TransferStatus findHeaderStart(ZmodemProtocol& z, uint8_t& format) {
    for (;;) {
        TransferStatus read = huntForPad(z);
        if (read != StatusCode::none) return endOfSearch(z, read);
        do {
            read = readSevenBit(z, format);
            if (read != StatusCode::none) return endOfSearch(z, read);
        } while (format == zm::ZPAD);
        if (format != zm::ZDLE) continue;
        read = readSevenBit(z, format);
        if (read != StatusCode::none) return endOfSearch(z, read);
        if (format == zm::ZBIN32 || format == zm::ZBIN || format == zm::ZHEX) return read;
    }
}

// The check of a subpacket whose end code has just been read: the data, the end code and the
// check bytes that follow. Answers the end code's status when the check is good.
TransferStatus checkSubpacket(ZmodemProtocol& z, const uint8_t* buffer, uint8_t endByte,
                              TransferStatus end) {
    z.runningCheck = z.frameUsesCrc32 ? 0xFFFFFFFF : 0;
    if (z.frameUsesCrc32) {
        z.runningCheck = crc32Block(z.runningCheck, buffer, z.dataLength);
    } else {
        for (uint16_t i = 0; i < z.dataLength; ++i) updateCheck(z, buffer[i]);
    }
    updateCheck(z, endByte);
    const int checkBytes = z.frameUsesCrc32 ? 4 : 2;
    for (int i = 0; i < checkBytes; ++i) {
        uint8_t k = 0;
        const TransferStatus read = readEscaped(z, k);
        if (read != StatusCode::none) return read;
        updateCheck(z, k);
    }
    if (!checkIsGood(z)) {
        ++z.errorCount;
        return recorded(StatusCode::badCheck);
    }
    peerHeard(z);
    return end;
}

bool isEndCode(TransferStatus read) {
    return !read.isRecorded() && read.code() >= StatusCode::zcrce &&
           read.code() <= StatusCode::zcrcg;
}

}  // namespace

TransferStatus getHeader(ZmodemProtocol& z) {
    if (userAborted(z.port)) return stopForUser(z);
    uint8_t format = 0;
    const TransferStatus found = findHeaderStart(z, format);
    if (found != StatusCode::none) return found;
    const TransferStatus read =
        format == zm::ZHEX ? readHexHeader(z) : readBinaryHeader(z, format == zm::ZBIN32);
    if (read == StatusCode::none) peerHeard(z);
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
    return read;
}

TransferStatus getHeaderWithin(ZmodemProtocol& z, Ticks wait) {
    const Ticks byteTimeout = z.byteTimeout;
    z.byteTimeout = wait;
    const TransferStatus read = getHeader(z);
    z.byteTimeout = byteTimeout;
    return read;
}

TransferStatus readSubpacket(ZmodemProtocol& z, uint8_t* buffer, uint16_t maximum) {
    if (userAborted(z.port)) return stopForUser(z);
    z.dataLength = 0;
    for (;;) {
        takePlainRun(z, buffer, maximum);
        uint8_t c = 0;
        const TransferStatus read = readEscaped(z, c);
        if (read == StatusCode::none) {
            if (z.dataLength + 1 > maximum) {
                ++z.errorCount;
                return recorded(StatusCode::subpacketTooLong);
            }
            buffer[z.dataLength++] = c;
            continue;
        }
        if (isEndCode(read)) return checkSubpacket(z, buffer, c, read);
        if (read == StatusCode::userAbort) return stopForUser(z);
        ++z.errorCount;
        return read;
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
