// The picture reader: what it draws from good files, what it refuses, and that no file at all
// makes it read outside what it was given.
#include "hostext/bmp_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "bmp_builder.h"

namespace {

using namespace hostext;

// Checks the bitmap reader with files that makeBmp builds in memory, some of them damaged
// afterwards. Each file goes through decode(), which yields a picture or nothing. Well-formed
// files are compared pixel by pixel, files that break one rule must be refused, and randomly
// mutated ones may go either way as long as a returned picture is consistent in itself.
std::optional<Picture> decode(const std::string& bytes) {
    // A copy of exactly the file's size, so that a read past its end is a read past the block.
    std::vector<uint8_t> block(bytes.begin(), bytes.end());
    // The block is freed on return, so the picture has to own its pixels for the callers to read
    // them.
    return decodeBmp(block.data(), block.size());
}

TEST(BmpLoader, DecodesEachBitCountTopRowFirstThroughThePalette) {
    const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
    for (const uint16_t bits : {1, 4, 8}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        BmpShape shape;
        shape.bitCount = bits;
        // Five pixels take 5, 20 or 40 bits, which are padded to rows of 4, 4 and 8 bytes.
        shape.width = 5;  // rows need padding at every bit count
        shape.height = 3;
        shape.palette = {red, green, blue, white};
        // One bit can only hold the indices 0 and 1; the wider formats use 3 to reach further into
        // the palette.
        const uint8_t top = bits == 1 ? 1 : 3;
        shape.indices = {top, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, top};
        const auto picture = decode(makeBmp(shape));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 5);
        EXPECT_EQ(picture->height, 3);
        const uint32_t topColour = bits == 1 ? green : white;
        EXPECT_EQ(picture->pixels[0], topColour);
        // Catches rows read upside down at every bit count: the bottom row has green in this
        // place.
        EXPECT_EQ(picture->pixels[1], red);
        EXPECT_EQ(picture->pixels[2], green);
        EXPECT_EQ(picture->pixels[10], green);  // bottom row, first pixel
        EXPECT_EQ(picture->pixels[14], topColour);
    }
}

TEST(BmpLoader, PixelRowsStartAfterThePaletteWhateverTheDataOffsetSays) {
    BmpShape shape;
    shape.palette = {0x123456, 0xABCDEF};
    shape.indices = {1, 0, 0, 0, 0, 0, 0, 1};
    std::string bytes = makeBmp(shape);
    // Changes the low byte of the offset, turning 1078 into 1151. The file has only 1086 bytes, so
    // a reader that followed the field would find no pixels there.
    bytes[10] = 0x7F;  // data offset
    const auto picture = decode(bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels[0], 0xABCDEFu);
    EXPECT_EQ(picture->pixels[1], 0x123456u);
}

TEST(BmpLoader, RefusesFilesThatBreakTheRules) {
    struct Case {
        const char* name;
        BmpShape shape;
        std::size_t cutBytes = 0;
    };
    // Starts from a valid shape and changes one field, so a refusal can be put down to that field
    // alone.
    auto with = [](auto change) {
        BmpShape shape;
        change(shape);
        return shape;
    };
    // The default file ends in 8 bytes of pixel rows, so cutting 8 + 200 removes them and the last
    // 50 of the 256 palette entries.
    const Case cases[] = {
        {"core header of 12 bytes", with([](BmpShape& s) { s.infoSize = 12; })},
        {"24 bits per pixel", with([](BmpShape& s) { s.bitCount = 24; })},
        {"0 bits per pixel", with([](BmpShape& s) { s.bitCount = 0; })},
        {"2 bits per pixel", with([](BmpShape& s) { s.bitCount = 2; })},
        {"zero width", with([](BmpShape& s) { s.width = 0; })},
        {"negative width", with([](BmpShape& s) { s.width = -4; })},
        {"zero height", with([](BmpShape& s) { s.height = 0; })},
        {"negative (top-down) height", with([](BmpShape& s) { s.height = -2; })},
        {"width beyond 8192", with([](BmpShape& s) { s.width = 8193; })},
        {"height beyond 8192", with([](BmpShape& s) { s.height = 8193; })},
        {"last row one byte short", BmpShape{}, 1},
        {"palette cut short", BmpShape{}, 8 + 200},
    };
    for (const Case& c : cases) {
        std::string bytes = makeBmp(c.shape);
        bytes.resize(bytes.size() - std::min(c.cutBytes, bytes.size()));
        EXPECT_FALSE(decode(bytes)) << c.name;
    }
    // The two headers take 14 + 40 = 54 bytes, one more than this.
    EXPECT_FALSE(decode(std::string(53, '\0'))) << "shorter than the headers";
    EXPECT_FALSE(decodeBmp(nullptr, 0));
}

TEST(BmpLoader, HugeDimensionsAreRefusedBeforeAnythingIsAllocated) {
    // 8192 x 8192 at 8 bits promises 64 MB of rows; the file holds only its headers.
    BmpShape shape;
    // Both sides are exactly at the limit and so allowed in themselves; the refusal has to come
    // from the missing rows.
    shape.width = 8192;
    shape.height = 8192;
    // Built small and patched afterwards, because makeBmp would write out all the rows of the
    // large shape. Width and height stand at offsets 18 and 22, low byte first.
    std::string bytes = makeBmp(BmpShape{});
    for (int b = 0; b < 4; ++b) {
        bytes[18 + b] = static_cast<char>((shape.width >> (8 * b)) & 0xFF);
        bytes[22 + b] = static_cast<char>((shape.height >> (8 * b)) & 0xFF);
    }
    EXPECT_FALSE(decode(bytes));
}

// Mutated files never crash the reader nor make it read outside the block (the sanitizer build
// of the fuzz target checks the reads; here every answer must at least be consistent).
TEST(BmpLoader, MutatedFilesGiveAPictureOrNothing) {
    // The fixed seed lets a failure be repeated by running the same build again.
    std::mt19937 random(20261220);
    std::vector<std::string> seeds;
    for (const uint16_t bits : {1, 4, 8}) {
        BmpShape shape;
        shape.bitCount = bits;
        shape.width = 7;
        shape.height = 5;
        seeds.push_back(makeBmp(shape));
    }
    int inputs = 0, pictures = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = seeds[round % seeds.size()];
        const int mutations = 1 + static_cast<int>(random() % 6);
        for (int m = 0; m < mutations; ++m) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 4) {
                case 0:
                    bytes[at] = static_cast<char>(random());
                    break;
                case 1:
                    bytes.resize(at);
                    break;
                case 2:
                    // Shifts everything behind it, so later fields and rows are read from the
                    // wrong places.
                    bytes.insert(at, 1 + random() % 8, static_cast<char>(random()));
                    break;
                default:
                    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
                    break;
            }
            // A cut at 0 empties the file, and the next mutation would then take a remainder by
            // zero.
            if (bytes.empty()) bytes = "B";
        }
        const auto picture = decode(bytes);
        ++inputs;
        if (!picture) continue;
        ++pictures;
        ASSERT_GE(picture->width, 1);
        ASSERT_LE(picture->width, bmp::maxSide);
        ASSERT_GE(picture->height, 1);
        ASSERT_LE(picture->height, bmp::maxSide);
        ASSERT_EQ(picture->pixels.size(),
                  static_cast<std::size_t>(picture->width) * picture->height);
    }
    std::printf("mutated BMP inputs: %d, read as pictures: %d\n", inputs, pictures);
    // Without a single picture the checks in the loop would never have run, and the test would
    // pass without testing them.
    EXPECT_GT(pictures, 0);
}

}  // namespace
