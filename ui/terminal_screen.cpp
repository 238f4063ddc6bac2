#include "ui/terminal_screen.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "session/session_state.h"
#include "ui/main_window.h"

namespace ui {

namespace {

constexpr int bufferRows = 30;
// The vertical scroll range is worked out for this many rows whatever the rows in use.
constexpr int scrollRangeRows = 28;
// The scroll on a new line moves this many rows of pixels, one more than the rows in use.
constexpr int newLineScrollRows = 25;

int clientWidthPixels = 0;
int clientHeightPixels = 0;

std::function<void(const uint8_t*, int)> writeObserver;
std::function<void()> picturePainter;

// The desktop to draw on; headless tools run without one and keep only the characters.
platform::DesktopServices* surface() {
    return platform::services().desktop;
}

// Offset of column 0 of screen row y in the character ring.
int rowOffset(int y) {
    const ScreenState& s = screen();
    int row = y + s.firstLine;
    if (row >= s.screenRows) row -= s.screenRows;
    return row * s.screenColumns;
}

// Draws cells a .. b - 1 of screen row y, as one text call in the current colours.
void drawCells(int y, int a, int b) {
    platform::DesktopServices* desktop = surface();
    if (a >= b || desktop == nullptr) return;
    const ScreenState& s = screen();
    desktop->drawText((a - s.originX) * s.charWidth, (y - s.originY) * s.charHeight,
                      s.buffer + rowOffset(y) + a, b - a, s.textColour, s.backColour);
}

void blankCells(int y, int a, int b) {
    if (a >= b) return;
    std::memset(screen().buffer + rowOffset(y) + a, ' ', static_cast<size_t>(b - a));
}

// The main window creates the screen with itself; without a desktop only the characters are
// kept.
void ensureScreenWindow() {
    ensureWindow();
}

// Moves the cursor to the start of the next row, scrolling the ring at the bottom; the row
// the cursor lands on is blanked.
void newLine() {
    ScreenState& s = screen();
    s.cursorX = 0;
    ++s.cursorY;
    if (s.cursorY >= s.screenRows) {
        s.cursorY = static_cast<int16_t>(s.screenRows - 1);
        ++s.firstLine;
        if (s.firstLine >= s.screenRows) s.firstLine = 0;
        blankCells(s.cursorY, 0, s.screenColumns);
        platform::DesktopServices& desktop = platform::desktop();
        const platform::PixelRect area{0, 0, s.charWidth * 80, s.charHeight * newLineScrollRows};
        desktop.scrollPixels(area, 0, -s.charHeight);
        const platform::PixelRect uncovered{0, area.bottom - s.charHeight, area.right, area.bottom};
        desktop.invalidate(&uncovered, true);
        desktop.updateWindow();
    }
    clearToEndOfLine();
}

}  // namespace

ScreenState& screen() {
    static ScreenState state;
    return state;
}

uint8_t screenCell(int x, int y) {
    const ScreenState& s = screen();
    if (x < 0 || y < 0 || x >= s.screenColumns || y >= s.screenRows) return ' ';
    return s.buffer[rowOffset(y) + x];
}

void setScreenRows(int rows) {
    ScreenState& s = screen();
    s.screenRows = static_cast<int16_t>(std::clamp(rows, 1, bufferRows));
    // The ring's first row must stay inside the rows now in use.
    s.firstLine = static_cast<int16_t>(s.firstLine % s.screenRows);
    s.cursorY = static_cast<int16_t>(std::min<int>(s.cursorY, s.screenRows - 1));
}

void setWriteObserver(std::function<void(const uint8_t*, int)> observer) {
    writeObserver = std::move(observer);
}

void setPicturePainter(std::function<void()> painter) {
    picturePainter = std::move(painter);
}

void writeText(const uint8_t* bytes, int count) {
    if (writeObserver) writeObserver(bytes, count);
    ensureScreenWindow();
    ScreenState& s = screen();
    int left = s.cursorX;
    int right = s.cursorX;
    uint8_t* row = s.buffer + rowOffset(s.cursorY);
    for (int i = 0; i < count; ++i) {
        const uint8_t ch = bytes[i];
        if (ch >= 32) {
            row[s.cursorX] = ch;
            ++s.cursorX;
            if (s.cursorX > right) right = s.cursorX;
            if (s.cursorX >= s.screenColumns) {
                drawCells(s.cursorY, left, right);
                left = right = 0;
                newLine();
                row = s.buffer + rowOffset(s.cursorY);
            }
        } else if (ch == 13) {
            drawCells(s.cursorY, left, right);
            left = right = 0;
            newLine();
            row = s.buffer + rowOffset(s.cursorY);
        } else if (ch == 8) {
            if (s.cursorX > 0) {
                --s.cursorX;
                row[s.cursorX] = ' ';
                if (s.cursorX < left) left = s.cursorX;
            }
        } else if (ch == 7) {
            if (platform::DesktopServices* desktop = surface()) desktop->beep();
        }
    }
    drawCells(s.cursorY, left, right);
    if (s.autoTracking) trackCursor();
    pumpMessages();
}

void writeText(std::string_view text) {
    writeText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

void writeLine(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    writeText(line);
}

void writeChar(uint8_t ch) {
    writeText(&ch, 1);
}

void clearScreen() {
    ensureScreenWindow();
    ScreenState& s = screen();
    for (int y = 0; y < s.screenRows; ++y) blankCells(y, 0, s.screenColumns);
    s.cursorX = s.cursorY = 0;
    s.originX = s.originY = 0;
    if (platform::DesktopServices* desktop = surface()) {
        desktop->invalidate(nullptr, true);
        desktop->updateWindow();
    }
}

void clearToEndOfLine() {
    ensureScreenWindow();
    ScreenState& s = screen();
    blankCells(s.cursorY, s.cursorX, s.screenColumns);
    drawCells(s.cursorY, s.cursorX, s.screenColumns);
}

void moveCursor(int column, int row) {
    ScreenState& s = screen();
    s.cursorX = static_cast<int16_t>(std::clamp(column - 1, 0, s.screenColumns - 1));
    s.cursorY = static_cast<int16_t>(std::clamp(row - 1, 0, s.screenRows - 1));
}

int cursorColumn() {
    return screen().cursorX + 1;
}
int cursorRow() {
    return screen().cursorY + 1;
}

void setTextColour(uint8_t red, uint8_t green, uint8_t blue) {
    screen().textColour = {red, green, blue};
}

void setBackgroundColour(uint8_t red, uint8_t green, uint8_t blue) {
    screen().backColour = {red, green, blue};
}

void showCaret() {
    ensureScreenWindow();
    platform::DesktopServices* desktop = surface();
    if (desktop == nullptr) return;
    const ScreenState& s = screen();
    desktop->createCaret(2, s.charHeight);
    desktop->setCaretPosition((s.cursorX - s.originX) * s.charWidth,
                              (s.cursorY - s.originY) * s.charHeight);
    desktop->setCaretBlinkTime(300);
    desktop->showCaret();
}

void hideCaret() {
    ensureScreenWindow();
    if (platform::DesktopServices* desktop = surface()) desktop->hideCaret();
}

void scrollTo(int x, int y) {
    ScreenState& s = screen();
    platform::DesktopServices* desktop = surface();
    if (!s.windowCreated || desktop == nullptr) return;
    x = std::clamp(x, 0, std::max<int>(0, s.rangeX));
    y = std::clamp(y, 0, std::max<int>(0, s.rangeY));
    if (x == s.originX && y == s.originY) return;
    const platform::PixelRect client{0, 0, clientWidthPixels, clientHeightPixels};
    desktop->scrollPixels(client, (s.originX - x) * s.charWidth, (s.originY - y) * s.charHeight);
    s.originX = static_cast<int16_t>(x);
    s.originY = static_cast<int16_t>(y);
    desktop->invalidate(nullptr, false);
    desktop->updateWindow();
}

void trackCursor() {
    const ScreenState& s = screen();
    scrollTo(std::max(s.cursorX - s.clientColumns + 1, std::min<int>(s.originX, s.cursorX)),
             std::max(s.cursorY - s.clientRows + 1, std::min<int>(s.originY, s.cursorY)));
}

void screenCreated() {
    ScreenState& s = screen();
    if (platform::DesktopServices* desktop = surface()) {
        const platform::CellMetrics metrics = desktop->cellMetrics();
        s.charWidth = static_cast<int16_t>(std::max(1, metrics.charWidth));
        s.charHeight = static_cast<int16_t>(std::max(1, metrics.charHeight));
    }
    s.windowCreated = true;
    std::memset(s.buffer, ' ', sizeof s.buffer);
}

void screenDestroyed() {
    ScreenState& s = screen();
    s.cursorX = s.cursorY = 0;
    s.originX = s.originY = 0;
    s.windowCreated = false;
}

void screenResized(int clientWidth, int clientHeight) {
    ScreenState& s = screen();
    const bool caretShown = s.reading && session::state().windowHasFocus;
    if (caretShown) hideCaret();
    clientWidthPixels = clientWidth;
    clientHeightPixels = clientHeight;
    s.clientColumns = static_cast<int16_t>(clientWidth / s.charWidth);
    s.clientRows = static_cast<int16_t>(clientHeight / s.charHeight);
    s.rangeX = static_cast<int16_t>(std::max(0, s.screenColumns - s.clientColumns));
    s.rangeY = static_cast<int16_t>(std::max(0, scrollRangeRows - s.clientRows));
    s.originX = std::min(s.originX, s.rangeX);
    s.originY = std::min(s.originY, s.rangeY);
    if (caretShown) showCaret();
}

void screenFocusChanged(bool gained) {
    ScreenState& s = screen();
    if (gained) {
        session::state().windowHasFocus = true;
        if (s.reading) showCaret();
    } else {
        if (s.reading) hideCaret();
        session::state().windowHasFocus = false;
    }
}

void screenPaint(const platform::PixelRect& area) {
    const ScreenState& s = screen();
    const int x1 = std::max(0, area.left / s.charWidth + s.originX);
    const int x2 =
        std::min<int>(s.screenColumns, (area.right + s.charWidth - 1) / s.charWidth + s.originX);
    const int y1 = std::max(0, area.top / s.charHeight + s.originY);
    const int y2 =
        std::min<int>(s.screenRows, (area.bottom + s.charHeight - 1) / s.charHeight + s.originY);
    for (int y = y1; y < y2; ++y) drawCells(y, x1, x2);
    if (picturePainter) picturePainter();
}

}  // namespace ui
