#include "protocols/zmodem_receiver.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "protocols/received_names.h"
#include "protocols/zmodem_frames.h"

namespace protocols {

namespace {

constexpr uint8_t receiverCapabilities =
    zm::CANFDX | zm::CANOVIO | zm::CANBRK | zm::CANFC32;  // 0x27
constexpr int fileRetries = 20;
constexpr int finishTries = 4;
constexpr Ticks finishByteWait{90};
constexpr Ticks reofferLook{18};

void progress(ZmodemProtocol& z) {
    showProgress(z, false, false);
}

// The position the sender and this side speak of; on disk it lies appendOffset further on.
int32_t position(ZmodemProtocol& z) {
    return z.filePosition - z.appendOffset;
}

void setReceiverInit(ZmodemProtocol& z) {
    z.sendHeader[0] = 0;  // buffer size 0: the sender need never wait
    z.sendHeader[1] = 0;
    z.sendHeader[2] = 0;
    // A sender that asked for escaped control characters is told that they will be.
    z.sendHeader[3] = receiverCapabilities | (z.escapeControls ? zm::ESCCTL : 0);
}

// What one header of the sender came to while the next file is asked for.
enum class Request {
    AskAgain,  // the request goes again (the next try)
    Answered,  // the header was answered: the sender's next header follows, unasked
    Done,      // the file's offer is in, the batch is over, or the transfer stopped
};

// ZFILE: its subpacket is the file information, taken into dataBuffer.
Request takeOffer(ZmodemProtocol& z) {
    z.receivedConversion = z.receivedHeader[3];
    if (!z.keepLocalManagement) z.managementOption = z.receivedHeader[2];
    if (z.managementOption == 0) z.managementOption = zm::ZMPROT;
    z.outcome = readSubpacket(z, z.dataBuffer, zmodemDataSize);
    if (z.outcome == StatusCode::zcrcw) {
        z.outcome = StatusCode::none;
        return Request::Done;
    }
    if (z.outcome == StatusCode::userAbort) return Request::Done;
    z.outcome = sendHexHeader(z, zm::ZNAK);
    return Request::AskAgain;
}

// ZSINIT: the sender's attention string and the escaping it asks for, acknowledged.
Request takeSenderInit(ZmodemProtocol& z) {
    z.outcome = readSubpacket(z, z.dataBuffer, zmodemDataSize);
    progress(z);
    if (z.outcome == StatusCode::cancelled) return Request::Done;
    if (z.outcome != StatusCode::zcrcw) {
        z.outcome = sendHexHeader(z, zm::ZNAK);
        return Request::AskAgain;
    }
    std::memcpy(z.attention, z.dataBuffer, zmodemAttentionSize);
    z.escapeControls = (z.receivedHeader[3] & zm::TESCCTL) != 0;
    z.escapeEighthBit = (z.receivedHeader[3] & zm::TESC8) != 0;
    setHeaderPosition(z.sendHeader, 1);
    z.outcome = sendHexHeader(z, zm::ZACK);
    return Request::Answered;
}

// ZFREECNT: the free space of the receive directory's drive, acknowledged.
Request tellFreeSpace(ZmodemProtocol& z) {
    const int64_t free = platform::files().freeSpace(platform::files().currentDirectory());
    setHeaderPosition(z.sendHeader, static_cast<int32_t>(std::clamp<int64_t>(free, 0, 0x7FFFFFFF)));
    z.outcome = sendHexHeader(z, zm::ZACK);
    return Request::Answered;
}

Request answerSenderHeader(ZmodemProtocol& z) {
    switch (z.receivedType) {
        case zm::ZFILE:
            return takeOffer(z);
        case zm::ZSINIT:
            return takeSenderInit(z);
        case zm::ZFREECNT:
            return tellFreeSpace(z);
        case zm::ZCOMMAND:
            z.outcome = sendHexHeader(z, zm::ZNAK);
            return Request::AskAgain;
        case zm::ZFIN:
        case zm::ZCOMPL:
            z.outcome = StatusCode::none;
            progress(z);
            return Request::Done;
        default:
            return Request::AskAgain;
    }
}

// Asks for the next file (first with firstType, then with ZRINIT) and reads its ZFILE; the file
// information is then in dataBuffer.
void requestFile(ZmodemProtocol& z, uint8_t firstType, bool boundBySilence) {
    TransferProtocol& base = z;
    std::memset(z.dataBuffer, 0, zmodemDataSize);
    // A header answered with ZACK (ZSINIT, ZFREECNT) is followed by the sender's next one,
    // not by another request: a second answer would be taken for a protocol error.
    bool answered = false;
    for (int attempt = 0; attempt < base.retryLimit; ++attempt) {
        if (userAborted(z.port)) {
            // Stopped by the user: never a clean end of the batch.
            z.outcome = StatusCode::userAbort;
            abortTransfer(z);
            return;
        }
        // Between files the sender has been heard: once it falls silent for the bound, the
        // tries left are not waited out. The first request waits its tries for a sender that
        // has yet to start.
        if (boundBySilence && attempt > 0 && peerSilentTooLong(z)) break;
        if (!answered) {
            setReceiverInit(z);
            // A request that does not get out goes unanswered: the wait for the answer tells.
            static_cast<void>(sendHexHeader(z, attempt == 0 ? firstType : zm::ZRINIT));
        }
        answered = false;
        z.outcome = getHeaderWithin(z, base.headerTimeout);
        if (z.outcome == StatusCode::cancelled) return;
        if (z.outcome != StatusCode::none) {
            ++base.errorCount;
            progress(z);
            continue;
        }
        const Request next = answerSenderHeader(z);
        if (next == Request::Done) return;
        answered = next == Request::Answered;
        progress(z);
    }
    z.outcome = recorded(StatusCode::retriesExhausted);
}

// Hands the subpacket to the shared buffered writer and moves the position on.
void writeReceived(ZmodemProtocol& z) {
    TransferProtocol& base = z;
    if (base.writeFileBlock(z, z.dataBuffer, z.dataLength)) {
        // The write's failure is the outcome, not what closing the file then met.
        static_cast<void>(base.closeAfterReceiving(z));
        cancelTransfer(z);
        return;
    }
    base.filePosition += z.dataLength;
    base.bytesTransferred += z.dataLength;
}

// Opens an existing file for reading and writing at the given offset; -1 with *error set.
int openExistingAt(const std::string& name, int32_t offset, int* error) {
    platform::DosFiles& files = platform::files();
    const int handle = files.open(name, platform::OpenMode::ReadWrite, error);
    if (handle >= 0 && files.seek(handle, offset, platform::SeekOrigin::Start, error) < 0) {
        files.close(handle);
        return -1;
    }
    return handle;
}

// A frame may end with ZCRCE before the end of the file (a sender ends its frame that way when
// it answers a reposition), and the file was closed there; data that follows at the position
// opens it again where the bytes on disk end.
void reopenReceivedFile(ZmodemProtocol& z) {
    TransferProtocol& base = z;
    z.outcome = StatusCode::none;
    int error = 0;
    const int handle = openExistingAt(base.fileName.str(), base.filePosition, &error);
    if (handle < 0) {
        z.outcome = error != 0 ? statusCodeOf(error) : StatusCode::fileNotFound;
        return;
    }
    base.workFile.handle = handle;
    base.workFile.position = -1;
    base.workFile.name = base.fileName.str();
    base.windowStart = base.filePosition;
    base.windowEnd = base.filePosition + receiveWindowSize;
    base.lastPosition = base.filePosition;
    base.fileOpen = true;
}

// One offered file, one function per step: open it (or skip it), ask for the data from the
// position, read headers and data subpackets, close it and report it.
class FileReceipt {
  public:
    explicit FileReceipt(ZmodemProtocol& z) : z_(z) {}

