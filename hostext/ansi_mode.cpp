/*
 * Interprets what a host sends as ANSI terminal output, driving the ui screen and sending reports
 * back over the modem line. interpretAnsi runs one chunk through a short-lived AnsiSteps, whose
 * lasting state is all in the caller's AnsiTerminal, so a sequence may be split between chunks.
 * Plain text goes straight to the screen; other bytes pass through ansiStep, which picks the
 * handler for the current state, and complete sequences end in executeCsi or escapeByteAfterEsc.
 * While a host extension is active, the classic interpreter gets the bytes instead. Colours are
 * kept as a pen, and applyPen must follow a change to it before the screen shows it.
 */
#include "hostext/ansi_mode.h"

#include <algorithm>
#include <array>
#include <string>

#include "hostext/interpreter_steps.h"
#include "session/modem_line.h"
#include "ui/terminal_screen.h"

// The parser is an explicit state machine over single bytes, with one small function per state
// and per action; printable runs go to the screen in one call. Text, controls, escape sequences
// and control sequences follow ECMA-48's syntax (parameters 0x30-0x3F, intermediates
// 0x20-0x2F, finals 0x40-0x7E), so that any sequence, known or not, ends where it ends.

namespace hostext {

namespace {

// This byte and the next abandon an unfinished control sequence or control string without running
// it.
constexpr uint8_t canByte = 0x18;
constexpr uint8_t subByte = 0x1A;
constexpr int maxParameters = AnsiTerminal::maxParameters;
// The cap keeps value * 10 + digit below 100000, far from overflowing an int, however many digits
// a host sends.
constexpr int maxParameterValue = 9999;

// The steps of the ANSI mode over the terminal state they move on; one is made for each call
// in, so that the state lives with its owner between chunks.
class AnsiSteps {
  public:
    explicit AnsiSteps(AnsiTerminal& terminal) : terminal(terminal) {}

    // Who handles a byte is decided afresh for each one, because the byte before may have opened
    // or ended a host extension or changed the state. All three paths hand their bytes to
    // captureConsumed once, before acting on them.
    void interpret(std::string_view bytes) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const std::size_t length = bytes.size();
        std::size_t i = 0;
        while (i < length) {
            if (hostExtensionActive()) {
                // The host's extension sequences, in the classic interpreter's own states.
                captureConsumed(bytes.data() + i, 1);
                classicStep(data[i]);
                ++i;
                continue;
            }
            // Runs are gathered only in Ground; in other states the same characters are part of a
            // sequence and must go through ansiStep.
            if (terminal.state == AnsiState::Ground && !isControlByte(data[i])) {
                std::size_t end = i + 1;
                while (end < length && !isControlByte(data[end])) ++end;
                captureConsumed(bytes.data() + i, end - i);
                ui::putGlyphs(data + i, static_cast<int>(end - i), terminal.autowrap);
                // Kept in the terminal, so that CSI b can repeat a glyph that came in an earlier
                // chunk.
                terminal.lastGlyph = data[end - 1];
                i = end;
                continue;
            }
            captureConsumed(bytes.data() + i, 1);
            ansiStep(data[i]);
            ++i;
        }
    }

    // Resets the screen's side only and ends by applying the pen, so the terminal must hold its
    // default pen already, as resetAnsiMode sees to.
    void reset() {
        ui::ScreenState& s = ui::screen();
        s.cursorKeysApplication = false;
        s.bracketedPaste = false;
        ui::setCursorVisible(true);
        // The margins go, the cursor stays: a mode taking over (the first bytes of a call, the
        // user's switch) goes on where the text stands; homing it would write the board's next
        // line over the ones already there (the modem's "OK" over the start-up lines).
        const int column = s.cursorX, row = s.cursorY;
        // The same arguments that CSI r without parameters leads to. s refers to the live screen
        // state, hence the copies of column and row taken before this call.
        ui::setScrollRegion(0, -1);
        ui::setCursor(column, row);
        ui::resetTabStops();
        applyPen();
    }

  private:
    using AnsiState = AnsiTerminal::State;
    using Colour = AnsiTerminal::Colour;
    using Pen = AnsiTerminal::Pen;
    using SavedCursor = AnsiTerminal::SavedCursor;

    // ---- The pen ---------------------------------------------------------------------------

