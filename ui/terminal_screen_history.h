// The rows that scrolled off the top of the terminal screen, oldest first, each with the
// colours its cells were written in. When full, the oldest row goes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/desktop_services.h"

namespace ui {

struct CellColours {
    CellColours() = default;
    CellColours(platform::Rgb text_, platform::Rgb back_, bool blink_ = false)
        : text(text_), back(back_), blink(blink_) {}

    platform::Rgb text{255, 255, 255};
    platform::Rgb back{0, 0, 0};
    bool blink = false;  // the text blinks (the ANSI mode's SGR 5 without iCE colours)
    bool operator==(const CellColours&) const = default;
};

struct ScreenRowCells {
    static constexpr int columns = 80;
    std::array<uint8_t, columns> characters{};
    std::array<CellColours, columns> colours{};
};

class ScreenHistory {
  public:
    static constexpr int defaultCapacity = 5000;

    explicit ScreenHistory(int capacity = defaultCapacity);

    int capacity() const { return capacity_; }
    int count() const { return count_; }
    // Every row ever kept, including those that the capacity has since let go: a row keeps
    // its number (pushedTotal() - count() + index) for as long as it is kept.
    int64_t pushedTotal() const { return pushed_; }

    void push(const uint8_t* characters, const CellColours* colours);
    // Row index (0 the oldest kept), 0 .. count() - 1.
    const ScreenRowCells& row(int index) const;
    void clear();

  private:
    int capacity_;
    int count_ = 0;
    int next_ = 0;  // slot the next row goes to
    int64_t pushed_ = 0;
    std::vector<ScreenRowCells> rows_;
};

}  // namespace ui
