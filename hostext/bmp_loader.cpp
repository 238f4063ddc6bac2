/*
 * Turns an indexed Windows bitmap into 0xRRGGBB pixels, top row first. Loading reads the headers,
 * lets layoutOf work out the exact size they call for, then reads up to that many bytes and passes
 * on what arrived. Decoding runs layoutOf again and compares its total with the bytes present
 * before it touches a palette entry or a pixel, so a short file yields nothing instead of a
 * partial picture.
 */
#include "hostext/bmp_loader.h"

#include <string>

#include "platform/platform.h"
#include "session/text_helpers.h"

namespace hostext {

namespace {

// 14 + 40 = 54 bytes, which is also where the palette starts.
constexpr std::size_t headersSize = bmp::fileHeaderSize + bmp::infoHeaderSize;
constexpr int32_t readLimit = 16384;

// Puts the bytes together lowest first, so neither the alignment of p nor the machine's byte order
// matters. Each byte is widened before its shift, which keeps a top byte of 0x80 or more out of
// the sign bit of an int.
uint32_t u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int32_t i32(const uint8_t* p) {
    return static_cast<int32_t>(u32(p));
}
uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct Layout {
    int width = 0, height = 0, bitCount = 0;
    std::size_t paletteBytes = 0;
    std::size_t bytesPerRow = 0;
    std::size_t totalSize = 0;  // headers, palette and pixel rows
};

// What the headers promise, or nothing when they break a rule.
std::optional<Layout> layoutOf(const uint8_t* headers) {
    if (u32(headers + 14) != bmp::infoHeaderSize) return std::nullopt;
    Layout layout;
    layout.bitCount = u16(headers + 28);
    if (layout.bitCount != 1 && layout.bitCount != 4 && layout.bitCount != 8) return std::nullopt;
    layout.width = i32(headers + 18);
    layout.height = i32(headers + 22);
    if (layout.width < 1 || layout.width > bmp::maxSide) return std::nullopt;
    // A negative height, which marks a bitmap stored top row first, is refused here; the decoder
    // can therefore count on bottom-up rows.
    if (layout.height < 1 || layout.height > bmp::maxSide) return std::nullopt;
    // Four bytes for each of the 2^bitCount colours: 8 bytes at 1 bit, 64 at 4 bits, 1024 at 8
    // bits.
    layout.paletteBytes = std::size_t{4} << layout.bitCount;
    // Rounds a row up to whole 32-bit words: 10 pixels at 4 bits are 40 bits, (40 + 31) / 32 = 2
    // words, so 8 bytes.
    const uint64_t bytesPerRow =
        (static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.bitCount) + 31) / 32 *
        4;
    const uint64_t imageSize = bytesPerRow * static_cast<uint64_t>(layout.height);
    if (imageSize > UINT32_MAX) return std::nullopt;
    layout.bytesPerRow = static_cast<std::size_t>(bytesPerRow);
    layout.totalSize = headersSize + layout.paletteBytes + static_cast<std::size_t>(imageSize);
    return layout;
}

}  // namespace

std::optional<Picture> decodeBmp(const uint8_t* data, std::size_t size) {
    if (data == nullptr || size < headersSize) return std::nullopt;
    const std::optional<Layout> layout = layoutOf(data);
    if (!layout || size < layout->totalSize) return std::nullopt;

    const uint8_t* palette = data + headersSize;
    const uint8_t* rows = palette + layout->paletteBytes;
    const int bits = layout->bitCount;
    const unsigned mask = (1u << bits) - 1;
    Picture picture;
    picture.width = layout->width;
    picture.height = layout->height;
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        // Rows are stored bottom row first.
        const uint8_t* row =
            rows + static_cast<std::size_t>(picture.height - 1 - y) * layout->bytesPerRow;
        uint32_t* out = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x) {
            const std::size_t bit = static_cast<std::size_t>(x) * bits;
            // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 2 gives bit
            // 8, so byte 1 with shift 4; x = 3 gives bit 12, the same byte with shift 0.
            const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
            const unsigned index = (row[bit / 8] >> shift) & mask;
            // The mask keeps index below 2^bits and the palette has that many entries, so this
            // stays inside it for every pixel value.
            const uint8_t* entry = palette + index * 4;  // blue, green, red, unused
            out[x] = uint32_t{entry[2]} << 16 | uint32_t{entry[1]} << 8 | entry[0];
        }
    }
    return picture;
}

std::optional<Picture> loadBmp(std::string_view fileName) {
    platform::DosFiles& files = platform::files();
    int error = 0;
    const int handle =
        files.open(session::trimmedRight(fileName), platform::OpenMode::Read, &error);
    if (handle < 0) return std::nullopt;

    // The headers first: they say how much the rest may be, before anything is allocated.
    std::vector<uint8_t> data(headersSize);
    std::optional<Layout> layout;
    if (files.read(handle, data.data(), static_cast<int32_t>(headersSize), &error) ==
        static_cast<int32_t>(headersSize)) {
        layout = layoutOf(data.data());
    }
    std::size_t have = headersSize;
    if (layout) {
        // Growing the vector keeps the headers at its front, where decodeBmp expects them.
        data.resize(layout->totalSize);
        while (have < data.size()) {
            const auto want =
                static_cast<int32_t>(std::min<std::size_t>(readLimit, data.size() - have));
            const int32_t got = files.read(handle, data.data() + have, want, &error);
            // A read may bring less than was asked, so the loop goes on until the end of the file
            // or an error. In both cases have stays below the total and decodeBmp returns nothing.
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
    }
    files.close(handle);
    if (!layout) return std::nullopt;
    return decodeBmp(data.data(), have);
}

}  // namespace hostext
