// The ANSI mode's side of the incoming-stream interpreter: what a board that takes this
// terminal for type "ANSI" sends, turned into the terminal screen's operations. The `ansi`
// terminfo entry's capabilities, the PC and BBS conventions (code page 437 glyphs for
// 0x01-0x1F, the 16-colour PC palette with bold as bright text, blink or iCE colours, the saved
// cursor of ESC [ s and ESC 7), the usual VT private modes, and answers to the status and
// attribute requests. Every sequence it does not know (CSI, OSC, DCS, SOS, PM, APC, private)
// is consumed without a trace. The host's ESC @ extensions go to the same code as in classic
// mode.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/desktop_services.h"

namespace hostext {

// Feeds bytes received in ANSI mode (after any UTF-8 decoding).
void interpretAnsi(std::string_view bytes);
// A fresh ANSI terminal: attributes, modes, margins, tabs, saved cursor; the parser at rest.
// The cursor stays where it stands.
void resetAnsiMode();

// The PC palette: 0 black .. 7 light grey, 8 dark grey .. 15 white, in the ANSI order (1 red,
// 2 green, 3 brown, 4 blue, 5 magenta, 6 cyan, 7 light grey).
platform::Rgb pcPaletteColour(int index);

}  // namespace hostext
