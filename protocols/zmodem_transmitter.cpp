#include "protocols/zmodem_transmitter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "protocols/zmodem_frames.h"
#include "session/text_helpers.h"
#include "session/time_helpers.h"

namespace protocols {

namespace {

constexpr uint8_t smallBlocksAfterReposition = 25;
constexpr std::chrono::milliseconds listenPause{20};
constexpr uint8_t noEndCode = 0;
// After a ZRINIT in answer to an offer: how long to look for another header before offering
// again, and how many such ZRINITs one offer passes over.
constexpr Ticks offerAnswerLook{18};
constexpr int zrinitsPassedPerOffer = 4;

// The user stopped the upload: the receiver hears the cancel sequence, and the file counts as
// failed, never as sent.
void stopForUser(ZmodemProtocol& z) {
    z.outcome = StatusCode::userAbort;
    abortTransfer(z);
}

void progress(ZmodemProtocol& z) {
    showProgress(z, false, false);
}

// Whether the next byte waiting in the engine's read-ahead starts a header.
bool headerStartWaiting(const SerialPort& port) {
    const ReadAheadBuffer& readAhead = port.readAhead;
    return readAhead.readAheadCount > 0 && readAhead.bytes[readAhead.readAheadNext] == zm::ZPAD;
}

// What the data phase keeps since its last ZDATA header.
struct DataFrame {
    int strays = 0;
    uint32_t windowBytes = 0;
};

// Drops what is on its way to the receiver: the driver's transmit queue and the batch not yet
// handed to it (a receiver that has spoken up wants none of it).
void dropUnsent(ZmodemProtocol& z) {
    z.batchLength = 0;
    z.batchTaken = 0;
    z.batchHeaderEnd = 0;
    z.batchHasTrailer = false;
    flushTransmitQueue(*z.port);
}

bool takeNextFileName(ZmodemProtocol& z) {
    session::CountedString<79> name;
    if (!z.sendList.takeNext(name)) return false;
    z.fileName = name;
    return true;
}

// Waits for the receiver's ZRINIT and takes its buffer size and check width.
void awaitReceiver(ZmodemProtocol& z) {
    TransferProtocol& base = z;
    for (int attempt = 0; attempt < base.retryLimit; ++attempt) {
        if (userAborted(z.port)) return stopForUser(z);
        z.outcome = getHeaderWithin(z, base.headerTimeout);
        if (z.outcome == StatusCode::cancelled) return;
        if (z.outcome == StatusCode::none) {
            switch (z.receivedType) {
                case zm::ZRINIT:
                    z.receiverBufferSize =
                        static_cast<uint16_t>(z.receivedHeader[0] + 256 * z.receivedHeader[1]);
                    z.crc32Allowed = (z.receivedHeader[3] & zm::CANFC32) != 0;
                    z.escapeControls = (z.receivedHeader[3] & zm::ESCCTL) != 0;
                    z.escapeEighthBit = (z.receivedHeader[3] & zm::ESC8) != 0;
                    base.checkKind = z.crc32Allowed ? CheckKind::crc32 : CheckKind::crc16;
                    return;
                case zm::ZCHALLENGE:
                    setHeaderPosition(z.sendHeader, base.filePosition);
                    z.outcome = sendHexHeader(z, zm::ZACK);
                    break;
                case zm::ZRQINIT:
                    break;
                default:  // ZCOMMAND included: commands are refused
                    z.outcome = sendHexHeader(z, zm::ZNAK);
                    break;
            }
        }
        z.outcome = sendHexHeader(z, zm::ZRQINIT);
        ++base.errorCount;
        progress(z);
    }
    z.outcome = StatusCode::retriesExhausted;
}

// The receiver's answer while data flows: true says stop, false continue. Before the end of
// the file has been offered, a receiver that asks for the next file (ZRINIT) or ends the batch
// (ZFIN) has dropped this one: that is a failure, never a file sent.
bool awaitResponse(ZmodemProtocol& z, DataFrame& frame, bool answeringEof) {
    TransferProtocol& base = z;
    int failedReads = 0;
    // The silence bound runs from the start of this wait: while data streams the receiver has
    // nothing to say.
    peerHeard(z);
    for (;;) {
        if (userAborted(z.port)) {
            stopForUser(z);
            return true;
        }
        z.outcome = getHeader(z);
        if (z.outcome == StatusCode::cancelled) return true;
        if (z.outcome != StatusCode::none) {
            if (++failedReads > base.retryLimit || peerSilentTooLong(z)) return true;
        }
        switch (z.receivedType) {
            case zm::ZCAN:
            case zm::ZABORT:
                z.outcome = StatusCode::cancelled;
                return true;
            case zm::ZFIN:
                if (!answeringEof && z.outcome == StatusCode::none)
                    z.outcome = StatusCode::zmodemError;
                return true;
            case zm::ZRPOS:
                base.filePosition = headerPosition(z.receivedHeader);
                base.bytesTransferred = base.filePosition;
                frame.strays = 0;
                frame.windowBytes = 0;
                dropUnsent(z);
                z.forceAcknowledge = true;
                z.smallBlockCountdown = smallBlocksAfterReposition;
                return false;
            case zm::ZACK:
                return false;
            case zm::ZSKIP:
                if (z.outcome == StatusCode::none) z.skippedDuringData = true;
                return true;
            case zm::ZRINIT:
                if (!answeringEof && z.outcome == StatusCode::none)
                    z.outcome = StatusCode::zmodemError;
                return true;
            default:
                z.outcome = sendBinaryHeader(z, zm::ZNAK);
                break;
        }
    }
}

// The end code of the next subpacket: ZCRCE at the end of the file, ZCRCW when the receiver
// must answer (strays seen, its buffer full, a reposition just served), else ZCRCG.
uint8_t endCodeFor(const ZmodemProtocol& z, const DataFrame& frame, bool atEnd) {
    if (z.forceAcknowledge) return zm::ZCRCW;
    if (atEnd) return zm::ZCRCE;
    if (frame.strays > 3) return zm::ZCRCW;
    if (z.receiverBufferSize != 0 && frame.windowBytes >= z.receiverBufferSize) return zm::ZCRCW;
    return zm::ZCRCG;
}

// Listens between batches for stray bytes or the start of a header: true when the data stops;
// endCode becomes noEndCode when a header was served (the frame ends there, and what was not yet
// sent is dropped).
bool listenBetweenSubpackets(ZmodemProtocol& z, DataFrame& frame, uint8_t& endCode) {
    while (byteWaiting(*z.port)) {
        if (userAborted(z.port)) {
            stopForUser(z);
            return true;
        }
        uint8_t c = 0;
        takeByte(*z.port, c);
        session::delayQuiet(listenPause);
        if (c == zm::CAN || c == zm::ZPAD) {
            dropUnsent(z);
            if (awaitResponse(z, frame, false)) return true;
            endCode = noEndCode;
            return false;
        }
        ++frame.strays;
        if (z.outcome != StatusCode::none) return false;
    }
    return false;
}

// A put of the batch that the receiver cut short in the middle of one of its headers: the rest of
// that header goes too, before the receiver is listened to.
TransferStatus finishCutHeader(ZmodemProtocol& z) {
    uint16_t end = 0;
    if (z.batchTaken > 0 && z.batchTaken < z.batchHeaderEnd) {
        end = z.batchHeaderEnd;
    } else if (z.batchHasTrailer && z.batchTaken > z.batchTrailerStart) {
        end = z.batchLength;
    }
    if (end <= z.batchTaken) return StatusCode::none;
    const TransferStatus put =
        putBlock(*z.port, z.sendBatch + z.batchTaken, static_cast<uint16_t>(end - z.batchTaken));
    z.batchTaken = end;
    return put;
}

// Hands the batch to the driver. While the driver's queue is full the receiver is listened to as
// between batches: a header it sent is served there (and the rest of the batch dropped), stray
// bytes are counted and the rest still goes. True when the data stops.
bool sendBatch(ZmodemProtocol& z, DataFrame& frame, uint8_t& endCode) {
    while (z.batchTaken < z.batchLength) {
        uint16_t taken = 0;
        z.outcome =
            putBlockUnlessAnswered(*z.port, z.sendBatch + z.batchTaken,
                                   static_cast<uint16_t>(z.batchLength - z.batchTaken), taken);
        z.batchTaken = static_cast<uint16_t>(z.batchTaken + taken);
        if (z.outcome == StatusCode::none && z.batchTaken < z.batchLength) {
            z.outcome = finishCutHeader(z);
        }
        if (z.outcome != StatusCode::none) return true;
        if (z.batchTaken < z.batchLength && listenBetweenSubpackets(z, frame, endCode)) {
            return true;
        }
    }
    z.batchLength = 0;
    z.batchTaken = 0;
    z.batchHeaderEnd = 0;
    z.batchHasTrailer = false;
    return false;
}

// Puts the ZEOF header for the position at the end of the batch.
void addEndOfFileHeader(ZmodemProtocol& z) {
    setHeaderPosition(z.sendHeader, z.filePosition);
    z.batchTrailerStart = z.batchLength;
    z.batchLength = static_cast<uint16_t>(
        z.batchLength + buildBinaryHeader(z, zm::ZEOF, z.sendBatch + z.batchLength));
    z.batchHasTrailer = true;
}

// What a data frame came to: stopped, at the end of the file (its ZEOF still to send, or sent
// with the last batch), or to be sent again from a position the receiver asked for.
enum class FrameEnd { Stop, FileEnd, EndOfFileSent, Again };

// One data frame from the position: ZDATA, then subpackets until one that is not ZCRCG. The
// subpackets are handed to the driver in batches of zmodemBatchTarget bytes; a batch ends early
// at the frame's last subpacket, and as soon as the receiver's words are in the read-ahead. The
// receiver is listened to after every batch (and while the driver is full). The ZDATA header
// goes in the first batch, and a ZEOF after a ZCRCE in the last: nothing is asked of the
// receiver between them, so a short file's data goes in one write with both.
FrameEnd sendFrame(ZmodemProtocol& z, DataFrame& frame) {
    frame = DataFrame{};
    z.batchTaken = 0;
    z.batchHasTrailer = false;
    setHeaderPosition(z.sendHeader, z.filePosition);
    z.batchLength = buildBinaryHeader(z, zm::ZDATA, z.sendBatch);
    z.batchHeaderEnd = z.batchLength;
    progress(z);
    bool atEnd = false;
    int32_t endOfFileAt = -1;  // the position that the read which met the end reached
    uint8_t endCode = zm::ZCRCG;
    do {
        if (userAborted(z.port)) {
            stopForUser(z);
            return FrameEnd::Stop;
        }
        uint16_t length = zmodemDataSize;
        if (z.smallBlockCountdown != 0) {
            length = z.smallBlockCountdown >= 10 ? 256 : 512;
            --z.smallBlockCountdown;
        }
        z.dataLength = length;
        atEnd = z.readFileBlock(z, z.dataBuffer, z.dataLength);
        if (z.outcome != StatusCode::none) return FrameEnd::Stop;
        if (z.receiverBufferSize != 0) frame.windowBytes += z.dataLength;
        endCode = endCodeFor(z, frame, atEnd);
        z.batchLength = static_cast<uint16_t>(
            z.batchLength +
            buildSubpacket(z, z.dataBuffer, z.dataLength, endCode, z.sendBatch + z.batchLength));
        z.filePosition += z.dataLength;
        z.bytesTransferred += z.dataLength;
        if (atEnd) endOfFileAt = z.filePosition;
        updateTicksElapsed(z);
        progress(z);
        if (endCode == zm::ZCRCG && z.batchLength < zmodemBatchTarget &&
            z.port->readAhead.readAheadCount == 0) {
            continue;
        }
        if (endCode == zm::ZCRCE) addEndOfFileHeader(z);
        if (sendBatch(z, frame, endCode)) return FrameEnd::Stop;
        // The ZEOF went whole unless the receiver spoke first (endCode then tells): its answer
        // is awaited next, and what the receiver said meanwhile is heard there.
        if (endCode == zm::ZCRCE) return FrameEnd::EndOfFileSent;
        if (endCode == zm::ZCRCW) {
            z.noteFailure(drainTransmitQueue(*z.port));
            if (awaitResponse(z, frame, false)) return FrameEnd::Stop;
        }
        if (listenBetweenSubpackets(z, frame, endCode)) return FrameEnd::Stop;
    } while (endCode == zm::ZCRCG);
    // A reposition answered after the last subpacket moved the position back: ZEOF must carry
    // the file's length, so the data goes out again from there first.
    return atEnd && z.filePosition == endOfFileAt ? FrameEnd::FileEnd : FrameEnd::Again;
}

// ZEOF (unless the last batch carried it), repeated while the receiver acknowledges instead of
// moving on: true when it asked for data again (ZRPOS).
bool sendEndOfFile(ZmodemProtocol& z, DataFrame& frame, bool alreadySent) {
    for (;;) {
        if (userAborted(z.port)) {
            stopForUser(z);
            return false;
        }
        if (!alreadySent) {
            setHeaderPosition(z.sendHeader, z.filePosition);
            z.outcome = sendBinaryHeader(z, zm::ZEOF);
        }
        alreadySent = false;
        int cans = 0;
        // Only what comes before a header is drained: a receiver on a fast line may already
        // have answered, and its header is left for awaitResponse. Only what the read-ahead
        // holds is looked at (a read of the driver right after the write mostly finds nothing):
        // what the driver holds or is still to come is read by the wait for the answer, which
        // passes over noise and hears a cancel as this does.
        while (z.port->readAhead.readAheadCount > 0 && !headerStartWaiting(*z.port)) {
            while (z.port->readAhead.readAheadCount > 0 && !headerStartWaiting(*z.port)) {
                uint8_t c = 0;
                takeByte(*z.port, c);
                cans = c == zm::CAN ? cans + 1 : 0;
                if (cans >= 5) {
                    flushTransmitQueue(*z.port);
                    z.outcome = StatusCode::cancelled;
                    return false;
                }
            }
            updateTicksElapsed(z);
            progress(z);
            if (userAborted(z.port)) {
                stopForUser(z);
                return false;
            }
        }
        z.receivedType = zm::ZRQINIT;
        awaitResponse(z, frame, true);
        if (z.receivedType != zm::ZACK) return z.receivedType == zm::ZRPOS;
    }
}

// Streams the file from the position the receiver asked for, through ZEOF and its answer.
void sendData(ZmodemProtocol& z) {
    DataFrame frame;
    for (;;) {
        const FrameEnd end = sendFrame(z, frame);
        if (end == FrameEnd::Stop) return;
        if (end == FrameEnd::FileEnd && !sendEndOfFile(z, frame, false)) return;
        if (end == FrameEnd::EndOfFileSent && !sendEndOfFile(z, frame, true)) return;
    }
}

// One file of the batch, one function per step: build the offer, send it, wait for the
// receiver's answer (and serve it), then close the file and report it.
class FileOffer {
  public:
    explicit FileOffer(ZmodemProtocol& z) : z_(z) {}

