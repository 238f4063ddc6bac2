#include "protocols/xmodem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "session/text_helpers.h"

namespace protocols {

using namespace line_byte;

namespace {

constexpr std::size_t blockBufferSize = 1024;

void countError(XmodemProtocol& object) {
    ++object.blockErrors;
    ++object.errorCount;
}

// Ymodem's objects are this record with batch settings: their files come one after another.
bool isBatch(ProtocolKind kind) {
    return kind == ProtocolKind::Ymodem || kind == ProtocolKind::YmodemG;
}

uint8_t startChar(const XmodemProtocol& object) {
    if (object.streaming) return G;
    return object.checkKind == CheckKind::crc16 ? C : NAK;
}

void sendReply(XmodemProtocol& object, uint8_t reply) {
    if (reply == ACK && object.streaming) return;
    object.noteFailure(putByte(*object.port, reply));
}

// The block check of data into out; answers how many bytes (2 for CRC-16, 1 for the sum).
int checkInto(XmodemProtocol& object, const uint8_t* data, uint16_t size, uint8_t* out) {
    if (object.checkKind == CheckKind::crc16) {
        const uint16_t crc = crc16Of(data, size);
        out[0] = static_cast<uint8_t>(crc >> 8);
        out[1] = static_cast<uint8_t>(crc & 0xFF);
        return 2;
    }
    uint16_t sum = 0;
    for (uint16_t i = 0; i < size; ++i) sum = checksumAdd(data[i], sum);
    out[0] = static_cast<uint8_t>(sum & 0xFF);
    return 1;
}

// Whether the next unread byte is a receiver's start character.
bool startCharWaiting(const SerialPort& port) {
    const ReadAheadBuffer& readAhead = port.readAhead;
    if (readAhead.readAheadCount == 0) return false;
    const uint8_t next = readAhead.bytes[readAhead.readAheadNext];
    return next == C || next == NAK || next == G;
}

// A receiver that asks with C or NAK acknowledges every block: a streaming sender sends it the
// protocol it asked for (Ymodem for Ymodem-G, Xmodem-1K for Xmodem-1KG), waiting for each
// acknowledgement, instead of streaming blocks that it would take for unanswered.
void stopStreaming(XmodemProtocol& object) {
    if (!object.streaming) return;
    TransferProtocol& base = object;
    object.streaming = false;
    object.maxBlockErrors = 5;
    if (base.kind == ProtocolKind::YmodemG) base.kind = ProtocolKind::Ymodem;
    if (base.kind == ProtocolKind::Xmodem1KG) base.kind = ProtocolKind::Xmodem1K;
}

// The start character of the receiver: true when one was read (or a CAN, with 9901).
bool readStartChar(XmodemProtocol& object) {
    TransferProtocol& base = object;
    uint8_t c = 0;
    object.outcome = readByteWithin(*base.port, c, base.headerTimeout);
    if (object.outcome == recorded(StatusCode::timedOut)) {
        countError(object);
        showProgress(object, false, false);
        return false;
    }
    switch (c) {
        case CAN:
            object.outcome = StatusCode::cancelledAtStart;
            return true;
        case NAK:
            base.checkKind = CheckKind::checksum;
            stopStreaming(object);
            return true;
        case C:
            base.checkKind = CheckKind::crc16;
            if (base.kind == ProtocolKind::Xmodem) base.kind = ProtocolKind::XmodemCrc;
            stopStreaming(object);
            return true;
        case G:
            object.streaming = true;
            base.checkKind = CheckKind::crc16;
            return true;
        default:
            countError(object);
            object.outcome = StatusCode::unexpectedByte;
            showProgress(object, false, false);
            return false;
    }
}

// After one block went out: true when the block is finished with (acknowledged in full, or
// cancelled), false when (part of) it must go out again.
bool awaitAck(XmodemProtocol& object, uint16_t& remaining, uint16_t& offset) {
    TransferProtocol& base = object;
    if (object.streaming) {
        offset += base.blockSize;
        base.bytesTransferred += base.blockSize;
        updateTicksElapsed(object);
        showProgress(object, false, false);
        ++base.blockNumber;
        return true;
    }
    object.noteFailure(drainTransmitQueue(*base.port));
    uint8_t c = 0;
    // Looked for in short slices, so that the user's abort (or a stop signal) is seen within a
    // moment, not after the whole wait.
    TickTimer whole;
    startTimer(whole, object.ackTimeout.count());
    do {
        object.outcome = readByteWithin(*base.port, c, std::min(object.ackTimeout, Ticks{9}));
    } while (object.outcome == recorded(StatusCode::timedOut) && !userAborted(object.port) &&
             !timerExpired(whole));
    if (object.outcome == recorded(StatusCode::timedOut)) {
        if (userAborted(object.port)) return false;
        countError(object);
        showProgress(object, false, false);
        return false;
    }
    object.startMayFollowAck = c == ACK;
    if (c == ACK) {
        remaining -= base.blockSize;
        offset += base.blockSize;
        base.bytesTransferred += base.blockSize;
        updateTicksElapsed(object);
        ++base.blockNumber;
        if (remaining == 0) return true;
        showProgress(object, false, false);
        return false;
    }
    if (c == CAN) {
        object.awaitStart = true;
        object.outcome = StatusCode::cancelled;
        showLastProgress(object);
        return true;
    }
    countError(object);
    showProgress(object, false, false);
    return false;
}

// The end-of-file exchange: EOT until the receiver acknowledges it.
void sendEnd(XmodemProtocol& object) {
    TransferProtocol& base = object;
    object.outcome = StatusCode::none;
    base.blockErrors = 0;
    int naks = 0;
    --base.blockNumber;
    for (;;) {
        if (base.blockErrors > object.maxBlockErrors) {
            object.outcome = StatusCode::timedOut;
            showProgress(object, false, false);
            return;
        }
        object.noteFailure(putByte(*base.port, EOT));
        uint8_t c = 0;
        object.outcome = readByteWithin(*base.port, c, base.headerTimeout);
        const bool timedOut = object.outcome == recorded(StatusCode::timedOut);
        if (!timedOut && c == ACK) {
            object.startMayFollowAck = true;
            object.awaitStart = true;
            showLastProgress(object);
            return;
        }
        if (!timedOut && c == CAN) {
            object.outcome = StatusCode::cancelled;
            object.awaitStart = true;
            showLastProgress(object);
            return;
        }
        if (!timedOut && c == NAK) {
            // The first two NAKs are the receiver's normal answer to an EOT.
            if (++naks >= 3) {
                countError(object);
                showProgress(object, false, false);
            }
            continue;
        }
        countError(object);
        showProgress(object, false, false);
    }
}

}  // namespace

XmodemProtocol::XmodemProtocol(SerialPort* linePort, bool oneK, bool streamed)
    : TransferProtocol(linePort),
      use1K(oneK || streamed),
      maxBlockErrors(streamed ? 0 : 5),
      streaming(streamed) {
    kind = streamed ? ProtocolKind::Xmodem1KG
           : use1K  ? ProtocolKind::Xmodem1K
                    : ProtocolKind::Xmodem;
    blockSize = use1K ? 1024 : 128;
    headerByte = use1K ? STX : SOH;
    checkKind = CheckKind::crc16;
}

void setAckTimeout(XmodemProtocol& object, Ticks wait) {
    object.ackTimeout = wait;
}

TransferStatus xmodemTransmit(XmodemProtocol& object) {
    TransferProtocol& base = object;
    base.findFirstPending = true;
    resetCounters(object);
    base.checkKind = CheckKind::checksum;
    showFirstProgress(object);
    if (!base.nextFileQuery(object, base.fileName)) {
        showLastProgress(object);
        return object.outcome;
    }
    sendFileData(object);
    showLastProgress(object);
    return object.outcome;
}

namespace {

// An empty file sends no block, not even one of fill: once the receiver has asked for the data,
// the end follows at once. False when it never asked.
bool awaitRequestForEmptyFile(XmodemProtocol& object) {
    if (!object.awaitStart) return true;
    object.outcome = StatusCode::negotiating;
    awaitStartChar(object);
    if (object.outcome != StatusCode::none) return false;
    object.awaitStart = false;
    return true;
}

// The file's blocks from its start until the last one, or until the user stops: false when a
// block could not be read (the receiver is cancelled, since it must not take it for data) or
// could not be sent. last says whether the last block went.
bool sendBlocks(XmodemProtocol& object, uint8_t* buffer, bool& last) {
    TransferProtocol& base = object;
    uint16_t size = base.blockSize;
    while (!last) {
        last = base.readFileBlock(object, buffer, size);
        if (object.outcome != StatusCode::none) {
            sendCancel(object);
            return false;
        }
        sendBlock(object, buffer);
        if (object.outcome != StatusCode::none) {
            flushTransmitQueue(*base.port);
            return false;
        }
        base.filePosition += size;
        size = base.blockSize;
        if (userAborted(object.port)) break;
    }
    return true;
}

// After the blocks: the line drained, and what the receiver sent meanwhile looked at. False
// when it cancelled (two CANs).
bool receiverStillListening(XmodemProtocol& object) {
    SerialPort& port = *object.port;
    object.noteFailure(drainTransmitQueue(port));
    int cans = 0;
    while (byteWaiting(port)) {
        uint8_t c = 0;
        takeByte(port, c);
        cans = c == CAN ? cans + 1 : 0;
        if (cans >= 2) {
            object.outcome = StatusCode::cancelled;
            return false;
        }
    }
    return true;
}

// The end of the file offered: the outcome is endOfFile once the receiver has it, whole.
void endFile(XmodemProtocol& object, bool last) {
    sendEnd(object);
    if (object.outcome != StatusCode::none) {
        sendCancel(object);
    } else if (!last) {
        // The user stopped the upload: the receiver was offered the end of the file, but what
        // it holds is not the whole file.
        object.outcome = StatusCode::userAbort;
    } else {
        object.outcome = StatusCode::endOfFile;
    }
}

// The open file, from its first block to its end.
void sendOpenFile(XmodemProtocol& object, uint8_t* buffer) {
    object.filePosition = 0;
    bool last = object.fileLength == 0;
    const bool sent = last ? awaitRequestForEmptyFile(object) : sendBlocks(object, buffer, last);
    if (sent && receiverStillListening(object)) endFile(object, last);
}

}  // namespace

void sendFileData(XmodemProtocol& object) {
    TransferProtocol& base = object;
    resetCounters(object);
    object.outcome = StatusCode::negotiating;
    showFirstProgress(object);
    object.awaitStart = true;
    object.newFile = true;
    uint8_t* buffer = nullptr;
    if (!allocateBlock(buffer, blockBufferSize)) {
        object.outcome = StatusCode::noMemory;
        showLastProgress(object);
        return;
    }
    base.fileName = session::upperCase(base.fileName.str());
    reportFileEvent(object, FileEvent::sending);
    object.outcome = StatusCode::none;
    base.openForSending(object);
    if (object.outcome == StatusCode::none) sendOpenFile(object, buffer);
    object.noteFailure(base.closeAfterSending(object));
    showLastProgress(object);
    if (object.outcome == StatusCode::endOfFile) {
        object.outcome = StatusCode::none;
        reportFileEvent(object, FileEvent::sent);
    } else {
        reportFileEvent(object, FileEvent::sendFailed);
    }
    releaseBlock(buffer, blockBufferSize);
}

void sendBlock(XmodemProtocol& object, const uint8_t* buffer) {
    TransferProtocol& base = object;
    SerialPort& port = *base.port;
    if (object.awaitStart) {
        object.outcome = StatusCode::negotiating;
        awaitStartChar(object);
        if (object.outcome != StatusCode::none) {
            showLastProgress(object);
            return;
        }
        object.awaitStart = false;
    }
    base.blockErrors = 0;
    uint16_t offset = 0;
    uint16_t remaining = base.blockSize;
    for (;;) {
        if (base.blockErrors > object.maxBlockErrors) {
            if (object.use1K && base.blockSize == 1024) {
                base.blockSize = 128;
                object.headerByte = SOH;
                base.blockErrors = 0;
            } else {
                sendCancel(object);
                object.outcome = StatusCode::tooManyErrors;
                showLastProgress(object);
                return;
            }
        }
        if (userAborted(object.port)) {
            // The user (or a stop signal) ends the upload at once: the receiver hears the
            // cancel, and the file counts as failed.
            sendCancel(object);
            object.outcome = StatusCode::userAbort;
            showLastProgress(object);
            return;
        }
        // The whole block goes to the driver in one write.
        const uint8_t number = static_cast<uint8_t>(base.blockNumber & 0xFF);
        uint8_t block[3 + blockBufferSize + 2];
        block[0] = object.headerByte;
        block[1] = number;
        block[2] = static_cast<uint8_t>(255 - number);
        std::memcpy(block + 3, buffer + offset, base.blockSize);
        const int length =
            3 + base.blockSize +
            checkInto(object, buffer + offset, base.blockSize, block + 3 + base.blockSize);
        object.outcome = putBlock(port, block, static_cast<uint16_t>(length));
        showProgress(object, false, false);
        if (awaitAck(object, remaining, offset)) return;
    }
}

void awaitStartChar(XmodemProtocol& object) {
    TransferProtocol& base = object;
    resetCounters(object);
    base.blockNumber = object.firstBlockNumber;
    object.outcome = StatusCode::negotiating;
    showFirstProgress(object);
    // What was waiting before the receiver's last acknowledgement is stale; a start character
    // right behind that acknowledgement is its fresh request (a receiver that sends both
    // together would otherwise be left waiting for its own retry).
    if (byteWaiting(*base.port) && !(object.startMayFollowAck && startCharWaiting(*base.port))) {
        flushReceiveQueue(*base.port);
    }
    object.startMayFollowAck = false;
    for (uint16_t tries = 0; tries < base.retryLimit && !userAborted(object.port); ++tries) {
        if (readStartChar(object)) {
            startTimer(base.elapsedTimer, 1);
            return;
        }
    }
}

void sendCancel(XmodemProtocol& object) {
    TransferProtocol& base = object;
    SerialPort& port = *base.port;
    flushTransmitQueue(port);
    for (int i = 0; i < 3; ++i) object.noteFailure(putByte(port, CAN));
    uint16_t quiet = 0;
    if (base.charsPerSecond != 0) {
        quiet = static_cast<uint16_t>((base.blockSize / base.charsPerSecond) * 18);
    }
    if (quiet == 0) quiet = 9;
    // Whatever the other side still sends in the quiet time is dropped unread.
    TickTimer timer;
    startTimer(timer, quiet);
    while (!timerExpired(timer) && !userAborted(object.port)) {
        if (byteWaiting(port)) {
            uint8_t discarded = 0;
            takeByte(port, discarded);
        }
    }
}

namespace {

// How long one look for a byte lasts before the user's abort is looked at again: a receiver
// waits up to 10 seconds for a block, and "Abort Transfer" must not wait that long.
constexpr Ticks abortLook{9};
// How long the line must be quiet after stray bytes before the receiver answers them.
constexpr Ticks quietAfterJunk{9};
// The longest a receiver waits for each further byte of a block it has begun to read.
constexpr Ticks blockByteWait{18};

// How long to wait for a further byte of a block before the byte counts as lost. A sender puts
// a block on the line at once, so a pause within it is a lost byte far more often than a slow
// line: the wait starts short (a lost byte then costs a fifth of a second, not one), and it
// doubles with each try of the same block, so that a line that pauses within every block
// still gets each block through on a later try.
Ticks lostByteWait(const XmodemProtocol& object) {
    const int tries = std::min<int>(object.blockErrors, 3);
    const Ticks wait{object.lostByteTicks << tries};
    return std::min({wait, blockByteWait, object.ackTimeout});
}

// readByteWithin that gives up early, with its time-out status, once the user has aborted.
TransferStatus readByteOrAbort(SerialPort& port, uint8_t& c, Ticks wait) {
    // A byte already there is taken without a look at the clock: this runs once a byte.
    if (port.readAhead.readAheadCount > 0) return readByteWithin(port, c, wait);
    TickTimer whole;
    startTimer(whole, wait.count());
    for (;;) {
        const TransferStatus read = readByteWithin(port, c, std::min(wait, abortLook));
        if (read != recorded(StatusCode::timedOut)) return read;
        if (userAborted(&port) || timerExpired(whole)) return read;
    }
}

// The user stopped the download: the sender hears the cancel, and the outcome is a failure
// ("Aborted"), never the success of a receive that simply stopped.
BlockOutcome endForUser(XmodemProtocol& object) {
    sendCancel(object);
    object.outcome = StatusCode::userAbort;
    object.newFile = true;
    showLastProgress(object);
    return BlockOutcome::Ended;
}

}  // namespace

TransferStatus xmodemReceive(XmodemProtocol& object) {
    receiveFileData(object);
    return object.outcome;
}

namespace {

// Whether the file is refused before its data: the front-end's answer, then the name it would
// be written under. A name that may not be written lets a batch go on past the file (its data
// taken and dropped); the single file of Xmodem, which the user named, is cancelled. Otherwise
// the file is open, unless the outcome says why not.
bool refusedOrOpened(XmodemProtocol& object) {
    TransferProtocol& base = object;
    if (base.acceptFileQuery && !base.acceptFileQuery(object)) {
        sendCancel(object);
        object.outcome = recorded(StatusCode::fileRefused);
        return true;
    }
    base.openForReceiving(object);
    if (object.outcome != StatusCode::fileSkipped) return false;
    if (isBatch(base.kind)) {
        object.discarding = true;
        object.outcome = StatusCode::none;
    } else {
        sendCancel(object);
        object.outcome = recorded(StatusCode::fileRefused);
    }
    return true;
}

// The blocks until the exchange ends, each good one written (or dropped, for a file that may
// not be written).
void receiveBlocks(XmodemProtocol& object, uint8_t* buffer) {
    TransferProtocol& base = object;
    uint8_t reply = startChar(object);
    base.filePosition = 0;
    for (;;) {
        uint16_t size = 0;
        const BlockOutcome outcome = receiveBlock(object, buffer, size, reply);
        if (outcome == BlockOutcome::Good) {
            if (!object.discarding && base.writeFileBlock(object, buffer, size)) {
                showLastProgress(object);
                sendCancel(object);
                object.outcome = StatusCode::cancelled;
                return;
            }
            base.filePosition += size;
        } else if (outcome == BlockOutcome::Ended) {
            return;
        }
        if (userAborted(object.port)) {
            endForUser(object);
            return;
        }
    }
}

// Closes the file and tells the front-end how it ended.
void finishReceivedFile(XmodemProtocol& object, bool refused) {
    // Last bytes that cannot be written fail the file, whatever its transfer met.
    object.noteFailure(object.closeAfterReceiving(object));
    if (object.outcome == StatusCode::endOfFile && object.discarding) {
        object.outcome = StatusCode::none;
        reportFileEvent(object, FileEvent::refused);
    } else if (object.outcome == StatusCode::endOfFile) {
        object.outcome = StatusCode::none;
        reportFileEvent(object, FileEvent::received);
    } else {
        reportFileEvent(object, refused ? FileEvent::refused : FileEvent::receiveFailed);
    }
    showLastProgress(object);
}

}  // namespace

void receiveFileData(XmodemProtocol& object) {
    TransferProtocol& base = object;
    resetCounters(object);
    object.awaitStart = true;
    object.newFile = true;
    object.outcome = StatusCode::negotiating;
    showFirstProgress(object);
    uint8_t* buffer = nullptr;
    if (!allocateBlock(buffer, blockBufferSize)) {
        object.outcome = StatusCode::noMemory;
        showLastProgress(object);
        return;
    }
    // A batch's file without a name is one that may not be written (taken and dropped).
    if (base.fileName.empty() && !isBatch(base.kind)) {
        object.outcome = StatusCode::noFileName;
        showLastProgress(object);
        releaseBlock(buffer, blockBufferSize);
        return;
    }
    base.fileName = session::upperCase(base.fileName.str());
    object.discarding = false;
    reportFileEvent(object, FileEvent::receiving);
    const bool refused = refusedOrOpened(object);
    if (object.outcome == StatusCode::none) receiveBlocks(object, buffer);
    finishReceivedFile(object, refused);
    releaseBlock(buffer, blockBufferSize);
}

namespace {

// What one byte awaited as a block's start came to.
enum class StartByte {
    Header,  // SOH or STX: the block follows
    Reply,   // answered (or to be answered) with the reply, then awaited again
    ReadOn,  // stray bytes let pass and answered: the next byte is awaited at once
    Ended,   // the exchange is over; the outcome says how
};

// How a block's body turned out.
enum class Body { Good, Rejected, Ended };

// One call of receiveBlock, one function per step: wait for a block's start, read its body,
// check it, and take it by its number. What the steps count lives here.
class BlockReader {
  public:
    BlockReader(XmodemProtocol& object, uint8_t* buffer, uint8_t& reply, bool started)
        : object_(object),
          port_(*object.port),
          buffer_(buffer),
          reply_(reply),
          started_(started),
          midFile_(!started) {}

