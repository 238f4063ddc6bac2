// The characters of DOS file names, as the drive emulation and its directory index both read
// them: capitals are ASCII only (a DOS name has no other letters), and a name holds letters,
// digits and the few marks DOS allows besides the dot between name and extension.
#pragma once

#include <cstring>
#include <string>

namespace platform::host {

inline char dosUpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string dosUpper(std::string text) {
    for (char& c : text) c = dosUpperChar(c);
    return text;
}

inline bool isDosNameChar(char c) {
    c = dosUpperChar(c);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

}  // namespace platform::host
