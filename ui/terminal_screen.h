// The text surface of the main window: an 80-column character ring whose cells keep the colours
// they were written in, the rows that scrolled off the top, a cursor, the caret, a mouse
// selection, and the drawing of what changed; with the keys typed into the window and the
// terminal mode it is in. Writing pumps window messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/desktop_services.h"
#include "platform/terminal_mode.h"
#include "ui/key_queue.h"
#include "ui/terminal_screen_history.h"

namespace ui {

// The screen and everything it keeps for drawing, selecting and being watched: a fresh one is a
// blank screen with nothing pending, selected or watching.
struct ScreenState {
    static constexpr int bufferRows = 30;

    // What waits to be drawn, by row of the view: cells dirtyLeft .. dirtyRight - 1.
    struct PendingDrawing {
        int dirtyLeft[bufferRows] = {};
        int dirtyRight[bufferRows] = {};
        bool wholeView = true;
        int shownHistoryRows = -1, shownViewBack = -1;  // what the history bar shows
        void clear() {
            std::fill(std::begin(dirtyLeft), std::end(dirtyLeft), 80);
            std::fill(std::begin(dirtyRight), std::end(dirtyRight), 0);
            wholeView = false;
        }
    };

    // The selection by line number (lines counted from the first row that ever went into the
    // history) and column, both ends inclusive.
    struct Selection {
        bool shown = false;
        bool dragging = false;
        int64_t anchorLine = 0, endLine = 0;
        int anchorColumn = 0, endColumn = 0;
    };

    ScreenState() {
        std::fill(std::begin(buffer), std::end(buffer), uint8_t{' '});
        for (int x = 8; x < 80; x += 8) tabStop[x] = true;
        std::fill(std::begin(colours), std::end(colours), CellColours{textColour, backColour});
    }

    int16_t screenColumns = 80;
    int16_t screenRows = 29;
    uint8_t buffer[80 * bufferRows];
    // The colours each cell of buffer was written (or blanked) in, at the same offsets.
    CellColours colours[80 * bufferRows];
    int16_t firstLine = 0;
    int16_t cursorX = 0, cursorY = 0;
    int16_t originX = 0, originY = 0;
    int16_t clientColumns = 0, clientRows = 0;
    int16_t rangeX = 0, rangeY = 0;
    int16_t charWidth = 8, charHeight = 16;
    platform::Rgb textColour{255, 255, 255};
    platform::Rgb backColour{0, 0, 0};
    // Attributes and modes that only the ANSI mode changes: written text blinks; the caret
    // shows; the scrolling region (rows regionTop .. regionBottom, -1 for the last row); the
    // tab stops.
    bool blink = false;
    bool cursorVisible = true;
    int16_t regionTop = 0, regionBottom = -1;
    bool tabStop[80] = {};
    // Keys and paste as the board asked (ESC [ ? 1 h: cursor keys as ESC O A; ESC [ ? 2004 h:
    // a paste framed by ESC [ 200 ~ and ESC [ 201 ~).
    bool cursorKeysApplication = false;
    bool bracketedPaste = false;
    bool autoTracking = false;
    bool reading = false;
    bool windowCreated = false;

    // Rows that scrolled off the top, and how far back the view looks (0: the live screen).
    ScreenHistory history;
    int viewBack = 0;

    int clientWidthPixels = 0, clientHeightPixels = 0;
    PendingDrawing pending;
    Selection selection;
    // See setWriteObserver and setPicturePainter.
    std::function<void(const uint8_t*, int)> writeObserver;
    std::function<void()> picturePainter;

    // What was typed into the window and pasted, waiting for the line (ui/keyboard.h), and the
    // mode and character set the window's terminal is in (ui/terminal_choice.h).
    KeyQueue keys;
    platform::TerminalChoice terminal;
};

ScreenState& screen();

// The character at column x, row y (from 0) of what is on screen.
uint8_t screenCell(int x, int y);
// The colours that cell was written in.
CellColours screenCellColours(int x, int y);
void setScreenRows(int rows);

void writeText(const uint8_t* bytes, int count);
void writeText(std::string_view text);
void writeLine(std::string_view text);  // text, then carriage return and line feed
void writeChar(uint8_t ch);
void clearScreen();
// The screen's rows, down to the last that is not blank, into the history (what a clear screen
// or the transfer status screen is about to wipe).
void keepScreenInHistory();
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

// The main loop reads keys between its actions: while it does, the caret shows whenever the
// window has the focus.
void beginReadingKeys();
void endReadingKeys();

// The view over the history: rows back from the live screen, clamped to what is kept. New
// text and every key bring the view back to the live screen.
void scrollViewBack(int rowsBack);
void returnToLiveScreen();

// Mouse selection, in pixels of the client area. A drag selects from the cell pressed to the
// cell under the pointer, row by row as text runs; the release copies the text to the
// clipboard. The selected cells show inverted until the next press or new text.
void selectionPressed(int x, int y);
void selectionDragged(int x, int y);
void selectionReleased(int x, int y);
bool hasSelection();
// The selected text, code page 437, rows ended by carriage return and line feed, trailing
// blanks of each row removed.
std::string selectedText();

// Window procedure handlers (the main window routes its events here).
void screenCreated();
void screenDestroyed();
void screenResized(int clientWidth, int clientHeight);
void screenFocusChanged(bool gained);
void screenPaint(const platform::PixelRect& area);
// Draws what changed since the window was last shown; the desktop calls it before it shows
// the window's surface, at its frame rate and before every wait.
void screenFrame();

// The screen operations of the ANSI mode; rows and columns from 0 here. Classic writes through
// writeText, whose carriage return starts a new line and blanks it.
//
// Glyphs are stored as they are, control bytes included (code page 437 draws 0x01-0x1F). With
// autowrap a glyph in the last column moves the cursor to the start of the next row at once
// (there is no deferred wrap), so 80 glyphs and CR LF leave an empty row, as PC terminals and
// ANSI art expect; without it the last column is overwritten.
void putGlyphs(const uint8_t* glyphs, int count, bool autowrap);
void carriageReturn();
// Down a row, the scrolling region moving up at its bottom (the screen's top row going into
// the history when the region is the whole screen); reverseLineFeed is the opposite.
void lineFeed();
void reverseLineFeed();
void setCursor(int column, int row);  // clamped to the screen
// Up or down, stopping at the region's margin when the cursor is inside the region.
void moveCursorRows(int rows);
void setScrollRegion(int top, int bottom);  // bottom -1: the last row; the cursor goes home
void scrollRegionUp(int rows);
void scrollRegionDown(int rows);
void insertLines(int count);  // at the cursor's row, within the region
void deleteLines(int count);
void insertBlankCells(int count);  // at the cursor, the row's rest moving right
void deleteCells(int count);
void eraseCells(int count);     // from the cursor, without moving anything
void eraseInLine(int mode);     // 0 to the end, 1 to the start, 2 the whole row
void eraseInDisplay(int mode);  // 0 to the end, 1 to the start, 2 the whole screen
void tabForward(int count);     // to the next tab stop, at most the last column
void tabBackward(int count);
void setTabStop();
void clearTabStops(bool all);  // all, or the one at the cursor
void resetTabStops();
void setBlink(bool blink);
void setCursorVisible(bool visible);
void beep();

// Sees every write before it reaches the screen (headless tools print what the program says).
void setWriteObserver(std::function<void(const uint8_t*, int)> observer);
// Draws the shown picture over the text at the end of every repaint; empty for none.
void setPicturePainter(std::function<void()> painter);

}  // namespace ui
