// The text surface of the main window: an 80-column character ring, a cursor, two colours for
// the whole screen, and the caret. Writing pumps window messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string_view>

#include "platform/desktop_services.h"

namespace ui {

struct ScreenState {
    ScreenState() { std::fill(std::begin(buffer), std::end(buffer), uint8_t{' '}); }

    int16_t screenColumns = 80;
    int16_t screenRows = 29;
    uint8_t buffer[80 * 30];
    int16_t firstLine = 0;
    int16_t cursorX = 0, cursorY = 0;
    int16_t originX = 0, originY = 0;
    int16_t clientColumns = 0, clientRows = 0;
    int16_t rangeX = 0, rangeY = 0;
    int16_t charWidth = 8, charHeight = 16;
    platform::Rgb textColour{255, 255, 255};
    platform::Rgb backColour{0, 0, 0};
    bool autoTracking = false;
    bool reading = false;
    bool windowCreated = false;
};

ScreenState& screen();

// The character at column x, row y (from 0) of what is on screen.
uint8_t screenCell(int x, int y);
void setScreenRows(int rows);

void writeText(const uint8_t* bytes, int count);
void writeText(std::string_view text);
void writeLine(std::string_view text);  // text, then carriage return and line feed
void writeChar(uint8_t ch);
void clearScreen();
void clearToEndOfLine();
void moveCursor(int column, int row);  // from 1, clamped
int cursorColumn();
int cursorRow();
void setTextColour(uint8_t red, uint8_t green, uint8_t blue);
void setBackgroundColour(uint8_t red, uint8_t green, uint8_t blue);
void showCaret();
void hideCaret();
void scrollTo(int x, int y);
void trackCursor();

// Window procedure handlers (the main window routes its events here).
void screenCreated();
void screenDestroyed();
void screenResized(int clientWidth, int clientHeight);
void screenFocusChanged(bool gained);
void screenPaint(const platform::PixelRect& area);

// Sees every write before it reaches the screen (headless tools print what the program says).
void setWriteObserver(std::function<void(const uint8_t*, int)> observer);
// Draws the shown picture over the text at the end of every repaint; empty for none.
void setPicturePainter(std::function<void()> painter);

}  // namespace ui
