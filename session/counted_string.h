// Text held with a declared maximum length: storing a longer text cuts it. The bytes are code
// page 437, as the line and the data files carry them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace session {

template <std::size_t Max>
class CountedString {
    static_assert(Max >= 1 && Max <= 255, "a counted string holds 1 to 255 characters");

  public:
    static constexpr std::size_t maxLength = Max;

    CountedString() = default;
    CountedString(std::string_view text) { assign(text); }  // NOLINT: texts convert freely
    CountedString(const char* text) { assign(text); }       // NOLINT

    CountedString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    CountedString& operator=(const char* text) {
        assign(text);
        return *this;
    }
    void assign(std::string_view text) { text_.assign(text.substr(0, Max)); }
    void append(std::string_view text) { assign(text_ + std::string(text)); }
    void clear() { text_.clear(); }

    const std::string& str() const { return text_; }
    std::string& mutableStr() { return text_; }          // callers keep it within Max
    operator std::string_view() const { return text_; }  // NOLINT
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    char operator[](std::size_t i) const { return text_[i]; }
    // Its own overload, so that comparing two counted strings is not a choice between the
    // conversions to std::string_view on either side.
    template <std::size_t OtherMax>
    bool operator==(const CountedString<OtherMax>& other) const {
        return text_ == other.str();
    }
    bool operator==(std::string_view other) const { return text_ == other; }

  private:
    std::string text_;
};

}  // namespace session
