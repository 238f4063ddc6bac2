/*
 * Shows the progress of a call in the "CALL" dialog and turns its buttons into session flags. The
 * free functions look up the installed panel and do nothing, or answer 0, when there is none.
 * Opening stores the new dialog's id in panel_, and the later updates reach that dialog only while
 * the desktop still has it.
 */
#include "ui/calling_panel.h"

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/installed.h"
#include "session/session_state.h"
#include "session/text_helpers.h"

namespace ui {

namespace {

CallingPanel* installed() {
    return session::InstalledObject<CallingPanel>::find();
}

}  // namespace

void CallingPanel::onDialogCommand(platform::DialogId dialog, int controlId) {
    const auto control = static_cast<CallingItem>(controlId);
    if (control == CallingItem::cancel) {
        // The dialer sees the cleared flag at its next check and hangs up.
        session::state().dialRequested = false;
        platform::desktop().destroyDialog(dialog);
        // The command may come from a dialog other than the latest one, whose id must then stay in
        // panel_.
        if (dialog == panel_) panel_ = 0;
    } else if (control == CallingItem::redial) {
        // ReDial only raises the flag; the panel stays open.
        session::state().redialRequested = true;
    }
}

// A non-zero id is not enough: the dialog may have been destroyed elsewhere while panel_ still
// holds its id.
bool CallingPanel::isOpen() const {
    return panel_ != 0 && platform::desktop().dialogExists(panel_);
}

void CallingPanel::open(const std::string& board, const std::string& number) {
    platform::DesktopServices& desktop = platform::desktop();
    // The "CALL" dialog must be among the resources, since the lookup's result is dereferenced at
    // once.
    panel_ = desktop.createDialog(*resources::findDialog("CALL"), this);
    dialogs_.add(panel_);
    desktop.setItemText(panel_, resources::id(CallingItem::number), number);
    desktop.setItemText(panel_, resources::id(CallingItem::board), board);
}

void CallingPanel::showAttempt(int attempt, int limit) {
    if (!isOpen()) return;
    // Attempt 2 with limit 5 shows "2 of 5"; with limit 0 it shows just "2".
    std::string text = session::numberToText(attempt);
    if (limit > 0) text += " of " + session::numberToText(limit);
    platform::desktop().setItemText(panel_, resources::id(CallingItem::attempt), text);
}

void CallingPanel::showResult(const std::string& result) {
    if (isOpen())
        platform::desktop().setItemText(panel_, resources::id(CallingItem::result), result);
}

void CallingPanel::close() {
    if (isOpen()) platform::desktop().destroyDialog(panel_);
    // Cleared even if the dialog was already gone, so a stale id is not kept and a second close
    // does nothing.
    panel_ = 0;
}

platform::DialogId CallingPanel::handle() const {
    return isOpen() ? panel_ : 0;
}

void openCallingPanel(const std::string& board, const std::string& number) {
    if (CallingPanel* panel = installed()) panel->open(board, number);
}

void showCallAttempt(int attempt, int limit) {
    if (CallingPanel* panel = installed()) panel->showAttempt(attempt, limit);
}

void showCallResult(const std::string& result) {
    if (CallingPanel* panel = installed()) panel->showResult(result);
}

void closeCallingPanel() {
    if (CallingPanel* panel = installed()) panel->close();
}

platform::DialogId callingPanelHandle() {
    const CallingPanel* panel = installed();
    return panel != nullptr ? panel->handle() : 0;
}

}  // namespace ui
