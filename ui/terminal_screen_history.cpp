/*
 * Keeps the newest rows in a ring that grows a slot at a time up to its capacity, after which each
 * push overwrites the oldest row.
 */
#include "ui/terminal_screen_history.h"

#include <algorithm>

namespace ui {

// At least 1, since push and row take remainders by the capacity.
ScreenHistory::ScreenHistory(int capacity) : capacity_(std::max(1, capacity)) {}

void ScreenHistory::push(const uint8_t* characters, const CellColours* colours) {
    // The rows are allocated as the history fills, so a short session stays small.
    if (static_cast<int>(rows_.size()) < capacity_ && next_ == static_cast<int>(rows_.size())) {
        rows_.emplace_back();
    }
    ScreenRowCells& slot = rows_[static_cast<size_t>(next_)];
    std::copy(characters, characters + ScreenRowCells::columns, slot.characters.begin());
    std::copy(colours, colours + ScreenRowCells::columns, slot.colours.begin());
    next_ = (next_ + 1) % capacity_;
    count_ = std::min(count_ + 1, capacity_);
    ++pushed_;
}

const ScreenRowCells& ScreenHistory::row(int index) const {
    // Once full, the slot due to be overwritten holds the oldest row: with capacity 3, four pushes
    // leave next_ at 1, so index 2 wraps to slot 0, the newest.
    const int oldest = count_ < capacity_ ? 0 : next_;
    return rows_[static_cast<size_t>((oldest + index) % capacity_)];
}

void ScreenHistory::clear() {
    count_ = 0;
    // Must return to 0 along with emptying rows_, or push would not add the slot it writes to.
    next_ = 0;
    pushed_ = 0;
    rows_.clear();
}

}  // namespace ui
