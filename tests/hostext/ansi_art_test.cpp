// The five ANSI art files that Debian's ansilove package ships, fed to the ANSI mode and drawn
// by ansilove itself: every cell must show the colours ansilove gives it (its background, and
// its text where the glyph shows text), every row of the picture present. The rows that
// scrolled off the 24-row screen are read from the history.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "hostext/ansi_mode.h"
#include "interpreter_fixture.h"
#include "ui/terminal_choice.h"

namespace {

using platform::Rgb;

const char* const artFiles[] = {
    "/usr/share/doc/ansilove/examples/burps/bs-alove.ans",
    "/usr/share/doc/ansilove/examples/burps/bs-ansilove.ans",
    "/usr/share/doc/ansilove/examples/cleaner/cl!-al02.ans",
    "/usr/share/doc/ansilove/examples/cleaner/cl!-al05.ans",
    "/usr/share/doc/ansilove/examples/nail/n-silove.ans",
};

struct Picture {
    int width = 0, height = 0;
    std::string pixels;  // RGB
    Rgb at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
    }
};

std::string runCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    char buffer[65536];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, got);
    return out;
}

// ansilove's rendering (8 x 16 pixels a cell) read back as a PPM through ImageMagick.
Picture ansiloveRendering(const std::string& art, const std::filesystem::path& png) {
    runCommand("ansilove -q -o '" + png.string() + "' '" + art + "' >/dev/null 2>&1");
    std::istringstream ppm(runCommand("convert '" + png.string() + "' ppm:- 2>/dev/null"));
    Picture picture;
    std::string magic;
    int depth = 0;
    ppm >> magic >> picture.width >> picture.height >> depth;
    ppm.get();
    if (magic != "P6" || depth != 255) return {};
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    ppm.read(picture.pixels.data(), static_cast<std::streamsize>(picture.pixels.size()));
    return picture;
}

std::set<std::tuple<int, int, int>> coloursIn(const Picture& picture, int column, int row) {
    std::set<std::tuple<int, int, int>> seen;
    for (int y = row * 16; y < row * 16 + 16; ++y) {
        for (int x = column * 8; x < column * 8 + 8; ++x) {
            const Rgb c = picture.at(x, y);
            seen.insert({c.red, c.green, c.blue});
        }
    }
    return seen;
}

// The colours a cell of ours shows: a blank only its background, a full block only its text.
std::set<std::tuple<int, int, int>> coloursShown(uint8_t glyph, const ui::CellColours& c) {
    const std::tuple<int, int, int> text{c.text.red, c.text.green, c.text.blue};
    const std::tuple<int, int, int> back{c.back.red, c.back.green, c.back.blue};
    if (glyph == ' ' || glyph == 0 || glyph == 0xFF) return {back};
    if (glyph == 0xDB) return {text};
    return {text, back};
}

class AnsiArtTest : public InterpreterTest {
  protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        ui::setTerminalChoice({platform::TerminalMode::Ansi, platform::CharacterSet::Cp437});
    }
};

TEST_F(AnsiArtTest, EveryCellHasTheColoursAnsiloveGivesIt) {
    if (system("command -v ansilove >/dev/null && command -v convert >/dev/null") != 0 ||
        !std::filesystem::exists(artFiles[0])) {
        GTEST_SKIP() << "needs ansilove and ImageMagick (apt-get install ansilove imagemagick)";
    }
    const std::filesystem::path png = std::filesystem::temp_directory_path() /
                                      ("zarn-ansilove-" + std::to_string(getpid()) + ".png");
    for (const char* art : artFiles) {
        SCOPED_TRACE(art);
        const Picture picture = ansiloveRendering(art, png);
        ASSERT_EQ(picture.width, 640) << "ansilove gave no 80-column picture";
        std::ifstream in(art, std::ios::binary);
        std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        stream = stream.substr(0, stream.find('\x1a'));  // the picture ends where its record begins

        feed(
            "\x1b"
            "c");
        ui::screen().history.clear();
        feed(stream);

        const ui::ScreenState& s = ui::screen();
        const int pictureRows = picture.height / 16;
        const int kept = s.history.count();
        // Every row of the picture is there: the last one on the screen, none beyond it.
        EXPECT_EQ(kept + s.cursorY + (s.cursorX > 0 ? 1 : 0), pictureRows);
        int differences = 0;
        for (int row = 0; row < pictureRows && differences < 5; ++row) {
            for (int column = 0; column < 80 && differences < 5; ++column) {
                uint8_t glyph;
                ui::CellColours colours;
                if (row < kept) {
                    glyph = s.history.row(row).characters[column];
                    colours = s.history.row(row).colours[column];
                } else {
                    glyph = ui::screenCell(column, row - kept);
                    colours = ui::screenCellColours(column, row - kept);
                }
                const auto expected = coloursIn(picture, column, row);
                if (coloursShown(glyph, colours) != expected) {
                    ++differences;
                    std::ostringstream what;
                    for (const auto& [r, g, b] : expected) what << " " << r << "," << g << "," << b;
                    ADD_FAILURE() << "row " << row + 1 << " column " << column + 1 << ": glyph "
                                  << int(glyph) << " text " << int(colours.text.red) << ","
                                  << int(colours.text.green) << "," << int(colours.text.blue)
                                  << " back " << int(colours.back.red) << ","
                                  << int(colours.back.green) << "," << int(colours.back.blue)
                                  << "; ansilove:" << what.str();
                }
            }
        }
    }
    std::filesystem::remove(png);
}

}  // namespace
