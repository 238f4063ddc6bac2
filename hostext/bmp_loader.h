// The reader of the cache's pictures: Windows bitmap files with the 40-byte information header,
// 1, 4 or 8 bits per pixel and a full palette. Picture files arrive by download, so everything
// in them is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hostext {

namespace bmp {
inline constexpr int fileHeaderSize = 14;
inline constexpr int infoHeaderSize = 40;
inline constexpr int maxSide = 8192;  // wider or taller pictures are refused
}  // namespace bmp

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width * height values 0xRRGGBB, top row first
};

// The picture in a whole file's bytes, or nothing when the file does not fit the rules: header
// size 40, bit count 1, 4 or 8, width and height from 1 to 8192, and the file at least as long
// as the headers, the full palette and every row (rounded up to 32 bits) need. The pixel rows
// start right after the palette, whatever the file header's data offset says.
std::optional<Picture> decodeBmp(const uint8_t* data, std::size_t size);

// Reads the file (a DOS path) and decodes it; nothing when it cannot be opened or read.
std::optional<Picture> loadBmp(std::string_view fileName);

}  // namespace hostext
