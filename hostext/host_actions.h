// What the host's extension sequences make the terminal do beyond the screen, the line and the
// utility panel: the interpreter recognises the sequences and collects their fields, and
// calls these operations with what it collected. The host aids (mail reader, host menus and
// file lists, the screen and picture cache) and the capture log implement them; the program
// installs that implementation at start-up. Before it does, the sequences are still consumed
// and nothing else happens.
#pragma once

#include <cstdint>
#include <string_view>

#include "session/installed.h"

namespace hostext {

class HostActions {
  public:
    virtual ~HostActions() = default;

    // Mail reader.
    virtual void toggleMailPanel() {}                                  // ESC @ A
    virtual void clearMailHeader() {}                                  // ESC @ B
    virtual void storeHeaderField(int /*index*/, std::string_view) {}  // field 1.. of ESC @ B
    virtual void showMailHeader() {}  // the ETX after the header fields
    virtual void clearMailArea() {}   // ESC @ E, and at start-up
    virtual void storeAreaField(int /*index*/, std::string_view) {}  // field 1..3 of ESC @ E
    virtual void showMessagePrompt() {}                              // ESC @ e

    // Host menus, file lists and the start-transfer dialog.
    virtual void openStartDialog() {}                           // ESC @ DC4
    virtual void beginHostMenu() {}                             // ESC @ M
    virtual void receiveHostMenuTitle(std::string_view) {}      // text before the first STX
    virtual void addHostMenuItem(std::string_view /*item*/) {}  // key character, then label
    virtual void endHostMenu() {}                               // after the last item
    virtual void removeHostMenu() {}                            // the call has ended
    virtual void openFileList() {}                              // ESC @ 8
    virtual void addFileListLine(std::string_view) {}           // each STX-ended line
    virtual void sendMarkedFiles() {}                           // ESC @ 9

    // Screen and picture cache. kind is '6' for a screen, 'G' for a picture.
    virtual void loadStampTable() {}  // ESC @ 5
    virtual void checkCachedItem(char /*kind*/, int16_t /*itemNumber*/, int32_t /*stamp*/) {}
    virtual void endScreenCapture() {}  // ESC @ 7
    virtual void dropPicture() {}       // ESC @ H
    // Shows cached picture itemNumber of the board (after the automatic download unpacked it).
    virtual void showPicture(int16_t /*itemNumber*/) {}
    virtual void writeScreenCapture(std::string_view) {}  // each chunk while a capture runs
    // Writes the stamp table back to the file of the board it was loaded for, if one is
    // loaded (at quit, and before the next dial).
    virtual void saveStampTable() {}

    // Capture log.
    virtual void writeCaptureLog(std::string_view) {}  // each chunk, when the log is open
};

inline HostActions& hostActions() {
    return session::Installed<HostActions>::get();
}

}  // namespace hostext
