// "Paste from ClipBoard": the clipboard's text typed to the board through the key queue, at
// the main loop's pace of one byte per pass.
#pragma once

#include <cstddef>

namespace ui {

namespace clipboard_paste {
// A paste never queues more bytes than this (the key queue itself keeps fewer).
inline constexpr std::size_t byteLimit = 9900;
}  // namespace clipboard_paste

// Queues the clipboard's text (up to its first zero byte) untranslated, then one zero byte. A
// run of three STX bytes anywhere but at the very start ends the paste there, without the zero
// byte. An empty or busy clipboard, or one without text, queues nothing.
void pasteClipboard();
// The same for the X selection (the middle button).
void pasteSelection();

}  // namespace ui
