/*
 * Checks the way from a key press to the byte that ui::readKey returns. The tests post key,
 * character, scroll and focus messages to the scripted desktop; pumping them lets the window turn
 * them into bytes in one first-in, first-out queue. Posted input is not in that queue until
 * messages are pumped, which keyWaiting and readKey do themselves. ui::queueKey skips the messages
 * and adds a byte directly.
 */
#include "ui/keyboard.h"

#include <string>
#include <vector>

#include "platform/desktop_services.h"
#include "session/session_state.h"
#include "ui/main_window.h"
#include "ui/terminal_screen.h"
#include "ui_fixture.h"

namespace vk = platform::vk;

class Keyboard : public UiFixture {};

struct KeyCase {
    const char* name;
    int virtualKey;
    bool control;
    std::string bytes;  // what the key queues
};

std::string extended(int scanCode) {
    // The count constructor is needed because a "\0" literal would be read as an empty string.
    // extended(59) is the two bytes 0 and 59.
    return std::string(1, '\0') + static_cast<char>(scanCode);
}

TEST_F(Keyboard, KeysPressedInTheWindowQueueTheirCodes) {
    // Control can change a key's code (F1 goes from 59 to 94), leave it alone (Home stays 71) or
    // silence it (Up). Ctrl+Left and Ctrl+Right share the codes of PgUp and PgDn. An empty string
    // means that the key press queues nothing.
    const std::vector<KeyCase> cases = {
        {"F1", vk::f1, false, extended(59)},
        {"F10", vk::f10, false, extended(68)},
        {"Ctrl+F1", vk::f1, true, extended(94)},
        {"Ctrl+F2", vk::f1 + 1, true, extended(95)},
        {"Ctrl+F3", vk::f1 + 2, true, extended(96)},
        {"Ctrl+F9", vk::f1 + 8, true, extended(102)},
        {"Ctrl+F10", vk::f10, true, extended(103)},
        {"Up", vk::up, false, extended(72)},
        {"Down", vk::down, false, extended(80)},
        {"PgUp", vk::pageUp, false, extended(73)},
        {"PgDn", vk::pageDown, false, extended(81)},
        {"Ctrl+Left", vk::left, true, extended(73)},
        {"Ctrl+Right", vk::right, true, extended(81)},
        {"Home", vk::home, false, extended(71)},
        {"Ctrl+Home", vk::home, true, extended(71)},
        {"End", vk::end, false, extended(79)},
        {"Ctrl+End", vk::end, true, extended(79)},
        {"Insert", vk::insert, false, extended(82)},
        {"Ctrl+Insert", vk::insert, true, extended(82)},
        {"Delete", vk::del, false, extended(83)},
        {"Ctrl+Delete", vk::del, true, extended(83)},
        {"Left", vk::left, false, "\x13"},
        {"Right", vk::right, false, "\x04"},
        {"Ctrl+F5", vk::f1 + 4, true, ""},
        {"Ctrl+F4", vk::f1 + 3, true, ""},
        {"Ctrl+Up", vk::up, true, ""},
        {"Ctrl+PgDn", vk::pageDown, true, ""},
        {"F12", vk::f12, false, ""},
        {"Enter", vk::enter, false, ""},
    };
    for (const KeyCase& c : cases) {
        desktop.queueKeyDown(c.virtualKey, c.control);
        ui::pumpMessages();
        // Taking the bytes also empties the queue, so each case starts from nothing.
        EXPECT_EQ(takeQueuedKeys(), c.bytes) << c.name;
    }
}

TEST_F(Keyboard, OnlyTheLowByteOfTheVirtualKeyIsLookedUp) {
    // 0x100 + f1 has the same low byte as f1, so it gives F1's code.
    desktop.queueKeyDown(0x100 + vk::f1);
    ui::pumpMessages();
    EXPECT_EQ(takeQueuedKeys(), extended(59));
}

TEST_F(Keyboard, TypedCharactersQueueAsTheyAreAndLeaveInOrder) {
    for (uint8_t ch : {uint8_t('a'), uint8_t(3), uint8_t(0xC9)}) desktop.queueCharacter(ch);
    EXPECT_TRUE(ui::keyWaiting());  // pumps the typed characters in
    EXPECT_EQ(ui::keyCount(), 3);
    EXPECT_EQ(ui::readKey(), 97);
    EXPECT_EQ(ui::keyCount(), 2);
    EXPECT_EQ(ui::readKey(), 3);  // Ctrl+C is an ordinary byte
    EXPECT_EQ(ui::readKey(), 0xC9);
    EXPECT_FALSE(ui::keyWaiting());
}

