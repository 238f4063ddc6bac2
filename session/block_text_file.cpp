/*
 * Moves text between a caller and one file handle through a single buffer that serves one
 * direction at a time. While writing, position_ counts the bytes waiting for flush; while reading,
 * it marks the next byte and valid_ the end of what refill fetched. readLine and atEnd both look
 * ahead through peek, so they agree on where the data ends. A name has to be assigned before
 * opening, and close writes out the last partial buffer.
 */
#include "session/block_text_file.h"

#include "platform/dos_files.h"
#include "session/block_files.h"
#include "session/run_time_error.h"

namespace session {

namespace {
constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;
constexpr uint8_t endOfText = 26;  // Ctrl-Z
}  // namespace

void BlockTextFile::assign(std::string_view name) {
    if (isOpen()) close();
    name_ = std::string(name.substr(0, nameLimit));
    handle_ = -1;
    direction_ = Direction::Closed;
    position_ = valid_ = 0;
    ended_ = false;
}

void BlockTextFile::openForReading() {
    if (isOpen()) close();
    handle_ = openFile(name_, FileMode::Read);
    if (handle_ < 0) stopWithRunTimeError(platform::dos_error::fileNotFound, name_);
    direction_ = Direction::Reading;
    position_ = valid_ = 0;
    ended_ = false;
}

void BlockTextFile::openForWriting() {
    if (isOpen()) close();
    handle_ = createFile(name_);
    if (handle_ < 0) stopWithRunTimeError(platform::dos_error::accessDenied, name_);
    direction_ = Direction::Writing;
    position_ = valid_ = 0;
    ended_ = false;
}

void BlockTextFile::write(std::string_view text) {
    if (direction_ != Direction::Writing) return;
    for (const char c : text) {
        buffer_[position_++] = static_cast<uint8_t>(c);
        // Flushing at exactly 128 keeps the next store inside the buffer: 130 bytes give one full
        // block and leave 2 waiting.
        if (position_ == bufferSize) flush();
    }
}

void BlockTextFile::flush() {
    if (position_ > 0) writeBlock(handle_, buffer_, static_cast<int32_t>(position_));
    position_ = 0;
}

bool BlockTextFile::refill() {
    if (ended_) return false;
    const int32_t got = readBlock(handle_, buffer_, static_cast<int32_t>(bufferSize));
    position_ = 0;
    valid_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    // A short read is the end of the file (or a read error, already reported).
    if (valid_ == 0) ended_ = true;
    return valid_ > 0;
}

int BlockTextFile::peek() {
    if (direction_ != Direction::Reading) return -1;
    if (position_ >= valid_ && !refill()) return -1;
    const uint8_t b = buffer_[position_];
    // The Ctrl-Z is not consumed, so later calls stop on it again, whatever follows it.
    return b == endOfText ? -1 : b;
}

bool BlockTextFile::atEnd() {
    return peek() < 0;
}

std::string BlockTextFile::readLine() {
    std::string line;
    for (int b = peek(); b >= 0; b = peek()) {
        ++position_;
        if (b == carriageReturn) {
            // This peek may refill, so a pair split across two blocks still counts as one line
            // end.
            if (peek() == lineFeed) ++position_;
            break;
        }
        if (line.size() < lineLimit) line += static_cast<char>(b);
    }
    return line;
}

void BlockTextFile::close() {
    // flush writes through handle_, so it has to run before closeFile.
    if (direction_ == Direction::Writing) flush();
    if (direction_ != Direction::Closed) closeFile(handle_);
    handle_ = -1;
    direction_ = Direction::Closed;
    position_ = valid_ = 0;
    ended_ = false;
}

}  // namespace session
