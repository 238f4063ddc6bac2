// Keystrokes to bytes for the board: typed characters as they are (as UTF-8 when the call's
// character set is UTF-8), cursor and function keys as PC extended-key codes in classic mode
// and as ANSI/VT sequences in ANSI mode (ui/ansi_keys.h).
#pragma once

#include <cstdint>

#include "ui/key_queue.h"

namespace ui {

// The queue is the screen's (ScreenState::keys): a fresh screen has none waiting.
void queueKey(uint8_t byte);
int keyCount();
bool keyWaiting();  // pumps messages first
uint8_t readKey();
void keyDown(int virtualKey, bool controlHeld);
// Carries out a key-table action: queues its bytes, or for action 4 (a scroll bar's thumb)
// moves the view to the thumb position, bar 0 horizontally and bar 1 vertically.
void runKeyAction(int bar, int action, int thumb);
void characterTyped(uint8_t character);

}  // namespace ui
