/*
 * Lets the user pick a transfer protocol while the program keeps running: opening records the
 * direction in the session and fills a modeless list, and a later OK or Cancel writes
 * protocolChoice there and destroys the dialog.
 */
#include "ui/protocol_choice_dialog.h"

#include "platform/platform.h"
#include "resources/dialog_controls.h"
#include "resources/resource_types.h"
#include "session/session_state.h"
#include "ui/protocol_choices.h"

namespace ui {

using resources::TransferItem;

void ProtocolChoiceDialog::onDialogCommand(platform::DialogId dialog, int controlId) {
    platform::DesktopServices& desktop = platform::desktop();
    const auto control = static_cast<TransferItem>(controlId);
    if (control == TransferItem::ok) {
        // The list sorts its lines; the names are already in its order, so a line's position
        // is the protocol's place in the table.
        const int chosen = desktop.listSelection(dialog, resources::id(TransferItem::list));
        session::state().protocolChoice = static_cast<int16_t>(chosen);
        // A position of -1 must not replace the remembered line, or the next opening would have
        // none to preselect.
        if (chosen >= 0) lastChosen_ = chosen;
        desktop.destroyDialog(dialog);
    } else if (control == TransferItem::cancel) {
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
    desktop.setItemText(dialog, resources::id(TransferItem::heading),
                        upload ? "Select Upload Protocol" : "Select Download Protocol");
    for (const ProtocolChoice& choice : protocolChoices) {
        desktop.listAdd(dialog, resources::id(TransferItem::list), choice.name);
    }
    // Done after the lines are added, since the position must exist. Uploads and downloads share
    // it: position 2 taken for a download stands selected for the next upload.
    desktop.listSetSelection(dialog, resources::id(TransferItem::list), lastChosen_);
    desktop.setItemFocus(dialog, resources::id(TransferItem::list));
}

}  // namespace ui
