// Arbitrary board output, interleaved with the user's wheel, bar, drags, keys and resizes,
// never takes the screen model out of its bounds: the cursor stays on the screen, the view
// within the history, the history within its capacity, and what is drawn matches the model.
// The same body runs as a libFuzzer target (built with -DZARN_FUZZ=ON and clang) and, over a
// fixed set of pseudo-random streams, in the suite.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ui/main_window.h"
#include "ui/terminal_screen.h"
#include "ui_fixture.h"

namespace {

// The first bytes steer the user's side; the rest is what the board sends.
void exerciseScreen(platform::ScriptedDesktop& desktop, const uint8_t* data, size_t size) {
    ui::setScreenRows(24);
    size_t i = 0;
    auto next = [&]() -> int { return i < size ? data[i++] : 0; };
    while (i < size) {
        const int op = next();
        switch (op % 8) {
            case 0:
                desktop.queueWheel(next() - 128);
                break;
            case 1:
                desktop.queueHistoryBar(next() * 40);
                break;
            case 2: {
                const auto action = static_cast<platform::MouseAction>(next() % 3);
                desktop.queueMouse(action, next() * 4 - 100, next() * 2 - 50);
                break;
            }
            case 3:
                desktop.queueCharacter(static_cast<uint8_t>(next()));
                break;
            case 4:
                desktop.queueSize(next() * 5, next() * 3);
                break;
            case 5:
                ui::setTextColour(static_cast<uint8_t>(next()), 0, static_cast<uint8_t>(next()));
                break;
            default: {
                const auto wanted = static_cast<size_t>(next());
                const size_t count = std::min(size - i, wanted);
                ui::writeText(data + i, static_cast<int>(count));
                i += count;
                break;
            }
        }
        ui::pumpMessages();
    }
}

}  // namespace

#ifdef ZARN_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    struct Run : UiFixture {
        void TestBody() override {}
        void exercise(const uint8_t* bytes, size_t count) {
            SetUp();
            exerciseScreen(desktop, bytes, count);
            TearDown();
        }
    } run;
    run.exercise(data, size);
    return 0;
}
#else

namespace {

class TerminalScreenFuzz : public UiFixture {};

TEST_F(TerminalScreenFuzz, RandomStreamsKeepTheModelWithinItsBounds) {
    std::mt19937 random(1994);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> input(1 + random() % 4000);
        for (uint8_t& b : input) b = static_cast<uint8_t>(random());
        // Plenty of carriage returns, so that rows scroll into the history.
        for (size_t k = 0; k < input.size(); k += 1 + random() % 90) input[k] = '\r';
        exerciseScreen(desktop, input.data(), input.size());

        const ui::ScreenState& s = ui::screen();
        ASSERT_GE(s.cursorX, 0);
        ASSERT_LT(s.cursorX, s.screenColumns);
        ASSERT_GE(s.cursorY, 0);
        ASSERT_LT(s.cursorY, s.screenRows);
        ASSERT_GE(s.viewBack, 0);
        ASSERT_LE(s.viewBack, s.history.count());
        ASSERT_LE(s.history.count(), s.history.capacity());
        ASSERT_EQ(desktop.historyBarRows(), s.history.count());
        // Back on the live screen with the view at the origin, the window shows the model.
        ui::returnToLiveScreen();
        ui::scrollTo(0, 0);
        desktop.queueSize(640, 480);
        ui::pumpMessages();
        for (int y = 0; y < s.screenRows; ++y) {
            for (int x = 0; x < s.screenColumns; ++x) {
                const auto& cell = desktop.imageCell(x, y);
                ASSERT_EQ(cell.character, ui::screenCell(x, y)) << round << ": " << x << "," << y;
                const ui::CellColours colours = ui::screenCellColours(x, y);
                const bool inverted = ui::hasSelection() && cell.foreground == colours.back &&
                                      cell.background == colours.text;
                ASSERT_TRUE(inverted || cell.foreground == colours.text) << x << "," << y;
            }
        }
        (void)ui::selectedText();
    }
}

}  // namespace
#endif
