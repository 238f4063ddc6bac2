// The board's cached screens: a screen the host numbers is captured from the incoming text
// into the board directory the first time (or when the host's stamp is newer), and replayed
// from there through the interpreter on later visits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hostext/stamp_table.h"
#include "session/block_text_file.h"

namespace hostext {

// The capture of a screen under way and the depth of the replays running; a fresh object has
// neither.
class ScreenCache {
  public:
    // Decides on screen n with the host's stamp: answers two bytes 5 and replays the cached
    // copy when it is current, otherwise asks the main loop to start a capture.
    void check(int16_t item, int32_t stamp, StampTable& stamps);
    // Run by the main loop on the capture request: answers two bytes 4 and opens the capture
    // file.
    void startCapture();
    // Each chunk while a capture runs; a capture that outgrows any screen forgets its stamp.
    void writeCapture(std::string_view text, StampTable& stamps);
    void endCapture();  // ESC @ 7 (and before a dial)
    // Feeds the cached screen n, line by line, each followed by a carriage return, through the
    // interpreter.
    void replay(int16_t item);

  private:
    void dropIncompleteCapture(StampTable& stamps);

    session::BlockTextFile captureFile_;
    std::size_t capturedBytes_ = 0;
    int replayDepth_ = 0;
};

// A screen is at most 4000 cells with their colour sequences: a capture that grows past this
// bound is no screen (a board that never ends its capture) and is dropped as incomplete, its
// file deleted, so that the next check fetches the screen again.
inline constexpr std::size_t screenCaptureLimit = 64 * 1024;

// A cached screen may itself hold a screen check; replays inside replays stop at this depth so
// that a screen that names itself cannot recurse without end.
inline constexpr int replayDepthLimit = 4;

}  // namespace hostext
