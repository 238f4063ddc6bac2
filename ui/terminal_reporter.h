// The session helpers' reporter on the terminal window: their lines go to the terminal
// screen, the first-run setup to the setup dialog.
#pragma once

#include "session/reporter.h"

namespace ui {

class TerminalReporter : public session::Reporter {
  public:
    void writeText(std::string_view text) override;
    void writeLine(std::string_view text) override;
    void moveCursor(int column, int row) override;
    void openSetupDialog() override;
};

}  // namespace ui