    void run() {
        z_.filePosition = 0;
        z_.appendOffset = 0;
        z_.outcome = StatusCode::none;
        parseFileInfo(z_);
        progress(z_);
        reportFileEvent(z_, FileEvent::receiving);
        // The check width of the data frame: the ZACK sent inside a frame (after ZCRCQ) is a hex
        // header, which leaves the frame layer set for CRC-16.
        frameCrc32_ = z_.frameUsesCrc32;
        Step step = open();
        while (step != Step::Report) step = take(step);
        report();
    }

  private:
    enum class Step { Reposition, NextHeader, Data, Close, Report };

    Step take(Step step) {
        switch (step) {
            case Step::Reposition:
                return reposition();
            case Step::NextHeader:
                return nextHeader();
            case Step::Data:
                return data();
            case Step::Close:
                return close();
            case Step::Report:
                break;
        }
        return Step::Report;
    }

    Step open() {
        if (z_.acceptFileQuery && !z_.acceptFileQuery(z_)) return skip();
        z_.openForReceiving(z_);
        const StatusCode opened = z_.outcome.code();
        if (opened == StatusCode::declinedByRule || opened == StatusCode::declinedOlder ||
            opened == StatusCode::fileSkipped) {
            return skip();
        }
        if (opened != StatusCode::none) {
            cancelTransfer(z_);
            return Step::Report;
        }
        startTimer(z_.elapsedTimer, TicksPerDay);
        return Step::Reposition;
    }

