// The host names of one directory as a set that also answers "which names have these DOS
// capitals", built for listings of many thousands of names: the names sit one after another in
// a single buffer, and a flat open-addressing table of their places is keyed by each name's DOS
// capitals (dos_name_chars.h), hashed and compared folded on the fly. So listing a directory
// costs no heap allocation per name, and neither does freeing it.
//
// Names removed leave their bytes in the buffer until the dead bytes outgrow the live ones; the
// buffer is then packed again. Views handed out are good until the next change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::host {

class FoldedNameSet {
  public:
    FoldedNameSet() = default;

    void clear();
    // Room for this many names, of this many bytes in all, without growing.
    void reserve(std::size_t names, std::size_t nameBytes = 0);
    // false when the name is there already. Names are never empty.
    bool insert(std::string_view name);
    // false when the name was not there.
    bool erase(std::string_view name);
    bool contains(std::string_view name) const;
    std::size_t size() const { return count_; }

    // The first name in byte order whose DOS capitals are capitals ("" when none is).
    std::string_view firstWithCapitals(std::string_view capitals) const;
    bool anyWithCapitals(std::string_view capitals) const {
        return !firstWithCapitals(capitals).empty();
    }

    // Every name, in no particular order.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (const Slot& slot : slots_) {
            if (slot.length != 0) visit(std::string_view(arena_.data() + slot.offset, slot.length));
        }
    }

  private:
    struct Slot {
        uint32_t offset = 0;
        uint32_t length = 0;  // 0: empty
        uint32_t hash = 0;    // of the capitals
    };

    std::string_view nameAt(const Slot& slot) const {
        return std::string_view(arena_.data() + slot.offset, slot.length);
    }
    std::size_t home(uint32_t hash) const { return hash & (slots_.size() - 1); }
    // The slot holding name exactly, or slots_.size().
    std::size_t find(std::string_view name, uint32_t hash) const;
    void place(const Slot& slot);
    void grow(std::size_t capacity);
    void pack();

    std::string arena_;
    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::size_t count_ = 0;
    std::size_t deadBytes_ = 0;
};

}  // namespace platform::host
