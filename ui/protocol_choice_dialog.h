// The protocol-choice dialog "TRANSFER" of "Download Files" and "Upload Files" (and of the
// host's requests to download or upload).
#pragma once

#include "platform/desktop_services.h"
#include "ui/owned_dialogs.h"

namespace ui {

// The program's features own one for the program's life (the window's commands reach it
// through WindowFeatures); a test makes its own.
class ProtocolChoiceDialog : public platform::DialogEvents {
  public:
    // Opens the modeless dialog; its OK puts the chosen list position into the session's
    // protocolChoice (-1 with nothing selected, as after Cancel), which the main loop serves.
    void open(bool upload);

    void onDialogCommand(platform::DialogId dialog, int controlId) override;

  private:
    // The protocol chosen last (the first one until then) stands selected when the dialog
    // opens, so that Return takes it.
    int lastChosen_ = 0;
    OwnedDialogs dialogs_;
};

}  // namespace ui
