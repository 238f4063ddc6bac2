// The far end's bytes held for the program until it takes them, as the modem links keep them.
// Taking moves a read position rather than shifting the bytes each time; the bytes taken are
// dropped when all are taken or when the taken part grows past compactAfter, so a program that
// takes a little at a time from a long stream costs neither a copy per take nor memory without
// bound. Not locked: a link shared between threads holds its own lock around it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::host {

class ReceiveQueue {
  public:
    static constexpr size_t compactAfter = 256 * 1024;

    size_t waiting() const { return bytes_.size() - takenUpTo_; }

    void append(const uint8_t* bytes, size_t count) {
        bytes_.insert(bytes_.end(), bytes, bytes + count);
    }
    void append(const char* bytes, size_t count) {
        append(reinterpret_cast<const uint8_t*>(bytes), count);
    }

    // Up to count bytes into buffer; how many.
    size_t take(uint8_t* buffer, size_t count) {
        const size_t given = std::min(count, waiting());
        if (given == 0) return 0;
        std::memcpy(buffer, bytes_.data() + takenUpTo_, given);
        takenUpTo_ += given;
        if (takenUpTo_ == bytes_.size()) {
            clear();
        } else if (takenUpTo_ > compactAfter) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(takenUpTo_));
            takenUpTo_ = 0;
        }
        return given;
    }

    void clear() {
        bytes_.clear();
        takenUpTo_ = 0;
    }

  private:
    std::vector<uint8_t> bytes_;  // those before takenUpTo_ are taken
    size_t takenUpTo_ = 0;
};

}  // namespace platform::host