    Step skip() {
        z_.receivedType = zm::ZSKIP;
        progress(z_);
        z_.outcome = StatusCode::none;
        skipped_ = true;
        return Step::Report;
    }

    Step reposition() {
        setHeaderPosition(z_.sendHeader, position(z_));
        z_.outcome = sendHexHeader(z_, zm::ZRPOS);
        if (z_.outcome != StatusCode::none) return Step::Close;
        z_.bytesTransferred = position(z_);
        return Step::NextHeader;
    }

    Step nextHeader() {
        z_.outcome = getHeader(z_);
        if (z_.outcome == StatusCode::cancelled) return Step::Close;
        // A header that failed its check is never taken for what it seems to be: a damaged
        // ZDATA read as ZEOF would end a file that is not complete.
        if (z_.outcome != StatusCode::none) return retry(true);
        switch (z_.receivedType) {
            case zm::ZDATA:
                return dataHeader();
            case zm::ZNAK:
                --retries_;
                updateTicksElapsed(z_);
                progress(z_);
                return retries_ <= 0 ? Step::Close : Step::Reposition;
            case zm::ZFILE:
                z_.outcome = readSubpacket(z_, z_.dataBuffer, zmodemDataSize);
                return Step::Close;
            case zm::ZEOF:
                updateTicksElapsed(z_);
                progress(z_);
                if (z_.receivedPosition == position(z_)) {
                    z_.outcome = StatusCode::endOfFile;
                    return Step::Close;
                }
                // Counted, so that a sender insisting on a wrong end cannot keep the receiver
                // repositioning for ever.
                return retry(false);
            case zm::ZFIN:
                return Step::Close;
            default:
                return retry(true);
        }
    }

    Step dataHeader() {
        if (z_.receivedPosition != position(z_)) return retry(true);
        frameCrc32_ = z_.frameUsesCrc32;
        if (z_.fileOpen) return Step::Data;
        reopenReceivedFile(z_);
        if (z_.outcome == StatusCode::none) return Step::Data;
        cancelTransfer(z_);
        return Step::Report;
    }

