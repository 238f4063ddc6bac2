/*
 * Builds a directory name by copying the acceptable characters of a board name in order.
 */
#include "session/board_directory.h"

namespace session {

std::string boardDirectoryName(std::string_view boardName) {
    constexpr std::string_view punctuation = "!#$%&'()-@^_`{}~";
    std::string name;
    for (const char c : boardName) {
        // Counts kept characters, not input ones, so dropped blanks take no room: "THE BIG BOARD"
        // gives THEBIGBO.
        if (name.size() == 8) break;
        if (c >= 'a' && c <= 'z') {
            name += static_cast<char>(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   punctuation.find(c) != std::string_view::npos) {
            name += c;
        }
    }
    return name.empty() ? directBoardDirectory : name;
}

}  // namespace session
