// The cursor, editing and function keys in ANSI mode, as the usual ANSI/VT sequences:
//
//   Up Down Right Left   ESC [ A  B  C  D   (ESC O A .. D once the board asks, ESC [ ? 1 h)
//   Home End             ESC [ H  ESC [ F
//   Insert Delete        ESC [ 2 ~  ESC [ 3 ~
//   Page Up Page Down    ESC [ 5 ~  ESC [ 6 ~
//   F1 .. F4             ESC O P .. ESC O S
//   F5 .. F12            ESC [ 15 ~  17 ~  18 ~  19 ~  20 ~  21 ~  23 ~  24 ~
//   Shift+Tab            ESC [ Z  (back-tab)
//
// With Ctrl held the arrows, Home and End carry the xterm modifier (ESC [ 1 ; 5 C). Enter,
// Backspace (8), Tab and Escape are typed characters and not here.
#pragma once

#include <string_view>

namespace ui {

// The bytes for a key by its virtual-key code; empty for a key that sends nothing.
std::string_view ansiKeySequence(int virtualKey, bool controlHeld, bool cursorKeysApplication);

}  // namespace ui
