// The bytes of the keys typed into the main window and of what is pasted there, in order,
// until the main loop sends them to the line. The queue holds a fixed number: what comes while
// it is full is dropped, so that a paste of any size cannot grow the program's memory.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace ui {

inline constexpr int keyQueueCapacity = 5000;

class KeyQueue {
  public:
    void push(uint8_t byte) {
        if (count_ < keyQueueCapacity) bytes_[static_cast<std::size_t>(count_++)] = byte;
    }
    int count() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The first byte, taken off the queue; the queue must not be empty.
    uint8_t pop() {
        const uint8_t first = bytes_[0];
        std::copy(bytes_.begin() + 1, bytes_.begin() + count_, bytes_.begin());
        --count_;
        return first;
    }

  private:
    std::array<uint8_t, keyQueueCapacity> bytes_{};
    int count_ = 0;
};

}  // namespace ui
