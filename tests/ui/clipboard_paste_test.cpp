// "Paste from ClipBoard" queues the clipboard's text for the line.
#include "ui/clipboard_paste.h"

#include <optional>

#include "ui_fixture.h"

class ClipboardPaste : public UiFixture {};

TEST_F(ClipboardPaste, QueuesTheTextUntranslatedWithItsTerminator) {
    using namespace std::string_literals;
    // A NUL follows the text, even an empty one, while no text at all queues nothing. Three 0x02
    // bytes after some text end it there without the NUL; at the very start, or only two of them,
    // they are kept.
    const struct {
        std::optional<std::string> clipboard;
        std::string queued;
    } cases[] = {
        {"ABC"s, "ABC\0"s},
        {"line one\r\nline two"s, "line one\r\nline two\0"s},
        {""s, "\0"s},
        {"ab\x02\x02\x02"
         "cd"s,
         "ab"s},
        {"\x02\x02\x02"
         "ab"s,
         "\x02\x02\x02"
         "ab\0"s},
        {"a\x02\x02"
         "b\x01\x1b"s,
         "a\x02\x02"
         "b\x01\x1b\0"s},
        {"ab\0cd"s, "ab\0"s},
        {std::nullopt, ""s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queued);
        desktop.setClipboard(c.clipboard);
        ui::pasteClipboard();
        EXPECT_EQ(takeQueuedKeys(), c.queued);
    }
}

TEST_F(ClipboardPaste, AnOverlongTextLosesWhatTheKeyQueueCannotHold) {
    // The queue holds 5000 bytes, so the last 1000 characters and the terminator are lost and the
    // beginning is kept.
    desktop.setClipboard(std::string(6000, 'x'));
    ui::pasteClipboard();
    EXPECT_EQ(takeQueuedKeys(), std::string(5000, 'x'));
}
