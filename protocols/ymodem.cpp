#include "protocols/ymodem.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "session/text_helpers.h"

namespace protocols {

using namespace line_byte;

namespace {

constexpr std::size_t headerBufferSize = 1024;

void useHeaderBlocks(XmodemProtocol& object, uint16_t size) {
    object.firstBlockNumber = 0;
    object.use1K = size == 1024;
    object.blockSize = size;
    object.headerByte = size == 1024 ? STX : SOH;
}

void useDataBlocks(XmodemProtocol& object) {
    object.firstBlockNumber = 1;
    object.use1K = true;
    object.blockSize = 1024;
    object.headerByte = STX;
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The header field that starts at from and ends before the next zero byte or blank (at most
// limit characters); from moves past its separator.
std::string headerField(const uint8_t* block, std::size_t size, std::size_t& from,
                        std::size_t limit) {
    std::string field;
    while (from < size && block[from] != 0 && block[from] != ' ' && field.size() < limit) {
        field += static_cast<char>(block[from++]);
    }
    while (from < size && block[from] != 0 && block[from] != ' ') ++from;  // beyond the limit
    if (from < size) ++from;
    return field;
}

int32_t decimalLength(const std::string& text) {
    if (text.empty() || text.size() > 10) return 0;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value > 0x7FFFFFFF ? 0 : static_cast<int32_t>(value);
}

// Cuts a received file whose header gave its length to that length: the fill bytes of the last
// block go, and so does anything a sender sent beyond the length it declared. 0, or a DOS error.
int fixReceivedLength(TransferProtocol& base) {
    int error = 0;
    const int handle =
        platform::files().open(base.fileName.str(), platform::OpenMode::ReadWrite, &error);
    if (handle < 0) return 0;
    const int32_t onDisk = platform::files().seek(handle, 0, platform::SeekOrigin::End, &error);
    int result = onDisk < 0 ? error : 0;
    if (result == 0 && base.fileLength != 0 && onDisk > base.fileLength) {
        result = platform::files().setLength(handle, base.fileLength);
    }
    const int closed = platform::files().close(handle);
    return result != 0 ? result : closed;
}

}  // namespace

YmodemProtocol::YmodemProtocol(SerialPort* linePort, bool oneK, bool streamed)
    : XmodemProtocol(linePort, oneK, streamed) {
    kind = streamed ? ProtocolKind::YmodemG : ProtocolKind::Ymodem;
    existingFileRule = 1;
}

namespace {

// The name as the header block carries it: in lower case with '/' between directories, without
// the directories unless the full path is to be sent, at most 254 characters.
std::string nameInHeader(const TransferProtocol& base, const std::string& name) {
    const SplitName split = splitFileName(name);
    std::string s =
        (base.optionsWord & transfer_option::sendFullPath) ? name : split.name + split.extension;
    s = lowerCase(s);
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.size() > 254) s.resize(254);
    return s;
}

// Puts the open file's length and, when it has one, its date in octal after the name (of
// nameLength bytes) in the header block; answers how far they reach, which decides whether the
// header goes in a 1 KB block.
std::size_t putHeaderFields(const TransferProtocol& base, uint8_t* buffer, std::size_t nameLength) {
    const std::string lengthText = session::numberToText(base.fileLength);
    const std::size_t at = nameLength + 1;
    std::size_t reach = nameLength + lengthText.size();
    std::string fields = lengthText;
    if (base.fileDate != 0) {
        fields +=
            " " +
            toOctal12(static_cast<uint32_t>(unixFromPacked(static_cast<uint32_t>(base.fileDate))));
        reach += 2 + 13;
    }
    std::memcpy(buffer + at, fields.data(), std::min(fields.size(), headerBufferSize - at));
    return reach;
}

// What one file of the batch came to.
enum class FileSent {
    NotOpened,  // the batch ends there, with the end-of-batch block if a file went before
    Failed,     // the batch ends at once, the outcome saying why
    Sent,
};

// Block 0 of the open file, the header block in buffer: false (the file closed) when it could
// not be sent. While it goes, the status screen shows the header block as the file.
bool sendHeaderBlock(XmodemProtocol& object, const uint8_t* buffer) {
    TransferProtocol& base = object;
    base.fileLength = base.blockSize;
    base.bytesTransferred = 0;
    base.ticksElapsed = 0;
    base.fileName.clear();
    sendBlock(object, buffer);
    showLastProgress(object);
    if (object.outcome == StatusCode::none) return true;
    // The send's failure stays the outcome.
    static_cast<void>(base.closeAfterSending(object));
    showLastProgress(object);
    return false;
}

// One file of the batch: opened, its header block, then its data.
FileSent sendBatchFile(XmodemProtocol& object, const std::string& name, uint8_t* buffer) {
    TransferProtocol& base = object;
    base.fileName = session::upperCase(name);
    std::memset(buffer, 0, headerBufferSize);
    const std::string inHeader = nameInHeader(base, name);
    std::memcpy(buffer, inHeader.data(), inHeader.size());

    base.openForSending(object);
    if (object.outcome != StatusCode::none) return FileSent::NotOpened;
    const int32_t length = base.fileLength;
    useHeaderBlocks(object, putHeaderFields(base, buffer, inHeader.size()) > 128 ? 1024 : 128);
    if (!sendHeaderBlock(object, buffer)) return FileSent::Failed;

    base.bytesTransferred = 0;
    base.ticksElapsed = 0;
    base.fileName = session::upperCase(name);
    base.fileLength = length;
    useDataBlocks(object);
    sendFileData(object);
    if (object.outcome != StatusCode::none) {
        showLastProgress(object);
        showLastProgress(object);
        return FileSent::Failed;
    }
    return FileSent::Sent;
}

}  // namespace

TransferStatus ymodemTransmit(XmodemProtocol& object) {
    resetCounters(object);
    object.sendList.nextIndex = 0;
    object.outcome = StatusCode::negotiating;
    showFirstProgress(object);
    session::CountedString<79> name;
    if (!object.sendList.takeNext(name)) {
        showLastProgress(object);
        return object.outcome;
    }
    bool sent = false;
    uint8_t buffer[headerBufferSize];
    for (;;) {
        const FileSent file = sendBatchFile(object, name.str(), buffer);
        if (file == FileSent::Failed) return object.outcome;
        if (file == FileSent::NotOpened) break;
        sent = true;
        if (!object.sendList.takeNext(name)) {
            object.outcome = StatusCode::none;
            break;
        }
        if (userAborted(object.port)) break;
    }
    if (sent) {
        // The end of the batch: a header block without a name.
        std::memset(buffer, 0, 128);
        useHeaderBlocks(object, 128);
        sendBlock(object, buffer);
        showLastProgress(object);
    }
    showLastProgress(object);
    return object.outcome;
}

namespace {

// Waits for the next header block (block 0) into buffer: false when the exchange ended there.
bool receiveHeaderBlock(XmodemProtocol& object, uint8_t* buffer) {
    object.fileLength = 0;
    object.bytesTransferred = 0;
    object.ticksElapsed = 0;
    object.blockNumber = 0;
    object.fileName.clear();
    object.awaitStart = true;
    object.newFile = true;
    std::memset(buffer, 0, headerBufferSize);
    // A streaming receiver asks for the header with G, so that the sender streams.
    uint8_t reply = object.streaming ? G : C;
    object.checkKind = CheckKind::crc16;
    object.use1K = false;
    uint16_t size = 128;
    object.firstBlockNumber = 0;
    BlockOutcome outcome = BlockOutcome::Repeated;
    while (outcome == BlockOutcome::Repeated) {
        outcome = receiveBlock(object, buffer, size, reply);
    }
    showLastProgress(object);
    return object.outcome == StatusCode::none && outcome == BlockOutcome::Good;
}

// A header without a name ends the batch: the usual end block is all zero, but some senders
// leave stray bytes at its end.
bool endsTheBatch(const uint8_t* buffer) {
    return buffer[0] == 0 || std::all_of(buffer, buffer + 127, [](uint8_t b) { return b == 0; });
}

// The header's name, length and date into the object; answers the date (0 for none).
int32_t takeHeader(XmodemProtocol& object, const uint8_t* buffer) {
    const std::size_t blockSize = object.blockSize;
    std::size_t at = 0;
    std::string sentName;
    while (at < blockSize && buffer[at] != 0 && sentName.size() < 254) {
        sentName += static_cast<char>(buffer[at++]);
    }
    while (at < blockSize && buffer[at] != 0) ++at;
    ++at;  // the zero byte
    std::replace(sentName.begin(), sentName.end(), '/', '\\');
    // The whole name is split before anything is cut, so that a long name keeps its extension.
    // A directory alone ("dir/") names no file: that file is taken and dropped like any other
    // whose name may not be written.
    const SplitName split = splitFileName(session::upperCase(sentName));
    object.fileName = withBackslash(object.receiveDirectory.str()) + split.name + split.extension;

    if (!object.streaming) object.noteFailure(putByte(*object.port, ACK));

    const std::string lengthText = headerField(buffer, blockSize, at, 255);
    object.fileLength = lengthText.empty() ? 0 : decimalLength(lengthText);
    const std::string dateText = headerField(buffer, blockSize, at, 255);
    if (dateText.empty()) return 0;
    const int32_t date = octalToNumber(dateText);
    if (date == 0) {
        object.outcome = recorded(StatusCode::badHeaderField);
        showProgress(object, false, false);
        object.outcome = StatusCode::none;
    }
    return date;
}

// A received file is cut to the length its header gave and takes the header's date; false
// (the sender cancelled, the outcome the error) when either fails.
bool finishReceivedFile(XmodemProtocol& object, int32_t date) {
    int error = fixReceivedLength(object);
    if (error == 0 && date != 0) error = setFileStamp(object.fileName.str(), packedFromUnix(date));
    if (error == 0) return true;
    sendCancel(object);
    object.outcome = statusCodeOf(error);
    showLastProgress(object);
    return false;
}

}  // namespace

TransferStatus ymodemReceive(XmodemProtocol& object) {
    resetCounters(object);
    object.outcome = StatusCode::negotiating;
    showFirstProgress(object);
    uint8_t buffer[headerBufferSize];
    for (;;) {
        if (!receiveHeaderBlock(object, buffer)) return object.outcome;
        if (endsTheBatch(buffer)) {
            if (!object.streaming) object.noteFailure(putByte(*object.port, ACK));
            showLastProgress(object);
            return object.outcome;
        }
        const int32_t date = takeHeader(object, buffer);
        object.bytesTransferred = 0;
        object.ticksElapsed = 0;
        object.checkKind = CheckKind::crc16;
        useDataBlocks(object);
        receiveFileData(object);
        if (object.outcome != StatusCode::none) {
            showLastProgress(object);
            return object.outcome;
        }
        // A file that was taken and dropped has nothing to cut or stamp.
        if (!object.discarding && !finishReceivedFile(object, date)) return object.outcome;
    }
}

}  // namespace protocols
