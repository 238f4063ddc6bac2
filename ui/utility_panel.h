// The utility panel: the buttons that answer the host's prompts and pauses, the time left in
// the host session and the connect speed. It lives for the whole session.
#pragma once

#include <string>

#include "platform/desktop_services.h"
#include "resources/dialog_controls.h"
#include "ui/owned_dialogs.h"

namespace ui {

// The panel of one run of the program. The host's extensions, the dialer and the main loop
// reach it through the free functions of ui/dialogs.h while it is installed
// (session::ScopedObject).
class UtilityPanel : public platform::DialogEvents {
  public:
    void open();
    void setItemEnabled(resources::PanelItem item, bool enabled);
    void setItemText(resources::PanelItem item, const std::string& text);
    // The latest panel; 0 before it was opened.
    platform::DialogId handle() const { return panel_; }

    void onDialogCommand(platform::DialogId dialog, int controlId) override;

  private:
    bool isOpen() const;

    platform::DialogId panel_ = 0;
    OwnedDialogs dialogs_;
};

}  // namespace ui
