// A buffered text file over the block file operations: the screen cache captures the host's
// screens into one and replays them from another. Bytes go through a 128-byte buffer; a line
// ends at a carriage return (a line feed right after it is part of the line end), and a Ctrl-Z
// ends the data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace session {

class BlockTextFile {
  public:
    static constexpr std::size_t nameLimit = 64;
    static constexpr std::size_t bufferSize = 128;
    static constexpr std::size_t lineLimit = 255;

    // Stores the name (cut to 64 characters); the file is closed.
    void assign(std::string_view name);
    const std::string& name() const { return name_; }

    // Opening stops the program with the run-time error report when the file cannot be
    // opened (or created).
    void openForReading();
    void openForWriting();  // an existing file is emptied
    bool isOpen() const { return direction_ != Direction::Closed; }

    // Collects bytes; the buffer goes to the file whenever it is full and at close.
    void write(std::string_view text);
    // Up to the next carriage return, at most 255 characters: the rest of a longer line is
    // skipped. The carriage return and a line feed right after it are consumed.
    std::string readLine();
    // True when no byte is left or the next byte is a Ctrl-Z.
    bool atEnd();
    void close();

  private:
    enum class Direction { Closed, Reading, Writing };

    bool refill();
    // The next byte without consuming it; -1 at the end of the data.
    int peek();
    void flush();

    std::string name_;
    int16_t handle_ = -1;
    Direction direction_ = Direction::Closed;
    uint8_t buffer_[bufferSize] = {};
    std::size_t position_ = 0;
    std::size_t valid_ = 0;
    bool ended_ = false;
};

}  // namespace session
