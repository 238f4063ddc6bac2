// The terminal screen on the scripted desktop: the characters it keeps, what it draws where,
// its scrolling, repaint, caret and focus.
#include "ui/terminal_screen.h"

#include <string>

#include "session/session_state.h"
#include "ui_fixture.h"

namespace {

// Starts each test with 24 rows and offers two views of a row: row() reads the characters the
// model keeps, shown() what was drawn in the window. Where a test checks both, it tells a wrong
// model from a missed repaint.
class TerminalScreenTest : public UiFixture {
  protected:
    void SetUp() override {
        // The base fixture is set up first, so that the row count is applied to the state it has
        // prepared.
        UiFixture::SetUp();
        ui::setScreenRows(24);
    }

    // Screen row (from 1) as kept, trailing blanks removed.
    static std::string row(int r) {
        std::string text;
        for (int x = 0; x < 80; ++x) text += static_cast<char>(ui::screenCell(x, r - 1));
        // For a row of blanks the search returns npos, and npos + 1 wraps to 0, so the result is
        // an empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // What the window shows on image row r (from 1), trailing blanks removed.
    std::string shown(int r) {
        // Rows count from the top of the window, so this matches row() while the view is at the
        // origin.
        const std::string text = desktop.imageRowText(r - 1).substr(0, 80);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

TEST_F(TerminalScreenTest, FirstWriteCreatesTheWindowAndDrawsOnlyTheChangedSpan) {
    EXPECT_FALSE(desktop.mainWindowExists());
    ui::writeText("AB");
    EXPECT_TRUE(desktop.mainWindowExists());
    EXPECT_TRUE(ui::screen().windowCreated);
    desktop.clearHistory();
    // The C lands in column 3 and the cursor moves to 4. The backspaces then lead back to column
    // 2, wiping the C, and Z replaces the B. All of it comes out as one drawn text from column 2.
    ui::writeText("C\x08\x08Z");
    ASSERT_EQ(desktop.drawnTexts().size(), 1u);
    const auto& drawn = desktop.drawnTexts()[0];
    // Columns 2..3: the backspaces went back over column 2, the C sat in column 3.
    EXPECT_EQ(drawn.text, "Z ");
    EXPECT_EQ(drawn.x, 1 * 8);
    EXPECT_EQ(drawn.y, 0);
    EXPECT_EQ(shown(1), "AZ");
}

TEST_F(TerminalScreenTest, CarriageReturnInTheMiddleBlanksTheRowItMovesTo) {
    ui::writeText("one\rtwo\rthree");
    // Puts the cursor in the middle of row 1, so the return moves down onto a row that already has
    // text. That row is blanked, while the rows above and below keep theirs.
    ui::moveCursor(5, 1);
    ui::writeText("\r");
    EXPECT_EQ(row(1), "one");
    EXPECT_EQ(row(2), "");
    EXPECT_EQ(shown(2), "");
    EXPECT_EQ(row(3), "three");
    EXPECT_EQ(ui::cursorColumn(), 1);
    EXPECT_EQ(ui::cursorRow(), 2);
}

TEST_F(TerminalScreenTest, CarriageReturnOnTheLastRowScrollsTheRowsAndKeepsTheTopOne) {
    for (int i = 1; i <= 24; ++i) {
        ui::writeText("row" + std::to_string(i));
        // No return after the last row, so the screen is full but has not scrolled yet. The single
        // return below then causes the one scroll under test.
        if (i < 24) ui::writeText("\r");
    }
    desktop.clearHistory();
    ui::writeText("\r");
    EXPECT_EQ(row(1), "row2");
    EXPECT_EQ(row(23), "row24");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(ui::cursorRow(), 24);
    EXPECT_EQ(ui::cursorColumn(), 1);
    ASSERT_EQ(ui::screen().history.count(), 1);
    const ui::ScreenRowCells& kept = ui::screen().history.row(0);
    EXPECT_EQ(std::string(kept.characters.begin(), kept.characters.begin() + 4), "row1");
    // The window shows the same, every cell of the rows in use drawn again.
    EXPECT_EQ(shown(1), "row2");
    EXPECT_EQ(shown(23), "row24");
    EXPECT_EQ(shown(24), "");
    // The rows were drawn again at their new places; the window's contents were not shifted.
    EXPECT_TRUE(desktop.scrolls().empty());
    for (int x = 0; x < 80; ++x) EXPECT_NE(desktop.imageCell(x, 23).character, 0) << x;
}

TEST_F(TerminalScreenTest, ManyLinesBetweenTwoFramesAreDrawnOnceEach) {
    desktop.clearHistory();
    std::string flood;
    for (int i = 1; i <= 100; ++i) flood += "line" + std::to_string(i) + "\r";
    // One write: the pump at its end shows one frame.
    ui::writeText(flood);
    // The return after line100 leaves the cursor on an empty row 24, so the last text stands on
    // row 23.
    EXPECT_EQ(shown(23), "line100");
    // At most two texts for each of the 24 rows, 48 in all, so the 100 lines cannot each have been
    // drawn as they passed.
    EXPECT_LE(desktop.drawnTexts().size(), 24u * 2);
}

TEST_F(TerminalScreenTest, ClearScreenBlanksHomesAndRepaintsAtOnce) {
    ui::writeText("text\rmore");
    // Moved by hand, so that the check below shows clearScreen putting the view back.
    ui::screen().originX = 3;
    desktop.clearHistory();
    ui::clearScreen();
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "");
    EXPECT_EQ(ui::cursorColumn(), 1);
    EXPECT_EQ(ui::cursorRow(), 1);
    EXPECT_EQ(ui::screen().originX, 0);
    EXPECT_EQ(desktop.paints().size(), 1u);
    // Together with the single paint counted above, this shows that the repaint took place inside
    // clearScreen and was not left for a later pump.
    EXPECT_FALSE(desktop.repaintPending());
    EXPECT_EQ(shown(1), "");
}

TEST_F(TerminalScreenTest, RepaintDrawsEveryCellInTheColoursItWasWrittenIn) {
    ui::writeText("white");
    ui::setTextColour(255, 0, 0);
    ui::setBackgroundColour(0, 0, 128);
    ui::writeText("red");
    ui::setTextColour(0, 255, 0);
    ui::writeText("\r");  // the new row is blanked in the colours current now
    // Yellow is the current colour when the repaint comes, so a cell showing it would have been
    // drawn in the current colour instead of its own.
    ui::setTextColour(255, 255, 0);
    desktop.invalidate(nullptr, true);
    desktop.updateWindow();
    EXPECT_EQ(shown(1), "whitered");
    const platform::Rgb white{255, 255, 255}, black{0, 0, 0}, red{255, 0, 0}, navy{0, 0, 128},
        green{0, 255, 0};
    // Columns and rows count from 0 here. "white" fills columns 0 to 4 and "red" 5 to 7; column 8
    // was not written and keeps the starting colours, while row 1 was blanked in green on navy out
    // to column 79.
    struct Case {
        int column, row;
        platform::Rgb text, back;
    } cases[] = {{0, 0, white, black}, {4, 0, white, black}, {5, 0, red, navy},   {7, 0, red, navy},
                 {8, 0, white, black}, {0, 1, green, navy},  {79, 1, green, navy}};
    for (const Case& c : cases) {
        EXPECT_EQ(desktop.imageCell(c.column, c.row).foreground, c.text)
            << c.column << "," << c.row;
        EXPECT_EQ(desktop.imageCell(c.column, c.row).background, c.back)
            << c.column << "," << c.row;
        EXPECT_EQ(ui::screenCellColours(c.column, c.row).text, c.text);
    }
    // Colours survive the scroll into the history.
    ui::moveCursor(1, 24);
    // The cursor is on the last row, so this return scrolls the first row into the history. Its
    // column 5 is the first letter of "red".
    ui::writeText("\r");
    EXPECT_EQ(ui::screen().history.row(0).colours[5].text, red);
}

TEST_F(TerminalScreenTest, RepaintOfAPartDrawsTheCellsItCovers) {
    ui::writeText("abcdefgh\r12345678");
    desktop.clearHistory();
    // The rectangle is in pixels and cells are 8 by 16: 17 falls in column 2, 33 in column 4 and
    // 20 in row 1. Whole cells are drawn, so the text starts at 16 and not at 17.
    ui::screenPaint({17, 0, 33, 20});  // columns 2..4, rows 0..1
    ASSERT_EQ(desktop.drawnTexts().size(), 2u);
    EXPECT_EQ(desktop.drawnTexts()[0].text, "cde");
    EXPECT_EQ(desktop.drawnTexts()[0].x, 16);
    EXPECT_EQ(desktop.drawnTexts()[1].text, "345");
    EXPECT_EQ(desktop.drawnTexts()[1].y, 16);
}

TEST_F(TerminalScreenTest, CursorIsClampedToTheScreen) {
    // Positions count from 1, so the limits are 80 and 24 at one end and 1 and 1 at the other.
    ui::moveCursor(100, 50);
    EXPECT_EQ(ui::cursorColumn(), 80);
    EXPECT_EQ(ui::cursorRow(), 24);
    ui::moveCursor(-5, 0);
    EXPECT_EQ(ui::cursorColumn(), 1);
    EXPECT_EQ(ui::cursorRow(), 1);
}

TEST_F(TerminalScreenTest, BellBeepsAndOtherControlsLeaveNoTrace) {
    // The literal is split before the last b, because b is a hex digit and would otherwise be read
    // as part of the \x1b escape.
    ui::writeText(
        "a\x07\n\x0c\t\x1b"
        "b");
    EXPECT_EQ(desktop.beeps(), 1);
    EXPECT_EQ(row(1), "ab");
    EXPECT_EQ(ui::cursorColumn(), 3);
}

TEST_F(TerminalScreenTest, WritePumpsPendingWindowMessages) {
    ui::writeText("x");
    desktop.queueFocus(true);
    // Queuing alone changes nothing; the focus event is handled by the pump within the next write.
    EXPECT_FALSE(session::state().windowHasFocus);
    ui::writeText("y");
    EXPECT_TRUE(session::state().windowHasFocus);
    EXPECT_EQ(desktop.pendingEvents(), 0);
}

TEST_F(TerminalScreenTest, WriteLineEndsWithCarriageReturn) {
    ui::writeLine("Error: 2 on file [X] ");
    ui::writeText("next");
    EXPECT_EQ(row(1), "Error: 2 on file [X]");
    EXPECT_EQ(row(2), "next");
}

TEST_F(TerminalScreenTest, WriteObserverSeesEveryWrite) {
    std::string seen;
    // The bytes come with a count, which is used for the append instead of relying on a
    // terminating zero.
    ui::setWriteObserver([&seen](const uint8_t* bytes, int count) {
        seen.append(reinterpret_cast<const char*>(bytes), count);
    });
    ui::writeText("ab");
    ui::writeChar('c');
    // Taken out before the last write, so "d" must not be seen. It also removes the lambda while
    // the string it refers to still exists.
    ui::setWriteObserver(nullptr);
    ui::writeText("d");
    EXPECT_EQ(seen, "abc");
}

TEST_F(TerminalScreenTest, CaretSitsAtTheCursorAndFollowsFocusWhileReading) {
    ui::writeText("abc");
    ui::showCaret();
    EXPECT_TRUE(desktop.caret().visible);
    EXPECT_EQ(desktop.caret().width, 2);
    EXPECT_EQ(desktop.caret().height, 16);
    // After three characters the cursor is in column 4, whose left edge is 3 cells of 8 pixels
    // from the border.
    EXPECT_EQ(desktop.caret().x, 3 * 8);
    EXPECT_EQ(desktop.caret().y, 0);
    EXPECT_EQ(desktop.caret().blinkMilliseconds, 300);

    // While reading is set, the caret goes and comes back with the focus. Once it is cleared,
    // gaining the focus must not bring back a hidden caret.
    ui::screen().reading = true;
    ui::screenFocusChanged(false);
    EXPECT_FALSE(session::state().windowHasFocus);
    EXPECT_FALSE(desktop.caret().visible);
    ui::screenFocusChanged(true);
    EXPECT_TRUE(session::state().windowHasFocus);
    EXPECT_TRUE(desktop.caret().visible);

    ui::screen().reading = false;
    ui::hideCaret();
    ui::screenFocusChanged(true);
    EXPECT_FALSE(desktop.caret().visible);
}

TEST_F(TerminalScreenTest, SmallWindowScrollsTheViewToFollowTheCursor) {
    ui::writeText("x");
    // The size is in pixels and makes a window of 40 by 10 cells. With 80 columns on the screen,
    // the view can move 40 to the right.
    ui::screenResized(40 * 8, 10 * 16);
    EXPECT_EQ(ui::screen().clientColumns, 40);
    EXPECT_EQ(ui::screen().rangeX, 40);
    EXPECT_EQ(ui::screen().rangeY, 28 - 10);
    // Both values lie beyond the range, so the view stops at its ends, 40 and 18.
    ui::scrollTo(99, 99);
    EXPECT_EQ(ui::screen().originX, 40);
    EXPECT_EQ(ui::screen().originY, 18);
    ui::scrollTo(0, 0);
    ui::screen().autoTracking = true;
    ui::moveCursor(60, 15);
    desktop.clearHistory();
    ui::writeText("Q");
    // Counted from 0 the cursor is now in column 60, and origin 21 makes that the last of the 40
    // visible columns. In the same way origin 5 puts row 14 on the last of the 10 visible rows.
    EXPECT_EQ(ui::screen().originX, 60 - 40 + 1);  // the cursor went on to column 61
    EXPECT_EQ(ui::screen().originY, 14 - 10 + 1);
    // The view was scrolled and repainted relative to the new origin.
    EXPECT_EQ(desktop.imageCell(59 - 21, 14 - 5).character, 'Q');
    EXPECT_FALSE(desktop.scrolls().empty());
    // A larger window brings the origin back within the new range.
    ui::screenResized(80 * 8, 30 * 16);
    EXPECT_EQ(ui::screen().originX, 0);
    EXPECT_EQ(ui::screen().originY, 0);
}

TEST_F(TerminalScreenTest, FewerRowsKeepTheRingConsistent) {
    ui::setScreenRows(29);
    // Of the 55 returns, 28 take the cursor to row 29 and the other 27 scroll. That is more
    // scrolls than the 24 rows kept next, so a ring start that moves on by one with each scroll
    // lies beyond the smaller screen.
    for (int i = 0; i < 29 + 26; ++i) ui::writeText("\r");
    ui::setScreenRows(24);
    for (int i = 1; i <= 40; ++i) ui::writeText("\rline" + std::to_string(i));
    EXPECT_EQ(row(24), "line40");
    // With line40 on row 24, the row 23 places above it holds line17.
    EXPECT_EQ(row(1), "line17");
    // The ring's start must be a row that still exists after the screen has shrunk.
    EXPECT_LT(ui::screen().firstLine, 24);
}

}  // namespace
