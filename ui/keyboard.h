// Keystrokes to bytes for the board: typed characters as they are, cursor and function keys
// as PC extended-key codes.
#pragma once

#include <cstdint>

inline constexpr int keyQueueCapacity = 5000;

void resetKeyQueue();
void queueKey(uint8_t byte);
int keyCount();
bool keyWaiting();  // pumps messages first
uint8_t readKey();
void keyDown(int virtualKey, bool controlHeld);
void characterTyped(uint8_t character);
