// The terminal's mode and character set at the right end of the menu bar ("ANSI CP437"), a
// button whose menu switches them during a call.
#pragma once

#include <QMenuBar>
#include <QToolButton>
#include <functional>

#include "platform/terminal_mode.h"

namespace qtdesk {

// Puts the button in the menu bar's corner, no taller than the bar; chosen is told of each
// choice made from its menu.
QToolButton* addTerminalChoiceButton(QMenuBar* bar,
                                     std::function<void(platform::TerminalChoice)> chosen);
void showTerminalChoice(QToolButton* button, const platform::TerminalChoice& choice);
// The text the button shows for a choice ("ANSI CP437"), and the same with its access key
// marked ("AN&SI CP437"): S in every mode, so that Alt+S always opens the button's menu.
QString terminalChoiceText(const platform::TerminalChoice& choice);
QString terminalChoiceButtonText(const platform::TerminalChoice& choice);

}  // namespace qtdesk