    BlockOutcome run(uint16_t& size) {
        for (;;) {  // one block attempt
            if (object_.blockErrors > object_.maxBlockErrors) {
                sendCancel(object_);
                object_.outcome = StatusCode::tooManyErrors;
                showLastProgress(object_);
                return BlockOutcome::Ended;
            }
            if (!awaitBlockStart()) return BlockOutcome::Ended;
            uint8_t number = 0;
            const Body body = readBody(number);
            if (body == Body::Ended) return BlockOutcome::Ended;
            if (body == Body::Good) return takeBlock(number, size);
        }
    }

  private:
    // Sends the reply and waits for SOH or STX; false when the exchange ended instead.
    bool awaitBlockStart() {
        eots_ = 0;
        cans_ = 0;
        for (;;) {
            if (userAborted(object_.port)) {
                endForUser(object_);
                return false;
            }
            sendReply(object_, reply_);
            showProgress(object_, false, false);
            StartByte got = takeStartByte();
            while (got == StartByte::ReadOn) got = takeStartByte();
            if (got == StartByte::Header) return true;
            if (got == StartByte::Ended) return false;
        }
    }

    StartByte takeStartByte() {
        uint8_t c = 0;
        object_.outcome = readByteOrAbort(port_, c, object_.headerTimeout);
        if (object_.outcome == recorded(StatusCode::timedOut)) return onSilence();
        if (c == SOH || c == STX) {
            object_.blockSize = c == SOH ? 128 : 1024;
            object_.lastBlockTimedOut = false;
            return StartByte::Header;
        }
        if (c == EOT) return onEnd();
        if (c == CAN) return onCancel();
        return onStray();
    }

