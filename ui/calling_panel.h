// The "Calling BBS" panel shown while the dialer calls: the board, the number, the attempt and
// what the modem answered to the attempt before, with Cancel and ReDial. Its buttons act only
// through the session's request flags, which the dialer reads between its waits.
#pragma once

#include <string>

#include "platform/desktop_services.h"
#include "resources/dialog_controls.h"
#include "ui/owned_dialogs.h"

namespace ui {

using resources::CallingItem;

// The panel of one run of the program; the dialer and the window's Hang Up reach it through
// the free functions below while it is installed (session::ScopedObject).
class CallingPanel : public platform::DialogEvents {
  public:
    void open(const std::string& board, const std::string& number);
    void showAttempt(int attempt, int limit);
    void showResult(const std::string& result);
    void close();
    // The latest panel while it is open; 0 when there is none.
    platform::DialogId handle() const;

    void onDialogCommand(platform::DialogId dialog, int controlId) override;

  private:
    bool isOpen() const;

    platform::DialogId panel_ = 0;
    OwnedDialogs dialogs_;
};

// Opens the panel showing the board (its name, a blank and its description) and the number.
void openCallingPanel(const std::string& board, const std::string& number);
// The attempt under way, out of limit (0: no limit).
void showCallAttempt(int attempt, int limit = 0);
// What the modem said to the last attempt ("BUSY (connection refused)").
void showCallResult(const std::string& result);
// Closes the panel if it is still open (Cancel closes it on its own).
void closeCallingPanel();
// The latest panel while it is open; 0 when there is none.
platform::DialogId callingPanelHandle();

}  // namespace ui