    platform::Rgb colourValue(const Colour& colour, bool brighten) {
        // Only palette colours 0 to 7 can be brightened: 1 becomes 9, while 8 to 15 and direct RGB
        // values stay as they are.
        if (colour.rgb) return colour.value;
        const int index = brighten && colour.index < 8 ? colour.index + 8 : colour.index;
        return pcPaletteColour(index);
    }

    // The order counts. Brightening comes before the swap, so bold stays with the foreground
    // colour even when reversed; concealing comes last, so the text takes the background finally
    // in use. Blink shows either as a bright background or as real blinking, depending on
    // iceColours, never as both.
    void applyPen() {
        const Pen& pen = terminal.pen;
        platform::Rgb text = colourValue(pen.foreground, pen.bold);
        platform::Rgb back = colourValue(pen.background, pen.blink && terminal.iceColours);
        if (pen.reverse) std::swap(text, back);
        if (pen.concealed) text = back;
        ui::setTextColour(text.red, text.green, text.blue);
        ui::setBackgroundColour(back.red, back.green, back.blue);
        ui::setBlink(pen.blink && !terminal.iceColours);
    }

    // The 256-colour cube and grey ramp of SGR 38;5;n beyond the 16 palette colours.
    platform::Rgb extendedColour(int n) {
        if (n < 16) return pcPaletteColour(n);
        if (n < 232) {
            const int levels[6] = {0, 95, 135, 175, 215, 255};
            // The cube index is read as three base-6 digits, red first: 196 leaves 180, the digits
            // 5, 0, 0 and so pure red.
            n -= 16;
            return {static_cast<uint8_t>(levels[n / 36]), static_cast<uint8_t>(levels[n / 6 % 6]),
                    static_cast<uint8_t>(levels[n % 6])};
        }
        // 232 gives level 8 and 255 gives 238, so the ramp stays within a byte.
        const auto grey = static_cast<uint8_t>(8 + (n - 232) * 10);
        return {grey, grey, grey};
    }

    // SGR 38 and 48: ;5;n or ;2;r;g;b. Returns how many parameters after the 38/48 it used.
    int readExtendedColour(int at, Colour& colour) {
        // at is the index just behind the 38 or 48. It may equal count when nothing follows; the
        // range tests come first, so no absent parameter is read.
        const auto& p = terminal.parameters;
        const int count = terminal.parameterCount;
        if (at + 1 < count && p[at] == 5) {
            const int n = std::clamp(p[at + 1], 0, 255);
            // The first 16 stay palette indexes, so that bold and iceColours can still brighten
            // them; higher numbers become fixed RGB.
            colour = n < 16 ? Colour{false, static_cast<uint8_t>(n), {}}
                            : Colour{true, 0, extendedColour(n)};
            return 2;
        }
        if (at + 3 < count && p[at] == 2) {
            auto level = [&](int k) { return static_cast<uint8_t>(std::clamp(p[at + k], 0, 255)); };
            colour = Colour{true, 0, {level(1), level(2), level(3)}};
            return 4;
        }
        // Added to the caller's k, this lands on the last parameter, and the loop's own increment
        // then ends the loop.
        return count - at;  // malformed: the rest of the sequence is dropped
    }

    // Parameters act from left to right on the pen, and the screen's colours are set once at the
    // end. CSI m without parameters still makes one round and reads the 0 that beginCsi stored,
    // which is a reset.
    void selectGraphicRendition() {
        Pen& pen = terminal.pen;
        const int count = std::max(terminal.parameterCount, 1);
        for (int k = 0; k < count; ++k) {
            const int v = terminal.parameters[k];
            if (v == 0) {
                pen = Pen{};
            } else if (v == 1) {
                pen.bold = true;
            } else if (v == 22 || v == 2) {
                pen.bold = false;
            } else if (v == 5 || v == 6) {
                pen.blink = true;
            } else if (v == 25) {
                pen.blink = false;
            } else if (v == 7) {
                pen.reverse = true;
            } else if (v == 27) {
                pen.reverse = false;
            } else if (v == 8) {
                pen.concealed = true;
            } else if (v == 28) {
                pen.concealed = false;
            } else if (v >= 30 && v <= 37) {
                pen.foreground = Colour{false, static_cast<uint8_t>(v - 30), {}};
            } else if (v == 39) {
                pen.foreground = Pen{}.foreground;
            } else if (v >= 40 && v <= 47) {
                pen.background = Colour{false, static_cast<uint8_t>(v - 40), {}};
            } else if (v == 49) {
                pen.background = Pen{}.background;
            } else if (v >= 90 && v <= 97) {
                // The bright codes lead to palette entries 8 to 15, so 91 selects 9, and bold does
                // not brighten them a second time.
                pen.foreground = Colour{false, static_cast<uint8_t>(v - 90 + 8), {}};
            } else if (v >= 100 && v <= 107) {
                pen.background = Colour{false, static_cast<uint8_t>(v - 100 + 8), {}};
            } else if (v == 38) {
                // Skipping the used parameters matters: in 38;5;1 the 5 would otherwise switch
                // blinking on and the 1 bold.
                k += readExtendedColour(k + 1, pen.foreground);
            } else if (v == 48) {
                k += readExtendedColour(k + 1, pen.background);
            }
            // Underline, italic, fonts (10, 11: the PC's glyphs, already shown) and the rest are
            // accepted and not drawn.
        }
        applyPen();
    }