    StartByte onSilence() {
        if (eots_ > 0) {
            ++eots_;
        } else if (cans_ > 0) {
            ++cans_;
        } else {
            ++timeouts_;
            // A sender that does not answer C may know only the checksum; once a block has
            // come, a silent line is a stall, never that.
            if (timeouts_ == 3 && started_ && object_.checkKind == CheckKind::crc16) {
                object_.checkKind = CheckKind::checksum;
                reply_ = NAK;
                object_.blockErrors = 0;
                timeouts_ = 0;
            } else {
                countError(object_);
            }
            // A silence after an acknowledgement is answered with NAK: the sender then repeats
            // what it last sent, a block (whose acknowledgement was lost, taken as repeated) or
            // the EOT (lost itself). A repeated ACK would be taken for the answer to a lost EOT,
            // and the file would end at the sender but not here.
            if (reply_ == ACK) reply_ = NAK;
        }
        showProgress(object_, false, false);
        return giveUp() ? StartByte::Ended : StartByte::Reply;
    }

    // The second EOT in a row ends the file.
    StartByte onEnd() {
        cans_ = 0;
        if (++eots_ < 2) {
            reply_ = NAK;
            return StartByte::Reply;
        }
        object_.noteFailure(putByte(port_, ACK));
        object_.newFile = true;
        object_.outcome = StatusCode::endOfFile;
        showLastProgress(object_);
        return StartByte::Ended;
    }