    Step data() {
        z_.frameUsesCrc32 = frameCrc32_;
        z_.outcome = readSubpacket(z_, z_.dataBuffer, zmodemDataSize);
        updateTicksElapsed(z_);
        progress(z_);
        // The steps below answer conditions the subpacket ends on; a recorded error, whatever
        // its code, is retried.
        switch (z_.outcome.isRecorded() ? StatusCode::none : z_.outcome.code()) {
            case StatusCode::cancelled:
                return Step::Close;
            case StatusCode::zcrcw:
            case StatusCode::zcrcq: {
                // ZCRCW waits for a new header after the ZACK; ZCRCQ goes on streaming.
                const Step after = z_.outcome == StatusCode::zcrcw ? Step::NextHeader : Step::Data;
                writeReceived(z_);
                if (z_.outcome != StatusCode::none) return Step::Close;
                setHeaderPosition(z_.sendHeader, position(z_));
                z_.outcome = sendHexHeader(z_, zm::ZACK);
                retries_ = fileRetries;
                return after;
            }
            case StatusCode::zcrcg:
                writeReceived(z_);
                if (z_.outcome != StatusCode::none) return Step::Close;
                retries_ = fileRetries;
                return Step::Data;
            case StatusCode::zcrce:
                writeReceived(z_);
                z_.noteFailure(z_.closeAfterReceiving(z_));
                if (z_.outcome != StatusCode::none) return Step::Report;
                retries_ = fileRetries;
                return Step::NextHeader;
            case StatusCode::userAbort:
                abortTransfer(z_);
                return Step::Close;
            default:
                return retry(false);
        }
    }

    // Closing writes what is still held of the file: a file that came whole is received only
    // once that reached the disk. Any other outcome stays what the steps made it.
    Step close() {
        const TransferStatus closed = z_.closeAfterReceiving(z_);
        if (z_.outcome == StatusCode::endOfFile) z_.noteFailure(closed);
        return Step::Report;
    }

    // A retry after an error: the attention string, then a reposition; the file is closed
    // once it has used up its retries or the sender has gone silent.
    Step retry(bool countError) {
        --retries_;
        if (countError) ++z_.errorCount;
        if (retries_ <= 0 || peerSilentTooLong(z_)) return Step::Close;
        sendAttention(z_);
        return Step::Reposition;
    }

    void report() {
        if (z_.outcome == StatusCode::endOfFile) {
            reportFileEvent(z_, FileEvent::received);
        } else if (skipped_) {
            reportFileEvent(z_, FileEvent::refused);
        } else {
            reportFileEvent(z_, FileEvent::receiveFailed);
        }
    }

