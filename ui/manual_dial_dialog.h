// "Manual Dial" of the phone directory: asks for a number that is not in the directory and
// dials it for the board "MANUAL" (the name of its cache directory), with no description and
// no password, so that nothing of the board called before goes to another host.
#pragma once

#include <functional>
#include <map>

#include "platform/desktop_services.h"
#include "resources/dialog_controls.h"
#include "ui/owned_dialogs.h"

namespace ui {

using resources::ManualItem;

inline constexpr const char* manualBoardName = "MANUAL";

// The manual dial dialogs of the directory dialog, which owns them.
class ManualDial : public platform::DialogEvents {
  public:
    // dialled runs once the number is set for the dial (the directory dialog closes itself).
    void open(std::function<void()> dialled);
    // The latest manual dial dialog while it is open; 0 when there is none.
    platform::DialogId handle();

    void onDialogCommand(platform::DialogId dialog, int controlId) override;

  private:
    void close(platform::DialogId dialog);

    platform::DialogId latest_ = 0;
    std::map<platform::DialogId, std::function<void()>> whenDialled_;
    OwnedDialogs dialogs_;
};

}  // namespace ui
