/*
 * Checks the clock texts and numbers and the two delay loops on a scripted clock. The delay tests
 * move the clock from the yield hook, so the number of yields decides how much time passes and a
 * delay must yield to reach its end.
 */
#include "session/time_helpers.h"

#include "session_fixture.h"
#include "ui/terminal_screen.h"

class TimeHelpers : public SessionFixture {};

TEST_F(TimeHelpers, TimeTextsFromTheClock) {
    clock.set(9, 5, 7, 42);
    EXPECT_EQ(session::timeText(), "09:05");
    EXPECT_EQ(session::minuteOfDay(), 545);
    EXPECT_EQ(session::secondOfDay(), 9 * 3600 + 5 * 60 + 7);
    // The clock's fourth value is in hundredths of a second, so 42 adds 420 milliseconds.
    EXPECT_EQ(session::millisecondOfDay(), (9 * 3600 + 5 * 60 + 7) * 1000 + 420);
    clock.set(23, 59, 59, 99);
    EXPECT_EQ(session::timeText(), "23:59");
    EXPECT_EQ(session::millisecondOfDay(), 86399990);
    clock.set(0, 0, 0);
    EXPECT_EQ(session::timeText(), "00:00");
}

TEST_F(TimeHelpers, DelayQuietEndsOnlyOnceThePeriodHasPassed) {
    clock.set(10, 0, 0);
    onYield = [this] { clock.advanceMilliseconds(10); };
    session::delayQuiet(std::chrono::milliseconds(1500));
    // Two yields per round, 10 ms each: the wait needs a clock past start + 1500.
    EXPECT_GT(clock.millisecondOfDay(), 10 * 3600000 + 1500);
    // A round moves 20 ms. 75 rounds land on 1500 exactly, which is not yet past it, so the 76th
    // ends the wait at 1520.
    EXPECT_LE(clock.millisecondOfDay(), 10 * 3600000 + 1520);
    EXPECT_EQ(yields % 2, 0);
}

TEST_F(TimeHelpers, DelayQuietEndsAtMidnight) {
    // Start plus 60000 lies beyond the last millisecond of the day, a value the clock never shows,
    // so comparing with it alone would wait forever.
    clock.set(23, 59, 59, 90);  // 100 ms before midnight
    onYield = [this] { clock.advanceMilliseconds(20); };
    session::delayQuiet(std::chrono::milliseconds(60000));
    // The wait ends at the crossing, not a minute later.
    EXPECT_LT(clock.millisecondOfDay(), 1000);
}

TEST_F(TimeHelpers, DelayBlankingBlanksALineAndHomesTheCursorEachRound) {
    clock.set(8, 0, 0);
    onYield = [this] { clock.advanceMilliseconds(100); };
    ui::moveCursor(10, 5);
    ui::writeText("XXXXXXXXXXXXXXXXXXXX");
    ui::moveCursor(1, 1);
    ui::writeText("ABCDEFGHIJ");
    ui::moveCursor(1, 1);
    session::delayBlanking(std::chrono::milliseconds(1500));
    EXPECT_GE(yields, 15);
    EXPECT_LE(yields, 17);
    EXPECT_EQ(ui::cursorColumn(), 1);
    EXPECT_EQ(ui::cursorRow(), 1);
    // The text under the blanks is gone; the rest of the screen is untouched.
    EXPECT_EQ(ui::screenCell(0, 0), ' ');
    EXPECT_EQ(ui::screenCell(9, 0), ' ');
    // Cells count from zero and the cursor from one: this is column 10 of row 5.
    EXPECT_EQ(ui::screenCell(9, 4), 'X');
}

TEST_F(TimeHelpers, DelayBlankingEndsAtMidnight) {
    clock.set(23, 59, 59, 50);
    onYield = [this] { clock.advanceMilliseconds(200); };
    session::delayBlanking(std::chrono::milliseconds(10000));
    EXPECT_LT(clock.millisecondOfDay(), 1000);
}
