#include "protocols/xmodem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "session/text_helpers.h"

namespace protocols {

using namespace line_byte;

namespace {

constexpr std::size_t blockBufferSize = 1024;

TransferProtocol& baseOf(XmodemProtocol& object) {
    return *object.base;
}
SerialPort& portOf(XmodemProtocol& object) {
    return *object.base->port;
}

void countError(XmodemProtocol& object) {
    ++baseOf(object).blockErrors;
    ++baseOf(object).errorCount;
}

// Ymodem's objects are this record with batch settings: their files come one after another.
bool isBatch(ProtocolKind kind) {
    return kind == ProtocolKind::Ymodem || kind == ProtocolKind::YmodemG;
}

uint8_t startChar(const XmodemProtocol& object) {
    if (object.streaming) return G;
    return object.base->checkKind == check_kind::crc16 ? C : NAK;
}

void sendReply(XmodemProtocol& object, uint8_t reply) {
    if (reply == ACK && object.streaming) return;
    putByte(portOf(object), reply);
}

// The block check of data into out; answers how many bytes (2 for CRC-16, 1 for the sum).
int checkInto(XmodemProtocol& object, const uint8_t* data, uint16_t size, uint8_t* out) {
    if (baseOf(object).checkKind == check_kind::crc16) {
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
bool startCharWaiting() {
    if (readAhead.readAheadCount == 0) return false;
    const uint8_t next = readAhead.bytes[readAhead.readAheadNext];
    return next == C || next == NAK || next == G;
}

// A receiver that asks with C or NAK acknowledges every block: a streaming sender sends it the
// protocol it asked for (Ymodem for Ymodem-G, Xmodem-1K for Xmodem-1KG), waiting for each
// acknowledgement, instead of streaming blocks that it would take for unanswered.
void stopStreaming(XmodemProtocol& object) {
    if (!object.streaming) return;
    TransferProtocol& base = baseOf(object);
    object.streaming = false;
    object.maxBlockErrors = 5;
    if (base.kind == ProtocolKind::YmodemG) base.kind = ProtocolKind::Ymodem;
    if (base.kind == ProtocolKind::Xmodem1KG) base.kind = ProtocolKind::Xmodem1K;
}

// The start character of the receiver: true when one was read (or a CAN, with 9901).
bool readStartChar(XmodemProtocol& object) {
    TransferProtocol& base = baseOf(object);
    uint8_t c = 0;
    readByteWithin(*base.port, c, base.headerTimeout);
    if (engineStatus == status::recorded + status::timedOut) {
        countError(object);
        showProgress(object, false, false);
        return false;
    }
    switch (c) {
        case CAN:
            engineStatus = status::cancelledAtStart;
            return true;
        case NAK:
            base.checkKind = check_kind::checksum;
            stopStreaming(object);
            return true;
        case C:
            base.checkKind = check_kind::crc16;
            if (base.kind == ProtocolKind::Xmodem) base.kind = ProtocolKind::XmodemCrc;
            stopStreaming(object);
            return true;
        case G:
            object.streaming = true;
            base.checkKind = check_kind::crc16;
            return true;
        default:
            countError(object);
            engineStatus = status::unexpectedByte;
            showProgress(object, false, false);
            return false;
    }
}

// After one block went out: true when the block is finished with (acknowledged in full, or
// cancelled), false when (part of) it must go out again.
bool awaitAck(XmodemProtocol& object, uint16_t& remaining, uint16_t& offset) {
    TransferProtocol& base = baseOf(object);
    if (object.streaming) {
        offset += base.blockSize;
        base.bytesTransferred += base.blockSize;
        updateTicksElapsed(object);
        showProgress(object, false, false);
        ++base.blockNumber;
        return true;
    }
    drainTransmitQueue(*base.port);
    uint8_t c = 0;
    // Looked for in short slices, so that the user's abort (or a stop signal) is seen within a
    // moment, not after the whole wait.
    TickTimer whole;
    startTimer(whole, object.ackTimeout);
    do {
        readByteWithin(*base.port, c, std::min<uint16_t>(object.ackTimeout, 9));
    } while (engineStatus == status::recorded + status::timedOut && !userAborted() &&
             !timerExpired(whole));
    if (engineStatus == status::recorded + status::timedOut) {
        if (userAborted()) return false;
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
        engineStatus = status::cancelled;
        showLastProgress(object);
        return true;
    }
    countError(object);
    showProgress(object, false, false);
    return false;
}

// The end-of-file exchange: EOT until the receiver acknowledges it.
void sendEnd(XmodemProtocol& object) {
    TransferProtocol& base = baseOf(object);
    engineStatus = status::none;
    base.blockErrors = 0;
    int naks = 0;
    --base.blockNumber;
    for (;;) {
        if (base.blockErrors > object.maxBlockErrors) {
            engineStatus = status::timedOut;
            showProgress(object, false, false);
            return;
        }
        putByte(*base.port, EOT);
        uint8_t c = 0;
        readByteWithin(*base.port, c, base.headerTimeout);
        const bool timedOut = engineStatus == status::recorded + status::timedOut;
        if (!timedOut && c == ACK) {
            object.startMayFollowAck = true;
            object.awaitStart = true;
            showLastProgress(object);
            return;
        }
        if (!timedOut && c == CAN) {
            engineStatus = status::cancelled;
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

void createXmodem(XmodemProtocol*& object, SerialPort* port, bool use1K, bool streaming) {
    object = allocationAllowed() ? new (std::nothrow) XmodemProtocol : nullptr;
    if (object == nullptr) {
        engineStatus = status::noMemory;
        return;
    }
    createBase(object->base, port, 0);
    if (engineStatus != status::none) {
        delete object;
        object = nullptr;
        return;
    }
    TransferProtocol& base = *object->base;
    object->use1K = use1K || streaming;
    object->streaming = streaming;
    object->awaitStart = true;
    object->newFile = true;
    object->ackTimeout = 91;
    object->maxBlockErrors = streaming ? 0 : 5;
    object->firstBlockNumber = 1;
    base.kind = streaming       ? ProtocolKind::Xmodem1KG
                : object->use1K ? ProtocolKind::Xmodem1K
                                : ProtocolKind::Xmodem;
    base.blockSize = object->use1K ? 1024 : 128;
    object->headerByte = object->use1K ? STX : SOH;
    base.checkKind = check_kind::crc16;
    base.optionsWord = 0;
    engineStatus = status::none;
}

void disposeXmodem(XmodemProtocol*& object) {
    if (object == nullptr) return;
    disposeBase(object->base);
    delete object;
    object = nullptr;
}

void setAckTimeout(XmodemProtocol& object, uint8_t ticks) {
    object.ackTimeout = ticks;
}

void xmodemTransmit(XmodemProtocol& object) {
    TransferProtocol& base = baseOf(object);
    base.findFirstPending = true;
    resetCounters(object);
    base.checkKind = check_kind::checksum;
    showFirstProgress(object);
    if (!base.nextFileQuery(object, base.fileName)) {
        showLastProgress(object);
        return;
    }
    sendFileData(object);
    showLastProgress(object);
}

void sendFileData(XmodemProtocol& object) {
    TransferProtocol& base = baseOf(object);
    resetCounters(object);
    engineStatus = status::negotiating;
    showFirstProgress(object);
    object.awaitStart = true;
    object.newFile = true;
    uint8_t* buffer = nullptr;
    if (!allocateBlock(buffer, blockBufferSize)) {
        engineStatus = status::noMemory;
        showLastProgress(object);
        return;
    }
    base.fileName = session::upperCase(base.fileName.str());
    reportFileEvent(object, file_event::sending);
    engineStatus = status::none;
    base.openForSending(object);
    bool last = false;
    if (engineStatus == status::none) {
        base.filePosition = 0;
        uint16_t size = base.blockSize;
        bool failed = false;
        if (base.fileLength == 0) {
            // An empty file sends no block, not even one of fill: once the receiver has asked
            // for the data, the end follows at once.
            last = true;
            if (object.awaitStart) {
                engineStatus = status::negotiating;
                awaitStartChar(object);
                if (engineStatus == status::none) {
                    object.awaitStart = false;
                } else {
                    failed = true;
                }
            }
        }
        while (!last && !failed) {
            last = base.readFileBlock(object, buffer, size);
            if (engineStatus != status::none) {
                // A block that could not be read must not go out as file data.
                const TransferStatus readError = engineStatus;
                sendCancel(object);
                engineStatus = readError;
                failed = true;
                break;
            }
            sendBlock(object, buffer);
            if (engineStatus != status::none) {
                flushTransmitQueue(*base.port);
                failed = true;
                break;
            }
            base.filePosition += size;
            size = base.blockSize;
            if (userAborted()) break;
        }
        if (!failed) {
            drainTransmitQueue(*base.port);
            int cans = 0;
            while (byteWaiting(*base.port)) {
                uint8_t c = 0;
                takeByte(*base.port, c);
                cans = c == CAN ? cans + 1 : 0;
                if (cans >= 2) {
                    engineStatus = status::cancelled;
                    failed = true;
                    break;
                }
            }
        }
        if (!failed) {
            sendEnd(object);
            if (engineStatus != status::none) {
                const TransferStatus kept = engineStatus;
                sendCancel(object);
                engineStatus = kept;
            } else if (!last) {
                // The user stopped the upload: the receiver was offered the end of the file,
                // but what it holds is not the whole file.
                engineStatus = status::userAbort;
            } else {
                engineStatus = status::endOfFile;
            }
        }
    }
    base.closeAfterSending(object);
    showLastProgress(object);
    if (engineStatus == status::endOfFile) {
        engineStatus = status::none;
        reportFileEvent(object, file_event::sent);
    } else {
        reportFileEvent(object, file_event::sendFailed);
    }
    releaseBlock(buffer, blockBufferSize);
}

void sendBlock(XmodemProtocol& object, const uint8_t* buffer) {
    TransferProtocol& base = baseOf(object);
    SerialPort& port = *base.port;
    if (object.awaitStart) {
        engineStatus = status::negotiating;
        awaitStartChar(object);
        if (engineStatus != status::none) {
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
                engineStatus = status::tooManyErrors;
                showLastProgress(object);
                return;
            }
        }
        if (userAborted()) {
            // The user (or a stop signal) ends the upload at once: the receiver hears the
            // cancel, and the file counts as failed.
            sendCancel(object);
            engineStatus = status::userAbort;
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
        uint16_t sent = 0;
        putBlock(port, block, static_cast<uint16_t>(length), sent);
        showProgress(object, false, false);
        if (awaitAck(object, remaining, offset)) return;
    }
}

void awaitStartChar(XmodemProtocol& object) {
    TransferProtocol& base = baseOf(object);
    resetCounters(object);
    base.blockNumber = object.firstBlockNumber;
    engineStatus = status::negotiating;
    showFirstProgress(object);
    // What was waiting before the receiver's last acknowledgement is stale; a start character
    // right behind that acknowledgement is its fresh request (a receiver that sends both
    // together would otherwise be left waiting for its own retry).
    if (byteWaiting(*base.port) && !(object.startMayFollowAck && startCharWaiting())) {
        flushReceiveQueue(*base.port);
    }
    object.startMayFollowAck = false;
    for (uint16_t tries = 0; tries < base.retryLimit && !userAborted(); ++tries) {
        if (readStartChar(object)) {
            startTimer(base.elapsedTimer, 1);
            return;
        }
    }
}

void sendCancel(XmodemProtocol& object) {
    TransferProtocol& base = baseOf(object);
    SerialPort& port = *base.port;
    flushTransmitQueue(port);
    for (int i = 0; i < 3; ++i) putByte(port, CAN);
    TickTimer timer;
    startTimer(timer, 36);
    while (engineStatus == status::none && transmitQueueCount(port) > 0 &&
           !waitOrYield(port, timer)) {
    }
    uint16_t quiet = 0;
    if (base.charsPerSecond != 0) {
        quiet = static_cast<uint16_t>((base.blockSize / base.charsPerSecond) * 18);
    }
    if (quiet == 0) quiet = 9;
    // Whatever the other side still sends in the quiet time is dropped unread.
    startTimer(timer, quiet);
    while (!timerExpired(timer) && !userAborted()) {
        if (byteWaiting(port)) {
            uint8_t discarded = 0;
            takeByte(port, discarded);
        }
    }
    engineStatus = status::cancelled;
}

namespace {

// How long one look for a byte lasts before the user's abort is looked at again: a receiver
// waits up to 10 seconds for a block, and "Abort Transfer" must not wait that long.
constexpr uint16_t abortLookTicks = 9;
// How long the line must be quiet after stray bytes before the receiver answers them.
constexpr uint16_t quietAfterJunkTicks = 9;
// The longest a receiver waits for each further byte of a block it has begun to read.
constexpr uint16_t blockByteTicks = 18;

// readByteWithin that gives up early, with its time-out status, once the user has aborted.
void readByteOrAbort(SerialPort& port, uint8_t& c, uint16_t ticks) {
    // A byte already there is taken without a look at the clock: this runs once a byte.
    if (readAhead.readAheadCount > 0) {
        readByteWithin(port, c, ticks);
        return;
    }
    TickTimer whole;
    startTimer(whole, ticks);
    for (;;) {
        readByteWithin(port, c, std::min(ticks, abortLookTicks));
        if (engineStatus != status::recorded + status::timedOut) return;
        if (userAborted() || timerExpired(whole)) return;
    }
}

// How long to wait for a further byte of a block before the byte counts as lost. A sender puts
// a block on the line at once, so a pause within it is a lost byte far more often than a slow
// line: the wait starts short (a lost byte then costs a fifth of a second, not one), and it
// doubles with each try of the same block, so that a line that pauses within every block
// still gets each block through on a later try.
uint16_t lostByteWait(const XmodemProtocol& object) {
    const uint16_t tries = std::min<uint16_t>(object.base->blockErrors, 3);
    const uint16_t wait = static_cast<uint16_t>(object.lostByteTicks << tries);
    return std::min<uint16_t>({wait, blockByteTicks, object.ackTimeout});
}

// The user stopped the download: the sender hears the cancel, and the outcome is a failure
// ("Aborted"), never the success of a receive that simply stopped.
BlockOutcome endForUser(XmodemProtocol& object) {
    sendCancel(object);
    engineStatus = status::userAbort;
    object.newFile = true;
    showLastProgress(object);
    return BlockOutcome::Ended;
}

}  // namespace

void xmodemReceive(XmodemProtocol& object) {
    receiveFileData(object);
}

void receiveFileData(XmodemProtocol& object) {
    TransferProtocol& base = baseOf(object);
    resetCounters(object);
    bool refused = false;
    object.awaitStart = true;
    object.newFile = true;
    engineStatus = status::negotiating;
    showFirstProgress(object);
    uint8_t* buffer = nullptr;
    if (!allocateBlock(buffer, blockBufferSize)) {
        engineStatus = status::noMemory;
        showLastProgress(object);
        return;
    }
    // A batch's file without a name is one that may not be written (taken and dropped).
    if (base.fileName.empty() && !isBatch(base.kind)) {
        engineStatus = status::noFileName;
        showLastProgress(object);
        releaseBlock(buffer, blockBufferSize);
        return;
    }
    base.fileName = session::upperCase(base.fileName.str());
    object.discarding = false;
    reportFileEvent(object, file_event::receiving);
    if (base.acceptFileQuery && !base.acceptFileQuery(object)) {
        refused = true;
        sendCancel(object);
        engineStatus = status::recorded + status::fileRefused;
    } else {
        base.openForReceiving(object);
        if (engineStatus == status::fileSkipped) {
            // A name that may not be written: a batch goes on past the file (its data taken and
            // dropped); the single file of Xmodem, which the user named, is refused.
            refused = true;
            if (isBatch(base.kind)) {
                object.discarding = true;
                engineStatus = status::none;
            } else {
                sendCancel(object);
                engineStatus = status::recorded + status::fileRefused;
            }
        }
        if (engineStatus == status::none) {
            uint8_t reply = startChar(object);
            base.filePosition = 0;
            for (;;) {
                uint16_t size = 0;
                const BlockOutcome outcome = receiveBlock(object, buffer, size, reply);
                if (outcome == BlockOutcome::Good) {
                    if (!object.discarding && base.writeFileBlock(object, buffer, size)) {
                        showLastProgress(object);
                        sendCancel(object);
                        break;
                    }
                    base.filePosition += size;
                } else if (outcome == BlockOutcome::Ended) {
                    break;
                }
                if (userAborted()) {
                    endForUser(object);
                    break;
                }
            }
        }
    }
    base.closeAfterReceiving(object);
    if (engineStatus == status::endOfFile && object.discarding) {
        engineStatus = status::none;
        reportFileEvent(object, file_event::refused);
    } else if (engineStatus == status::endOfFile) {
        engineStatus = status::none;
        reportFileEvent(object, file_event::received);
    } else {
        reportFileEvent(object, refused ? file_event::refused : file_event::receiveFailed);
    }
    showLastProgress(object);
    releaseBlock(buffer, blockBufferSize);
}

BlockOutcome receiveBlock(XmodemProtocol& object, uint8_t* buffer, uint16_t& size, uint8_t& reply) {
    TransferProtocol& base = baseOf(object);
    SerialPort& port = *base.port;
    engineStatus = status::none;
    bool started = false;
    if (object.newFile) {
        resetCounters(object);
        showFirstProgress(object);
        engineStatus = status::negotiating;
        base.blockNumber = object.firstBlockNumber;
        showProgress(object, false, false);
        object.newFile = false;
        started = true;
    }
    // Once a block of the file has come, the sender is known to be there and answering.
    const bool midFile = !started;
    int timeouts = 0;
    int junk = 0;
    base.blockErrors = 0;

    // Ends the exchange when the line has been silent or noisy for too long.
    auto giveUp = [&]() {
        if (timeouts >= base.retryLimit || junk > 1000) {
            sendCancel(object);
            reply = CAN;
            engineStatus = status::timedOut;
            showLastProgress(object);
            object.newFile = true;
            return true;
        }
        return false;
    };

    for (;;) {  // one block attempt
        if (base.blockErrors > object.maxBlockErrors) {
            sendCancel(object);
            engineStatus = status::tooManyErrors;
            showLastProgress(object);
            return BlockOutcome::Ended;
        }
        int eots = 0;
        int cans = 0;
        uint8_t header = 0;
        bool haveHeader = false;
        while (!haveHeader) {  // wait for a block start
            if (userAborted()) return endForUser(object);
            sendReply(object, reply);
            showProgress(object, false, false);
            bool readAgain = true;
            while (readAgain) {
                readAgain = false;
                uint8_t c = 0;
                readByteOrAbort(port, c, base.headerTimeout);
                if (engineStatus == status::recorded + status::timedOut) {
                    if (eots > 0) {
                        ++eots;
                    } else if (cans > 0) {
                        ++cans;
                    } else {
                        ++timeouts;
                        // A sender that does not answer C may know only the checksum; once
                        // a block has come, a silent line is a stall, never that.
                        if (timeouts == 3 && started && base.checkKind == check_kind::crc16) {
                            base.checkKind = check_kind::checksum;
                            reply = NAK;
                            base.blockErrors = 0;
                            timeouts = 0;
                        } else {
                            countError(object);
                        }
                        // A silence after an acknowledgement is answered with NAK: the sender
                        // then repeats what it last sent, a block (whose acknowledgement was
                        // lost, taken as repeated) or the EOT (lost itself). A repeated ACK
                        // would be taken for the answer to a lost EOT, and the file would end
                        // at the sender but not here.
                        if (reply == ACK) reply = NAK;
                    }
                    showProgress(object, false, false);
                    if (giveUp()) return BlockOutcome::Ended;
                } else if (c == SOH || c == STX) {
                    base.blockSize = c == SOH ? 128 : 1024;
                    header = c;
                    haveHeader = true;
                    object.lastBlockTimedOut = false;
                } else if (c == EOT) {
                    cans = 0;
                    if (++eots >= 2) {
                        putByte(port, ACK);
                        object.newFile = true;
                        engineStatus = status::endOfFile;
                        showLastProgress(object);
                        return BlockOutcome::Ended;
                    }
                    reply = NAK;
                } else if (c == CAN) {
                    eots = 0;
                    if (++cans >= 3) {
                        reply = CAN;
                        object.newFile = true;
                        engineStatus = status::cancelled;
                        showLastProgress(object);
                        return BlockOutcome::Ended;
                    }
                    putByte(port, NAK);
                } else {
                    engineStatus = status::recorded + status::unexpectedByte;
                    eots = 0;
                    cans = 0;
                    ++junk;
                    if (junk < 1000) {
                        // What is not a block start is let pass until the line is quiet,
                        // and answered once: a reply to every stray byte would keep a line
                        // that echoes (a telnet board before its program starts) busy with
                        // start characters, each of which the sender answers with a block.
                        // A stall that ends delivers its backlog at once: the bytes let pass
                        // count as one stray run, and a run ends after a block's worth.
                        // Within a file, the sender answers at once: stray bytes are the
                        // tail of a block given up too early (the byte wait grows) or of one
                        // whose start was lost, and the line goes quiet as soon as they end.
                        if (midFile && object.lastBlockTimedOut) {
                            object.lostByteTicks = static_cast<uint8_t>(
                                std::min<int>(2 * object.lostByteTicks, blockByteTicks));
                        }
                        object.lastBlockTimedOut = false;
                        const uint16_t quiet =
                            midFile ? std::min(quietAfterJunkTicks, lostByteWait(object))
                                    : quietAfterJunkTicks;
                        // Everything up to the quiet is passed over, a block among it too:
                        // the sender may have queued several copies while the line stalled,
                        // and an answer to each would run it ahead of this side.
                        uint8_t stray = 0;
                        int passed = 0;
                        do {
                            readByteOrAbort(port, stray, quiet);
                        } while (engineStatus == status::none &&
                                 ++passed < static_cast<int>(2 * blockBufferSize) &&
                                 !userAborted());
                        engineStatus = status::recorded + status::unexpectedByte;
                        sendReply(object, reply);
                        showProgress(object, false, false);
                        readAgain = true;
                    } else if (giveUp()) {
                        return BlockOutcome::Ended;
                    }
                }
            }
        }
        (void)header;

        // The block body.
        if (started) {
            startTimer(base.elapsedTimer, 1);
            started = false;
        }
        reply = NAK;
        bool lost = false;  // a byte did not arrive in time: the block cannot be good
        const uint16_t byteWait = lostByteWait(object);
        auto readBodyByte = [&]() -> uint8_t {
            uint8_t c = 0;
            if (lost) return c;
            // A byte that has not come within the lost-byte wait after the one before was
            // lost: waiting the whole acknowledgement time for it would cost every dropped
            // byte ten seconds.
            readByteOrAbort(port, c, byteWait);
            if (engineStatus == status::recorded + status::timedOut) lost = true;
            return c;
        };
        bool rejected = false;
        bool badSum = false;
        const uint8_t n = readBodyByte();
        const uint8_t m = readBodyByte();
        if (lost || m != static_cast<uint8_t>(255 - n)) rejected = true;
        uint16_t got = 0;
        if (!rejected) {
            while (got < base.blockSize && !lost) {
                // What has already arrived is taken in one copy; only a wait for more looks at
                // the user's abort.
                if (readAhead.readAheadCount > 0) {
                    const uint16_t take = std::min<uint16_t>(
                        readAhead.readAheadCount, static_cast<uint16_t>(base.blockSize - got));
                    std::memcpy(buffer + got, readAhead.bytes + readAhead.readAheadNext, take);
                    readAhead.readAheadNext = static_cast<uint16_t>(readAhead.readAheadNext + take);
                    readAhead.readAheadCount =
                        static_cast<uint16_t>(readAhead.readAheadCount - take);
                    got = static_cast<uint16_t>(got + take);
                    continue;
                }
                if (userAborted()) break;
                buffer[got] = readBodyByte();
                if (!lost) ++got;
            }
            if (got < base.blockSize) rejected = true;
        }
        if (!rejected) {
            if (base.checkKind == check_kind::crc16) {
                const uint8_t high = readBodyByte();
                const uint8_t low = readBodyByte();
                const uint16_t crc = crc16Of(buffer, base.blockSize);
                if (lost || high != (crc >> 8) || low != (crc & 0xFF)) rejected = true;
            } else {
                const uint8_t sumByte = readBodyByte();
                uint16_t sum = 0;
                for (uint16_t i = 0; i < base.blockSize; ++i) sum = checksumAdd(buffer[i], sum);
                if (lost || sumByte != (sum & 0xFF)) {
                    rejected = true;
                    badSum = true;
                }
            }
        }
        if (rejected) {
            if (userAborted()) return endForUser(object);
            object.lastBlockTimedOut = lost;
            countError(object);
            flushReceiveQueue(port);
            if (badSum) engineStatus = status::recorded + status::badCheck;
            showProgress(object, false, false);
            continue;
        }
        engineStatus = status::none;
        if (n == static_cast<uint8_t>((base.blockNumber - 1) & 0xFF)) {
            reply = ACK;
            base.blockErrors = 0;
            engineStatus = status::recorded + status::repeatedBlock;
            showProgress(object, false, false);
            engineStatus = status::none;
            return BlockOutcome::Repeated;
        }
        if (n != static_cast<uint8_t>(base.blockNumber & 0xFF)) {
            sendCancel(object);
            engineStatus = status::outOfSequence;
            showLastProgress(object);
            return BlockOutcome::Ended;
        }
        reply = ACK;
        engineStatus = status::none;
        ++base.blockNumber;
        base.bytesTransferred += base.blockSize;
        updateTicksElapsed(object);
        base.blockErrors = 0;
        size = base.blockSize;
        return BlockOutcome::Good;
    }
}

}  // namespace protocols
