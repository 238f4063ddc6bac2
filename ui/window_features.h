// The menu commands and panel buttons of the window whose work is done by features that plug
// in from elsewhere: dialogs of their own (the phone directory, the protocol choice), the
// capture log and paste, the host's menu and picture. The program installs the
// implementation at start-up; before it does, these commands do nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "session/installed.h"

namespace ui {

class WindowFeatures {
  public:
    virtual ~WindowFeatures() = default;

    virtual void openDirectory() {}                      // "Dial (Call a BBS)"
    virtual void openProtocolChoice(bool /*upload*/) {}  // "Download Files", "Upload Files"
    virtual void captureLogCommand() {}                  // "Capture (LOG) Session"
    virtual void pasteFromClipboard() {}                 // "Paste from ClipBoard"
    virtual void pasteFromSelection() {}                 // the middle button
    // Closes the capture log if it is open (shutdown, and any stop of the program).
    virtual void closeCaptureLog() {}
    // The key that host-menu item `item` (1 .. 50) types, while the host shows a menu that has
    // such an item.
    virtual std::optional<uint8_t> hostMenuKey(int /*item*/) { return std::nullopt; }
    // The utility panel's buttons that drop the picture shown over the text.
    virtual void dropPicture() {}
    // "Go to Mail Panel": the host's mail panel takes the keyboard (a beep when none is open).
    virtual void focusMailPanel() {}
};

inline WindowFeatures& windowFeatures() {
    return session::Installed<WindowFeatures>::get();
}

}  // namespace ui