    // ---- Controls and answers -------------------------------------------------------------

    void clearWholeScreen() {
        ui::eraseInDisplay(2);
        ui::setCursor(0, 0);
    }

    void executeControlByte(uint8_t c) {
        switch (c) {
            case 7:
                ui::beep();
                break;
            case 8:
                ui::setCursor(ui::screen().cursorX - 1, ui::screen().cursorY);
                break;
            case 9:
                ui::tabForward(1);
                break;
            case 10:
                ui::lineFeed();
                break;
            case formFeedByte:  // a BBS's clear screen
                clearWholeScreen();
                break;
            case 13:
                ui::carriageReturn();
                break;
            default:
                break;
        }
    }

    // Low bytes not listed here, such as 1 to 6, count as glyphs and are drawn in Ground. Zero is
    // listed so that it is swallowed: executeControlByte does nothing with it.
    bool isControlByte(uint8_t c) {
        return c == 0 || c == 7 || c == 8 || c == 9 || c == 10 || c == formFeedByte || c == 13 ||
               c == escapeByte;
    }

    void answer(const std::string& text) { session::sendText(text); }

    // There is one slot, shared by ESC 7 and CSI s, so a later save replaces the earlier one. The
    // pen is saved with the position.
    void saveCursor() {
        const ui::ScreenState& s = ui::screen();
        terminal.saved = SavedCursor{s.cursorX, s.cursorY, terminal.pen};
    }

    void restoreCursor() {
        ui::setCursor(terminal.saved.column, terminal.saved.row);
        terminal.pen = terminal.saved.pen;
        // The pen is only a record; without this call new text would keep the colours in use
        // before the restore.
        applyPen();
    }

    // Resetting leaves the cursor in place, so the clearing that follows also brings it home. The
    // terminal object is overwritten where it stands, so this object's reference to it stays good.
    void fullReset() {
        resetAnsiMode(terminal);
        clearWholeScreen();
    }

    // ---- Control sequences ------------------------------------------------------------------

    // The parameter k, with 0 (or none) read as the default.
    int parameter(int k, int fallback) {
        // A parameter left out and an explicit 0 read alike: CSI 0 A moves one row, and CSI ;5 H
        // means row 1, column 5.
        const int v = k < terminal.parameterCount ? terminal.parameters[k] : 0;
        return v == 0 ? fallback : v;
    }

    void setPrivateMode(int mode, bool on) {
        ui::ScreenState& s = ui::screen();
        switch (mode) {
            case 1:
                s.cursorKeysApplication = on;
                break;
            case 7:
                terminal.autowrap = on;
                break;
            case 25:
                ui::setCursorVisible(on);
                break;
            case 33:
                terminal.iceColours = on;
                // The setting changes how a blinking pen looks, so the colours and the blink flag
                // are worked out again at once.
                applyPen();
                break;
            case 2004:
                s.bracketedPaste = on;
                break;
            default:
                break;  // alternate screens, mouse reports and the rest: not offered
        }
    }

    void setModes(bool on) {
        const char marker = terminal.privateMarker;
        if (marker != '?' && marker != '=') return;  // ANSI modes (insert, ...) are not offered
        // One sequence may switch several modes, as in CSI ?7;25h. Without a parameter the single
        // round passes mode 0, which does nothing.
        for (int k = 0; k < std::max(terminal.parameterCount, 1); ++k) {
            setPrivateMode(terminal.parameters[k], on);
        }
    }

