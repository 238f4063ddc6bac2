/*
 * Supplies what the transfer protocols share: naming a protocol kind, choosing the files to send,
 * and moving file data between the disk and the protocol's blocks through one window buffer. The
 * constructor installs the default open, block and close functions. An open function sets up the
 * window and fileOpen; the block functions then work at filePosition, which they read but do not
 * advance; the close function ends the file and, for a received one, writes what the window still
 * holds. Many results travel in outcome, which showProgress protects from its callback.
 */
#include "protocols/transfer_protocol.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "protocols/received_names.h"
#include "session/block_files.h"
#include "session/text_helpers.h"

namespace protocols {

namespace {

// Indexed by the value of ProtocolKind, so the order here must follow that enum.
constexpr const char* kindNames[protocolKindCount] = {
    "Xmodem", "Xmodem-crc", "Xmodem-1K", "Xmodem-1KG", "Ymodem", "YmodemG", "Zmodem"};

// Error code for a file to send that exists but cannot be opened, and for a failed read of it.
constexpr TransferStatus sendFileOpenError = statusCodeOf(5);
constexpr TransferStatus sendFileReadError = statusCodeOf(100);

// Writes window bytes [0, count) to the work file at windowStart: 0, a DOS error or 101.
TransferStatus flushWindow(TransferProtocol& base, int32_t count) {
    if (count <= 0) return StatusCode::none;
    int error = 0;
    WorkFile& file = base.workFile;
    // position is where the host's file pointer stands; when that is windowStart already, no seek
    // is needed. It becomes -1 before the seek, so that after a failed one the next flush seeks
    // again.
    if (file.position != base.windowStart) {
        file.position = -1;
        if (platform::files().seek(file.handle, base.windowStart, platform::SeekOrigin::Start,
                                   &error) < 0) {
            // A failure that brings no error code must still read as a failure, hence shortWrite
            // in place of 0.
            return error != 0 ? statusCodeOf(error) : StatusCode::shortWrite;
        }
    }
    const int32_t written =
        platform::files().write(file.handle, base.fileWindow.data(), count, &error);
    // After a short or failed write the pointer is in doubt, and -1 makes the next flush seek.
    file.position = written == count ? base.windowStart + count : -1;
    if (written < 0) return error != 0 ? statusCodeOf(error) : StatusCode::shortWrite;
    if (written < count) return StatusCode::shortWrite;
    return StatusCode::none;
}

// May be called with no file open, since a negative handle is not closed. Bytes still in the
// window are not written here; defaultCloseAfterReceiving flushes them first.
void closeWorkFile(TransferProtocol& base) {
    if (base.workFile.handle >= 0) platform::files().close(base.workFile.handle);
    base.workFile.handle = -1;
    base.workFile.position = -1;
}

void forgetSendCache(SendCache& sendCache) {
    sendCache.loaded = false;
    // -1 matches no file offset, so the next fill seeks before it reads.
    sendCache.hostPosition = -1;
}

// Reads up to count bytes of the file being sent at offset into the window at index into;
// the count read (less at the end of the file), or -1 on a read error.
int32_t readIntoWindow(TransferProtocol& base, int32_t offset, int32_t into, int32_t count) {
    SendCache& sendCache = base.sendCache;
    const int16_t sendHandle = base.sendHandle;
    int32_t copied = 0;
    // Each pass copies one run out of the cache, and a range that crosses its end takes another
    // pass. Say a full cache holds bytes 0 to 4095: a request for 2000 bytes at 3000 copies 1096,
    // refills the cache from 4096 and copies the other 904.
    while (copied < count) {
        const int32_t at = offset + copied;
        const bool held =
            sendCache.loaded && at >= sendCache.start && at < sendCache.start + sendCache.count;
        // A read that came back short met the end of the file (the view reads on until the
        // count or the end): past it there is nothing to ask the host for.
        const bool pastEnd = sendCache.loaded && sendCache.count < sendCacheSize &&
                             at >= sendCache.start + sendCache.count;
        if (pastEnd) break;
        if (!held) {
            // Reading straight through a file needs no seek, because each fill starts where the
            // one before it ended.
            if (sendCache.hostPosition != at) session::seekFile(sendHandle, at, 0);
            const int32_t got =
                session::readBlock(sendHandle, sendCache.bytes.data(), sendCacheSize);
            if (got < 0) {
                // A failed read leaves both the cached bytes and the file pointer in doubt, so a
                // retry has to start with a seek and a fresh fill.
                forgetSendCache(sendCache);
                return -1;
            }
            sendCache.loaded = true;
            sendCache.start = at;
            sendCache.count = got;
            sendCache.hostPosition = at + got;
            if (got == 0) break;  // the end of the file
        }
        const int32_t n = std::min(count - copied, sendCache.start + sendCache.count - at);
        std::memcpy(base.fileWindow.data() + into + copied,
                    sendCache.bytes.data() + (at - sendCache.start), n);
        copied += n;
    }
    return copied;
}

// The length and stamp of the file just opened for sending, from the open handle; it stays at
// its start. A length the program cannot count is what its directory entry tells, as for any
// other look at the file, and the stamp then comes alone.
void takeOpenFileFacts(TransferProtocol& base) {
    // The cache may still hold the previous file's bytes under the same offsets, so it is dropped
    // before anything is read.
    forgetSendCache(base.sendCache);
    base.sendCache.hostPosition = 0;  // just opened: no seek before the first read
    int32_t length = 0;
    uint32_t stamp = 0;
    if (platform::files().lengthAndStamp(base.sendHandle, &length, &stamp) == 0) {
        base.fileLength = length;
        base.fileDate = static_cast<int32_t>(stamp);
        return;
    }
    base.sendCache.hostPosition = -1;  // where a failed look left it: sought before the read
    base.fileLength = session::fileSize(base.fileName.str());
    if (platform::files().getStamp(base.sendHandle, &stamp) == 0) {
        base.fileDate = static_cast<int32_t>(stamp);
    }
}

}  // namespace

const char* protocolKindName(ProtocolKind kind) {
    const auto index = static_cast<int>(kind);
    return index >= 0 && index < protocolKindCount ? kindNames[index] : "";
}

bool protocolKindFromName(std::string_view name, ProtocolKind* kind) {
    for (int i = 0; i < protocolKindCount; ++i) {
        const std::string_view candidate = kindNames[i];
        // The sizes must agree first: std::equal walks name for as many characters as the
        // candidate has, and without the test "Xmodem" would also match the start of "Xmodem-1K".
        if (candidate.size() == name.size() &&
            std::equal(candidate.begin(), candidate.end(), name.begin(), [](char a, char b) {
                // std::tolower is defined only for unsigned char values and EOF, and a plain char
                // may be negative.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            *kind = static_cast<ProtocolKind>(i);
            return true;
        }
    }
    return false;
}

bool TransferFileList::add(std::string_view name) {
    if (fileCount >= maxFiles) return false;
    // A slot left beyond fileCount is used again; entries grows only when there is none.
    if (static_cast<std::size_t>(fileCount) >= entries.size()) entries.emplace_back();
    entries[static_cast<std::size_t>(fileCount++)] = name;
    return true;
}

bool TransferFileList::takeNext(session::CountedString<79>& name) {
    // nextIndex counts from 1 and stands for the entry last handed out, so it is raised first:
    // from 0, the first call gives entries[0]. Once the list has run out, name keeps its value.
    ++nextIndex;
    if (nextIndex < 1 || nextIndex > fileCount ||
        nextIndex > static_cast<int16_t>(entries.size())) {
        return false;
    }
    name = entries[nextIndex - 1].str();
    return true;
}

// The callbacks start as functions that do nothing or accept the file, so a transfer can run
// before a caller sets its own. charsPerSecond counts ten bits to a character (start bit, eight
// data bits, stop bit): 9600 bits per second give 960, and no port gives 0.
TransferProtocol::TransferProtocol(SerialPort* linePort, uint16_t options)
    : port(linePort),
      progressCallback([](TransferProtocol&, bool, bool) {}),
      optionsWord(options),
      nextFileQuery(nextFileByMask),
      fileEventCallback([](TransferProtocol&, FileEvent) {}),
      acceptFileQuery([](TransferProtocol&) { return true; }),
      charsPerSecond(linePort != nullptr ? static_cast<uint16_t>(linePort->lineSpeed / 10) : 0),
      openForSending(defaultOpenForSending),
      readFileBlock(defaultReadFileBlock),
      closeAfterSending(defaultCloseAfterSending),
      openForReceiving(defaultOpenForReceiving),
      writeFileBlock(defaultWriteFileBlock),
      closeAfterReceiving(defaultCloseAfterReceiving) {}

TransferProtocol::~TransferProtocol() {
    // nextFileByMask ends a search only when a lookup fails or a new one begins, so a batch
    // stopped midway leaves it open until here.
    if (foundFile.searchOpen) platform::files().endSearch(foundFile.search);
    closeWorkFile(*this);
}

void setProgressCallback(TransferProtocol& object, ProgressCallback callback) {
    object.progressCallback = std::move(callback);
}

void setFileEventCallback(TransferProtocol& object, FileEventCallback callback) {
    object.fileEventCallback = std::move(callback);
}

void setAcceptFileQuery(TransferProtocol& object, AcceptFileQuery query) {
    object.acceptFileQuery = std::move(query);
}

void setHandshake(TransferProtocol& object, Ticks wait, uint16_t tries) {
    // Zero keeps the present value, for the wait and for the tries separately.
    if (wait != Ticks::zero()) object.headerTimeout = wait;
    if (tries != 0) object.retryLimit = tries;
}

void setExistingFileRule(TransferProtocol& object, uint8_t rule) {
    object.existingFileRule = rule;
}

void setSendName(TransferProtocol& object, std::string_view name) {
    object.sendMask = name;
}

void setReceiveName(TransferProtocol& object, std::string_view name) {
    TransferProtocol& base = object;
    // The 79-character limit applies to the name alone, before the receive directory goes in
    // front.
    const session::CountedString<79> cut(name);
    base.fileName = withBackslash(base.receiveDirectory.str()) + cut.str();
}

void setOptionsWord(TransferProtocol& object, uint16_t options) {
    object.optionsWord = options;
}

uint16_t blocksTransferred(const TransferProtocol& object) {
    // Only whole blocks count: 2500 bytes in blocks of 1024 give 2. A block size of 0 would divide
    // by zero.
    if (object.blockSize == 0) return 0;
    return static_cast<uint16_t>(object.bytesTransferred / object.blockSize);
}

std::string shortName(const TransferProtocol& object) {
    return fileNamePart(object.fileName.str());
}

void showProgress(TransferProtocol& object, bool starting, bool ending) {
    // What the callback does leaves the transfer's outcome as it was.
    const TransferStatus kept = object.outcome;
    if (object.progressCallback) object.progressCallback(object, starting, ending);
    object.outcome = kept;
}

// Opens one level of progress display, to be matched by one showLastProgress. Only the outermost
// pair passes true: a batch with one file shown inside it reports starting as true, then false,
// and ending as false, then true.
void showFirstProgress(TransferProtocol& object) {
    TransferProtocol& base = object;
    showProgress(object, base.progressDepth == 0, false);
    ++base.progressDepth;
}

void showLastProgress(TransferProtocol& object) {
    TransferProtocol& base = object;
    // An unmatched call is ignored, so the depth does not drop below 0 and the next outermost
    // start is still recognised.
    if (base.progressDepth == 0) return;
    --base.progressDepth;
    showProgress(object, false, base.progressDepth == 0);
}

void resetCounters(TransferProtocol& object) {
    TransferProtocol& base = object;
    // Within an open progress level the length already found stays; only the counters start again.
    if (base.progressDepth == 0) base.fileLength = 0;
    base.bytesTransferred = 0;
    base.ticksElapsed = 0;
    base.blockErrors = 0;
    base.errorCount = 0;
    base.blockNumber = 0;
}

void updateTicksElapsed(TransferProtocol& object) {
    object.ticksElapsed = elapsedTicks(object.elapsedTimer);
}

void reportFileEvent(TransferProtocol& object, FileEvent code) {
    if (object.fileEventCallback) object.fileEventCallback(object, code);
}

// Opens fileName and leaves none, fileNotFound or sendFileOpenError in outcome. A file that is
// already open stays as it is, and outcome is then not touched.
void defaultOpenForSending(TransferProtocol& object) {
    TransferProtocol& base = object;
    if (base.fileOpen) return;
    if (base.fileName.empty()) {
        base.outcome = StatusCode::fileNotFound;
        return;
    }
    // Only read: a file that may not be written (read-only, or reached through a link) is sent
    // as well as any other. The file is found and opened once; its size and stamp come from
    // the open handle, which is the one the data is read through.
    base.sendHandle = session::openFile(base.fileName.str(), session::FileMode::Read);
    if (base.sendHandle < 0) {
        // Only a failure asks what the name is: nothing there, a directory or a device is no
        // file to send; a file that is there and cannot be read is one that failed to open.
        // Both questions are answered from one look at the host.
        platform::HeldLookups oneLook(platform::files());
        if (!session::fileExists(base.fileName.str())) {
            base.outcome = StatusCode::fileNotFound;
            return;
        }
        // The size is taken although the open failed, so that fileLength belongs to the file the
        // error is about.
        base.fileLength = session::fileSize(base.fileName.str());
        base.outcome = sendFileOpenError;
        return;
    }
    takeOpenFileFacts(base);
    // The length and stamp are known by now, so the callback can show them before the first block
    // is read.
    showProgress(object, false, false);
    // An empty window at 0 forces the first read to fetch data: at filePosition 0 through the
    // sliding branch with nothing kept, at a later position through the full reload.
    base.windowStart = 0;
    base.windowEnd = 0;
    base.lastPosition = 0;
    base.endSeen = false;
    base.fileOpen = true;
    base.outcome = StatusCode::none;
}

// Copies the block at filePosition out of the window, with padByte after the end of the file. True
// means the last block, whose size is cut to the file's own bytes, or a failed read, with size 0
// and the error in outcome. A 2500-byte file read in blocks of 1024 answers false, false, then
// true with size 452.
bool defaultReadFileBlock(TransferProtocol& object, uint8_t* block, uint16_t& size) {
    TransferProtocol& base = object;
    base.outcome = StatusCode::none;
    const int32_t wanted = std::min<int32_t>(size, fileWindowSize);
    bool didRead = false;
    int32_t kept = 0;
    int32_t asked = 0;
    int32_t got = 0;
    // A step back before the last block, or a jump past the window, reloads the whole window. A
    // position equal to windowEnd takes the sliding branch instead and keeps nothing.
    if (base.filePosition < base.lastPosition || base.filePosition > base.windowEnd) {
        asked = fileWindowSize;
        got = readIntoWindow(base, base.filePosition, 0, asked);
        base.windowStart = base.filePosition;
        base.windowEnd = base.windowStart + fileWindowSize;
        didRead = true;
    } else if (base.filePosition + wanted > base.windowEnd) {
        // Only the file's own bytes move along: past the end the window holds fill, which must
        // not come back as data when the window slides (a reposition near the end).
        const int32_t validEnd =
            base.endSeen ? std::min(base.endOfData, base.windowEnd) : base.windowEnd;
        // With a window from 0 to 8192, no end seen and filePosition 8000, 192 bytes move to the
        // front and reading goes on at offset 8192. A position past the end of the data would give
        // a negative count, hence the 0.
        kept = std::max<int32_t>(0, validEnd - base.filePosition);
        std::memmove(base.fileWindow.data(),
                     base.fileWindow.data() + (base.filePosition - base.windowStart), kept);
        asked = fileWindowSize - kept;
        got = readIntoWindow(base, base.filePosition + kept, kept, asked);
        base.windowStart = base.filePosition;
        base.windowEnd = base.windowStart + fileWindowSize;
        didRead = true;
    }
    if (didRead) {
        if (got < 0) {
            base.outcome = sendFileReadError;
            size = 0;
            return true;
        }
        // Fewer bytes than asked for mean the end of the file. endOfData marks where the fill
        // begins, which is what later tells the last block and its true size.
        if (got < asked) {
            base.endOfData = base.windowStart + kept + got;
            std::fill(base.fileWindow.begin() + (kept + got),
                      base.fileWindow.begin() + fileWindowSize, padByte);
            base.endSeen = true;
        } else {
            // A full window tells nothing about the end. If the file stops exactly where the
            // window does, the next block finds no bytes and answers true with size 0.
            base.endSeen = false;
        }
    }
    std::memcpy(block, base.fileWindow.data() + (base.filePosition - base.windowStart), wanted);
    // Here lastPosition is the start of the block just given, so a repeat of the same block comes
    // from the window without a read. While receiving, it is the end of the last block instead.
    base.lastPosition = base.filePosition;
    const bool last = base.endSeen && base.filePosition + wanted >= base.endOfData;
    if (last)
        size = static_cast<uint16_t>(std::max<int32_t>(0, base.endOfData - base.filePosition));
    return last;
}

TransferStatus defaultCloseAfterSending(TransferProtocol& object) {
    TransferProtocol& base = object;
    // A second call finds fileOpen false and does not close the handle again.
    if (!base.fileOpen) return StatusCode::none;
    session::closeFile(base.sendHandle);
    base.sendHandle = -1;
    base.fileOpen = false;
    return StatusCode::none;
}

// Applies existingFileRule and creates the file: 0 refuses an existing one, 1 receives under a
// changed name, and other values create under the name as it stands. fileOpen becomes true only
// once the file has been created; before that, outcome tells why it was not.
void defaultOpenForReceiving(TransferProtocol& object) {
    TransferProtocol& base = object;
    // The name's checks and the look at the local copy act on one look at the host.
    platform::HeldLookups oneLook(platform::files());
    // A name that may not be written is skipped before anything is opened, even for a look.
    if (!mayWriteReceived(base.fileName.str())) {
        base.outcome = StatusCode::fileSkipped;
        return;
    }
    int error = 0;
    base.workFile.name = base.fileName.str();
    // This open only finds out whether the file exists. For a new file fileNotFound is the
    // expected answer; other errors end the attempt.
    base.workFile.handle =
        platform::files().open(base.workFile.name, platform::OpenMode::Read, &error);
    const int r = base.workFile.handle >= 0 ? 0 : error;
    if (r != 0 && r != platform::dos_error::fileNotFound) {
        base.outcome = statusCodeOf(r);
        closeWorkFile(base);
        return;
    }
    if (r == 0 && base.existingFileRule == 0) {
        base.outcome = recorded(StatusCode::existingRefused);
        closeWorkFile(base);
        return;
    }
    // The handle of that look has to go before the same field takes the handle of the created
    // file.
    closeWorkFile(base);
    if (r == 0 && base.existingFileRule == 1) {
        // Only the first character changes, so the name keeps its length: REPORT.TXT becomes
        // $EPORT.TXT.
        SplitName split = splitFileName(base.fileName.str());
        if (split.name.empty()) {
            split.name = "$";
        } else {
            split.name[0] = '$';
        }
        base.fileName = split.directory + split.name + split.extension;
        // The changed name is another path, which may itself be a program file or a directory, so
        // the rule is asked again.
        if (!mayWriteReceived(base.fileName.str())) {
            base.outcome = StatusCode::fileSkipped;
            return;
        }
        base.outcome = recorded(StatusCode::renamedExisting);
    }
    // The checks are done and the create below changes what the host holds, so the held look ends
    // first.
    oneLook.release();
    // After a rename the callback still finds renamedExisting in outcome. It is cleared only
    // afterwards, so that a successful open ends with none.
    showProgress(object, false, false);
    base.outcome = StatusCode::none;
    base.workFile.name = base.fileName.str();
    base.workFile.handle = platform::files().create(base.workFile.name, &error);
    base.workFile.position = base.workFile.handle >= 0 ? 0 : -1;
    if (base.workFile.handle < 0) {
        base.outcome = error != 0 ? statusCodeOf(error) : sendFileOpenError;
        closeWorkFile(base);
        return;
    }
    base.windowStart = 0;
    // Unlike the window for sending, this one opens at its full size: it is room to be filled, and
    // nothing has to be read into it.
    base.windowEnd = receiveWindowSize;
    base.lastPosition = 0;
    base.fileOpen = true;
}

// Collects blocks in the window and writes to disk only when a block would not fit or the position
// has stepped back. True means failure, with the reason in outcome. The caller moves filePosition
// on between blocks.
bool defaultWriteFileBlock(TransferProtocol& object, const uint8_t* block, uint16_t size) {
    TransferProtocol& base = object;
    base.outcome = StatusCode::none;
    if (!base.fileOpen) {
        base.outcome = StatusCode::fileNotOpen;
        return true;
    }
    TransferStatus written = StatusCode::none;
    // The position went back, so data is being received again. With windowStart 0 and lastPosition
    // 2048, a return to 1024 flushes the first 1024 bytes and then puts the new block at index
    // 1024. The window stays where it is, so the next flush writes from its start again.
    if (base.filePosition < base.lastPosition) {
        if (base.filePosition > base.windowStart) {
            written = flushWindow(base, base.filePosition - base.windowStart);
        } else {
            // No buffered byte lies before the new position, so the window restarts there and its
            // old content is dropped without being written.
            base.windowStart = base.filePosition;
            base.windowEnd = base.windowStart + receiveWindowSize;
        }
    }
    if (written.isNone() && base.filePosition + size > base.windowEnd) {
        // The flush ends at filePosition, not at lastPosition: bytes after a step back are about
        // to be replaced.
        written = flushWindow(base, base.filePosition - base.windowStart);
        base.windowStart = base.filePosition;
        base.windowEnd = base.windowStart + receiveWindowSize;
        base.lastPosition = base.filePosition;
    }
    if (!written.isNone()) {
        base.outcome = written;
        return true;
    }
    // A block larger than the window cannot be held; the writers of this engine never pass one.
    const int32_t fits = std::min<int32_t>(size, receiveWindowSize);
    std::memcpy(base.fileWindow.data() + (base.filePosition - base.windowStart), block, fits);
    base.lastPosition = base.filePosition + fits;
    return false;
}

TransferStatus defaultCloseAfterReceiving(TransferProtocol& object) {
    TransferProtocol& base = object;
    if (!base.fileOpen) return StatusCode::none;
    // filePosition must stand at the end of the received data, as it decides how much of the
    // window is written. An error is returned, not put in outcome, and the file is closed either
    // way.
    const TransferStatus written = flushWindow(base, base.filePosition - base.windowStart);
    closeWorkFile(base);
    base.fileOpen = false;
    return written;
}

// Gives the next file that matches sendMask, keeping the search open between calls. False means
// that there is no file to send, and name is then empty unless the mask itself was missing.
bool nextFileByMask(TransferProtocol& object, session::CountedString<79>& name) {
    TransferProtocol& base = object;
    base.outcome = StatusCode::none;
    if (base.sendMask.empty()) {
        base.outcome = StatusCode::noSendMask;
        return false;
    }
    platform::DosDirectoryEntry entry;
    int result = 0;
    // findFirstPending starts a new search, and one still open is ended first so that it is not
    // lost. The flag is cleared even when nothing matches, so later calls answer noMoreFiles until
    // it is set again.
    if (base.findFirstPending) {
        if (base.foundFile.searchOpen) platform::files().endSearch(base.foundFile.search);
        result =
            platform::files().findFirst(base.sendMask.str(), 0x2F, &base.foundFile.search, &entry);
        base.foundFile.searchOpen = result == 0;
        base.findFirstPending = false;
    } else if (base.foundFile.searchOpen) {
        result = platform::files().findNext(base.foundFile.search, &entry);
    } else {
        result = platform::dos_error::noMoreFiles;
    }
    if (result != 0) {
        if (base.foundFile.searchOpen) platform::files().endSearch(base.foundFile.search);
        base.foundFile.searchOpen = false;
        // Any other error leaves outcome at none, so the end of the batch is told by the return
        // value.
        if (result == platform::dos_error::pathNotFound)
            base.outcome = StatusCode::maskPathNotFound;
        if (result == platform::dos_error::noMoreFiles) base.outcome = StatusCode::noMoreFiles;
        name.clear();
        return false;
    }
    base.foundFile.attributes = entry.attributes;
    base.foundFile.stamp = entry.stamp;
    base.foundFile.size = entry.size;
    base.foundFile.name = session::upperCase(session::trimmedRight(entry.name));
    // The entry carries a bare name, so the mask's directory goes in front: C:\OUT\*.ZIP with the
    // entry a.zip gives C:\OUT\A.ZIP.
    name = withBackslash(directoryPart(base.sendMask.str())) + base.foundFile.name.str();
    return true;
}

// Runs a CRC-32 over the first length bytes of the file, or over all of it when length is 0. A
// file that cannot be opened, or a lack of memory, gives 0, so outcome has to be looked at to tell
// that from a check value.
uint32_t fileCheck(TransferProtocol& base, std::string_view name, int32_t length) {
    base.outcome = StatusCode::none;
    const bool whole = length == 0;
    if (whole) length = 0x7FFFFFFF;
    constexpr int32_t bufferSize = 8192;
    uint8_t* buffer = nullptr;
    if (!allocateBlock(buffer, bufferSize)) {
        base.outcome = recorded(StatusCode::noMemory);
        return 0;
    }
    int error = 0;
    const int handle = platform::files().open(std::string(name), platform::OpenMode::Read, &error);
    if (handle < 0) {
        base.outcome = recorded(statusCodeOf(static_cast<uint16_t>(error)));
        releaseBlock(buffer, bufferSize);
        return 0;
    }
    uint32_t crc = 0xFFFFFFFFu;
    int32_t total = 0;
    for (;;) {
        int32_t n = platform::files().read(handle, buffer, bufferSize, &error);
        if (n < 0) break;
        if (!whole) {
            total += n;
            // The last read is cut to the length asked for. With length 10000 and two full reads,
            // total reaches 16384 and n drops from 8192 to 1808, which makes 10000 bytes in all.
            if (total > length) n -= total - length;
        }
        crc = crc32Block(crc, buffer, static_cast<std::size_t>(n));
        if (n <= 0 || (!whole && total >= length)) break;
    }
    platform::files().close(handle);
    releaseBlock(buffer, bufferSize);
    return crc;
}

int cutFileTo(std::string_view name, int32_t length) {
    int error = 0;
    const int handle =
        platform::files().open(std::string(name), platform::OpenMode::ReadWrite, &error);
    // A failed open without an error code becomes fileNotFound, because 0 would read as success.
    if (handle < 0) return error != 0 ? error : platform::dos_error::fileNotFound;
    const int result = platform::files().setLength(handle, length);
    platform::files().close(handle);
    return result;
}

// The stamp is set through a handle of its own, opened for writing, and the result is 0 or a DOS
// error as in cutFileTo.
int setFileStamp(std::string_view name, uint32_t stamp) {
    int error = 0;
    const int handle =
        platform::files().open(std::string(name), platform::OpenMode::ReadWrite, &error);
    if (handle < 0) return error != 0 ? error : platform::dos_error::fileNotFound;
    const int result = platform::files().setStamp(handle, stamp);
    platform::files().close(handle);
    return result;
}

}  // namespace protocols