    ZmodemProtocol& z_;
    int retries_ = fileRetries;
    bool frameCrc32_ = false;
    bool skipped_ = false;
};

void receiveFile(ZmodemProtocol& z) {
    FileReceipt(z).run();
}

// What may stand between our ZFIN and the sender's "OO": the tail of the sender's own ZFIN
// header (CR, LF with or without the high bit, XON), when its header reader left it.
bool headerTail(uint8_t c) {
    const uint8_t low = c & 0x7F;
    return low == '\r' || low == '\n' || low == 0x11;
}

// The sender's own hex ZFIN begins at the n-th unread byte: ZPAD, perhaps another, then ZDLE.
bool headerAt(SerialPort& port, uint16_t n, Ticks wait) {
    uint8_t c = 0;
    for (uint16_t at = n; at < n + 3; ++at) {
        if (peekWithin(port, c, at, wait) != StatusCode::none) return false;
        if (c == zm::ZDLE) return true;
        if (c != zm::ZPAD) return false;
    }
    return false;
}

// Takes the rest of a hex header of the sender's: its type and position digits, its tail.
void passOverHeaderRest(SerialPort& port, Ticks wait) {
    constexpr int hexHeaderRest = 1 + 14 + 3;  // 'B', type, position and CRC digits, tail
    for (int taken = 0; taken < hexHeaderRest; ++taken) {
        uint8_t c = 0;
        if (peekWithin(port, c, 1, wait) != StatusCode::none) return;
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (c != 'B' && !digit && !headerTail(c)) return;
        takeByte(port, c);
    }
}

// Ends the batch: ZFIN, answered by "OO". Bytes are looked at before they are taken. The tail
// of the sender's own ZFIN header is passed over while the "O" is awaited, and a repeat of its
// header (ours was lost) is taken and answered with another ZFIN. Anything else means the
// sender has gone without its "OO" (a telnet server drops it when the board's program flushes
// its output on the way out): what came is left unread, as is everything after the "OO", since
// the board's next words (a prompt, NO CARRIER) belong to the terminal. The ZFIN never goes
// again unasked: a sender that has had its "OO" has gone and the board's shell would take a
// repeat as typed input.
void finishBatch(ZmodemProtocol& z) {
    setHeaderPosition(z.sendHeader, z.filePosition);
    flushReceiveQueue(*z.port);
    constexpr Ticks secondOWait{4};
    constexpr Ticks nextByteWait{18};
    constexpr uint16_t tailLimit = 8;
    for (int attempt = 0; attempt < finishTries; ++attempt) {
        z.outcome = sendHexHeader(z, zm::ZFIN);
        uint16_t n = 1;
        uint8_t c = 0;
        for (;;) {
            const Ticks wait = n == 1 ? finishByteWait : nextByteWait;
            if (peekWithin(*z.port, c, n, wait) != StatusCode::none) return;
            if (!headerTail(c) || n == tailLimit) break;
            ++n;
        }
        if (c == 'O') {
            for (uint16_t i = 0; i < n; ++i) takeByte(*z.port, c);
            // The second "O" is taken only when it is one.
            if (peekWithin(*z.port, c, 1, secondOWait) == StatusCode::none && c == 'O') {
                takeByte(*z.port, c);
            }
            return;
        }
        if (!headerAt(*z.port, n, nextByteWait)) return;
        for (uint16_t i = 0; i < n; ++i) takeByte(*z.port, c);
        while (peekWithin(*z.port, c, 1, nextByteWait) == StatusCode::none &&
               (c == zm::ZPAD || c == zm::ZDLE)) {
            takeByte(*z.port, c);
        }
        passOverHeaderRest(*z.port, nextByteWait);
    }
    progress(z);
}

int32_t decimalOf(const std::string& text) {
    if (text.empty()) return 0;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > 0x7FFFFFFF) return 0;
    }
    return static_cast<int32_t>(value);
}

// Whether the sender's file begins with the local copy's bytes, as far as the sender tells: it
// is asked for the CRC-32 of its first localSize bytes (ZCRC). A sender that does not answer
// with ZCRC leaves the sizes to decide. Answers false with a non-zero status when the sender
// cancelled or the user aborted.
bool senderConfirmsPrefix(ZmodemProtocol& z, int32_t localSize) {
    TransferProtocol& base = z;
    const uint32_t local = fileCheck(z, base.fileName.str(), localSize);
    if (z.outcome != StatusCode::none) {
        z.outcome = StatusCode::none;
        return false;  // the local copy cannot be read: never resume onto it
    }
    setHeaderPosition(z.sendHeader, localSize);
    // A question that does not get out goes unanswered: the wait for the answer tells.
    static_cast<void>(sendHexHeader(z, zm::ZCRC));
    z.outcome = getHeaderWithin(z, base.headerTimeout);
    if (z.outcome == StatusCode::cancelled) return false;
    if (z.outcome != StatusCode::none || z.receivedType != zm::ZCRC) {
        z.outcome = StatusCode::none;
        return true;
    }
    // Senders give the register complemented (the usual CRC-32) or as it stands.
    const auto answered = static_cast<uint32_t>(headerPosition(z.receivedHeader));
    // Some senders offer the file again after their answer: that offer is taken here, so that
    // it is not read later as the next file or as data.
    z.outcome = getHeaderWithin(z, reofferLook);
    if (z.outcome == StatusCode::cancelled) return false;
    if (z.outcome == StatusCode::none && z.receivedType == zm::ZFILE) {
        uint8_t offerAgain[zmodemDataSize];
        z.outcome = readSubpacket(z, offerAgain, zmodemDataSize);
        if (z.outcome == StatusCode::cancelled) return false;
    }
    z.outcome = StatusCode::none;
    return answered == ~local || answered == local;
}

