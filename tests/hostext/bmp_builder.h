// Windows bitmap files made to order for the picture tests: the 14-byte file header, the
// 40-byte information header, a palette and bottom-up rows padded to 32 bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BmpShape {
    int32_t width = 4;
    int32_t height = 2;
    uint16_t bitCount = 8;
    uint32_t infoSize = 40;
    std::vector<uint32_t> palette;  // 0xRRGGBB; filled up to the full size with black
    std::vector<uint8_t> indices;   // width * height palette indices, top row first
};

inline void putLe(std::string& out, uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out += static_cast<char>((value >> (8 * b)) & 0xFF);
}

inline std::string makeBmp(const BmpShape& shape) {
    const int bits = shape.bitCount;
    const int colours = bits <= 8 ? 1 << bits : 0;
    const int bytesPerRow = (shape.width * bits + 31) / 32 * 4;
    std::string rows;
    for (int y = shape.height - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(bytesPerRow), '\0');
        // Only palette bit counts are packed; other counts get rows of zeros of their size.
        const bool packed = bits == 1 || bits == 4 || bits == 8;
        for (int x = 0; packed && x < shape.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * shape.width + x;
            const uint8_t index = at < shape.indices.size() ? shape.indices[at] : 0;
            const int bit = x * bits;
            row[bit / 8] = static_cast<char>(row[bit / 8] | index << (8 - bits - bit % 8));
        }
        rows += row;
    }
    std::string out = "BM";
    const uint32_t dataOffset = 14 + 40 + 4 * colours;
    putLe(out, dataOffset + static_cast<uint32_t>(rows.size()), 4);
    putLe(out, 0, 4);
    putLe(out, dataOffset, 4);
    putLe(out, shape.infoSize, 4);
    putLe(out, static_cast<uint32_t>(shape.width), 4);
    putLe(out, static_cast<uint32_t>(shape.height), 4);
    putLe(out, 1, 2);
    putLe(out, bits, 2);
    putLe(out, 0, 4);  // no compression
    putLe(out, static_cast<uint32_t>(rows.size()), 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    for (int i = 0; i < colours; ++i) {
        const uint32_t rgb = i < static_cast<int>(shape.palette.size()) ? shape.palette[i] : 0;
        out += static_cast<char>(rgb & 0xFF);
        out += static_cast<char>((rgb >> 8) & 0xFF);
        out += static_cast<char>((rgb >> 16) & 0xFF);
        out += '\0';
    }
    return out + rows;
}