    // The third CAN in a row is the sender's cancel.
    StartByte onCancel() {
        eots_ = 0;
        if (++cans_ < 3) {
            object_.noteFailure(putByte(port_, NAK));
            return StartByte::Reply;
        }
        reply_ = CAN;
        object_.newFile = true;
        object_.outcome = StatusCode::cancelled;
        showLastProgress(object_);
        return StartByte::Ended;
    }

    StartByte onStray() {
        object_.outcome = recorded(StatusCode::unexpectedByte);
        eots_ = 0;
        cans_ = 0;
        ++junk_;
        if (junk_ >= 1000) return giveUp() ? StartByte::Ended : StartByte::Reply;
        // What is not a block start is let pass until the line is quiet, and answered once: a
        // reply to every stray byte would keep a line that echoes (a telnet board before its
        // program starts) busy with start characters, each of which the sender answers with a
        // block. A stall that ends delivers its backlog at once: the bytes let pass count as
        // one stray run, and a run ends after a block's worth.
        // Within a file, the sender answers at once: stray bytes are the tail of a block given
        // up too early (the byte wait grows) or of one whose start was lost, and the line goes
        // quiet as soon as they end. Everything up to the quiet is passed over, a block among
        // it too: the sender may have queued several copies while the line stalled, and an
        // answer to each would run it ahead of this side.
        if (midFile_ && object_.lastBlockTimedOut) {
            object_.lostByteTicks = static_cast<uint8_t>(
                std::min<int>(2 * object_.lostByteTicks, blockByteWait.count()));
        }
        object_.lastBlockTimedOut = false;
        const Ticks quiet =
            midFile_ ? std::min(quietAfterJunk, lostByteWait(object_)) : quietAfterJunk;
        uint8_t stray = 0;
        int passed = 0;
        do {
            object_.outcome = readByteOrAbort(port_, stray, quiet);
        } while (object_.outcome == StatusCode::none &&
                 ++passed < static_cast<int>(2 * blockBufferSize) && !userAborted(object_.port));
        object_.outcome = recorded(StatusCode::unexpectedByte);
        sendReply(object_, reply_);
        showProgress(object_, false, false);
        return StartByte::ReadOn;
    }

