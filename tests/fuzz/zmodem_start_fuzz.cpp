// The Zmodem start detector over any stream cut into any chunks: it must report exactly the
// first place where a whole ZRQINIT or ZRINIT hex header (a pad, ZDLE, 'B', fourteen hex digits
// whose CRC-16 checks) ends, as a plain search of the joined stream finds it, and no other.
// Input: each chunk is one byte of length (0..63) and then that many bytes of the stream.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "program/zmodem_auto_start.h"
#include "protocols/protocol_utils.h"
#include "tests/fuzz/fuzz_line.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The end of the first whole header in the stream and what it starts; 0 for none.
std::size_t firstHeaderEnd(const std::string& stream, program::ZmodemStart& start) {
    constexpr std::size_t length = 3 + 14;
    for (std::size_t end = length; end <= stream.size(); ++end) {
        const std::string_view h(stream.data() + end - length, length);
        if (h[0] != '*' || h[1] != 0x18 || h[2] != 'B') continue;
        uint8_t bytes[7];
        bool hex = true;
        for (int i = 0; i < 7 && hex; ++i) {
            const int high = hexValue(h[3 + 2 * i]), low = hexValue(h[4 + 2 * i]);
            hex = high >= 0 && low >= 0;
            bytes[i] = static_cast<uint8_t>(high << 4 | low);
        }
        if (!hex || (bytes[0] != 0 && bytes[0] != 1)) continue;
        if (protocols::crc16Of(bytes, 5) != (bytes[5] << 8 | bytes[6])) continue;
        start = bytes[0] == 0 ? program::ZmodemStart::Download : program::ZmodemStart::Upload;
        return end;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = data[at++] % 64;
        const std::size_t taken = std::min(length, size - at);
        chunks.emplace_back(reinterpret_cast<const char*>(data + at), taken);
        at += taken;
    }
    std::string stream;
    for (const std::string& chunk : chunks) stream += chunk;
    program::ZmodemStart expected = program::ZmodemStart::None;
    const std::size_t expectedEnd = firstHeaderEnd(stream, expected);

    program::ZmodemStartDetector detector;
    std::size_t fedBefore = 0;
    for (const std::string& chunk : chunks) {
        const auto found = detector.feed(chunk);
        if (found.start != program::ZmodemStart::None) {
            if (found.end > chunk.size()) fuzz::fault("a header ends past its chunk");
            if (fedBefore + found.end != expectedEnd || found.start != expected)
                fuzz::fault("the detector reports another header than the first whole one");
            return 0;
        }
        fedBefore += chunk.size();
    }
    if (expectedEnd != 0) fuzz::fault("the detector missed a whole header");
    return 0;
}
