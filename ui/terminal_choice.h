// The terminal mode and character set of the call in progress, kept with the screen
// (ScreenState::terminal), so that a fresh screen is in classic mode. The port says what a
// call asks for (its target's options over the machine file's default for that kind of port);
// the window's menu may change it for the rest of the call. The interpreter, the keyboard and
// the paste read it here.
#pragma once

#include "platform/terminal_mode.h"

namespace ui {

const platform::TerminalChoice& terminalChoice();
bool ansiMode();
bool utf8Characters();

// Follows the line: a new call, or a port that now asks for something else, replaces the
// current choice. The main loop keeps one and looks every pass; a fresh one takes what the
// line asks for at its first look.
class LineTerminalWatch {
  public:
    void follow();

  private:
    // What the line asked for when it was last looked at, and for which call.
    platform::LineTerminal followed_;
    bool followedOnce_ = false;
};
// The window's menu: the choice for the rest of the call.
void chooseTerminal(const platform::TerminalChoice& choice);
// Sets the choice at once (headless tools and tests), shown in the window as the menu's is.
void setTerminalChoice(const platform::TerminalChoice& choice);

}  // namespace ui
