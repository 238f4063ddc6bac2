// The board's stamp table: for each of the host's numbered screens and pictures (1..1000,
// one range for both) the stamp it had when the terminal last fetched it, 0 for never. It
// lives in the board's cache directory as a file of 4000 bytes (1000 signed 32-bit
// little-endian stamps, no header), loaded at the host's ESC @ 5 and written back before the
// next dial and at quit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hostext {

inline constexpr int stampTableItems = 1000;
inline constexpr int stampFileSize = stampTableItems * 4;

// The board's name as a directory name, by the rule of session/board_directory.h: the chosen
// board's name cleaned to a plain DOS name, "DIRECT" when none is left (a line used without
// dialing).
std::string cacheBoardName();
// programDirectory + the board's name, e.g. C:\ZARN\MYBBS
std::string boardDirectory();
// A file of the board directory: item n with the suffix (".BMP" for pictures).
std::string cacheFileName(int item, std::string_view suffix = {});
std::string stampFileName();

// Items outside 1..1000 have no place in the table: they read as never fetched, and storing
// their stamp does nothing.
bool stampIndexed(int item);

// The table of the board it was loaded for; a fresh object has loaded none and holds zeros.
class StampTable {
  public:
    // Creates the board directory and an empty stamp file when the stamp file is missing; the
    // table is then all zeros.
    void ensureFile();
    void load();  // ESC @ 5
    // Writes the table back to the stamp file of the board it was loaded for, if one was
    // loaded.
    void save() const;

    int32_t stored(int item) const { return stampIndexed(item) ? stamps_[item - 1] : 0; }
    void store(int item, int32_t stamp) {
        if (stampIndexed(item)) stamps_[item - 1] = stamp;
    }

  private:
    int32_t stamps_[stampTableItems] = {};
    std::string loadedFile_;  // the stamp file of the board the table was loaded for
};

}  // namespace hostext