    void run() {
        z_.skippedDuringData = false;
        z_.fileName = session::upperCase(z_.fileName.str());
        reportFileEvent(z_, FileEvent::sending);
        z_.openForSending(z_);
        if (z_.outcome != StatusCode::none) return;
        startTimer(z_.elapsedTimer, TicksPerDay);
        Step step = Step::Build;
        while (step != Step::Close) step = take(step);
        close();
    }

  private:
    enum class Step { Build, Offer, Wait, Close };

    Step take(Step step) {
        switch (step) {
            case Step::Build:
                return build();
            case Step::Offer:
                return offer();
            case Step::Wait:
                return wait();
            case Step::Close:
                break;
        }
        return Step::Close;
    }

    Step build() {
        // A plain binary offer without a management option leaves the receiver's own rules to
        // decide about a file it already holds; crash recovery is asked for only when the user
        // chose it, since a receiver that takes it appends to any file of the same name.
        z_.sendHeader[0] = 0;
        z_.sendHeader[1] = 0;
        z_.sendHeader[2] = 0;
        z_.sendHeader[3] = z_.resumeRequested ? zm::ZCRESUM : zm::ZCBIN;
        buildFileInfo(z_);
        return Step::Offer;
    }

    Step offer() {
        if (tries_ == 0) peerHeard(z_);
        if (++tries_ > z_.retryLimit || (tries_ > 1 && peerSilentTooLong(z_))) {
            abortTransfer(z_);
            z_.outcome = StatusCode::retriesExhausted;
            return Step::Close;
        }
        zrinitsPassed_ = 0;
        // The offer goes as its header and subpacket together, in one write (built where the
        // data batch goes, which holds nothing between files).
        uint16_t length = buildBinaryHeader(z_, zm::ZFILE, z_.sendBatch);
        length = static_cast<uint16_t>(length + buildSubpacket(z_, z_.dataBuffer, z_.dataLength,
                                                               zm::ZCRCW, z_.sendBatch + length));
        z_.outcome = putBlock(*z_.port, z_.sendBatch, length);
        if (z_.outcome != StatusCode::none) return Step::Close;
        progress(z_);
        return Step::Wait;
    }