    void deviceStatusReport() {
        const int request = parameter(0, 0);
        if (request == 5) {
            answer("\x1b[0n");
        } else if (request == 6) {
            const ui::ScreenState& s = ui::screen();
            // Screen positions count from 0 and the report from 1, row first: cursorX 0 and
            // cursorY 4 are sent as "5;1".
            answer("\x1b[" + std::to_string(s.cursorY + 1) + ";" + std::to_string(s.cursorX + 1) +
                   "R");
        }
    }

    void repeatLastGlyph(int count) {
        // A host may ask for up to 9999; the bound of 2400 limits the run that one short sequence
        // can cause.
        count = std::min(count, 80 * 30);
        const std::string run(static_cast<size_t>(count), static_cast<char>(terminal.lastGlyph));
        ui::putGlyphs(reinterpret_cast<const uint8_t*>(run.data()), count, terminal.autowrap);
    }

    // Positions in the sequence count from 1 and the screen's from 0, hence the n - 1. H and f
    // give the row first, so "5;10" becomes setCursor(9, 4). Movements use n as a distance, at
    // least 1.
    void cursorControl(uint8_t final) {
        const ui::ScreenState& s = ui::screen();
        const int n = parameter(0, 1);
        switch (final) {
            case 'A':
                ui::moveCursorRows(-n);
                break;
            case 'B':
            case 'e':
                ui::moveCursorRows(n);
                break;
            case 'C':
            case 'a':
                ui::setCursor(s.cursorX + n, s.cursorY);
                break;
            case 'D':
                ui::setCursor(s.cursorX - n, s.cursorY);
                break;
            case 'E':
                ui::moveCursorRows(n);
                ui::carriageReturn();
                break;
            case 'F':
                ui::moveCursorRows(-n);
                ui::carriageReturn();
                break;
            case 'G':
            case '`':
                ui::setCursor(n - 1, s.cursorY);
                break;
            case 'd':
                ui::setCursor(s.cursorX, n - 1);
                break;
            case 'H':
            case 'f':
                ui::setCursor(parameter(1, 1) - 1, n - 1);
                break;
            default:
                break;
        }
    }

    // The sequences that edit the screen's cells, lines and tab stops; false for any other.
    bool editScreen(uint8_t final) {
        const int n = parameter(0, 1);
        switch (final) {
            case '@':
                ui::insertBlankCells(n);
                return true;
            case 'I':
                ui::tabForward(n);
                return true;
            case 'Z':
                ui::tabBackward(n);
                return true;
            case 'J':
                // Read again with 0 as the default, as for K and g below: n has turned a 0 into 1,
                // which would ask for a different kind of erasing.
                ui::eraseInDisplay(parameter(0, 0));
                return true;
            case 'K':
                ui::eraseInLine(parameter(0, 0));
                return true;
            case 'L':
                ui::insertLines(n);
                return true;
            case 'M':
                ui::deleteLines(n);
                return true;
            case 'P':
                ui::deleteCells(n);
                return true;
            case 'S':
                ui::scrollRegionUp(n);
                return true;
            case 'T':
                ui::scrollRegionDown(n);
                return true;
            case 'X':
                ui::eraseCells(n);
                return true;
            case 'b':
                repeatLastGlyph(n);
                return true;
            case 'g':
                ui::clearTabStops(parameter(0, 0) == 3);
                return true;
            default:
                return false;
        }
    }

    void executeCsi(uint8_t final) {
        if (terminal.intermediate != 0) return;  // DECSTR, cursor styles and the like
        // Without this test a marked sequence would run as its unmarked namesake; CSI > c, for
        // one, would get the answer meant for CSI c.
        if (terminal.privateMarker != 0 && final != 'h' && final != 'l') {
            return;  // secondary attributes, xterm key modes and the like
        }
        switch (final) {
            case 'A':
            case 'B':
            case 'C':
            case 'D':
            case 'E':
            case 'F':
            case 'G':
            case 'H':
            case 'a':
            case 'd':
            case 'e':
            case 'f':
            case '`':
                cursorControl(final);
                break;
            case 'c':
                if (parameter(0, 0) == 0) answer("\x1b[?1;0c");  // a VT100 without options
                break;
            case 'h':
                setModes(true);
                break;
            case 'l':
                setModes(false);
                break;
            case 'm':
                selectGraphicRendition();
                break;
            case 'n':
                deviceStatusReport();
                break;
            case 'r':
                // Turns rows counted from 1 into rows counted from 0: "5;20" becomes 4 and 19. A
                // missing bottom becomes -1, the value reset() passes as well.
                ui::setScrollRegion(parameter(0, 1) - 1, parameter(1, 0) - 1);
                break;
            case 's':
                saveCursor();
                break;
            case 'u':
                restoreCursor();
                break;
            default:
                editScreen(final);
                break;
        }
    }

