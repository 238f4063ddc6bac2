#include "ui/clipboard_paste.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/code_page_437.h"
#include "platform/platform.h"
#include "ui/keyboard.h"
#include "ui/terminal_choice.h"
#include "ui/terminal_screen.h"

namespace ui {

namespace {

// ANSI mode: each line ends in a carriage return as Enter sends it (CR LF and a lone LF alike),
// the text as UTF-8 when the call's characters are, framed as a bracketed paste when the board
// asked for one; no terminating zero byte.
void pasteForAnsiMode(const std::string& clipboard) {
    std::string text;
    const std::string_view body(clipboard.data(), std::min(clipboard.find('\0'), clipboard.size()));
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
        text += c == '\n' ? '\r' : c;
    }
    if (utf8Characters()) {
        std::string encoded;
        for (const char c : text) {
            if (static_cast<uint8_t>(c) < 0x80) {
                encoded += c;
            } else {
                platform::appendUtf8(encoded, platform::cp437Character(static_cast<uint8_t>(c)));
            }
        }
        text = std::move(encoded);
    }
    if (screen().bracketedPaste) text = "\x1b[200~" + text + "\x1b[201~";
    const std::size_t end = std::min(text.size(), clipboard_paste::byteLimit);
    for (std::size_t i = 0; i < end; ++i) queueKey(static_cast<uint8_t>(text[i]));
}

// The clipboard's or the selection's text, as the mode of the call types it.
void pasteText(const std::optional<std::string>& clipboard) {
    if (!clipboard) return;
    if (ansiMode()) {
        pasteForAnsiMode(*clipboard);
        return;
    }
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
