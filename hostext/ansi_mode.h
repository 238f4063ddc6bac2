// The ANSI mode's side of the incoming-stream interpreter: what a board that takes this
// terminal for type "ANSI" sends, turned into the terminal screen's operations. The `ansi`
// terminfo entry's capabilities, the PC and BBS conventions (code page 437 glyphs for
// 0x01-0x1F, the 16-colour PC palette with bold as bright text, blink or iCE colours, the saved
// cursor of ESC [ s and ESC 7), the usual VT private modes, and answers to the status and
// attribute requests. Every sequence it does not know (CSI, OSC, DCS, SOS, PM, APC, private)
// is consumed without a trace. The host's ESC @ extensions go to the same code as in classic
// mode.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/desktop_services.h"

namespace hostext {

// What the ANSI mode keeps between chunks, since a sequence may be split: where the parser
// stands in a sequence, the pen, the saved cursor and the modes of the sequences. The
// interpreter owns it with the rest of its state.
struct AnsiTerminal {
    static constexpr int maxParameters = 16;

    enum class State : uint8_t {
        Ground,
        Escape,              // after ESC
        EscapeIntermediate,  // ESC with intermediates (character set designations, ESC # 8)
        CsiEntry,            // after ESC [
        CsiParameters,
        CsiIntermediate,
        CsiIgnore,        // a malformed sequence, consumed to its final byte
        ControlString,    // OSC, DCS, SOS, PM, APC: consumed to its terminator
        ControlStringEsc  // ESC inside a control string: ST when a backslash follows
    };

    struct Colour {
        bool rgb = false;  // false: index is a palette index
        uint8_t index = 0;
        platform::Rgb value{};
    };

    struct Pen {
        Colour foreground{false, 7, {}};
        Colour background{false, 0, {}};
        bool bold = false;
        bool blink = false;
        bool reverse = false;
        bool concealed = false;
    };

    struct SavedCursor {
        int column = 0, row = 0;
        Pen pen;
    };

    State state = State::Ground;
    char privateMarker = 0;  // '?', '>', '=' or '<' right after ESC [
    char intermediate = 0;
    std::array<int, maxParameters> parameters{};
    int parameterCount = 0;  // parameters begun so far
    bool stringEndsAtBel = false;

    Pen pen;
    SavedCursor saved;
    bool autowrap = true;
    bool iceColours = false;  // blink shows as a bright background
    uint8_t lastGlyph = ' ';
};

// Feeds bytes received in ANSI mode (after any UTF-8 decoding).
void interpretAnsi(AnsiTerminal& terminal, std::string_view bytes);
// A fresh ANSI terminal: attributes, modes, margins, tabs, saved cursor; the parser at rest.
// The cursor stays where it stands.
void resetAnsiMode(AnsiTerminal& terminal);

// The PC palette: 0 black .. 7 light grey, 8 dark grey .. 15 white, in the ANSI order (1 red,
// 2 green, 3 brown, 4 blue, 5 magenta, 6 cyan, 7 light grey).
platform::Rgb pcPaletteColour(int index);

}  // namespace hostext
