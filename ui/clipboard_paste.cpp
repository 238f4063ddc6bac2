#include "ui/clipboard_paste.h"

#include <optional>
#include <string>

#include "platform/platform.h"
#include "ui/keyboard.h"

namespace ui {

namespace {

void pasteText(const std::optional<std::string>& clipboard) {
    if (!clipboard) return;
    // The clipboard's text is zero-terminated: its terminator is the last byte queued.
    std::string text = clipboard->substr(0, clipboard->find('\0'));
    text += '\0';
    const std::size_t stxRun = text.find("\x02\x02\x02", 1);
    const std::size_t end = std::min({text.size(), stxRun, clipboard_paste::byteLimit});
    for (std::size_t i = 0; i < end; ++i) queueKey(static_cast<uint8_t>(text[i]));
}

}  // namespace

void pasteClipboard() {
    pasteText(platform::desktop().clipboardText());
}

void pasteSelection() {
    pasteText(platform::desktop().selectionText());
}

}  // namespace ui