    // Ends the exchange when the line has been silent or noisy for too long.
    bool giveUp() {
        if (timeouts_ < object_.retryLimit && junk_ <= 1000) return false;
        sendCancel(object_);
        reply_ = CAN;
        object_.outcome = StatusCode::timedOut;
        showLastProgress(object_);
        object_.newFile = true;
        return true;
    }

    // The block number and its complement, the data and the check.
    Body readBody(uint8_t& number) {
        if (started_) {
            startTimer(object_.elapsedTimer, 1);
            started_ = false;
        }
        reply_ = NAK;
        lost_ = false;
        byteWait_ = lostByteWait(object_);
        number = readBodyByte();
        const uint8_t complement = readBodyByte();
        if (lost_ || complement != static_cast<uint8_t>(255 - number)) return reject(false);
        if (!readData()) return reject(false);
        if (object_.checkKind == CheckKind::crc16) {
            const uint8_t high = readBodyByte();
            const uint8_t low = readBodyByte();
            const uint16_t crc = crc16Of(buffer_, object_.blockSize);
            if (lost_ || high != (crc >> 8) || low != (crc & 0xFF)) return reject(false);
        } else {
            const uint8_t sumByte = readBodyByte();
            uint16_t sum = 0;
            for (uint16_t i = 0; i < object_.blockSize; ++i) sum = checksumAdd(buffer_[i], sum);
            if (lost_ || sumByte != (sum & 0xFF)) return reject(true);
        }
        return Body::Good;
    }