    // ---- Escape sequences -------------------------------------------------------------------

    void beginCsi() {
        terminal.state = AnsiState::CsiEntry;
        terminal.privateMarker = 0;
        terminal.intermediate = 0;
        terminal.parameters.fill(0);
        terminal.parameterCount = 0;
    }

    // The string's bytes are read and dropped until it ends. Of the strings opened by
    // escapeByteAfterEsc, only the one begun with ']' also ends at BEL.
    void beginControlString(bool endsAtBel) {
        terminal.state = AnsiState::ControlString;
        terminal.stringEndsAtBel = endsAtBel;
    }

    void escapeByteAfterEsc(uint8_t c) {
        // Ground is set first, so that a sequence complete with this byte needs no more; the cases
        // that go on reading set their own state over it. A host extension leaves Ground in place,
        // and parsing resumes there once the classic interpreter is done.
        terminal.state = AnsiState::Ground;
        switch (c) {
            case '[':
                beginCsi();
                break;
            case ']':
                beginControlString(true);
                break;
            case 'P':
            case 'X':
            case '^':
            case '_':
                beginControlString(false);
                break;
            case '@':
                // The host's extension: the classic interpreter's own states take it from here.
                beginHostExtension();
                break;
            case '7':
                saveCursor();
                break;
            case '8':
                restoreCursor();
                break;
            case 'c':
                fullReset();
                break;
            case 'D':
                ui::lineFeed();
                break;
            case 'E':
                ui::carriageReturn();
                ui::lineFeed();
                break;
            case 'H':
                ui::setTabStop();
                break;
            case 'M':
                ui::reverseLineFeed();
                break;
            default:
                if (c >= 0x20 && c <= 0x2F) {
                    terminal.state = AnsiState::EscapeIntermediate;
                } else if (c == escapeByte) {
                    terminal.state = AnsiState::Escape;
                } else if (c < 0x20) {
                    executeControlByte(c);
                    // The control byte has acted, and the sequence still waits for the byte that
                    // belongs to it.
                    terminal.state = AnsiState::Escape;
                }
                break;  // any other final (keypad modes, ...) is consumed
        }
    }

    // Further intermediates change nothing and wait for the final, which is swallowed; otherwise
    // the B of ESC ( B would appear as text.
    void escapeIntermediateByte(uint8_t c) {
        if (c >= 0x30 && c <= 0x7E) {
            terminal.state = AnsiState::Ground;  // ESC ( B, ESC # 8, ...: consumed
        } else if (c == escapeByte) {
            terminal.state = AnsiState::Escape;
        } else if (c < 0x20) {
            executeControlByte(c);
        }
    }

