// The transfer status screen: while a transfer runs, the terminal shows a ruled box with the
// protocol and direction, the file's name and size, the byte and block counters, the error
// count and the engine's latest status text. The frame is drawn once per transfer; the protocol
// object's two callbacks write the values in place, read from the object's own accessors.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocols/transfer_protocol.h"

namespace ui {

namespace status_screen {

// Box character sets by style number (code page 437): top-left, top edge, top-right, left
// side, right side, bottom-left, bottom edge, bottom-right. The screen uses style 3.
inline constexpr int boxStyleCount = 11;
inline constexpr int statusBoxStyle = 3;

// Columns and rows from 1; x2 and y2 inclusive.
void drawBox(int x1, int y1, int x2, int y2, int style);
// Moves the cursor and writes the text, with no line end.
void writeAt(std::string_view text, int row, int column);

}  // namespace status_screen

// One transfer's status screen: the transfer makes it as it starts, which draws the box and
// the labels for the direction, and hands it to the protocol object's callbacks. A new one
// starts with no status shown, so that the first status code with a text is written.
class TransferStatusScreen {
  public:
    explicit TransferStatusScreen(bool upload);

    // The progress callback: bytes, block size, total blocks, blocks and errors in place, and
    // the status text when the engine's status code has changed and has a text.
    void onProgress(protocols::TransferProtocol& object);
    // The file-event callback: a file about to be received (0) or opened for sending (4)
    // blanks the value column and shows the file's name, its size on disk and the direction
    // and protocol. Answers the pending file-error code: the file operations report their own
    // errors, so there is never one pending (0).
    uint16_t onFileEvent(protocols::TransferProtocol& object, protocols::FileEvent code);
    // The status code whose text the status line shows (or would, had it a text).
    protocols::TransferStatus lastShownStatus() const { return shownStatus_; }

  private:
    // The file being moved: when it started and with how many bytes, for its speed.
    struct FileClock {
        bool started = false;
        int32_t startMs = 0;
        int32_t startBytes = 0;
    };

    bool lengthKnown(const protocols::TransferProtocol& object) const;
    void showStatus(protocols::TransferStatus status);

    bool uploading_;
    protocols::TransferStatus shownStatus_ = protocols::StatusCode::none;
    FileClock fileClock_;
};

}  // namespace ui
