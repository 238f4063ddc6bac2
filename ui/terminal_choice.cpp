/*
 * Keeps the terminal choice in screen().terminal, where the queries read it; the line and the menu
 * both change it through setTerminalChoice, which also tells the desktop.
 */
#include "ui/terminal_choice.h"

#include "platform/platform.h"
#include "session/modem_line.h"
#include "ui/terminal_screen.h"

namespace ui {
namespace {

void show(const platform::TerminalChoice& choice) {
    if (platform::DesktopServices* desktop = platform::services().desktop) {
        desktop->showTerminalChoice(choice);
    }
}

}  // namespace

const platform::TerminalChoice& terminalChoice() {
    return screen().terminal;
}

bool ansiMode() {
    return terminalChoice().mode == platform::TerminalMode::Ansi;
}

bool utf8Characters() {
    return terminalChoice().characters == platform::CharacterSet::Utf8;
}

void LineTerminalWatch::follow() {
    const int handle = session::lineHandle();
    if (handle < 0 || platform::services().comm == nullptr) return;
    const platform::LineTerminal line = platform::comm().lineTerminal(handle);
    // The comparison is with the line's last request, not the current choice, so a menu change
    // stays until the line asks for something different.
    if (followedOnce_ && line == followed_) return;
    followedOnce_ = true;
    followed_ = line;
    setTerminalChoice(line.choice);
}

void chooseTerminal(const platform::TerminalChoice& choice) {
    setTerminalChoice(choice);
}

void setTerminalChoice(const platform::TerminalChoice& choice) {
    platform::TerminalChoice& current = screen().terminal;
    // An equal choice returns early, so the desktop hears of real changes only.
    if (choice == current) return;
    current = choice;
    show(current);
}

}  // namespace ui