// Whether a received file may be written under this name: the one place every name the
// receiver writes (the sender's, or one it chose instead) is asked about.
bool mayWriteReceivedName(const std::string& name) {
    return mayWriteReceived(name);
}

// Whether the sender's file is the local copy: the same size and, as far as the sender tells,
// the same bytes (ZCRC over the whole file). Answers false with a non-zero status when the
// sender cancelled or the user aborted.
bool senderHasTheSameFile(ZmodemProtocol& z, int32_t localSize) {
    if (z.fileLength != localSize) return false;
    if (localSize == 0) return true;
    return senderConfirmsPrefix(z, localSize);
}

// A name for the offered file beside the local copy that keeps its own: the name part ends in
// a number (0 to 999, cut to eight characters), the extension stays. False when none is free.
bool takeNameOfItsOwn(ZmodemProtocol& z) {
    TransferProtocol& base = z;
    const SplitName split = splitFileName(base.fileName.str());
    for (int n = 0; n < 1000; ++n) {
        const std::string digits = std::to_string(n);
        const std::string candidate =
            split.directory + split.name.substr(0, 8 - digits.size()) + digits + split.extension;
        if (!mayWriteReceivedName(candidate) || platform::files().exists(candidate)) continue;
        base.fileName = candidate;
        return true;
    }
    return false;
}

// The local file under the offered name, as the decision about the offer needs it.
struct LocalCopy {
    bool exists = false;
    int32_t size = 0;
    int32_t date = 0;  // Unix time
};

// Looks at the local file: none, or the error that kept it from being looked at (a file that
// is not there is none).
TransferStatus lookAtLocalCopy(const std::string& name, LocalCopy& local) {
    platform::DosFiles& files = platform::files();
    int error = 0;
    const int probe = files.open(name, platform::OpenMode::Read, &error);
    if (probe < 0) {
        return error == platform::dos_error::fileNotFound ? StatusCode::none : statusCodeOf(error);
    }
    local.exists = true;
    int seekError = 0;
    local.size = std::max<int32_t>(0, files.seek(probe, 0, platform::SeekOrigin::End, &seekError));
    uint32_t stamp = 0;
    files.getStamp(probe, &stamp);
    local.date = unixFromPacked(stamp);
    files.close(probe);
    return StatusCode::none;
}

// Whether the sender's file-management option keeps the local copy. A file already here is
// replaced only when the option says so, as the usual Unix receivers have it: a local copy that
// is strictly newer (and, for ZMNEWL, at least as long) is kept; ZMCRC keeps a copy with the
// sender's bytes; ZMCHNG writes the offered file under a name of its own. An option this
// receiver does not know protects the file. ZMCRC asks the sender, which may cancel (the
// outcome then says so).
bool managementKeepsLocalCopy(ZmodemProtocol& z, const LocalCopy& local) {
    const int32_t offeredDate = z.fileDate;
    const int32_t offeredSize = z.fileLength;
    switch (z.managementOption & zm::ZMMASK) {
        case zm::ZMNEWL:
            return local.size >= offeredSize && local.date > offeredDate;
        case zm::ZMCRC:
            return senderHasTheSameFile(z, local.size);
        case zm::ZMNEW:
            return local.date > offeredDate;
        case zm::ZMAPND:
        case zm::ZMCLOB:
            return false;
        case zm::ZMDIFF:
            return offeredDate == local.date && offeredSize == local.size;
        case zm::ZMCHNG:
            return !takeNameOfItsOwn(z);
        default:  // ZMPROT, and options this receiver does not know
            return true;
    }
}

