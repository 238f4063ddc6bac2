#include "ui/manual_dial_dialog.h"

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/session_state.h"
#include "session/text_helpers.h"

namespace ui {
namespace {

// Longer than a directory entry's 20 characters: a number typed here may be a whole host
// name for the built-in modem. A limit of 61 hands out 60 characters.
constexpr int numberLimit = 61;

}  // namespace

void ManualDial::close(platform::DialogId dialog) {
    whenDialled_.erase(dialog);
    platform::desktop().destroyDialog(dialog);
    if (dialog == latest_) latest_ = 0;
}

void ManualDial::onDialogCommand(platform::DialogId dialog, int controlId) {
    platform::DesktopServices& desktop = platform::desktop();
    const auto control = static_cast<ManualItem>(controlId);
    if (control == ManualItem::cancel) {
        close(dialog);
        return;
    }
    if (control != ManualItem::dial) return;
    const std::string number = session::trimmedRight(
        desktop.itemText(dialog, resources::id(ManualItem::number), numberLimit));
    if (number.empty()) {
        // Nothing to dial: the dialog stays for the number.
        desktop.beep();
        desktop.setItemFocus(dialog, resources::id(ManualItem::number));
        return;
    }
    session::SessionState& state = session::state();
    state.dialNumber = number;
    state.boardName = manualBoardName;
    state.boardDescription.clear();
    state.boardPassword.clear();
    state.dialRequested = true;
    // Taken before the dialog is forgotten, and run after: it may close the directory.
    const std::function<void()> dialled = whenDialled_[dialog];
    close(dialog);
    if (dialled) dialled();
}

void ManualDial::open(std::function<void()> dialled) {
    latest_ = platform::desktop().createDialog(*resources::findDialog("MANUAL"), this);
    dialogs_.add(latest_);
    whenDialled_[latest_] = std::move(dialled);
    platform::desktop().setItemFocus(latest_, resources::id(ManualItem::number));
}

platform::DialogId ManualDial::handle() {
    if (latest_ != 0 && !platform::desktop().dialogExists(latest_)) latest_ = 0;
    return latest_;
}

}  // namespace ui
