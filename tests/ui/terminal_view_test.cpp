// What the user sees of the terminal beyond the screen itself: the history of rows that
// scrolled off, the view over it, the mouse selection and its copy, and when the caret shows.
#include <string>

#include "ui/main_window.h"
#include "ui/terminal_screen.h"
#include "ui_fixture.h"

namespace {

class TerminalViewTest : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        ui::setScreenRows(24);
    }

    // What the window shows on image row r (from 1), trailing blanks removed.
    std::string shown(int r) {
        const std::string text = desktop.imageRowText(r - 1).substr(0, 80);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    void writeLines(int from, int to) {
        std::string text;
        for (int i = from; i <= to; ++i) text += "line" + std::to_string(i) + "\r";
        ui::writeText(text);
    }

    // The middle of cell (column, row), both from 1, in client pixels.
    static int cellX(int column) { return (column - 1) * 8 + 3; }
    static int cellY(int row) { return (row - 1) * 16 + 7; }

    void drag(int fromColumn, int fromRow, int toColumn, int toRow) {
        desktop.queueMouse(platform::MouseAction::Press, cellX(fromColumn), cellY(fromRow));
        desktop.queueMouse(platform::MouseAction::Drag, cellX(toColumn), cellY(toRow));
        desktop.queueMouse(platform::MouseAction::Release, cellX(toColumn), cellY(toRow));
        ui::pumpMessages();
    }
};

TEST(ScreenHistoryRing, KeepsTheNewestRowsInOrderAndNumbersThem) {
    ui::ScreenHistory history(3);
    ui::CellColours colours[80];
    for (int i = 1; i <= 5; ++i) {
        uint8_t row[80];
        std::fill(std::begin(row), std::end(row), uint8_t('0' + i));
        history.push(row, colours);
    }
    EXPECT_EQ(history.count(), 3);
    EXPECT_EQ(history.pushedTotal(), 5);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(history.row(index).characters[0], '3' + index) << index;
    }
}

// A clear screen (the board's ESC [2J, the transfer status screen) keeps what it wipes: the rows
// down to the last that is not blank go into the history first.
TEST_F(TerminalViewTest, AClearScreenKeepsWhatItWipedInTheHistory) {
    writeLines(1, 5);
    ASSERT_EQ(ui::screen().history.count(), 0);
    ui::clearScreen();
    ASSERT_EQ(ui::screen().history.count(), 5);
    ui::clearScreen();  // nothing but blanks: nothing more is kept
    EXPECT_EQ(ui::screen().history.count(), 5);
    desktop.queueWheel(5);
    ui::pumpMessages();
    EXPECT_EQ(shown(1), "line1");
    EXPECT_EQ(shown(5), "line5");
}

TEST_F(TerminalViewTest, TheWheelShowsRowsThatScrolledOffAndNewTextReturnsToTheLiveScreen) {
    writeLines(1, 200);
    // 24 rows in use: lines 178..200 and the blank row of the cursor; 177 lines went before.
    ASSERT_EQ(ui::screen().history.count(), 177);
    EXPECT_EQ(shown(1), "line178");
    EXPECT_EQ(desktop.historyBarRows(), 177);

    desktop.queueWheel(30);
    ui::pumpMessages();
    EXPECT_EQ(ui::screen().viewBack, 30);
    EXPECT_EQ(shown(1), "line148");
    EXPECT_EQ(shown(24), "line171");
    EXPECT_EQ(desktop.historyBarRowsBack(), 30);

    // The wheel back towards newer text, and the bar, move the same view; both stop at the ends.
    desktop.queueWheel(-10);
    ui::pumpMessages();
    EXPECT_EQ(shown(1), "line158");
    desktop.queueHistoryBar(100000);
    ui::pumpMessages();
    EXPECT_EQ(ui::screen().viewBack, 177);
    EXPECT_EQ(shown(1), "line1");
    desktop.queueWheel(-100000);
    ui::pumpMessages();
    EXPECT_EQ(ui::screen().viewBack, 0);

    desktop.queueWheel(50);
    ui::pumpMessages();
    ui::writeText("more");
    EXPECT_EQ(ui::screen().viewBack, 0);
    EXPECT_EQ(shown(1), "line178");
    EXPECT_EQ(shown(24), "more");
    EXPECT_EQ(desktop.historyBarRowsBack(), 0);
}

TEST_F(TerminalViewTest, AKeyReturnsToTheLiveScreenAndStillGoesToTheQueue) {
    writeLines(1, 60);
    for (const bool character : {true, false}) {
        desktop.queueWheel(5);
        ui::pumpMessages();
        ASSERT_EQ(ui::screen().viewBack, 5);
        if (character) {
            desktop.queueCharacter('k');
        } else {
            desktop.queueKeyDown(platform::vk::f1);
        }
        ui::pumpMessages();
        EXPECT_EQ(ui::screen().viewBack, 0);
        EXPECT_EQ(shown(1), "line38");
        EXPECT_EQ(takeQueuedKeys(), character ? std::string("k") : std::string("\0;", 2));
    }
}