// Where writing the offered file starts: on disk, and in the position both sides speak of.
// Appending writes the whole offered file after the local bytes, so there the disk runs ahead.
struct StartPoint {
    int32_t offset = 0;
    int32_t position = 0;
};

// Decides where the offered file starts, or that it is not written (false; the outcome says
// why).
bool chooseStart(ZmodemProtocol& z, const LocalCopy& local, StartPoint& start) {
    const bool resume = local.exists && z.fileLength > local.size &&
                        (z.receivedConversion & 3) == zm::ZCRESUM &&
                        senderConfirmsPrefix(z, local.size);
    if (z.outcome != StatusCode::none) return false;
    if (resume) {
        // Crash recovery: the local copy is the first part of the offered file.
        start = StartPoint{local.size, local.size};
        z.resumeOffset = local.size;
        return true;
    }
    z.resumeOffset = 0;
    if ((z.managementOption & zm::ZMSKNOLOC) != 0 && !local.exists) {
        z.outcome = StatusCode::declinedByRule;
        return false;
    }
    if (!local.exists) return true;
    const bool kept = managementKeepsLocalCopy(z, local);
    if (z.outcome != StatusCode::none) return false;
    if (kept) {
        z.outcome = StatusCode::declinedOlder;
        return false;
    }
    if ((z.managementOption & zm::ZMMASK) == zm::ZMAPND) start.offset = local.size;
    return true;
}

// Creates the file (or opens the local copy at the start's offset) as the work file.
void openAt(ZmodemProtocol& z, StartPoint start) {
    int error = 0;
    const int handle = start.offset == 0 ? platform::files().create(z.fileName.str(), &error)
                                         : openExistingAt(z.fileName.str(), start.offset, &error);
    if (handle < 0) {
        z.outcome = error != 0 ? statusCodeOf(error) : StatusCode::fileNotFound;
        return;
    }
    z.workFile.handle = handle;
    // A file just created stands at its start; one opened at an offset is sought on first use.
    z.workFile.position = start.offset == 0 ? 0 : -1;
    z.workFile.name = z.fileName.str();
    z.appendOffset = start.offset - start.position;
    z.filePosition = start.offset;
    z.windowStart = start.offset;
    z.windowEnd = start.offset + receiveWindowSize;
    z.lastPosition = start.offset;
    z.fileOpen = true;
}

}  // namespace

void parseFileInfo(ZmodemProtocol& z) {
    TransferProtocol& base = z;
    const uint8_t* data = z.dataBuffer;
    const int size = zmodemDataSize;
    int at = 0;

    std::string name;
    while (at < size && data[at] != 0 && name.size() < 254) {
        char c = static_cast<char>(data[at++]);
        if (c == '/') c = '\\';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        name.push_back(c);
    }
    while (at < size && data[at] != 0) ++at;  // a name longer than kept
    ++at;

    base.fileName = name;
    if ((base.optionsWord & transfer_option::keepSenderDirectory) == 0) {
        // Split before the cut to 79, so that a long name keeps its extension.
        const SplitName split = splitFileName(name);
        base.fileName = withBackslash(base.receiveDirectory.str()) + split.name + split.extension;
    }

    std::string sizeText;
    while (at < size && data[at] != 0 && data[at] != ' ' && sizeText.size() < 255) {
        sizeText.push_back(static_cast<char>(data[at++]));
    }
    ++at;
    base.fileLength = decimalOf(sizeText);
    base.bytesTransferred = 0;

    std::string dateText;
    while (at < size && data[at] != 0 && data[at] != ' ' && dateText.size() < 255) {
        dateText.push_back(static_cast<char>(data[at++]));
    }
    base.fileDate = dateText.empty() ? 0 : octalToNumber(dateText);
}

