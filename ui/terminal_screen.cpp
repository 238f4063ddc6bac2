/*
 * Text enters through writeText, which obeys a few control bytes, or putGlyphs, which stores every
 * byte as a cell; both fill the ring of rows in the one ScreenState that screen() returns.
 * rowOffset finds a screen row in that ring, and lineCells finds a line by number in the ring or
 * the history. Operations that write or erase cells first return the view to the live screen,
 * since dirty ranges are kept by view row. screenPaint and screenResized divide by the cell size,
 * which screenCreated and screenResized hold at 1 or more.
 */
#include "ui/terminal_screen.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "session/session_state.h"
#include "ui/main_window.h"

// The screen model is the truth: writes change the cells (characters and the colours they
// were written in) and only note what changed; screenFrame draws the changes when the desktop
// is about to show the window, and every repaint draws cells as they were written. A new line
// moves the ring of rows in the model; the pixels follow at the next frame, once, however
// many lines scrolled in between.

namespace ui {

namespace {

constexpr int bufferRows = ScreenState::bufferRows;
// The vertical scroll range is worked out for this many rows whatever the rows in use.
constexpr int scrollRangeRows = 28;

// The desktop to draw on; headless tools run without one and keep only the characters.
platform::DesktopServices* surface() {
    return platform::services().desktop;
}

// Offset of column 0 of screen row y in the character ring.
int rowOffset(int y) {
    // firstLine stays below screenRows, so one subtraction is enough to wrap. With 25 rows and
    // firstLine 3, screen row 23 gives 26, which wraps to ring row 1.
    const ScreenState& s = screen();
    int row = y + s.firstLine;
    if (row >= s.screenRows) row -= s.screenRows;
    return row * s.screenColumns;
}

// Widens the range a .. b - 1 waiting to be drawn on view row y. Marks of 10 .. 12 and 40 .. 42
// leave one range, 10 .. 42. Rows outside the arrays are ignored, which lets blankCells pass a row
// that a view moved back has pushed out of sight.
void markDirty(int y, int a, int b) {
    ScreenState::PendingDrawing& pending = screen().pending;
    if (a >= b || y < 0 || y >= bufferRows) return;
    pending.dirtyLeft[y] = std::min(pending.dirtyLeft[y], a);
    pending.dirtyRight[y] = std::max(pending.dirtyRight[y], b);
}

// Blanks take the current text and background colours but not the blink, so an erased area shows
// the background in force now, not the one its text had.
void blankCells(int y, int a, int b) {
    if (a >= b) return;
    ScreenState& s = screen();
    const int at = rowOffset(y);
    std::memset(s.buffer + at + a, ' ', static_cast<size_t>(b - a));
    std::fill(s.colours + at + a, s.colours + at + b, CellColours(s.textColour, s.backColour));
    // The view shows screen row y at view row y + viewBack.
    markDirty(y + s.viewBack, a, b);
}

// Lines are numbered from the first row that ever scrolled into the history; screen row 0 is
// line pushedTotal(). A selection by line number stays on its text as rows scroll.
int64_t lineNumberOfViewRow(int viewRow) {
    const ScreenState& s = screen();
    return s.history.pushedTotal() - s.viewBack + viewRow;
}

// The characters and colours of a line, or nullptr when it is neither kept nor on screen.
std::pair<const uint8_t*, const CellColours*> lineCells(int64_t line) {
    const ScreenState& s = screen();
    const int64_t firstScreenLine = s.history.pushedTotal();
    if (line >= firstScreenLine) {
        const int64_t y = line - firstScreenLine;
        if (y >= s.screenRows) return {nullptr, nullptr};
        const int at = rowOffset(static_cast<int>(y));
        return {s.buffer + at, s.colours + at};
    }
    const int64_t index = line - (firstScreenLine - s.history.count());
    if (index < 0) return {nullptr, nullptr};
    const ScreenRowCells& row = s.history.row(static_cast<int>(index));
    return {row.characters.data(), row.colours.data()};
}

// The selection runs like text, not as a rectangle: columns count only on its first and last
// lines, and both end cells belong to it. The ends are put in order here because a drag may go up
// or to the left of its anchor.
bool cellSelected(int64_t line, int column) {
    const ScreenState::Selection& selection = screen().selection;
    if (!selection.shown) return false;
    auto [startLine, startColumn] = std::pair(selection.anchorLine, selection.anchorColumn);
    auto [endLine, endColumn] = std::pair(selection.endLine, selection.endColumn);
    if (std::pair(endLine, endColumn) < std::pair(startLine, startColumn)) {
        std::swap(startLine, endLine);
        std::swap(startColumn, endColumn);
    }
    if (line < startLine || line > endLine) return false;
    if (line == startLine && column < startColumn) return false;
    if (line == endLine && column > endColumn) return false;
    return true;
}

// Draws cells a .. b - 1 of view row r, one text call per run of cells in the same colours;
// selected cells are drawn with their colours swapped.
void drawViewCells(int r, int a, int b) {
    platform::DesktopServices* desktop = surface();
    if (a >= b || desktop == nullptr) return;
    const ScreenState& s = screen();
    const int64_t line = lineNumberOfViewRow(r);
    const auto [characters, colours] = lineCells(line);
    if (characters == nullptr) return;
    const int y = (r - s.originY) * s.charHeight;
    // Swapping happens before colours are compared, so the edge of a selection also ends a run.
    auto coloursAt = [&, colours = colours](int x) {
        CellColours c = colours[x];
        if (cellSelected(line, x)) std::swap(c.text, c.back);
        return c;
    };
    int runStart = a;
    CellColours runColours = coloursAt(a);
    // The loop goes one step past the last cell so that the final run is drawn too. At x == b no
    // colours are read, and the first test fails whatever the run's colours are.
    for (int x = a + 1; x <= b; ++x) {
        const CellColours c = x < b ? coloursAt(x) : CellColours{};
        if (x < b && c == runColours) continue;
        if (runColours.blink) {
            desktop->drawBlinkingText((runStart - s.originX) * s.charWidth, y,
                                      characters + runStart, x - runStart, runColours.text,
                                      runColours.back);
        } else {
            desktop->drawText((runStart - s.originX) * s.charWidth, y, characters + runStart,
                              x - runStart, runColours.text, runColours.back);
        }
        runStart = x;
        runColours = c;
    }
}

void ensureScreenWindow() {
    ensureWindow();
}

void placeCaret() {
    platform::DesktopServices* desktop = surface();
    if (desktop == nullptr) return;
    const ScreenState& s = screen();
    // The caret moves down with the live rows when the view goes back, so it stays beside its text
    // and leaves the window once that row does.
    desktop->setCaretPosition((s.cursorX - s.originX) * s.charWidth,
                              (s.cursorY + s.viewBack - s.originY) * s.charHeight);
}

void dropSelection() {
    ScreenState& s = screen();
    // Writers call this for each piece of text. Returning early when nothing is selected keeps
    // them from forcing a redraw of the whole view every time.
    if (!s.selection.shown && !s.selection.dragging) return;
    s.selection = ScreenState::Selection{};
    s.pending.wholeView = true;
}

// Moves the cursor to the start of the next row; at the bottom the top row goes into the
// history and the ring moves. The row the cursor lands on is blanked.
void newLine() {
    ScreenState& s = screen();
    s.cursorX = 0;
    ++s.cursorY;
    if (s.cursorY >= s.screenRows) {
        s.cursorY = static_cast<int16_t>(s.screenRows - 1);
        // The top row must be saved before firstLine moves on: after that step its cells become
        // the bottom row, which blankCells overwrites.
        const int top = rowOffset(0);
        s.history.push(s.buffer + top, s.colours + top);
        ++s.firstLine;
        if (s.firstLine >= s.screenRows) s.firstLine = 0;
        blankCells(s.cursorY, 0, s.screenColumns);
        s.pending.wholeView = true;
    }
    clearToEndOfLine();
}

// Turns window pixels into a line number and column. Points outside the grid are clamped to its
// nearest cell, so a drag that leaves the window still gives a valid end. The max guards the
// division against a cell size of 0.
void cellAt(int x, int y, int64_t* line, int* column) {
    const ScreenState& s = screen();
    *column = std::clamp(x / std::max<int>(1, s.charWidth) + s.originX, 0, s.screenColumns - 1);
    const int viewRow =
        std::clamp(y / std::max<int>(1, s.charHeight) + s.originY, 0, s.screenRows - 1);
    *line = lineNumberOfViewRow(viewRow);
}

// The end is stored as a line number, so it must be worked out after any change of viewBack;
// selectionDragged scrolls first for that reason.
void extendSelection(int x, int y) {
    ScreenState& s = screen();
    cellAt(x, y, &s.selection.endLine, &s.selection.endColumn);
    s.selection.shown = true;
    s.pending.wholeView = true;
}

}  // namespace

// The state is built at the first call and lasts until the program ends, so references to it stay
// valid across calls.
ScreenState& screen() {
    static ScreenState state;
    return state;
}

// Coordinates count from 0 on the live screen, whatever the view shows. A position outside the
// rows and columns in use reads as a space.
uint8_t screenCell(int x, int y) {
    const ScreenState& s = screen();
    if (x < 0 || y < 0 || x >= s.screenColumns || y >= s.screenRows) return ' ';
    return s.buffer[rowOffset(y) + x];
}

CellColours screenCellColours(int x, int y) {
    const ScreenState& s = screen();
    if (x < 0 || y < 0 || x >= s.screenColumns || y >= s.screenRows) return {};
    return s.colours[rowOffset(y) + x];
}

void setScreenRows(int rows) {
    ScreenState& s = screen();
    s.screenRows = static_cast<int16_t>(std::clamp(rows, 1, bufferRows));
    // The ring's first row must stay inside the rows now in use.
    s.firstLine = static_cast<int16_t>(s.firstLine % s.screenRows);
    // A cursor below the new last row is pulled up to it, as later writes use cursorY as an index
    // without checking it again. Going from 28 rows to 25 moves a cursor on row 27 to row 24.
    s.cursorY = static_cast<int16_t>(std::min<int>(s.cursorY, s.screenRows - 1));
    s.pending.wholeView = true;
}

// The observer gets the bytes of writeText and putGlyphs before they reach the cells, control
// bytes included. An empty function turns it off.
void setWriteObserver(std::function<void(const uint8_t*, int)> observer) {
    screen().writeObserver = std::move(observer);
}

// The painter runs at the end of screenPaint, so what it draws lies over the cells. An empty
// function turns it off.
void setPicturePainter(std::function<void()> painter) {
    screen().picturePainter = std::move(painter);
}

// Bytes from 32 up are stored; 13 starts a new row, 8 steps back and erases, 7 beeps, and the
// other control bytes are dropped. A line feed is among those dropped, so the "\r\n" of writeLine
// moves down one row, not two.
void writeText(const uint8_t* bytes, int count) {
    if (const auto& observer = screen().writeObserver) observer(bytes, count);
    ensureScreenWindow();
    returnToLiveScreen();
    dropSelection();
    ScreenState& s = screen();
    // left and right bound the cells changed on the current row, right excluded. They are handed
    // to markDirty before newLine, because that call changes cursorY.
    int left = s.cursorX;
    int right = s.cursorX;
    int at = rowOffset(s.cursorY);
    const CellColours written(s.textColour, s.backColour, s.blink);
    for (int i = 0; i < count; ++i) {
        const uint8_t ch = bytes[i];
        if (ch >= 32) {
            s.buffer[at + s.cursorX] = ch;
            s.colours[at + s.cursorX] = written;
            ++s.cursorX;
            if (s.cursorX > right) right = s.cursorX;
            // The row wraps as soon as its last column is filled, so cursorX is a valid column
            // again before the next byte is stored.
            if (s.cursorX >= s.screenColumns) {
                markDirty(s.cursorY, left, right);
                left = right = 0;
                newLine();
                // The offset has to be fetched again, as newLine has changed the cursor's row or
                // turned the ring.
                at = rowOffset(s.cursorY);
            }
        } else if (ch == 13) {
            markDirty(s.cursorY, left, right);
            left = right = 0;
            newLine();
            at = rowOffset(s.cursorY);
        } else if (ch == 8) {
            // At column 0 the byte does nothing: the cursor does not climb to the row above.
            if (s.cursorX > 0) {
                --s.cursorX;
                s.buffer[at + s.cursorX] = ' ';
                s.colours[at + s.cursorX] = written;
                if (s.cursorX < left) left = s.cursorX;
            }
        } else if (ch == 7) {
            if (platform::DesktopServices* desktop = surface()) desktop->beep();
        }
    }
    markDirty(s.cursorY, left, right);
    if (s.autoTracking) trackCursor();
    pumpMessages();
}

void writeText(std::string_view text) {
    writeText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

// The carriage return does the work of ending the line; writeText drops the line feed, but the
// write observer receives both.
void writeLine(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    writeText(line);
}

void writeChar(uint8_t ch) {
    writeText(&ch, 1);
}

// Pushes the screen's rows from the top down, so the history keeps them in reading order. Blank
// rows below the last text are left out, while blank rows between texts are kept: text on rows 0
// and 4 alone gives five history rows. The cells themselves stay as they are.
void keepScreenInHistory() {
    ScreenState& s = screen();
    int rows = s.screenRows;
    auto blankRow = [&s](int y) {
        const uint8_t* row = s.buffer + rowOffset(y);
        // A cell holding 0 also counts as blank, since putGlyphs stores its bytes unchanged.
        return std::all_of(row, row + s.screenColumns,
                           [](uint8_t c) { return c == ' ' || c == 0; });
    };
    while (rows > 0 && blankRow(rows - 1)) --rows;
    for (int y = 0; y < rows; ++y)
        s.history.push(s.buffer + rowOffset(y), s.colours + rowOffset(y));
    if (rows > 0) s.pending.wholeView = true;
}

void clearScreen() {
    ensureScreenWindow();
    returnToLiveScreen();
    dropSelection();
    // The rows go to the history before they are blanked; the other order would find only blank
    // rows and save nothing.
    keepScreenInHistory();
    ScreenState& s = screen();
    for (int y = 0; y < s.screenRows; ++y) blankCells(y, 0, s.screenColumns);
    s.cursorX = s.cursorY = 0;
    s.originX = s.originY = 0;
    if (platform::DesktopServices* desktop = surface()) {
        desktop->invalidate(nullptr, true);
        desktop->updateWindow();
    }
}

// Blanks from the cursor's cell to the right edge without moving the cursor or dropping a
// selection.
void clearToEndOfLine() {
    ensureScreenWindow();
    returnToLiveScreen();
    ScreenState& s = screen();
    blankCells(s.cursorY, s.cursorX, s.screenColumns);
}

// Positions count from 1 here and from 0 in setCursor, so (1, 1) is the top left cell. Values
// outside the screen go to the nearest edge.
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

// Colours apply to what is written from now on; what is on the screen keeps its own.
void setTextColour(uint8_t red, uint8_t green, uint8_t blue) {
    screen().textColour = {red, green, blue};
}

void setBackgroundColour(uint8_t red, uint8_t green, uint8_t blue) {
    screen().backColour = {red, green, blue};
}

void showCaret() {
    ensureScreenWindow();
    platform::DesktopServices* desktop = surface();
    // A cursor hidden by setCursorVisible stays hidden here, even when focus returns or reading
    // begins.
    if (desktop == nullptr || !screen().cursorVisible) return;
    desktop->createCaret(2, screen().charHeight);
    placeCaret();
    desktop->setCaretBlinkTime(300);
    desktop->showCaret();
}

void hideCaret() {
    ensureScreenWindow();
    if (platform::DesktopServices* desktop = surface()) desktop->hideCaret();
}

// The caret needs both a reader and the focus. Without the focus only the flag is set, and
// screenFocusChanged shows the caret when the focus arrives.
void beginReadingKeys() {
    screen().reading = true;
    if (session::state().windowHasFocus) showCaret();
}

void endReadingKeys() {
    if (session::state().windowHasFocus) hideCaret();
    screen().reading = false;
}

// Moves the window's origin over the grid when the client area is smaller than it. This differs
// from scrollViewBack, which moves through the history.
void scrollTo(int x, int y) {
    ScreenState& s = screen();
    platform::DesktopServices* desktop = surface();
    if (!s.windowCreated || desktop == nullptr) return;
    x = std::clamp(x, 0, std::max<int>(0, s.rangeX));
    y = std::clamp(y, 0, std::max<int>(0, s.rangeY));
    if (x == s.originX && y == s.originY) return;
    const platform::PixelRect client{0, 0, s.clientWidthPixels, s.clientHeightPixels};
    // The pixels move against the origin: going from column 2 to column 5 with cells 8 pixels wide
    // shifts them by -24.
    desktop->scrollPixels(client, (s.originX - x) * s.charWidth, (s.originY - y) * s.charHeight);
    // The origin has to change before updateWindow, because painting works out its cells from it.
    s.originX = static_cast<int16_t>(x);
    s.originY = static_cast<int16_t>(y);
    desktop->invalidate(nullptr, false);
    desktop->updateWindow();
}

// Moves the origin only as far as needed to bring the cursor into the window. With 40 columns
// shown from column 0, a cursor at 45 gives max(6, 0) = 6, making it the last column shown; a
// cursor at 3 with the origin at 6 gives 3.
void trackCursor() {
    const ScreenState& s = screen();
    scrollTo(std::max(s.cursorX - s.clientColumns + 1, std::min<int>(s.originX, s.cursorX)),
             std::max(s.cursorY - s.clientRows + 1, std::min<int>(s.originY, s.cursorY)));
}

// rowsBack counts from the live screen, 0 being live, and stops at the oldest row kept. An
// unchanged value returns early, which makes returnToLiveScreen cheap enough to call on each
// write.
void scrollViewBack(int rowsBack) {
    ScreenState& s = screen();
    rowsBack = std::clamp(rowsBack, 0, s.history.count());
    if (rowsBack == s.viewBack) return;
    s.viewBack = rowsBack;
    s.pending.wholeView = true;
    if (s.windowCreated) placeCaret();
}

void returnToLiveScreen() {
    scrollViewBack(0);
}

// Sets the anchor and leaves the selection unshown until a drag or the release extends it. The
// reference stays good after dropSelection, which resets the same object in place.
void selectionPressed(int x, int y) {
    ScreenState::Selection& selection = screen().selection;
    dropSelection();
    selection.dragging = true;
    cellAt(x, y, &selection.anchorLine, &selection.anchorColumn);
    selection.endLine = selection.anchorLine;
    selection.endColumn = selection.anchorColumn;
}

void selectionDragged(int x, int y) {
    if (!screen().selection.dragging) return;
    // Dragged above the rows shown, the view moves back through the history (below them, on
    // towards the live screen), a row for each row of distance, so that a selection can
    // reach beyond what one view shows.
    ScreenState& s = screen();
    const int charHeight = std::max<int>(1, s.charHeight);
    const int top = -s.originY * charHeight;
    const int bottom = (s.screenRows - s.originY) * charHeight;
    // Rounding up makes the first pixel above the top count as a row. With rows 16 pixels high and
    // the top at 0, y = -1 scrolls one row and y = -17 two.
    if (y < top) {
        scrollViewBack(s.viewBack + (top - y + charHeight - 1) / charHeight);
    } else if (y >= bottom) {
        // The extra row does the same below: y equal to bottom scrolls one row, 16 pixels further
        // two. scrollViewBack stops at the live screen.
        scrollViewBack(s.viewBack - (y - bottom) / charHeight - 1);
    }
    extendSelection(x, y);
}

void selectionReleased(int x, int y) {
    ScreenState::Selection& selection = screen().selection;
    if (!selection.dragging) return;
    extendSelection(x, y);
    selection.dragging = false;
    // A click without a drag selects nothing.
    if (selection.endLine == selection.anchorLine &&
        selection.endColumn == selection.anchorColumn) {
        dropSelection();
        return;
    }
    // A finished selection goes to the clipboard at once and stays shown until something drops it.
    if (platform::DesktopServices* desktop = surface()) desktop->setClipboardText(selectedText());
}

bool hasSelection() {
    return screen().selection.shown;
}

// Joins the selected lines with "\r\n" between them and none after the last. Trailing spaces are
// cut from each, and a line the history no longer holds becomes an empty one, so the number of
// lines stays the same.
std::string selectedText() {
    const ScreenState::Selection& selection = screen().selection;
    if (!selection.shown) return {};
    int64_t startLine = selection.anchorLine, endLine = selection.endLine;
    int startColumn = selection.anchorColumn, endColumn = selection.endColumn;
    if (std::pair(endLine, endColumn) < std::pair(startLine, startColumn)) {
        std::swap(startLine, endLine);
        std::swap(startColumn, endColumn);
    }
    std::string text;
    for (int64_t line = startLine; line <= endLine; ++line) {
        const auto [characters, colours] = lineCells(line);
        std::string row;
        if (characters != nullptr) {
            const int from = line == startLine ? startColumn : 0;
            const int to = line == endLine ? endColumn : ScreenRowCells::columns - 1;
            row.assign(reinterpret_cast<const char*>(characters) + from,
                       static_cast<size_t>(std::max(0, to - from + 1)));
            // On a row of spaces find_last_not_of gives npos, and npos + 1 is 0, so the whole row
            // is erased.
            row.erase(row.find_last_not_of(' ') + 1);
        }
        if (line != startLine) text += "\r\n";
        text += row;
    }
    return text;
}

namespace {

// Before an operation of the ANSI mode changes the screen, as writeText does.
ScreenState& liveScreen() {
    ensureScreenWindow();
    returnToLiveScreen();
    dropSelection();
    return screen();
}

// A negative regionBottom means the last row, whatever the number of rows in use. A bottom that no
// longer fits after setScreenRows is treated the same way.
int regionBottomRow() {
    const ScreenState& s = screen();
    return s.regionBottom < 0 || s.regionBottom >= s.screenRows ? s.screenRows - 1 : s.regionBottom;
}

// Taking the smaller value keeps the top from passing the bottom when the screen has shrunk.
int regionTopRow() {
    return std::min<int>(screen().regionTop, regionBottomRow());
}

void copyRow(int to, int from) {
    ScreenState& s = screen();
    const int a = rowOffset(to), b = rowOffset(from);
    std::memcpy(s.buffer + a, s.buffer + b, static_cast<size_t>(s.screenColumns));
    std::copy(s.colours + b, s.colours + b + s.screenColumns, s.colours + a);
}

// Rows top .. bottom move up by count (the top ones lost or, for the whole screen, kept in
// the history); the rows freed at the bottom are blanked.
void scrollUp(int top, int bottom, int count) {
    ScreenState& s = screen();
    count = std::clamp(count, 0, bottom - top + 1);
    if (count == 0) return;
    // For the whole screen the ring turns once per row and no cells are copied apart from those
    // saved in the history. A smaller region cannot use this, because turning the ring moves all
    // rows.
    if (top == 0 && bottom == s.screenRows - 1) {
        for (int k = 0; k < count; ++k) {
            const int first = rowOffset(0);
            s.history.push(s.buffer + first, s.colours + first);
            ++s.firstLine;
            if (s.firstLine >= s.screenRows) s.firstLine = 0;
            blankCells(s.screenRows - 1, 0, s.screenColumns);
        }
    } else {
        // Copying from the top down reads each row before it is overwritten. For rows 2 .. 6 and a
        // count of 2, rows 4, 5 and 6 go to 2, 3 and 4, then 5 and 6 are blanked.
        for (int y = top; y + count <= bottom; ++y) copyRow(y, y + count);
        for (int y = bottom - count + 1; y <= bottom; ++y) blankCells(y, 0, s.screenColumns);
    }
    s.pending.wholeView = true;
}

void scrollDown(int top, int bottom, int count) {
    ScreenState& s = screen();
    count = std::clamp(count, 0, bottom - top + 1);
    if (count == 0) return;
    // The copy starts at the bottom for the same reason. For rows 2 .. 6 and a count of 2, rows 4,
    // 3 and 2 go to 6, 5 and 4, then 2 and 3 are blanked. Nothing goes to the history.
    for (int y = bottom; y - count >= top; --y) copyRow(y, y - count);
    for (int y = top; y < top + count; ++y) blankCells(y, 0, s.screenColumns);
    s.pending.wholeView = true;
}

}  // namespace

// Each byte becomes a cell, even values below 32; control codes have to be dealt with by the
// caller. Without autowrap the cursor stays in the last column, where each further glyph replaces
// the one before.
void putGlyphs(const uint8_t* glyphs, int count, bool autowrap) {
    if (count <= 0) return;
    if (const auto& observer = screen().writeObserver) observer(glyphs, count);
    ScreenState& s = liveScreen();
    const CellColours written(s.textColour, s.backColour, s.blink);
    int left = s.cursorX, right = s.cursorX;
    for (int i = 0; i < count; ++i) {
        const int at = rowOffset(s.cursorY) + s.cursorX;
        s.buffer[at] = glyphs[i];
        s.colours[at] = written;
        left = std::min<int>(left, s.cursorX);
        right = std::max(right, s.cursorX + 1);
        if (s.cursorX + 1 < s.screenColumns) {
            ++s.cursorX;
        } else if (autowrap) {
            // The range must be marked before lineFeed, which may move the cursor to another row.
            markDirty(s.cursorY + s.viewBack, left, right);
            left = right = 0;
            s.cursorX = 0;
            lineFeed();
        }
    }
    markDirty(s.cursorY + s.viewBack, left, right);
    if (s.autoTracking) trackCursor();
    pumpMessages();
}

void carriageReturn() {
    screen().cursorX = 0;
}

// Moves down and keeps the column, unlike newLine, which also returns to column 0 and blanks the
// row reached. On the region's bottom row the region scrolls instead; on a last row outside the
// region nothing happens.
void lineFeed() {
    ScreenState& s = liveScreen();
    if (s.cursorY == regionBottomRow()) {
        scrollUp(regionTopRow(), regionBottomRow(), 1);
    } else if (s.cursorY + 1 < s.screenRows) {
        ++s.cursorY;
    }
}

// The mirror of lineFeed: on the region's top row the region moves down and a blank row opens
// under the cursor.
void reverseLineFeed() {
    ScreenState& s = liveScreen();
    if (s.cursorY == regionTopRow()) {
        scrollDown(regionTopRow(), regionBottomRow(), 1);
    } else if (s.cursorY > 0) {
        --s.cursorY;
    }
}

void setCursor(int column, int row) {
    ScreenState& s = screen();
    s.cursorX = static_cast<int16_t>(std::clamp(column, 0, s.screenColumns - 1));
    s.cursorY = static_cast<int16_t>(std::clamp(row, 0, s.screenRows - 1));
}

// A cursor inside the scroll region stops at its edges; one outside stops only at the screen's.
// With a region of rows 5 .. 10, moving down 10 from row 8 ends on row 10.
void moveCursorRows(int rows) {
    ScreenState& s = screen();
    int top = 0, bottom = s.screenRows - 1;
    if (s.cursorY >= regionTopRow() && s.cursorY <= regionBottomRow()) {
        top = regionTopRow();
        bottom = regionBottomRow();
    }
    s.cursorY = static_cast<int16_t>(std::clamp(s.cursorY + rows, top, bottom));
}

void setScrollRegion(int top, int bottom) {
    ScreenState& s = screen();
    const int last = s.screenRows - 1;
    if (bottom < 0 || bottom > last) bottom = last;
    top = std::clamp(top, 0, last);
    if (top >= bottom) {  // not a region: the whole screen
        top = 0;
        bottom = last;
    }
    s.regionTop = static_cast<int16_t>(top);
    // The last row is stored as -1, so a region that reaches the bottom still does after
    // setScreenRows changes the number of rows.
    s.regionBottom = static_cast<int16_t>(bottom == last ? -1 : bottom);
    s.cursorX = 0;
    s.cursorY = 0;
}

// liveScreen is called for its effects alone: the view returns to the live screen and the
// selection is dropped. When the region is the whole screen, the rows that leave go to the
// history.
void scrollRegionUp(int rows) {
    liveScreen();
    scrollUp(regionTopRow(), regionBottomRow(), rows);
}

void scrollRegionDown(int rows) {
    liveScreen();
    scrollDown(regionTopRow(), regionBottomRow(), rows);
}

// Rows from the cursor to the region's bottom move down and the last ones are lost. Outside the
// region nothing changes, not even the column.
void insertLines(int count) {
    ScreenState& s = liveScreen();
    if (s.cursorY < regionTopRow() || s.cursorY > regionBottomRow()) return;
    scrollDown(s.cursorY, regionBottomRow(), count);
    s.cursorX = 0;
}

void deleteLines(int count) {
    ScreenState& s = liveScreen();
    if (s.cursorY < regionTopRow() || s.cursorY > regionBottomRow()) return;
    // Within the region, not the whole screen: what leaves the top is not history.
    const int bottom = regionBottomRow();
    // The rows are moved here and not by scrollUp, which would push them to the history when the
    // cursor is on row 0 and the region is the whole screen.
    count = std::clamp(count, 0, bottom - s.cursorY + 1);
    for (int y = s.cursorY; y + count <= bottom; ++y) copyRow(y, y + count);
    for (int y = bottom - count + 1; y <= bottom; ++y) blankCells(y, 0, s.screenColumns);
    s.pending.wholeView = true;
    s.cursorX = 0;
}

void insertBlankCells(int count) {
    ScreenState& s = liveScreen();
    const int at = rowOffset(s.cursorY);
    count = std::clamp(count, 0, s.screenColumns - s.cursorX);
    // With 80 columns, the cursor at 10 and a count of 5, 65 cells move from 10 .. 74 to 15 .. 79;
    // the last five are lost and 10 .. 14 are blanked.
    const int moved = s.screenColumns - s.cursorX - count;
    std::memmove(s.buffer + at + s.cursorX + count, s.buffer + at + s.cursorX,
                 static_cast<size_t>(moved));
    // The ranges overlap and the target lies to the right, so the colours are copied from the end
    // backwards; a forward copy would overwrite cells not yet read.
    std::copy_backward(s.colours + at + s.cursorX, s.colours + at + s.cursorX + moved,
                       s.colours + at + s.screenColumns);
    blankCells(s.cursorY, s.cursorX, s.cursorX + count);
    markDirty(s.cursorY + s.viewBack, s.cursorX, s.screenColumns);
}

void deleteCells(int count) {
    ScreenState& s = liveScreen();
    const int at = rowOffset(s.cursorY);
    count = std::clamp(count, 0, s.screenColumns - s.cursorX);
    const int moved = s.screenColumns - s.cursorX - count;
    // With 80 columns, the cursor at 10 and a count of 5, cells 15 .. 79 move to 10 .. 74 and 75
    // .. 79 are blanked. The target lies to the left here, so a forward copy of the colours is
    // right.
    std::memmove(s.buffer + at + s.cursorX, s.buffer + at + s.cursorX + count,
                 static_cast<size_t>(moved));
    std::copy(s.colours + at + s.cursorX + count, s.colours + at + s.screenColumns,
              s.colours + at + s.cursorX);
    blankCells(s.cursorY, s.screenColumns - count, s.screenColumns);
    markDirty(s.cursorY + s.viewBack, s.cursorX, s.screenColumns);
}

// Blanks cells in place and shifts nothing, unlike deleteCells. A count past the right edge stops
// there, and a negative one erases nothing.
void eraseCells(int count) {
    ScreenState& s = liveScreen();
    blankCells(s.cursorY, s.cursorX,
               std::min<int>(s.screenColumns, s.cursorX + std::max(count, 0)));
}

// Mode 0 erases from the cursor to the end, 1 from the start up to and including the cursor's
// cell, 2 the whole row. Other modes do nothing, and the cursor stays.
void eraseInLine(int mode) {
    ScreenState& s = liveScreen();
    if (mode == 0) {
        blankCells(s.cursorY, s.cursorX, s.screenColumns);
    } else if (mode == 1) {
        blankCells(s.cursorY, 0, s.cursorX + 1);
    } else if (mode == 2) {
        blankCells(s.cursorY, 0, s.screenColumns);
    }
}

// Takes the same modes as eraseInLine, over the whole screen. Unlike clearScreen, it saves no rows
// in the history and leaves the cursor in place.
void eraseInDisplay(int mode) {
    ScreenState& s = liveScreen();
    if (mode == 0) {
        blankCells(s.cursorY, s.cursorX, s.screenColumns);
        for (int y = s.cursorY + 1; y < s.screenRows; ++y) blankCells(y, 0, s.screenColumns);
    } else if (mode == 1) {
        for (int y = 0; y < s.cursorY; ++y) blankCells(y, 0, s.screenColumns);
        blankCells(s.cursorY, 0, s.cursorX + 1);
    } else if (mode == 2) {
        for (int y = 0; y < s.screenRows; ++y) blankCells(y, 0, s.screenColumns);
    }
    // 3 (xterm's erase of the saved lines) leaves the screen, and the history is the user's.
}

// Stops at the next tab stop, or at the last column when none is left. With stops at every eighth
// column, one tab from column 3 goes to 8 and two go to 16.
void tabForward(int count) {
    ScreenState& s = screen();
    for (int k = 0; k < count && s.cursorX < s.screenColumns - 1; ++k) {
        do {
            ++s.cursorX;
        } while (s.cursorX < s.screenColumns - 1 && !s.tabStop[s.cursorX]);
    }
}

// Goes back to the stop before the cursor, or to column 0. A cursor already on a stop leaves it:
// from 16 it goes to 8.
void tabBackward(int count) {
    ScreenState& s = screen();
    for (int k = 0; k < count && s.cursorX > 0; ++k) {
        do {
            --s.cursorX;
        } while (s.cursorX > 0 && !s.tabStop[s.cursorX]);
    }
}

void setTabStop() {
    ScreenState& s = screen();
    s.tabStop[s.cursorX] = true;
}

void clearTabStops(bool all) {
    ScreenState& s = screen();
    if (all) {
        std::fill(std::begin(s.tabStop), std::end(s.tabStop), false);
    } else {
        s.tabStop[s.cursorX] = false;
    }
}

void resetTabStops() {
    ScreenState& s = screen();
    // This gives stops at 8, 16 and so on up to 72; column 0 has none, as tabBackward ends there
    // anyway.
    for (int x = 0; x < 80; ++x) s.tabStop[x] = x > 0 && x % 8 == 0;
}

void setBlink(bool blink) {
    screen().blink = blink;
}

void setCursorVisible(bool visible) {
    ScreenState& s = screen();
    if (s.cursorVisible == visible) return;
    const bool caretShown = s.reading && session::state().windowHasFocus;
    if (caretShown && !visible) hideCaret();
    // The flag has to be set before showCaret, which returns at once while the cursor is marked
    // hidden.
    s.cursorVisible = visible;
    if (caretShown && visible) showCaret();
}

void beep() {
    if (platform::DesktopServices* desktop = surface()) desktop->beep();
}

void screenCreated() {
    ScreenState& s = screen();
    if (platform::DesktopServices* desktop = surface()) {
        const platform::CellMetrics metrics = desktop->cellMetrics();
        s.charWidth = static_cast<int16_t>(std::max(1, metrics.charWidth));
        s.charHeight = static_cast<int16_t>(std::max(1, metrics.charHeight));
    }
    s.windowCreated = true;
    // A new window starts with blank cells, an empty history and no selection, so nothing written
    // before this call survives it. The cursor and the colours in force are kept.
    std::memset(s.buffer, ' ', sizeof s.buffer);
    std::fill(std::begin(s.colours), std::end(s.colours), CellColours(s.textColour, s.backColour));
    s.history.clear();
    s.viewBack = 0;
    s.pending = ScreenState::PendingDrawing{};
    s.pending.clear();
    s.pending.wholeView = true;
    s.selection = ScreenState::Selection{};
}

void screenDestroyed() {
    ScreenState& s = screen();
    s.cursorX = s.cursorY = 0;
    s.originX = s.originY = 0;
    // With the flag cleared, scrollTo and screenFrame do nothing until screenCreated sets it
    // again. The cells are left alone.
    s.windowCreated = false;
}

void screenResized(int clientWidth, int clientHeight) {
    ScreenState& s = screen();
    const bool caretShown = s.reading && session::state().windowHasFocus;
    // The caret is created with the height of a cell, so it is taken away before the size may
    // change and made again afterwards.
    if (caretShown) hideCaret();
    // The desktop may size the cells to the window: a resize can bring another cell size.
    if (platform::DesktopServices* desktop = surface()) {
        const platform::CellMetrics metrics = desktop->cellMetrics();
        s.charWidth = static_cast<int16_t>(std::max(1, metrics.charWidth));
        s.charHeight = static_cast<int16_t>(std::max(1, metrics.charHeight));
    }
    s.clientWidthPixels = clientWidth;
    s.clientHeightPixels = clientHeight;
    // Only whole cells count: 645 pixels with cells 8 wide give 80 columns.
    s.clientColumns = static_cast<int16_t>(clientWidth / s.charWidth);
    s.clientRows = static_cast<int16_t>(clientHeight / s.charHeight);
    s.rangeX = static_cast<int16_t>(std::max(0, s.screenColumns - s.clientColumns));
    s.rangeY = static_cast<int16_t>(std::max(0, scrollRangeRows - s.clientRows));
    // A larger window shortens the scroll range, and an origin beyond it is pulled back.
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
    ScreenState& s = screen();
    // The left and top edges round down and the right and bottom edges round up, so cells partly
    // inside the area are drawn whole. With cells 8 wide and the origin at 0, pixels 12 .. 19
    // (right = 20) give x1 = 1 and x2 = 3, cells 1 and 2.
    const int x1 = std::max(0, area.left / s.charWidth + s.originX);
    const int x2 =
        std::min<int>(s.screenColumns, (area.right + s.charWidth - 1) / s.charWidth + s.originX);
    const int y1 = std::max(0, area.top / s.charHeight + s.originY);
    const int y2 =
        std::min<int>(s.screenRows, (area.bottom + s.charHeight - 1) / s.charHeight + s.originY);
    for (int y = y1; y < y2; ++y) drawViewCells(y, x1, x2);
    // Waiting changes are forgotten only when every cell was painted; after a partial paint, those
    // outside the area still have to be drawn by screenFrame.
    if (x1 == 0 && x2 == s.screenColumns && y1 == 0 && y2 == s.screenRows) s.pending.clear();
    if (s.picturePainter) s.picturePainter();
}

void screenFrame() {
    ScreenState& s = screen();
    platform::DesktopServices* desktop = surface();
    if (!s.windowCreated || desktop == nullptr) return;
    if (s.pending.wholeView) {
        for (int y = 0; y < s.screenRows; ++y) drawViewCells(y, 0, s.screenColumns);
    } else {
        for (int y = 0; y < s.screenRows; ++y) {
            // A row whose left bound is not below its right one draws nothing, as drawViewCells
            // returns at once.
            drawViewCells(y, s.pending.dirtyLeft[y],
                          std::min<int>(s.pending.dirtyRight[y], s.screenColumns));
        }
    }
    s.pending.clear();
    // The history bar is set only when the number of rows or the position differs from what it
    // last showed, not at every frame.
    if (s.pending.shownHistoryRows != s.history.count() || s.pending.shownViewBack != s.viewBack) {
        s.pending.shownHistoryRows = s.history.count();
        s.pending.shownViewBack = s.viewBack;
        desktop->setHistoryBar(s.history.count(), s.viewBack);
    }
}

}  // namespace ui