    Step wait() {
        if (userAborted(z_.port)) {
            stopForUser(z_);
            return Step::Close;
        }
        z_.outcome = getHeader(z_);
        if (z_.outcome == StatusCode::userAbort) {
            abortTransfer(z_);
            return Step::Close;
        }
        if (z_.outcome == StatusCode::cancelled) return Step::Close;
        if (z_.outcome != StatusCode::none) return Step::Offer;
        switch (z_.receivedType) {
            case zm::ZRINIT: {
                // rz answers both its own start and our ZRQINIT with a ZRINIT; the second can
                // arrive right behind our offer, with the answer to the offer on its way. A
                // second offer while the data flows would make rz drop the file, so the offer
                // is repeated only when nothing follows.
                uint8_t next = 0;
                const bool more =
                    peekWithin(*z_.port, next, 1, offerAnswerLook) == StatusCode::none;
                return more && ++zrinitsPassed_ <= zrinitsPassedPerOffer ? Step::Wait : Step::Offer;
            }
            case zm::ZCRC:
                return answerCheck();
            case zm::ZSKIP:
                z_.outcome = StatusCode::fileSkipped;
                progress(z_);
                z_.outcome = StatusCode::none;
                skipped_ = true;
                return Step::Close;
            case zm::ZRPOS:
                z_.filePosition = headerPosition(z_.receivedHeader);
                z_.bytesTransferred = z_.filePosition;
                z_.resumeOffset = z_.filePosition;
                progress(z_);
                sendData(z_);
                return Step::Close;
            default:
                return Step::Build;
        }
    }

