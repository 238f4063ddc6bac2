// ESC [ parameters final-character: cursor movement, erasing, colours, the saved cursor and
// the status request.
#include <algorithm>
#include <string>

#include "hostext/interpreter.h"
#include "hostext/interpreter_steps.h"
#include "session/modem_line.h"
#include "ui/terminal_screen.h"

namespace hostext {

namespace {

// The erase operations work on a screen of this size.
constexpr int eraseColumns = 80;
constexpr int eraseRows = 25;

// Parameter texts hold digits only; the value keeps the low 16 bits, as a 16-bit conversion
// does.
void convertParameters() {
    // An absent parameter becomes 1, which suits movements and positions. Where absence means 0,
    // as for J, K and m, executeControl looks at paramDefaulted instead.
    InterpreterState& s = interpreterState();
    for (int k = 0; k < 5; ++k) {
        const std::string& digits = s.paramText[k];
        if (digits.empty()) {
            s.paramValue[k] = 1;
            s.paramDefaulted[k] = true;
            continue;
        }
        uint32_t value = 0;
        // Unsigned arithmetic wraps without undefined behaviour and keeps the low 16 bits exact,
        // however many digits came: 65537 ends as 1, and 40000 as -25536.
        for (char d : digits) value = value * 10 + static_cast<uint32_t>(d - '0');
        s.paramValue[k] = static_cast<int16_t>(static_cast<uint16_t>(value));
        s.paramDefaulted[k] = false;
    }
}

// Blanks columns a .. b of the cursor's row; the cursor ends after the blanks.
void blankRow(int a, int b) {
    // Both ends are included, so 3 .. 5 writes three blanks. With b before a nothing is written
    // and only the cursor moves.
    ui::moveCursor(a, ui::cursorRow());
    if (b == eraseColumns) {
        ui::clearToEndOfLine();
    } else if (b >= a) {
        const std::string blanks(static_cast<std::size_t>(b - a + 1), ' ');
        ui::writeText(blanks);
    }
}

// The region runs in reading order and is not a rectangle: the first row from x1 to its end, the
// rows between in full, the last row from column 1 to x2. From (10, 3) to (80, 25) on a 24-row
// screen, that is row 3 from column 10, then rows 4 to 24 whole. blankRow moves the cursor, so its
// place is kept and put back.
void eraseRegion(int x1, int y1, int x2, int y2) {
    const int keptColumn = ui::cursorColumn();
    const int keptRow = ui::cursorRow();
    // Rows past the screen's last row are that row: erasing "to row 25" from the last row
    // must not wipe the part of that row before the cursor.
    y2 = std::min(y2, static_cast<int>(ui::screen().screenRows));
    ui::moveCursor(x1, y1);
    int startColumn = x1;
    if (y2 != y1) {
        blankRow(x1, eraseColumns);
        for (int row = y1 + 1; row < y2; ++row) {
            ui::moveCursor(1, row);
            blankRow(1, eraseColumns);
        }
        ui::moveCursor(1, y2);
        startColumn = 1;
    }
    blankRow(startColumn, x2);
    ui::moveCursor(keptColumn, keptRow);
}

// Bit 1 of a colour index is red, bit 2 green and bit 4 blue: 33 has index 3 and shows red and
// green at 128, or at 255 when bold. Bold never changes the background's level.
void applyColourCode(int v) {
    InterpreterState& s = interpreterState();
    const uint8_t intensity = s.bold ? 255 : 128;
    auto component = [](int index, int bit, uint8_t level) -> uint8_t {
        return (index & bit) != 0 ? level : 0;
    };
    if (v == 0) {
        ui::setTextColour(255, 255, 255);
        ui::setBackgroundColour(0, 0, 0);
        s.foreground = 7;
        // Backgrounds are stored as 10 to 17 and foregrounds as 0 to 7, so adding 30 to either
        // gives back its colour code, which the bold branch relies on.
        s.background = 10;
        s.bold = false;
    } else if (v == 1) {
        // Set before the two calls, because each of them works out its intensity from s.bold on
        // entry.
        s.bold = true;
        applyColourCode(s.foreground + 30);
        applyColourCode(s.background + 30);
    } else if (v == 30) {
        s.foreground = 0;
        if (s.bold) {
            // Index 0 has no component that bold could raise, so bold black is set to grey by
            // hand.
            ui::setTextColour(128, 128, 128);
        } else {
            ui::setTextColour(0, 0, 0);
        }
    } else if (v >= 31 && v <= 37) {
        const int index = v - 30;
        s.foreground = static_cast<uint8_t>(index);
        ui::setTextColour(component(index, 1, intensity), component(index, 2, intensity),
                          component(index, 4, intensity));
    } else if (v >= 40 && v <= 47) {
        const int index = v - 40;
        s.background = static_cast<uint8_t>(v - 30);
        ui::setBackgroundColour(component(index, 1, 255), component(index, 2, 255),
                                component(index, 4, 255));
    }
}

void moveBy(int columns, int rows) {
    ui::moveCursor(ui::cursorColumn() + columns, ui::cursorRow() + rows);
}

}  // namespace

// The remembered background changes along with the screen's; otherwise a later code 1 would apply
// the old colour again.
void clearScreenBlack() {
    interpreterState().background = 10;
    ui::setBackgroundColour(0, 0, 0);
    ui::clearScreen();
}

void executeControl(uint8_t finalCharacter) {
    convertParameters();
    InterpreterState& s = interpreterState();
    const int p1 = s.paramValue[0];
    const int p2 = s.paramValue[1];
    // A missing parameter is stored as 1, which would select "erase up to the cursor"; J and K
    // need 0 there.
    const int mode = s.paramDefaulted[0] ? 0 : p1;
    switch (finalCharacter) {
        case 'A':
            moveBy(0, -p1);
            break;
        case 'B':
            moveBy(0, p1);
            break;
        case 'C':
            moveBy(p1, 0);
            break;
        case 'D':
            moveBy(-p1, 0);
            break;
        case 'H':
        case 'f':
            // The sequence gives the row first, moveCursor takes the column first: "5;10" goes to
            // column 10, row 5.
            ui::moveCursor(p2, p1);
            break;
        case 'J':
            if (mode == 0) {
                eraseRegion(ui::cursorColumn(), ui::cursorRow(), eraseColumns, eraseRows);
            } else if (mode == 1) {
                eraseRegion(1, 1, ui::cursorColumn(), ui::cursorRow());
            } else if (mode == 2) {
                clearScreenBlack();
            }
            break;
        case 'K':
        case 'k':
            if (mode == 0) {
                blankRow(ui::cursorColumn(), eraseColumns);
            } else if (mode == 1) {
                eraseRegion(1, ui::cursorRow(), ui::cursorColumn(), ui::cursorRow());
            } else if (mode == 2) {
                eraseRegion(1, ui::cursorRow(), eraseColumns, ui::cursorRow());
            }
            break;
        case 'm':
            for (int k = 0; k < s.paramCount; ++k) {
                // A missing parameter means the reset here; its stored value of 1 would switch
                // bold on.
                applyColourCode(s.paramDefaulted[k] ? 0 : s.paramValue[k]);
            }
            break;
        case 'n':
            session::sendText("\x1b[?G");
            break;
        case 's':
            s.savedColumn = static_cast<uint8_t>(ui::cursorColumn());
            s.savedRow = static_cast<uint8_t>(ui::cursorRow());
            break;
        case 'u':
            ui::moveCursor(s.savedColumn, s.savedRow);
            break;
        case formFeedByte:
            clearScreenBlack();
            break;
        default:
            break;
    }
}

}  // namespace hostext