void openReceivedFile(ZmodemProtocol& z) {
    z.outcome = StatusCode::none;
    // The name's checks, the look at the local copy and a new file's creation act on one look
    // at the host: the sender waits for the answer to its offer meanwhile.
    platform::HeldLookups oneLook(platform::files());
    // Before any management option, and before the file is even looked at: the program's own
    // files and names that no file can be written under are skipped.
    if (!mayWriteReceivedName(z.fileName.str())) {
        z.outcome = StatusCode::fileSkipped;
        return;
    }
    LocalCopy local;
    z.outcome = lookAtLocalCopy(z.fileName.str(), local);
    if (z.outcome != StatusCode::none) return;
    // Deciding about a local copy may ask the sender about it: the host is looked at afresh
    // after that wait.
    if (local.exists) oneLook.release();
    StartPoint start;
    if (chooseStart(z, local, start)) openAt(z, start);
}

TransferStatus closeReceivedFile(ZmodemProtocol& z) {
    TransferProtocol& base = z;
    if (!base.fileOpen) return StatusCode::none;
    platform::DosFiles& files = platform::files();
    TransferStatus result = StatusCode::none;
    const int32_t count = base.filePosition - base.windowStart;
    if (count > 0) {
        int error = 0;
        // The last window goes where it belongs: where the file stands already, or sought.
        if (base.workFile.position != base.windowStart &&
            files.seek(base.workFile.handle, base.windowStart, platform::SeekOrigin::Start,
                       &error) < 0) {
            result = error != 0 ? statusCodeOf(error) : StatusCode::shortWrite;
        } else {
            const int32_t written =
                files.write(base.workFile.handle, base.fileWindow.data(), count, &error);
            if (written < 0) {
                result = error != 0 ? statusCodeOf(error) : StatusCode::shortWrite;
            } else if (written < count) {
                result = StatusCode::shortWrite;
            }
        }
    }
    // A file sent without a date keeps the time it was written: 1970 lies before the range of
    // the packed stamp.
    if (base.fileDate != 0) files.setStamp(base.workFile.handle, packedFromUnix(base.fileDate));
    files.close(base.workFile.handle);
    base.workFile.handle = -1;
    base.workFile.position = -1;
    base.fileOpen = false;
    return result;
}

TransferStatus receive(ZmodemProtocol& z) {
    resetCounters(z);
    z.escapeControls = false;
    z.escapeEighthBit = false;
    z.outcome = StatusCode::negotiating;
    showFirstProgress(z);

    peerHeard(z);
    requestFile(z, zm::ZRINIT, false);
    if (z.outcome != StatusCode::none) {
        showLastProgress(z);
        return z.outcome;
    }
    // A sender with nothing to send answers with ZFIN at once.
    bool finished = z.receivedType == zm::ZFIN || z.receivedType == zm::ZCOMPL;
    while (!finished) {
        receiveFile(z);
        if (z.outcome != StatusCode::none && z.outcome != StatusCode::endOfFile) {
            showLastProgress(z);
            return z.outcome;
        }
        const uint8_t type = z.receivedType;
        if (type != zm::ZSKIP && type != zm::ZEOF && type != zm::ZFIN) {
            showLastProgress(z);
            flushReceiveQueue(*z.port);
            return z.outcome;
        }
        if (type != zm::ZFIN) {
            requestFile(z, type == zm::ZSKIP ? zm::ZSKIP : zm::ZRINIT, true);
            if (z.outcome != StatusCode::none) {
                showLastProgress(z);
                return z.outcome;
            }
        }
        if (z.receivedType == zm::ZFIN || z.receivedType == zm::ZCOMPL) {
            finished = true;
        } else if (z.receivedType != zm::ZFILE) {
            showLastProgress(z);
            return z.outcome;
        }
    }
    finishBatch(z);
    z.outcome = StatusCode::none;
    showLastProgress(z);
    return z.outcome;
}

}  // namespace protocols