    // The receiver names how many bytes it holds (0: the whole file), so that it can tell
    // whether its copy is the start of this file.
    Step answerCheck() {
        const int32_t asked = std::max(0, headerPosition(z_.receivedHeader));
        const uint32_t check = fileCheck(z_, z_.fileName.str(), asked);
        if (z_.outcome != StatusCode::none) return Step::Close;
        setHeaderPosition(z_.sendHeader, static_cast<int32_t>(check));
        z_.outcome = sendHexHeader(z_, zm::ZCRC);
        return Step::Build;
    }

    // The file's outcome stays what the steps made it, whatever closing it meets (a file that
    // was only read has nothing left to lose there).
    void close() {
        static_cast<void>(z_.closeAfterSending(z_));
        z_.noteFailure(drainTransmitQueue(*z_.port));
        if (z_.skippedDuringData && z_.outcome == StatusCode::none) skipped_ = true;
        if (skipped_) {
            reportFileEvent(z_, FileEvent::skippedByReceiver);
        } else if (z_.outcome == StatusCode::none) {
            reportFileEvent(z_, FileEvent::sent);
        } else {
            reportFileEvent(z_, FileEvent::sendFailed);
        }
    }

    ZmodemProtocol& z_;
    int tries_ = 0;
    int zrinitsPassed_ = 0;
    bool skipped_ = false;
};

void sendFile(ZmodemProtocol& z) {
    FileOffer(z).run();
}

// ZFIN, answered by ZFIN, then "OO". Every file has had its outcome by now: what this exchange
// meets only decides how far it goes, and the batch's outcome stays what the files made it.
void finishSending(ZmodemProtocol& z) {
    std::memset(z.sendHeader, 0, sizeof z.sendHeader);
    if (sendHexHeader(z, zm::ZFIN) != StatusCode::none) return;
    if (getHeader(z) != StatusCode::none || z.receivedType != zm::ZFIN) return;
    // A line that stalls over the "OO" fails nothing: the receiver has had every file, and the
    // outcome is the files' (their failures are in it already).
    static_cast<void>(putByte(*z.port, 'O'));
    static_cast<void>(putByte(*z.port, 'O'));
    static_cast<void>(drainTransmitQueue(*z.port));
}

}  // namespace

void buildFileInfo(ZmodemProtocol& z) {
    TransferProtocol& base = z;
    std::memset(z.dataBuffer, 0, zmodemDataSize);
    base.fileName = session::upperCase(base.fileName.str());
    std::string name = (base.optionsWord & transfer_option::sendFullPath) != 0
                           ? base.fileName.str()
                           : fileNamePart(base.fileName.str());
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
    }
    std::string info = name;
    info.push_back('\0');
    info += std::to_string(base.fileLength < 0 ? 0 : base.fileLength);
    if (base.fileDate != 0) {
        info.push_back(' ');
        info +=
            toOctal12(static_cast<uint32_t>(unixFromPacked(static_cast<uint32_t>(base.fileDate))));
        info.push_back('\0');
    }
    std::memcpy(z.dataBuffer, info.data(), info.size());
    z.dataLength = static_cast<uint16_t>(info.size());
    base.bytesTransferred = 0;
}

