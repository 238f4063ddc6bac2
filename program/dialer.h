// The dial request: calls a board's number on the modem until the modem reports a connection or
// the user cancels, with the "Calling BBS" panel on the screen meanwhile.
#pragma once

#include <string_view>

#include "session/installed.h"

namespace program {

// The steps of a dial that belong to the screen and picture cache: before a new call the cache
// of the board called before is put away. The base does nothing (no cache yet); the program
// installs the cache's steps at start-up (program/features.cpp) through
// session::Installed<DialCacheSteps>.
class DialCacheSteps {
  public:
    virtual ~DialCacheSteps() = default;
    // A screen capture is running: its file is closed.
    virtual void closeScreenCapture() {}
    // A stamp table is loaded: it is written back to the file of the board it was loaded for.
    virtual void writeBackStampTable() {}
};

inline DialCacheSteps& dialCacheSteps() {
    return session::Installed<DialCacheSteps>::get();
}

// Runs inside one pass of the main loop and returns when the modem connected or the call was
// cancelled (the panel's Cancel, or Quit). It never gives up on its own: a busy board, silence
// for 600 listening cycles or ReDial start the next attempt.
void dial(std::string_view number, std::string_view boardName);

}  // namespace program