    // A byte inside ESC [ ... final.
    void csiByte(uint8_t c) {
        if (c >= 0x40 && c <= 0x7E) {
            // An ignored sequence is still read up to its final byte, so that none of it is
            // printed, but it is not run.
            const bool valid = terminal.state != AnsiState::CsiIgnore;
            terminal.state = AnsiState::Ground;
            if (valid) executeCsi(c);
            return;
        }
        if (c == escapeByte) {
            terminal.state = AnsiState::Escape;
            return;
        }
        if (c < 0x20) {
            executeControlByte(c);  // controls act in the middle of a sequence
            return;
        }
        // Finals, ESC and controls are dealt with above and work here too; only parameters and
        // intermediates are dropped while ignoring.
        if (terminal.state == AnsiState::CsiIgnore) return;
        if (c >= 0x20 && c <= 0x2F) {
            // Of several intermediates the last is kept, which is enough because executeCsi drops
            // a sequence that has any.
            terminal.intermediate = static_cast<char>(c);
            terminal.state = AnsiState::CsiIntermediate;
        } else if (terminal.state == AnsiState::CsiIntermediate) {
            terminal.state = AnsiState::CsiIgnore;  // a parameter after an intermediate
        } else if (c >= '<' && c <= '?') {
            // A marker counts only as the first byte after the '['; anywhere later it spoils the
            // whole sequence.
            if (terminal.state == AnsiState::CsiEntry) {
                terminal.privateMarker = static_cast<char>(c);
                terminal.state = AnsiState::CsiParameters;
            } else {
                terminal.state = AnsiState::CsiIgnore;
            }
        } else if (c == ';' || c == ':') {
            // A separator closes one parameter and opens the next, even when nothing stood before
            // it: in ";5" the count goes from 0 to 1 to 2, the first parameter stays 0, its
            // default, and the 5 goes into the second. The count stops at maxParameters.
            if (terminal.parameterCount == 0) terminal.parameterCount = 1;
            if (terminal.parameterCount < maxParameters) ++terminal.parameterCount;
            terminal.state = AnsiState::CsiParameters;
        } else if (c >= '0' && c <= '9') {
            if (terminal.parameterCount == 0) terminal.parameterCount = 1;
            int& value = terminal.parameters[terminal.parameterCount - 1];
            // Digits build the value from the left, 3 and then 38, and stop growing at the cap.
            value = std::min(value * 10 + (c - '0'), maxParameterValue);
            terminal.state = AnsiState::CsiParameters;
        }
    }

    // An ESC may be the first half of the terminator ESC \, so the decision waits for the next
    // byte in ControlStringEsc, which may come in a later chunk.
    void controlStringByte(uint8_t c) {
        if (terminal.state == AnsiState::ControlStringEsc) {
            if (c == '\\') {
                terminal.state = AnsiState::Ground;
                return;
            }
            // Not a string terminator: the ESC ended the string and starts a sequence of its own.
            escapeByteAfterEsc(c);
            return;
        }
        if (c == escapeByte) {
            terminal.state = AnsiState::ControlStringEsc;
        } else if (c == canByte || c == subByte || (c == 7 && terminal.stringEndsAtBel)) {
            terminal.state = AnsiState::Ground;
        }
    }

    void ansiStep(uint8_t c) {
        switch (terminal.state) {
            // Only control bytes arrive here in Ground, since interpret has already sent the
            // printable runs to the screen.
            case AnsiState::Ground:
                if (c == escapeByte) {
                    terminal.state = AnsiState::Escape;
                } else {
                    executeControlByte(c);
                }
                break;
            case AnsiState::Escape:
                escapeByteAfterEsc(c);
                break;
            case AnsiState::EscapeIntermediate:
                escapeIntermediateByte(c);
                break;
            case AnsiState::CsiEntry:
            case AnsiState::CsiParameters:
            case AnsiState::CsiIntermediate:
            case AnsiState::CsiIgnore:
                // Checked ahead of csiByte, which would take these two for ordinary control bytes
                // and carry on with the sequence.
                if (c == canByte || c == subByte) {
                    terminal.state = AnsiState::Ground;  // the sequence is cancelled
                } else {
                    csiByte(c);
                }
                break;
            case AnsiState::ControlString:
            case AnsiState::ControlStringEsc:
                controlStringByte(c);
                break;
        }
    }

    AnsiTerminal& terminal;
};

}  // namespace

// Indexes follow the SGR order, with 1 for red, 2 for green and 4 for blue, so code 31 gives (170,
// 0, 0). Entry 3 is brown, its green halved, while its bright partner 11 is a true yellow. Indexes
// out of range are clamped to 0 or 15.
platform::Rgb pcPaletteColour(int index) {
    static constexpr platform::Rgb palette[16] = {
        {0, 0, 0},     {170, 0, 0},    {0, 170, 0},    {170, 85, 0},
        {0, 0, 170},   {170, 0, 170},  {0, 170, 170},  {170, 170, 170},
        {85, 85, 85},  {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
        {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255},
    };
    return palette[std::clamp(index, 0, 15)];
}

void resetAnsiMode(AnsiTerminal& terminal) {
    // Comes before reset(), which applies the pen found here. A half-read sequence, the saved
    // cursor and the modes kept in the terminal are dropped with it.
    terminal = AnsiTerminal{};
    AnsiSteps(terminal).reset();
}

void interpretAnsi(AnsiTerminal& terminal, std::string_view bytes) {
    AnsiSteps(terminal).interpret(bytes);
}

}  // namespace hostext