TransferStatus transmit(ZmodemProtocol& z) {
    resetCounters(z);
    z.escapeControls = false;
    z.escapeEighthBit = false;
    z.outcome = StatusCode::negotiating;
    showFirstProgress(z);

    z.sendList.nextIndex = 0;
    if (!takeNextFileName(z)) {
        showLastProgress(z);
        return z.outcome;
    }

    // Start the receiver on the far side; the transmitter has no attention string of its own.
    std::memset(z.attention, 0, sizeof z.attention);
    z.attention[0] = 'r';
    z.attention[1] = 'z';
    z.attention[2] = '\r';
    sendAttention(z);
    std::memset(z.attention, 0, sizeof z.attention);

    std::memset(z.sendHeader, 0, sizeof z.sendHeader);
    z.outcome = sendHexHeader(z, zm::ZRQINIT);
    awaitReceiver(z);
    if (z.outcome != StatusCode::none) {
        showLastProgress(z);
        return z.outcome;
    }

    for (;;) {
        sendFile(z);
        if (z.outcome != StatusCode::none) break;
        if (!takeNextFileName(z)) {
            z.outcome = StatusCode::none;
            break;
        }
    }
    if (z.outcome != StatusCode::cancelled) finishSending(z);
    showLastProgress(z);
    return z.outcome;
}

}  // namespace protocols
