#include "ui/terminal_choice.h"

#include "platform/platform.h"
#include "session/modem_line.h"

namespace ui {
namespace {

platform::TerminalChoice current;
// What the line asked for when it was last looked at, and for which call.
platform::LineTerminal followed;
bool followedOnce = false;

void show() {
    if (platform::DesktopServices* desktop = platform::services().desktop) {
        desktop->showTerminalChoice(current);
    }
}

}  // namespace

const platform::TerminalChoice& terminalChoice() {
    return current;
}

bool ansiMode() {
    return current.mode == platform::TerminalMode::Ansi;
}

bool utf8Characters() {
    return current.characters == platform::CharacterSet::Utf8;
}

void followLineTerminal() {
    const int handle = session::lineHandle();
    if (handle < 0 || platform::services().comm == nullptr) return;
    const platform::LineTerminal line = platform::comm().lineTerminal(handle);
    if (followedOnce && line == followed) return;
    followedOnce = true;
    followed = line;
    setTerminalChoice(line.choice);
}

void chooseTerminal(const platform::TerminalChoice& choice) {
    setTerminalChoice(choice);
}

void setTerminalChoice(const platform::TerminalChoice& choice) {
    const bool changed = !(choice == current);
    current = choice;
    if (changed) show();
}

}  // namespace ui
