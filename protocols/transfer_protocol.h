// What every protocol object of the engine shares: the port it talks through, the file being
// transferred, the counters the status screen shows, the time-out and retry values, the
// callbacks to the front-end, and six replaceable file operations that read and write blocks at
// any file position through a file window.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "protocols/protocol_utils.h"
#include "protocols/serial_port.h"
#include "session/counted_string.h"

namespace protocols {

enum class ProtocolKind : uint8_t {
    Xmodem = 0,
    XmodemCrc = 1,
    Xmodem1K = 2,
    Xmodem1KG = 3,
    Ymodem = 4,
    YmodemG = 5,
    Zmodem = 6,
};
inline constexpr int protocolKindCount = 7;
// "Xmodem", "Xmodem-crc", "Xmodem-1K", "Xmodem-1KG", "Ymodem", "YmodemG", "Zmodem".
const char* protocolKindName(ProtocolKind kind);
// The kind of a name, compared without regard to case; false when there is none.
bool protocolKindFromName(std::string_view name, ProtocolKind* kind);

// The block check a transfer uses.
enum class CheckKind : uint8_t { none = 0, checksum = 1, crc16 = 3, crc32 = 4 };

// What fileEventCallback is told about a file.
enum class FileEvent : uint8_t {
    receiving,
    received,
    receiveFailed,
    refused,
    sending,
    sent,
    sendFailed,
    skippedByReceiver,
};

// Bits of optionsWord.
namespace transfer_option {
inline constexpr uint16_t sendFullPath = 0x0001;
inline constexpr uint16_t keepSenderDirectory = 0x0002;
}  // namespace transfer_option

inline constexpr uint8_t padByte = 0x1A;
// The window through which a file is sent: 1024 bytes (its end decides where a sender's last
// block falls, which the receiver sees). The host file behind it is read in larger blocks.
inline constexpr int fileWindowSize = 1024;
// The window through which a received file is written: a few KB, so that a fast line costs a
// seek and a write per 16 KB instead of per KB.
inline constexpr int receiveWindowSize = 16384;

struct TransferProtocol;

using ProgressCallback = std::function<void(TransferProtocol&, bool starting, bool ending)>;
using FileEventCallback = std::function<void(TransferProtocol&, FileEvent event)>;
using AcceptFileQuery = std::function<bool(TransferProtocol&)>;
using NextFileQuery = std::function<bool(TransferProtocol&, session::CountedString<79>& name)>;
using FileOperation = std::function<void(TransferProtocol&)>;
// Closes the file, if open: none, or what closing met (the last bytes that could not be
// written). The outcome is left alone: the caller decides whether the result becomes it.
using CloseOperation = std::function<TransferStatus(TransferProtocol&)>;
// Fills size bytes of block from filePosition; size out holds the data bytes when it answers
// last.
using ReadFileBlock = std::function<bool(TransferProtocol&, uint8_t* block, uint16_t& size)>;
// Answers failed.
using WriteFileBlock = std::function<bool(TransferProtocol&, const uint8_t* block, uint16_t size)>;

// The result of nextFileByMask's directory search.
struct FoundFile {
    platform::SearchHandle search = -1;
    bool searchOpen = false;
    uint8_t attributes = 0;
    uint32_t stamp = 0;
    int32_t size = 0;
    session::CountedString<12> name;
};

// A file opened through the platform with its DOS name.
struct WorkFile {
    int handle = -1;
    std::string name;
    // Where the handle's position is (-1: not known), so that a write that continues where the
    // last one ended needs no seek. Whoever sets the handle sets it too.
    int32_t position = -1;
};

// The file being sent is read from the host in blocks of this size, and the window takes its
// bytes from there: a fast line then costs one read per 16 KB, and no seek while it moves on.
inline constexpr int32_t sendCacheSize = 16384;
struct SendCache {
    std::array<uint8_t, sendCacheSize> bytes = {};
    bool loaded = false;
    int32_t start = 0;          // file offset of bytes[0]
    int32_t count = 0;          // bytes held
    int32_t hostPosition = -1;  // where the host file stands (-1: not known)
};

// The names an upload sends, filled by the transfer front-end before it runs the object; the
// batch senders take them in turn. It starts as 200 empty slots (entry k at index k - 1); add()
// appends past them, so that a batch of any length up to maxFiles is sent whole.
struct TransferFileList {
    static constexpr int16_t maxFiles = INT16_MAX;
    std::vector<session::CountedString<79>> entries = std::vector<session::CountedString<79>>(200);
    int16_t fileCount = 0;
    int16_t nextIndex = 0;
    // Entry fileCount + 1; false (and nothing added) when the list holds maxFiles names.
    bool add(std::string_view name);
    // nextIndex + 1; entry nextIndex while it does not exceed fileCount, else false.
    bool takeNext(session::CountedString<79>& name);
};

// What every protocol object (Xmodem, Ymodem, Zmodem) is: the operations below and the
// callbacks take the protocol object itself.
struct TransferProtocol {
    // The default callbacks, file operations and next-file query; the port may be null for an
    // object that never touches the line.
    explicit TransferProtocol(SerialPort* port, uint16_t optionsWord = 0);
    TransferProtocol(const TransferProtocol&) = delete;
    TransferProtocol& operator=(const TransferProtocol&) = delete;
    // Ends a directory search and closes a work file left open.
    virtual ~TransferProtocol();