TEST_F(Keyboard, AFullQueueDropsFurtherBytes) {
    // Byte i is the digit i % 10, so the order can be checked after the overflow.
    for (int i = 0; i < ui::keyQueueCapacity; ++i) ui::queueKey(static_cast<uint8_t>('0' + i % 10));
    ASSERT_EQ(ui::keyCount(), 5000);
    desktop.queueCharacter('a');
    // F1 needs two bytes and finds no room for either.
    desktop.queueKeyDown(vk::f1);
    ui::pumpMessages();
    EXPECT_EQ(ui::keyCount(), 5000);
    EXPECT_EQ(ui::readKey(), '0');
    EXPECT_EQ(ui::keyCount(), 4999);
    ui::queueKey('z');  // room for one again
    EXPECT_EQ(ui::keyCount(), 5000);
    std::string rest = takeQueuedKeys();
    ASSERT_EQ(rest.size(), 5000u);
    // The first 0 has been read, so the rest starts at 1; the z added later comes last.
    EXPECT_EQ(rest.substr(0, 3), "123");
    EXPECT_EQ(rest.back(), 'z');
}

TEST_F(Keyboard, ReadKeyWaitsWithTheCaretShownWhileTheWindowHasTheFocus) {
    desktop.queueFocus(true);
    ui::pumpMessages();
    ASSERT_TRUE(session::state().windowHasFocus);
    bool readingSeen = false;
    int showsWhileWaiting = 0;
    // Runs each time readKey yields while waiting. The key arrives only on the third yield, so the
    // waiting state can be seen first; without it the read would not end.
    onYield = [&] {
        readingSeen = ui::screen().reading;
        showsWhileWaiting = desktop.caret().showCalls;
        if (yields == 3) desktop.queueCharacter('k');
    };
    // Earlier messages may already have hidden the caret, so only the increase counts.
    const int hidesBefore = desktop.caret().hideCalls;
    EXPECT_EQ(ui::readKey(), 'k');
    EXPECT_TRUE(readingSeen);
    EXPECT_GE(showsWhileWaiting, 1);
    EXPECT_FALSE(ui::screen().reading);
    EXPECT_GT(desktop.caret().hideCalls, hidesBefore);
    EXPECT_FALSE(desktop.caret().visible);
    EXPECT_EQ(ui::keyCount(), 0);
}

TEST_F(Keyboard, ReadKeyWithoutTheFocusLeavesTheCaretAlone) {
    // The window is made without a focus message, so the wait must not show the caret.
    ui::ensureWindow();
    onYield = [&] { desktop.queueCharacter('q'); };
    EXPECT_EQ(ui::readKey(), 'q');
    EXPECT_EQ(desktop.caret().showCalls, 0);
}

TEST_F(Keyboard, ScrollBarCodesActAsKeyTableActions) {
    // The first argument is 1 for the vertical bar and 0 for the horizontal one.
    desktop.queueScroll(1, 0, 0);  // line up: the Up key's bytes
    desktop.queueScroll(0, 3, 0);  // page right: the Page Down key's bytes
    desktop.queueScroll(1, 5, 7);  // thumb tracking: no action
    ui::pumpMessages();
    EXPECT_EQ(takeQueuedKeys(), extended(72) + extended(81));
}

TEST_F(Keyboard, TheThumbPositionScrollsTheViewWithoutQueueing) {
    desktop.setClientSize(640, 160);  // ten rows of the 29 held
    ui::ensureWindow();
    ui::pumpMessages();
    // Position 5 has to lie inside the scroll range for the check below to mean anything.
    ASSERT_GT(ui::screen().rangeY, 5);
    // Code 4 carries a position, here 5, which becomes the vertical origin directly.
    desktop.queueScroll(1, 4, 5);
    ui::pumpMessages();
    EXPECT_EQ(ui::screen().originY, 5);
    EXPECT_EQ(ui::screen().originX, 0);
    EXPECT_EQ(ui::keyCount(), 0);
}
