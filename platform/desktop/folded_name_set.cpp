#include "platform/desktop/folded_name_set.h"

#include <cstring>

#include "platform/desktop/dos_name_chars.h"

namespace platform::host {

namespace {

constexpr std::size_t smallestTable = 16;
// Dead bytes tolerated before the buffer is packed, beyond half of it.
constexpr std::size_t packSlack = 4096;

// Eight bytes with their small letters made capitals at once: a byte gets its 0x20 bit cleared
// where it lies in 'a'..'z' (found by adding to its low seven bits, so that no carry crosses into
// the next byte).
uint64_t capitalsOfWord(uint64_t bytes) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highBits = ones * 0x80;
    const uint64_t low = bytes & ~highBits;
    const uint64_t fromA = low + ones * (0x80 - 'a');
    const uint64_t pastZ = low + ones * (0x80 - 'z' - 1);
    const uint64_t letters = fromA & ~pastZ & ~bytes & highBits;
    return bytes ^ (letters >> 2);
}

// The hash of a name's capitals, eight bytes at a time; the low bits pick the slot.
uint32_t capitalsHash(std::string_view text) {
    constexpr uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = text.size() * multiplier;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        hash = (hash ^ capitalsOfWord(word)) * multiplier;
        hash ^= hash >> 29;
    }
    if (at < text.size()) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + at, text.size() - at);
        hash = (hash ^ capitalsOfWord(word)) * multiplier;
    }
    hash ^= hash >> 32;
    hash *= 0xD6E8FEB86659FD93ull;
    hash ^= hash >> 32;
    return static_cast<uint32_t>(hash);
}

bool hasCapitals(std::string_view name, std::string_view capitals) {
    if (name.size() != capitals.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (dosUpperChar(name[i]) != capitals[i]) return false;
    }
    return true;
}

}  // namespace

void FoldedNameSet::clear() {
    arena_.clear();
    slots_.clear();
    count_ = 0;
    deadBytes_ = 0;
}

void FoldedNameSet::reserve(std::size_t names, std::size_t nameBytes) {
    std::size_t capacity = smallestTable;
    while (capacity < names * 2) capacity *= 2;
    if (capacity > slots_.size()) grow(capacity);
    arena_.reserve(nameBytes);
}

std::size_t FoldedNameSet::find(std::string_view name, uint32_t hash) const {
    if (slots_.empty()) return 0;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = home(hash);; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.length == 0) return slots_.size();
        if (slot.hash == hash && nameAt(slot) == name) return at;
    }
}

void FoldedNameSet::place(const Slot& slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = home(slot.hash);
    while (slots_[at].length != 0) at = (at + 1) & mask;
    slots_[at] = slot;
}

void FoldedNameSet::grow(std::size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot());
    for (const Slot& slot : old) {
        if (slot.length != 0) place(slot);
    }
}

void FoldedNameSet::pack() {
    std::string packed;
    packed.reserve(arena_.size() - deadBytes_);
    for (Slot& slot : slots_) {
        if (slot.length == 0) continue;
        const std::size_t offset = packed.size();
        packed.append(nameAt(slot));
        slot.offset = static_cast<uint32_t>(offset);
    }
    arena_ = std::move(packed);
    deadBytes_ = 0;
}

bool FoldedNameSet::insert(std::string_view name) {
    if (name.empty()) return false;
    if ((count_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? smallestTable : slots_.size() * 2);
    const uint32_t hash = capitalsHash(name);
    if (find(name, hash) != slots_.size()) return false;
    if (deadBytes_ > packSlack && deadBytes_ * 2 > arena_.size()) pack();
    Slot slot;
    slot.offset = static_cast<uint32_t>(arena_.size());
    slot.length = static_cast<uint32_t>(name.size());
    slot.hash = hash;
    arena_.append(name);
    place(slot);
    ++count_;
    return true;
}

bool FoldedNameSet::erase(std::string_view name) {
    if (slots_.empty()) return false;
    std::size_t hole = find(name, capitalsHash(name));
    if (hole == slots_.size()) return false;
    deadBytes_ += slots_[hole].length;
    --count_;
    // Linear probing without tombstones: the names after the hole in its run move back into it
    // when their home lies at or before it.
    const std::size_t mask = slots_.size() - 1;
    slots_[hole] = Slot();
    for (std::size_t at = (hole + 1) & mask; slots_[at].length != 0; at = (at + 1) & mask) {
        const std::size_t wanted = home(slots_[at].hash);
        const bool staysPut =
            hole <= at ? (hole < wanted && wanted <= at) : (hole < wanted || wanted <= at);
        if (staysPut) continue;
        slots_[hole] = slots_[at];
        slots_[at] = Slot();
        hole = at;
    }
    if (count_ == 0) clear();
    return true;
}

bool FoldedNameSet::contains(std::string_view name) const {
    return !slots_.empty() && find(name, capitalsHash(name)) != slots_.size();
}

std::string_view FoldedNameSet::firstWithCapitals(std::string_view capitals) const {
    std::string_view first;
    if (slots_.empty() || capitals.empty()) return first;
    const uint32_t hash = capitalsHash(capitals);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = home(hash); slots_[at].length != 0; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.hash != hash || !hasCapitals(nameAt(slot), capitals)) continue;
        if (first.empty() || nameAt(slot) < first) first = nameAt(slot);
    }
    return first;
}

}  // namespace platform::host