    // How the transfer stands: 0, a condition on its way (negotiating, a recorded error the
    // status screen shows) or, once an operation has ended, its outcome. Each protocol object
    // has its own; the entry points return it.
    TransferStatus outcome = StatusCode::none;
    // Takes a line operation's failure (a stall) as the outcome; success leaves it as it was.
    void noteFailure(TransferStatus failure) {
        if (!failure.isNone()) outcome = failure;
    }
    SerialPort* port = nullptr;
    ProtocolKind kind = ProtocolKind::Xmodem;
    int32_t fileLength = 0;
    int32_t fileDate = 0;  // sending: the file's packed stamp
    ProgressCallback progressCallback;
    CheckKind checkKind = CheckKind::none;
    Ticks headerTimeout{80};
    uint16_t retryLimit = 4;
    uint16_t blockSize = 128;
    uint16_t blockNumber = 0;
    uint16_t optionsWord = 0;
    Ticks drainLimit{1092};
    int32_t resumeOffset = 0;
    session::CountedString<79> fileName;
    NextFileQuery nextFileQuery;
    FoundFile foundFile;
    session::CountedString<79> sendMask;
    TransferFileList sendList;  // what a batch sends
    bool findFirstPending = true;
    session::CountedString<67> receiveDirectory;
    FileEventCallback fileEventCallback;
    AcceptFileQuery acceptFileQuery;
    int32_t bytesTransferred = 0;
    uint16_t blockErrors = 0;
    uint16_t errorCount = 0;
    TickTimer elapsedTimer;
    int32_t ticksElapsed = 0;
    uint8_t progressDepth = 0;
    uint16_t charsPerSecond = 0;
    FileOperation openForSending;
    ReadFileBlock readFileBlock;
    CloseOperation closeAfterSending;
    FileOperation openForReceiving;
    WriteFileBlock writeFileBlock;
    CloseOperation closeAfterReceiving;
    WorkFile workFile;
    std::array<uint8_t, receiveWindowSize> fileWindow = {};  // sending uses the first 1024
    int32_t windowStart = 0;
    int32_t windowEnd = 0;
    int32_t lastPosition = 0;
    int32_t filePosition = 0;
    int32_t endOfData = 0;
    uint8_t existingFileRule = 0;  // 0 refuse, 1 rename with "$", other overwrite
    bool fileOpen = false;
    // The default send operations' file: its handle (-1 for none), whether a read has reached
    // its end, and the host blocks read from it.
    int16_t sendHandle = -1;
    bool endSeen = false;
    SendCache sendCache;
};

// Settings.
void setProgressCallback(TransferProtocol& object, ProgressCallback callback);
void setFileEventCallback(TransferProtocol& object, FileEventCallback callback);
void setAcceptFileQuery(TransferProtocol& object, AcceptFileQuery query);
// A zero wait or zero tries leaves that value as it was.
void setHandshake(TransferProtocol& object, Ticks wait, uint16_t tries);
void setExistingFileRule(TransferProtocol& object, uint8_t rule);
void setSendName(TransferProtocol& object, std::string_view name);
void setReceiveName(TransferProtocol& object, std::string_view name);
void setOptionsWord(TransferProtocol& object, uint16_t options);

// What the status screen shows beyond the object's fields: whole blocks moved, and the file's
// name without its directory.
uint16_t blocksTransferred(const TransferProtocol& object);
std::string shortName(const TransferProtocol& object);

// Progress.
void showProgress(TransferProtocol& object, bool starting, bool ending);
void showFirstProgress(TransferProtocol& object);
void showLastProgress(TransferProtocol& object);
void resetCounters(TransferProtocol& object);
// ticksElapsed = elapsedTicks(elapsedTimer).
void updateTicksElapsed(TransferProtocol& object);
// The file-event callback, if any.
void reportFileEvent(TransferProtocol& object, FileEvent code);

// The default file operations (the fields hold them after construction).
void defaultOpenForSending(TransferProtocol& object);
bool defaultReadFileBlock(TransferProtocol& object, uint8_t* block, uint16_t& size);
[[nodiscard]] TransferStatus defaultCloseAfterSending(TransferProtocol& object);
void defaultOpenForReceiving(TransferProtocol& object);
bool defaultWriteFileBlock(TransferProtocol& object, const uint8_t* block, uint16_t size);
[[nodiscard]] TransferStatus defaultCloseAfterReceiving(TransferProtocol& object);

// The default nextFileQuery: the next match of sendMask.
bool nextFileByMask(TransferProtocol& object, session::CountedString<79>& name);
// CRC-32 register (not complemented) over the first length bytes of a file; 0 is the whole
// file.
uint32_t fileCheck(TransferProtocol& object, std::string_view name, int32_t length);

// Helpers the protocol objects share for work files: 0 or a DOS error number.
int cutFileTo(std::string_view name, int32_t length);     // truncate to length bytes
int setFileStamp(std::string_view name, uint32_t stamp);  // packed stamp

}  // namespace protocols
