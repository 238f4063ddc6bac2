#include "ui/protocol_choice_dialog.h"

#include "platform/platform.h"
#include "resources/dialog_controls.h"
#include "resources/resource_types.h"
#include "session/session_state.h"
#include "ui/protocol_choices.h"

namespace ui {

namespace {

namespace item = resources::transfer_item;

}  // namespace

void ProtocolChoiceDialog::onDialogCommand(platform::DialogId dialog, int controlId) {
    platform::DesktopServices& desktop = platform::desktop();
    if (controlId == item::ok) {
        // The list sorts its lines; the names are already in its order, so a line's position
        // is the protocol's place in the table.
        const int chosen = desktop.listSelection(dialog, item::list);
        session::state().protocolChoice = static_cast<int16_t>(chosen);
        if (chosen >= 0) lastChosen_ = chosen;
        desktop.destroyDialog(dialog);
    } else if (controlId == item::cancel) {
        session::state().protocolChoice = -1;
        desktop.destroyDialog(dialog);
    }
}

void ProtocolChoiceDialog::open(bool upload) {
    platform::DesktopServices& desktop = platform::desktop();
    session::state().uploadChosen = upload;
    const platform::DialogId dialog =
        desktop.createDialog(*resources::findDialog("TRANSFER"), this);
    dialogs_.add(dialog);
    desktop.setItemText(dialog, item::heading,
                        upload ? "Select Upload Protocol" : "Select Download Protocol");
    for (const ProtocolChoice& choice : protocolChoices) {
        desktop.listAdd(dialog, item::list, choice.name);
    }
    desktop.listSetSelection(dialog, item::list, lastChosen_);
    desktop.setItemFocus(dialog, item::list);
}

}  // namespace ui
