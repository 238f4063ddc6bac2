#include "protocols/zmodem_transmitter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "protocols/zmodem_frames.h"
#include "session/text_helpers.h"
#include "session/time_helpers.h"

namespace protocols {

uint8_t smallBlockCountdown = 0;

namespace {

constexpr uint8_t smallBlocksAfterReposition = 25;
constexpr int32_t listenPauseMilliseconds = 20;
constexpr uint8_t noEndCode = 0;
// After a ZRINIT in answer to an offer: how long to look for another header before offering
// again, and how many such ZRINITs one offer passes over.
constexpr uint16_t offerAnswerLookTicks = 18;
constexpr int zrinitsPassedPerOffer = 4;

// The user stopped the upload: the receiver hears the cancel sequence, and the file counts as
// failed, never as sent.
void stopForUser(ZmodemProtocol& z) {
    engineStatus = status::userAbort;
    abortTransfer(z);
}

void progress(ZmodemProtocol& z) {
    showProgress(z, false, false);
}

// Whether the next byte waiting in the engine's read-ahead starts a header.
bool headerStartWaiting() {
    return readAhead.readAheadCount > 0 && readAhead.bytes[readAhead.readAheadNext] == zm::ZPAD;
}

// What the data phase keeps since its last ZDATA header.
struct DataFrame {
    int strays = 0;
    uint32_t windowBytes = 0;
    uint32_t subpacketsSent = 0;
};

bool takeNextFileName(ZmodemProtocol& z) {
    session::CountedString<79> name;
    if (!nextListedFile(name)) return false;
    z.b().fileName = name;
    return true;
}

// Waits for the receiver's ZRINIT and takes its buffer size and check width.
void awaitReceiver(ZmodemProtocol& z) {
    TransferProtocol& base = z.b();
    for (int attempt = 0; attempt < base.retryLimit; ++attempt) {
        if (userAborted()) return stopForUser(z);
        const uint16_t savedTimeout = z.byteTimeout;
        z.byteTimeout = base.headerTimeout;
        getHeader(z);
        z.byteTimeout = savedTimeout;
        if (engineStatus == status::cancelled) return;
        if (engineStatus == status::none) {
            switch (z.receivedType) {
                case zm::ZRINIT:
                    z.receiverBufferSize =
                        static_cast<uint16_t>(z.receivedHeader[0] + 256 * z.receivedHeader[1]);
                    z.crc32Allowed = (z.receivedHeader[3] & zm::CANFC32) != 0;
                    z.escapeControls = (z.receivedHeader[3] & zm::ESCCTL) != 0;
                    z.escapeEighthBit = (z.receivedHeader[3] & zm::ESC8) != 0;
                    base.checkKind = z.crc32Allowed ? check_kind::crc32 : check_kind::crc16;
                    return;
                case zm::ZCHALLENGE:
                    setHeaderPosition(z.sendHeader, base.filePosition);
                    sendHexHeader(z, zm::ZACK);
                    break;
                case zm::ZRQINIT:
                    break;
                default:  // ZCOMMAND included: commands are refused
                    sendHexHeader(z, zm::ZNAK);
                    break;
            }
        }
        sendHexHeader(z, zm::ZRQINIT);
        ++base.errorCount;
        progress(z);
    }
    engineStatus = status::retriesExhausted;
}

// Set when the receiver skipped the file while its data was flowing.
bool skippedDuringData = false;

// The receiver's answer while data flows: true says stop, false continue. Before the end of
// the file has been offered, a receiver that asks for the next file (ZRINIT) or ends the batch
// (ZFIN) has dropped this one: that is a failure, never a file sent.
bool awaitResponse(ZmodemProtocol& z, DataFrame& frame, bool answeringEof) {
    TransferProtocol& base = z.b();
    int failedReads = 0;
    // The silence bound runs from the start of this wait: while data streams the receiver has
    // nothing to say.
    peerHeard(z);
    for (;;) {
        if (userAborted()) {
            stopForUser(z);
            return true;
        }
        getHeader(z);
        if (engineStatus == status::cancelled) return true;
        if (engineStatus != status::none) {
            if (++failedReads > base.retryLimit || peerSilentTooLong(z)) return true;
        }
        switch (z.receivedType) {
            case zm::ZCAN:
            case zm::ZABORT:
                engineStatus = status::cancelled;
                return true;
            case zm::ZFIN:
                if (!answeringEof && engineStatus == status::none)
                    engineStatus = status::zmodemError;
                return true;
            case zm::ZRPOS:
                base.filePosition = headerPosition(z.receivedHeader);
                base.bytesTransferred = base.filePosition;
                frame.strays = 0;
                frame.windowBytes = 0;
                flushTransmitQueue(z.port());
                forceAcknowledge = true;
                smallBlockCountdown = smallBlocksAfterReposition;
                return false;
            case zm::ZACK:
                return false;
            case zm::ZSKIP:
                if (engineStatus == status::none) skippedDuringData = true;
                return true;
            case zm::ZRINIT:
                if (!answeringEof && engineStatus == status::none)
                    engineStatus = status::zmodemError;
                return true;
            default:
                sendBinaryHeader(z, zm::ZNAK);
                break;
        }
    }
}

// Streams the file from the position the receiver asked for, through ZEOF and its answer.
void sendData(ZmodemProtocol& z) {
    TransferProtocol& base = z.b();
    DataFrame frame;
    for (;;) {
        // A new data frame.
        frame = DataFrame{};
        setHeaderPosition(z.sendHeader, base.filePosition);
        sendBinaryHeader(z, zm::ZDATA);
        progress(z);

        bool atEnd = false;
        int32_t endOfFileAt = -1;  // the position that the read which met the end reached
        uint8_t endCode = zm::ZCRCG;
        do {
            if (userAborted()) return stopForUser(z);
            uint16_t length = zmodemDataSize;
            if (smallBlockCountdown != 0) {
                length = smallBlockCountdown >= 10 ? 256 : 512;
                --smallBlockCountdown;
            }
            z.dataLength = length;
            atEnd = base.readFileBlock(z, z.dataBuffer, z.dataLength);
            if (engineStatus != status::none) return;
            if (z.receiverBufferSize != 0) frame.windowBytes += z.dataLength;

            if (atEnd) {
                endCode = zm::ZCRCE;
            } else if (frame.strays > 3) {
                endCode = zm::ZCRCW;
            } else if (z.receiverBufferSize != 0 && frame.windowBytes >= z.receiverBufferSize) {
                endCode = zm::ZCRCW;
            } else {
                endCode = zm::ZCRCG;
            }
            if (forceAcknowledge) endCode = zm::ZCRCW;

            sendSubpacket(z, z.dataBuffer, z.dataLength, endCode);
            if (engineStatus != status::none) return;
            base.filePosition += z.dataLength;
            base.bytesTransferred += z.dataLength;
            if (atEnd) endOfFileAt = base.filePosition;
            updateTicksElapsed(z);
            progress(z);
            if (endCode == zm::ZCRCW) {
                drainTransmitQueue(z.port());
                if (awaitResponse(z, frame, false)) return;
            }

            // Listen between subpackets for stray bytes or the start of a header: on a quiet
            // line after every second one (an interruption then costs at most one subpacket
            // more, and an empty line is asked half as often).
            const bool listen = readAhead.readAheadCount > 0 || endCode != zm::ZCRCG ||
                                (++frame.subpacketsSent & 1) == 0;
            while (listen && byteWaiting(z.port())) {
                if (userAborted()) return stopForUser(z);
                uint8_t c = 0;
                takeByte(z.port(), c);
                session::delayQuiet(listenPauseMilliseconds);
                if (c == zm::CAN || c == zm::ZPAD) {
                    flushTransmitQueue(z.port());
                    if (awaitResponse(z, frame, false)) return;
                    endCode = noEndCode;
                    break;
                }
                ++frame.strays;
                if (engineStatus != status::none) break;
            }
        } while (endCode == zm::ZCRCG);
        // A reposition answered after the last subpacket moved the position back: ZEOF must
        // carry the file's length, so the data goes out again from there first.
        if (!atEnd || base.filePosition != endOfFileAt) continue;

        // End of file, repeated while the receiver acknowledges instead of moving on.
        for (;;) {
            if (userAborted()) return stopForUser(z);
            setHeaderPosition(z.sendHeader, base.filePosition);
            sendBinaryHeader(z, zm::ZEOF);
            int cans = 0;
            // Only what comes before a header is drained: a receiver on a fast line may already
            // have answered, and its header is left for awaitResponse.
            while (byteWaiting(z.port()) && !headerStartWaiting()) {
                while (byteWaiting(z.port()) && !headerStartWaiting()) {
                    uint8_t c = 0;
                    takeByte(z.port(), c);
                    cans = c == zm::CAN ? cans + 1 : 0;
                    if (cans >= 5) {
                        flushTransmitQueue(z.port());
                        engineStatus = status::cancelled;
                        return;
                    }
                }
                updateTicksElapsed(z);
                progress(z);
                if (userAborted()) return stopForUser(z);
            }
            z.receivedType = zm::ZRQINIT;
            awaitResponse(z, frame, true);
            if (z.receivedType == zm::ZACK) continue;
            break;
        }
        if (z.receivedType != zm::ZRPOS) return;
    }
}

// Offers the base's file and sends it when the receiver asks for it.
void sendFile(ZmodemProtocol& z) {
    TransferProtocol& base = z.b();
    int tries = 0;
    int zrinitsPassed = 0;
    bool skipped = false;
    skippedDuringData = false;
    base.fileName = session::upperCase(base.fileName.str());
    reportFileEvent(z, file_event::sending);
    base.openForSending(z);
    if (engineStatus != status::none) return;
    startTimer(base.elapsedTimer, TicksPerDay);

    enum class Step { Build, Offer, Wait, Close };
    Step step = Step::Build;
    while (step != Step::Close) {
        switch (step) {
            case Step::Build:
                // A plain binary offer without a management option leaves the receiver's own
                // rules to decide about a file it already holds; crash recovery is asked for
                // only when the user chose it, since a receiver that takes it appends to any
                // file of the same name.
                z.sendHeader[0] = 0;
                z.sendHeader[1] = 0;
                z.sendHeader[2] = 0;
                z.sendHeader[3] = z.resumeRequested ? zm::ZCRESUM : zm::ZCBIN;
                buildFileInfo(z);
                step = Step::Offer;
                break;
            case Step::Offer:
                if (tries == 0) peerHeard(z);
                if (++tries > base.retryLimit || (tries > 1 && peerSilentTooLong(z))) {
                    abortTransfer(z);
                    engineStatus = status::retriesExhausted;
                    step = Step::Close;
                    break;
                }
                zrinitsPassed = 0;
                sendBinaryHeader(z, zm::ZFILE);
                sendSubpacket(z, z.dataBuffer, z.dataLength, zm::ZCRCW);
                step = engineStatus != status::none ? Step::Close : Step::Wait;
                if (step == Step::Wait) progress(z);
                break;
            case Step::Wait:
                if (userAborted()) {
                    stopForUser(z);
                    step = Step::Close;
                    break;
                }
                getHeader(z);
                if (engineStatus == status::userAbort) {
                    abortTransfer(z);
                    step = Step::Close;
                    break;
                }
                if (engineStatus == status::cancelled) {
                    step = Step::Close;
                    break;
                }
                if (engineStatus != status::none) {
                    step = Step::Offer;
                    break;
                }
                switch (z.receivedType) {
                    case zm::ZRINIT: {
                        // rz answers both its own start and our ZRQINIT with a ZRINIT; the
                        // second can arrive right behind our offer, with the answer to the
                        // offer on its way. A second offer while the data flows would make rz
                        // drop the file, so the offer is repeated only when nothing follows.
                        uint8_t next = 0;
                        peekWithin(z.port(), next, 1, offerAnswerLookTicks);
                        const bool more = engineStatus == status::none;
                        engineStatus = status::none;
                        step = more && ++zrinitsPassed <= zrinitsPassedPerOffer ? Step::Wait
                                                                                : Step::Offer;
                        break;
                    }
                    case zm::ZCRC: {
                        // The receiver names how many bytes it holds (0: the whole file), so
                        // that it can tell whether its copy is the start of this file.
                        const int32_t asked = std::max(0, headerPosition(z.receivedHeader));
                        const uint32_t check = fileCheck(z, base.fileName.str(), asked);
                        if (engineStatus != status::none) {
                            step = Step::Close;
                            break;
                        }
                        setHeaderPosition(z.sendHeader, static_cast<int32_t>(check));
                        sendHexHeader(z, zm::ZCRC);
                        step = Step::Build;
                        break;
                    }
                    case zm::ZSKIP:
                        engineStatus = status::fileSkipped;
                        progress(z);
                        engineStatus = status::none;
                        skipped = true;
                        step = Step::Close;
                        break;
                    case zm::ZRPOS:
                        base.filePosition = headerPosition(z.receivedHeader);
                        base.bytesTransferred = base.filePosition;
                        base.resumeOffset = base.filePosition;
                        progress(z);
                        sendData(z);
                        step = Step::Close;
                        break;
                    default:
                        step = Step::Build;
                        break;
                }
                break;
            case Step::Close:
                break;
        }
    }

    const TransferStatus kept = engineStatus;
    base.closeAfterSending(z);
    engineStatus = kept;
    drainTransmitQueue(z.port());
    if (skippedDuringData && engineStatus == status::none) skipped = true;
    if (skipped) {
        reportFileEvent(z, file_event::skippedByReceiver);
    } else if (engineStatus == status::none) {
        reportFileEvent(z, file_event::sent);
    } else {
        reportFileEvent(z, file_event::sendFailed);
    }
}

// ZFIN, answered by ZFIN, then "OO".
void finishSending(ZmodemProtocol& z) {
    std::memset(z.sendHeader, 0, sizeof z.sendHeader);
    sendHexHeader(z, zm::ZFIN);
    if (engineStatus != status::none) return;
    getHeader(z);
    if (engineStatus == status::none && z.receivedType == zm::ZFIN) {
        putByte(z.port(), 'O');
        putByte(z.port(), 'O');
        drainTransmitQueue(z.port());
    }
}

}  // namespace

void buildFileInfo(ZmodemProtocol& z) {
    TransferProtocol& base = z.b();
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

void transmit(ZmodemProtocol& z) {
    resetCounters(z);
    z.escapeControls = false;
    z.escapeEighthBit = false;
    engineStatus = status::negotiating;
    showFirstProgress(z);

    transferFileList().nextIndex = 0;
    if (!takeNextFileName(z)) {
        showLastProgress(z);
        return;
    }

    // Start the receiver on the far side; the transmitter has no attention string of its own.
    std::memset(z.attention, 0, sizeof z.attention);
    z.attention[0] = 'r';
    z.attention[1] = 'z';
    z.attention[2] = '\r';
    sendAttention(z);
    std::memset(z.attention, 0, sizeof z.attention);

    std::memset(z.sendHeader, 0, sizeof z.sendHeader);
    sendHexHeader(z, zm::ZRQINIT);
    awaitReceiver(z);
    if (engineStatus != status::none) {
        showLastProgress(z);
        return;
    }

    for (;;) {
        sendFile(z);
        if (engineStatus != status::none) break;
        if (!takeNextFileName(z)) {
            engineStatus = status::none;
            break;
        }
    }
    if (engineStatus != status::cancelled) {
        const TransferStatus kept = engineStatus;
        finishSending(z);
        engineStatus = kept;
    }
    showLastProgress(z);
}

}  // namespace protocols
