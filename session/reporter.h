// What the session's records and helpers show the user. They sit below the terminal window,
// so they reach it only through this interface, which the program installs at start-up with
// the terminal screen and the setup dialog behind it. Until then nothing is shown.
#pragma once

#include <string_view>

#include "session/installed.h"

namespace session {

class Reporter {
  public:
    virtual ~Reporter() = default;
    // Text at the cursor of the terminal, without a line end (every write lets window
    // messages through).
    virtual void writeText(std::string_view) {}
    // Text followed by a carriage return and line feed: the file-error line, for example.
    virtual void writeLine(std::string_view) {}
    virtual void moveCursor(int /*column*/, int /*row*/) {}
    // The first-run setup dialog, modeless: it writes the configuration and marks the setup
    // done when the user confirms it.
    virtual void openSetupDialog() {}
};

inline Reporter& reporter() {
    return Installed<Reporter>::get();
}

}  // namespace session
