// Keys, typed characters and paste in ANSI mode, and with UTF-8 as the call's characters.
#include <string>
#include <vector>

#include "platform/desktop_services.h"
#include "ui/clipboard_paste.h"
#include "ui/keyboard.h"
#include "ui/main_window.h"
#include "ui/terminal_choice.h"
#include "ui/terminal_screen.h"
#include "ui_fixture.h"

namespace vk = platform::vk;

namespace {

class AnsiKeys : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Comes after the fixture's own SetUp, so each test starts in ANSI mode with code page 437
        // and changes that only where it needs to.
        ui::setTerminalChoice({platform::TerminalMode::Ansi, platform::CharacterSet::Cp437});
    }
    // Queues one key press, pumps the messages that deliver it and returns what it put in the key
    // queue; an empty string means the key sent nothing.
    std::string press(int virtualKey, bool control = false) {
        desktop.queueKeyDown(virtualKey, control);
        ui::pumpMessages();
        return takeQueuedKeys();
    }
};

TEST_F(AnsiKeys, CursorEditingAndFunctionKeysSendTheirSequences) {
    struct Case {
        int key;
        bool control;
        const char* bytes;
    };
    // F1 to F4 use the ESC O form and F5 onwards a number with a tilde, so vk::f1 + 3 (F4) and
    // vk::f1 + 4 (F5) test both sides of the change. Enter gives nothing as a key press; its CR
    // comes from the typed character 13.
    const std::vector<Case> cases = {
        {vk::up, false, "\x1b[A"},       {vk::down, false, "\x1b[B"},
        {vk::right, false, "\x1b[C"},    {vk::left, false, "\x1b[D"},
        {vk::home, false, "\x1b[H"},     {vk::end, false, "\x1b[F"},
        {vk::insert, false, "\x1b[2~"},  {vk::del, false, "\x1b[3~"},
        {vk::pageUp, false, "\x1b[5~"},  {vk::pageDown, false, "\x1b[6~"},
        {vk::f1, false, "\x1bOP"},       {vk::f1 + 3, false, "\x1bOS"},
        {vk::f1 + 4, false, "\x1b[15~"}, {vk::f10, false, "\x1b[21~"},
        {vk::f12, false, "\x1b[24~"},    {vk::right, true, "\x1b[1;5C"},
        {vk::enter, false, ""},          {vk::shift, false, ""},
        {vk::backTab, false, "\x1b[Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(press(c.key, c.control), c.bytes) << c.key;
    ui::screen().cursorKeysApplication = true;
    EXPECT_EQ(press(vk::up), "\x1bOA");
    // Back in classic mode the PC codes return.
    ui::setTerminalChoice({});
    EXPECT_EQ(press(vk::right), "\x04");
    EXPECT_EQ(press(vk::backTab), "\t");  // Shift+Tab types Tab there, as it always did
}

TEST_F(AnsiKeys, TypedCharactersGoAsUtf8WhenTheCallIsUtf8) {
    ui::setTerminalChoice({platform::TerminalMode::Ansi, platform::CharacterSet::Utf8});
    // The bytes are code page 437: 0x82 is U+00E9 and becomes C3 A9, 0xC4 is U+2500 and becomes E2
    // 94 80. Backspace and Enter stay single bytes.
    for (uint8_t ch : {uint8_t('a'), uint8_t(0x82), uint8_t(0xC4), uint8_t(8), uint8_t(13)}) {
        desktop.queueCharacter(ch);
    }
    ui::pumpMessages();
    EXPECT_EQ(takeQueuedKeys(), "a\xc3\xa9\xe2\x94\x80\x08\r");
}

TEST_F(AnsiKeys, PasteEndsEachLineWithACarriageReturn) {
    using namespace std::string_literals;
    // A CR LF pair and a lone LF each become one CR. The 0x82 stays one byte, as the call still
    // uses code page 437.
    desktop.setClipboard("one\r\ntwo\nthr\x82\r\n"s);
    ui::pasteClipboard();
    EXPECT_EQ(takeQueuedKeys(), "one\rtwo\rthr\x82\r"s);
    // The closing bracket must follow the last CR, so that the line end counts as pasted too.
    ui::screen().bracketedPaste = true;
    ui::setTerminalChoice({platform::TerminalMode::Ansi, platform::CharacterSet::Utf8});
    desktop.setClipboard("ls \x82\r\n"s);
    ui::pasteClipboard();
    EXPECT_EQ(takeQueuedKeys(), "\x1b[200~ls \xc3\xa9\r\x1b[201~"s);
}

}  // namespace
