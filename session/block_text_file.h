// A buffered text file over the block file operations: the screen cache's capture and replay
// files. Bytes collect in a 128-byte buffer, so a file being written trails what was written to
// it by up to 127 bytes until it is closed. Lines end at a carriage return (a line feed right
// after it belongs to the line end); a Ctrl-Z ends the text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace session {

class BlockTextFile {
  public:
    static constexpr std::size_t nameLimit = 64;
    static constexpr std::size_t bufferSize = 128;
    static constexpr std::size_t lineLimit = 255;

    enum class Direction { Closed, Reading, Writing };

    BlockTextFile() = default;
    BlockTextFile(const BlockTextFile&) = delete;
    BlockTextFile& operator=(const BlockTextFile&) = delete;
    // A file still open is closed (what it holds is written out).
    ~BlockTextFile();

    // Names the file (cut to 64 characters); the file is closed and the buffer empty.
    void assign(std::string_view name);
    // Opening fails with the run-time error report, which ends the program.
    void openForReading();
    void openForWriting();  // an existing file is emptied
    // Read and write errors write the error line on the terminal and do not stop the program.
    void write(std::string_view text);
    // The characters up to the next carriage return, at most 255 (the rest of a longer line is
    // skipped); empty at the end of the text.
    std::string readLine();
    // True when no byte is left or the next one is a Ctrl-Z.
    bool atEnd();
    void close();

    Direction direction() const { return direction_; }
    const std::string& name() const { return name_; }

  private:
    // The next byte without taking it; false when the file has no more.
    bool peek(uint8_t* byte);
    void flush();

    std::string name_;
    int16_t handle_ = -1;
    Direction direction_ = Direction::Closed;
    std::array<uint8_t, bufferSize> buffer_{};
    std::size_t position_ = 0;
    std::size_t valid_ = 0;
    bool ended_ = false;
};

}  // namespace session