    // The block's data into the buffer; false when it did not all come.
    bool readData() {
        uint16_t got = 0;
        while (got < object_.blockSize && !lost_) {
            // What has already arrived is taken in one copy; only a wait for more looks at the
            // user's abort.
            ReadAheadBuffer& readAhead = port_.readAhead;
            if (readAhead.readAheadCount > 0) {
                const uint16_t take = std::min<uint16_t>(
                    readAhead.readAheadCount, static_cast<uint16_t>(object_.blockSize - got));
                std::memcpy(buffer_ + got, readAhead.bytes + readAhead.readAheadNext, take);
                readAhead.readAheadNext = static_cast<uint16_t>(readAhead.readAheadNext + take);
                readAhead.readAheadCount = static_cast<uint16_t>(readAhead.readAheadCount - take);
                got = static_cast<uint16_t>(got + take);
                continue;
            }
            if (userAborted(object_.port)) break;
            buffer_[got] = readBodyByte();
            if (!lost_) ++got;
        }
        return got >= object_.blockSize;
    }

    uint8_t readBodyByte() {
        uint8_t c = 0;
        if (lost_) return c;
        // A byte that has not come within the lost-byte wait after the one before was lost:
        // waiting the whole acknowledgement time for it would cost every dropped byte ten
        // seconds.
        object_.outcome = readByteOrAbort(port_, c, byteWait_);
        if (object_.outcome == recorded(StatusCode::timedOut)) lost_ = true;
        return c;
    }

