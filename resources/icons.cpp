// The program's icon: a desk telephone resting on a modem with its display and lights.
#include <array>
#include <cstdint>
#include <string_view>

#include "resources/resource_types.h"

namespace resources {
namespace {

// One letter per pixel; the palette below gives each letter its colour.
// clang-format off
constexpr std::array<std::string_view, 32> zarnbbs1Art{{
    "................................",
    "................................",
    "....kkkkkk............kkkkkk....",
    "...kGGGGGGk..........kGGGGGGk...",
    "..kGggggggGkkkkkkkkkkGgggggggk..",
    "..kGgggggggGGGGGGGGGGgggggggGk..",
    "..kGggggggggggggggggggggggggGk..",
    "...kGGGggggggggggggggggggGGGk...",
    "....kkkGGGGGGGGGGGGGGGGGGkkk....",
    ".......kkkkkkkkkkkkkkkkkk.......",
    "................................",
    ".....kkkkkkkkkkkkkkkkkkkkkk.....",
    "....kwwwwwwwwwwwwwwwwwwwwwwk....",
    "...kwggggggggggggggggggggggwk...",
    "..kwggggggggggggggggggggggggwk..",
    "..kwgkkkkkkkkkkkkkkkkkkkkkkgwk..",
    "..kwgkbbbbbbbbbbbbbbbbbbbbkgwk..",
    "..kwgkbyyybbyybbbyyybbyyybkgwk..",
    "..kwgkbbbbbbbbbbbbbbbbbbbbkgwk..",
    "..kwgkkkkkkkkkkkkkkkkkkkkkkgwk..",
    "..kwggggggggggggggggggggggggwk..",
    "..kwgrrgggllgggllgggllgggyygwk..",
    "..kwgrrgggllgggllgggllgggyygwk..",
    "..kwggggggggggggggggggggggggwk..",
    "..kGGGGGGGGGGGGGGGGGGGGGGGGGGk..",
    "...kGGGGGGGGGGGGGGGGGGGGGGGGk...",
    "....kkkkkkkkkkkkkkkkkkkkkkkk....",
    ".....kGGk..............kGGk.....",
    ".....kkkk..............kkkk.....",
    "................................",
    "................................",
    "................................",
}};
// clang-format on

struct PaletteLetter {
    // The letter is matched with regard to case: G and g are different colours.
    char letter;
    uint32_t colour;  // 0xAARRGGBB
};

// An entry's position is the index stored for its pixels, so '.' is 0, 'k' is 1 and 'l' is 8. The
// transparent entry must stay first, because buildIcon falls back to index 0.
constexpr std::array<PaletteLetter, 9> zarnbbs1Palette{{
    {'.', 0x00000000},  // transparent
    {'k', 0xFF000000},  // outline
    {'G', 0xFF404040},  // handset and case shadow
    {'g', 0xFFA0A0A0},  // case
    {'w', 0xFFFFFFFF},  // highlight
    {'b', 0xFF000080},  // display
    {'y', 0xFFFFFF00},  // display text
    {'r', 0xFFFF0000},  // power light
    {'l', 0xFF00FF00},  // line lights
}};

// Turns the letter art into palette indices, top row first. The width is taken from the first row
// alone, so all 32 rows must have the same length for the pixel count to equal width times height.
IconResource buildIcon(const std::string& name, const std::array<std::string_view, 32>& art) {
    IconResource icon;
    icon.name = name;
    icon.width = static_cast<int>(art[0].size());
    icon.height = static_cast<int>(art.size());
    // The colours are copied in table order, which keeps them in step with the indices computed
    // below.
    for (const PaletteLetter& entry : zarnbbs1Palette) icon.palette.push_back(entry.colour);
    icon.pixels.reserve(static_cast<size_t>(icon.width) * icon.height);
    for (std::string_view row : art) {
        for (char letter : row) {
            // A letter missing from the palette keeps this 0 and becomes transparent without any
            // error. The row start "....kk" gives 0, 0, 0, 0, 1, 1.
            uint8_t index = 0;
            for (size_t i = 0; i < zarnbbs1Palette.size(); ++i) {
                if (zarnbbs1Palette[i].letter == letter) index = static_cast<uint8_t>(i);
            }
            icon.pixels.push_back(index);
        }
    }
    return icon;
}

}  // namespace

// The icon is built once, on the first call, and lives until the program ends, so the pointer
// stays valid. Unlike findDialog, the comparison respects case.
const IconResource* findIcon(const std::string& name) {
    static const IconResource zarnbbs1 = buildIcon("ZARNBBS1", zarnbbs1Art);
    return name == zarnbbs1.name ? &zarnbbs1 : nullptr;
}

}  // namespace resources
