#include "ui/manual_dial_dialog.h"

#include <map>

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/session_state.h"
#include "session/text_helpers.h"

namespace ui {
namespace {

// Longer than a directory entry's 20 characters: a number typed here may be a whole host
// name for the built-in modem. A limit of 61 hands out 60 characters.
constexpr int numberLimit = 61;

platform::DialogId manualDialog = 0;
std::map<platform::DialogId, std::function<void()>> whenDialled;

void closeDialog(platform::DialogId dialog) {
    whenDialled.erase(dialog);
    platform::desktop().destroyDialog(dialog);
    if (dialog == manualDialog) manualDialog = 0;
}

class ManualDialProcedure : public platform::DialogEvents {
  public:
    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        platform::DesktopServices& desktop = platform::desktop();
        if (controlId == manual_item::cancel) {
            closeDialog(dialog);
            return;
        }
        if (controlId != manual_item::dial) return;
        const std::string number =
            session::trimmedRight(desktop.itemText(dialog, manual_item::number, numberLimit));
        if (number.empty()) {
            // Nothing to dial: the dialog stays for the number.
            desktop.beep();
            desktop.setItemFocus(dialog, manual_item::number);
            return;
        }
        session::SessionState& state = session::state();
        state.dialNumber = number;
        state.boardName = manualBoardName;
        state.boardDescription.clear();
        state.boardPassword.clear();
        state.dialRequested = true;
        const std::function<void()> dialled = whenDialled[dialog];
        closeDialog(dialog);
        if (dialled) dialled();
    }
};

ManualDialProcedure manualDialProcedure;

}  // namespace

void openManualDial(std::function<void()> dialled) {
    manualDialog =
        platform::desktop().createDialog(*resources::findDialog("MANUAL"), &manualDialProcedure);
    whenDialled[manualDialog] = std::move(dialled);
    platform::desktop().setItemFocus(manualDialog, manual_item::number);
}

platform::DialogId manualDialHandle() {
    if (manualDialog != 0 && !platform::desktop().dialogExists(manualDialog)) manualDialog = 0;
    return manualDialog;
}

}  // namespace ui