    // A block that is not good is asked for again (a bad checksum shown as such).
    Body reject(bool badSum) {
        if (userAborted(object_.port)) {
            endForUser(object_);
            return Body::Ended;
        }
        object_.lastBlockTimedOut = lost_;
        countError(object_);
        flushReceiveQueue(port_);
        if (badSum) object_.outcome = recorded(StatusCode::badCheck);
        showProgress(object_, false, false);
        return Body::Rejected;
    }

    // A good block: the one expected, the last one again, or one out of sequence.
    BlockOutcome takeBlock(uint8_t number, uint16_t& size) {
        object_.outcome = StatusCode::none;
        if (number == static_cast<uint8_t>((object_.blockNumber - 1) & 0xFF)) {
            reply_ = ACK;
            object_.blockErrors = 0;
            object_.outcome = recorded(StatusCode::repeatedBlock);
            showProgress(object_, false, false);
            object_.outcome = StatusCode::none;
            return BlockOutcome::Repeated;
        }
        if (number != static_cast<uint8_t>(object_.blockNumber & 0xFF)) {
            sendCancel(object_);
            object_.outcome = StatusCode::outOfSequence;
            showLastProgress(object_);
            return BlockOutcome::Ended;
        }
        reply_ = ACK;
        ++object_.blockNumber;
        object_.bytesTransferred += object_.blockSize;
        updateTicksElapsed(object_);
        object_.blockErrors = 0;
        size = object_.blockSize;
        return BlockOutcome::Good;
    }

    XmodemProtocol& object_;
    SerialPort& port_;
    uint8_t* buffer_;
    uint8_t& reply_;
    bool started_;        // the first block of a file: the file's clock starts with its body
    const bool midFile_;  // a block of the file has come: the sender is there and answering
    int timeouts_ = 0;
    int junk_ = 0;
    int eots_ = 0;
    int cans_ = 0;
    bool lost_ = false;              // a byte did not arrive in time: the block cannot be good
    Ticks byteWait_{blockByteWait};  // how long each further byte of this try is waited for
};

}  // namespace

BlockOutcome receiveBlock(XmodemProtocol& object, uint8_t* buffer, uint16_t& size, uint8_t& reply) {
    object.outcome = StatusCode::none;
    const bool started = object.newFile;
    if (started) {
        resetCounters(object);
        showFirstProgress(object);
        object.outcome = StatusCode::negotiating;
        object.blockNumber = object.firstBlockNumber;
        showProgress(object, false, false);
        object.newFile = false;
    }
    object.blockErrors = 0;
    return BlockReader(object, buffer, reply, started).run(size);
}

}  // namespace protocols
