/*
 * Passes each reporter call to the function of this namespace that does the work; the ui:: prefix
 * keeps same-named methods from calling themselves.
 */
#include "ui/terminal_reporter.h"

#include "ui/dialogs.h"
#include "ui/terminal_screen.h"

namespace ui {

void TerminalReporter::writeText(std::string_view text) {
    ui::writeText(text);
}

void TerminalReporter::writeLine(std::string_view text) {
    ui::writeLine(text);
}

void TerminalReporter::moveCursor(int column, int row) {
    ui::moveCursor(column, row);
}

void TerminalReporter::openSetupDialog() {
    openSetup();
}

}  // namespace ui
