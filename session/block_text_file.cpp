#include "session/block_text_file.h"

#include "session/block_files.h"
#include "session/run_time_error.h"

namespace session {

namespace {

constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;
constexpr uint8_t controlZ = 26;

}  // namespace

BlockTextFile::~BlockTextFile() {
    if (direction_ != Direction::Closed) close();
}

void BlockTextFile::assign(std::string_view name) {
    if (direction_ != Direction::Closed) close();
    name_ = std::string(name.substr(0, nameLimit));
    handle_ = -1;
    position_ = 0;
    valid_ = 0;
    ended_ = false;
}

void BlockTextFile::openForReading() {
    if (direction_ != Direction::Closed) close();
    handle_ = openFile(name_, FileMode::Read);
    if (handle_ < 0) stopWithRunTimeError(lastOpenError(), name_);
    direction_ = Direction::Reading;
    position_ = 0;
    valid_ = 0;
    ended_ = false;
}

void BlockTextFile::openForWriting() {
    if (direction_ != Direction::Closed) close();
    handle_ = createFile(name_);
    if (handle_ < 0) stopWithRunTimeError(lastOpenError(), name_);
    direction_ = Direction::Writing;
    position_ = 0;
    valid_ = 0;
    ended_ = false;
}

void BlockTextFile::write(std::string_view text) {
    if (direction_ != Direction::Writing) return;
    for (const char c : text) {
        buffer_[position_++] = static_cast<uint8_t>(c);
        if (position_ == bufferSize) flush();
    }
}

void BlockTextFile::flush() {
    if (position_ > 0) writeBlock(handle_, buffer_.data(), static_cast<int32_t>(position_));
    position_ = 0;
}

bool BlockTextFile::peek(uint8_t* byte) {
    if (direction_ != Direction::Reading || ended_) return false;
    if (position_ == valid_) {
        // A refill that reads nothing (the end, or a read error with its error line written)
        // ends the file for good.
        const int32_t got = readBlock(handle_, buffer_.data(), static_cast<int32_t>(bufferSize));
        position_ = 0;
        valid_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (valid_ == 0) {
            ended_ = true;
            return false;
        }
    }
    *byte = buffer_[position_];
    return true;
}

std::string BlockTextFile::readLine() {
    std::string line;
    uint8_t byte = 0;
    while (peek(&byte) && byte != controlZ) {
        ++position_;
        if (byte == carriageReturn) {
            if (peek(&byte) && byte == lineFeed) ++position_;
            break;
        }
        if (line.size() < lineLimit) line += static_cast<char>(byte);
    }
    return line;
}

bool BlockTextFile::atEnd() {
    uint8_t byte = 0;
    return !peek(&byte) || byte == controlZ;
}

void BlockTextFile::close() {
    if (direction_ == Direction::Writing) flush();
    if (handle_ >= 0) closeFile(handle_);
    handle_ = -1;
    direction_ = Direction::Closed;
    position_ = 0;
    valid_ = 0;
    ended_ = false;
}

}  // namespace session