TEST_F(TerminalViewTest, DragCopiesTheTextOfTheCellsItCoversWithLineEnds) {
    ui::writeText("first row\rsecond row   \rthird");
    drag(7, 1, 6, 2);
    ASSERT_TRUE(ui::hasSelection());
    EXPECT_EQ(desktop.clipboardText(), "row\r\nsecond");
    // Backwards gives the same text; one row gives no line end.
    drag(6, 2, 7, 1);
    EXPECT_EQ(desktop.clipboardText(), "row\r\nsecond");
    drag(1, 3, 80, 3);
    EXPECT_EQ(desktop.clipboardText(), "third");
    // Code page 437 travels as it is; the desktop maps it to Unicode.
    ui::moveCursor(1, 5);
    ui::writeText("\xc9\xcd\xbb");
    drag(1, 5, 3, 5);
    EXPECT_EQ(desktop.clipboardText(), "\xc9\xcd\xbb");
}

TEST_F(TerminalViewTest, TheSelectionShowsInvertedUntilTheNextPressOrNewText) {
    ui::setTextColour(255, 255, 0);
    ui::setBackgroundColour(0, 0, 128);
    ui::writeText("selected");
    const platform::Rgb yellow{255, 255, 0}, navy{0, 0, 128};
    drag(2, 1, 4, 1);
    EXPECT_EQ(desktop.clipboardText(), "ele");
    for (int x : {1, 3}) {
        EXPECT_EQ(desktop.imageCell(x, 0).foreground, navy) << x;
        EXPECT_EQ(desktop.imageCell(x, 0).background, yellow) << x;
    }
    EXPECT_EQ(desktop.imageCell(0, 0).foreground, yellow);
    EXPECT_EQ(desktop.imageCell(4, 0).foreground, yellow);

    // A click without a drag selects nothing and leaves the clipboard alone.
    desktop.queueMouse(platform::MouseAction::Press, cellX(6), cellY(1));
    desktop.queueMouse(platform::MouseAction::Release, cellX(6), cellY(1));
    ui::pumpMessages();
    EXPECT_FALSE(ui::hasSelection());
    EXPECT_EQ(desktop.imageCell(1, 0).foreground, yellow);
    EXPECT_EQ(desktop.clipboardText(), "ele");

    drag(2, 1, 4, 1);
    ui::writeText("!");
    EXPECT_FALSE(ui::hasSelection());
    EXPECT_EQ(desktop.imageCell(1, 0).foreground, yellow);
}

TEST_F(TerminalViewTest, ADragInTheHistoryCopiesRowsThatScrolledOff) {
    writeLines(1, 100);
    desktop.queueWheel(61);  // 77 rows kept: row 1 of the view shows line 17
    ui::pumpMessages();
    ASSERT_EQ(shown(1), "line17");
    drag(1, 1, 80, 2);
    EXPECT_EQ(desktop.clipboardText(), "line17\r\nline18");
    // The selection stays on its text while the view moves.
    desktop.queueWheel(1);
    ui::pumpMessages();
    EXPECT_EQ(shown(2), "line17");
    EXPECT_EQ(desktop.imageCell(0, 1).foreground, (platform::Rgb{0, 0, 0}));
    EXPECT_EQ(ui::selectedText(), "line17\r\nline18");
}

TEST_F(TerminalViewTest, DraggingAboveTheTopMovesBackThroughTheHistory) {
    writeLines(1, 100);  // lines 1..77 kept, 78..100 on the screen
    desktop.queueMouse(platform::MouseAction::Press, cellX(1), cellY(2));    // line 79
    desktop.queueMouse(platform::MouseAction::Drag, cellX(1), -2 * 16 - 5);  // 3 rows above
    desktop.queueMouse(platform::MouseAction::Release, cellX(1), -2 * 16 - 5);
    ui::pumpMessages();
    EXPECT_EQ(ui::screen().viewBack, 3);
    EXPECT_EQ(shown(1), "line75");
    // From line 75 to the cell pressed, the first of line 79.
    EXPECT_EQ(desktop.clipboardText(), "line75\r\nline76\r\nline77\r\nline78\r\nl");
    // Below the screen rows the view goes back towards the live screen, and no further.
    desktop.queueMouse(platform::MouseAction::Press, cellX(1), cellY(1));
    desktop.queueMouse(platform::MouseAction::Drag, cellX(3), 24 * 16 + 100);
    ui::pumpMessages();
    EXPECT_EQ(ui::screen().viewBack, 0);
}

TEST_F(TerminalViewTest, TheCaretShowsWhileKeysAreReadAndTheWindowHasTheFocus) {
    ui::writeText("abc");
    desktop.queueFocus(true);
    ui::pumpMessages();
    EXPECT_FALSE(desktop.caret().visible);  // not reading yet
    ui::beginReadingKeys();
    EXPECT_TRUE(desktop.caret().visible);
    EXPECT_EQ(desktop.caret().x, 3 * 8);
    desktop.queueFocus(false);
    ui::pumpMessages();
    EXPECT_FALSE(desktop.caret().visible);
    desktop.queueFocus(true);
    ui::pumpMessages();
    EXPECT_TRUE(desktop.caret().visible);
    ui::endReadingKeys();
    EXPECT_FALSE(desktop.caret().visible);
    // A focus change while the program acts leaves the caret hidden until it reads again.
    desktop.queueFocus(false);
    desktop.queueFocus(true);
    ui::pumpMessages();
    EXPECT_FALSE(desktop.caret().visible);
    ui::beginReadingKeys();
    EXPECT_TRUE(desktop.caret().visible);
}

}  // namespace
