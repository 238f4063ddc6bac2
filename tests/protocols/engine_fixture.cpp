/*
 * Supplies the transfer tests with input and ways to check results: files in the fixture's
 * temporary directory, repeatable byte patterns, framed Xmodem blocks, and file times with the
 * local offset. The block builder takes its checks from the engine's own routines.
 */
#include "tests/protocols/engine_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

void EngineTest::writeHostFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(host(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> EngineTest::readHostFile(const std::string& name) const {
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    std::ifstream in(host(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> EngineTest::pattern(std::size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so the byte comes from bits 16 to 23.
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

std::vector<uint8_t> xmodemBlock(uint8_t number, const std::vector<uint8_t>& data, bool crc) {
    std::vector<uint8_t> block;
    block.push_back(data.size() == 1024 ? 0x02 : 0x01);
    block.push_back(number);
    // The number's complement lets a receiver check it: block 1 carries 1 and 254.
    block.push_back(static_cast<uint8_t>(255 - number));
    block.insert(block.end(), data.begin(), data.end());
    if (crc) {
        const uint16_t check = protocols::crc16Of(data.data(), data.size());
        // The CRC goes high byte first, while the plain sum keeps only its low byte.
        block.push_back(static_cast<uint8_t>(check >> 8));
        block.push_back(static_cast<uint8_t>(check & 0xFF));
    } else {
        uint16_t sum = 0;
        for (uint8_t b : data) sum = protocols::checksumAdd(b, sum);
        block.push_back(static_cast<uint8_t>(sum & 0xFF));
    }
    return block;
}

void setModificationTimeForTest(const std::filesystem::path& path, int64_t seconds) {
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

int64_t localOffsetForTest(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}
