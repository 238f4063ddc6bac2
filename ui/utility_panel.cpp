/*
 * Turns button presses on a small dialog into text for the host line, and lets other code enable
 * or relabel those buttons. Callers come in through the free functions at the end, which look up
 * the installed panel and do nothing, or return 0, when there is none. Opening must come first:
 * until then updates to the buttons have no effect.
 */
#include "ui/utility_panel.h"

#include <string_view>

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/installed.h"
#include "session/modem_line.h"
#include "ui/dialogs.h"
#include "ui/window_features.h"

namespace ui {

namespace {

// Three bytes: ESC, '@' and 'O'. The hex escape ends at '@' because that is no hex digit.
constexpr std::string_view logoffSequence = "\x1b@O";

// The panel only ever borrows the focus: the terminal window gets it back, maximised.
void returnFocusToMainWindow() {
    platform::DesktopServices& desktop = platform::desktop();
    if (desktop.mainWindowExists()) desktop.showMainWindowMaximised();
}

UtilityPanel* installed() {
    return session::InstalledObject<UtilityPanel>::find();
}

}  // namespace

// Ids without a case send nothing, yet the focus still goes back. Logoff is the one button here
// that leaves the picture alone.
void UtilityPanel::onDialogCommand(platform::DialogId, int controlId) {
    switch (static_cast<PanelItem>(controlId)) {
        case PanelItem::pressReturn:
        case PanelItem::pauseContinue:
            session::sendText("\r");
            windowFeatures().dropPicture();
            break;
        case PanelItem::pauseStop:
            session::sendText("S");
            windowFeatures().dropPicture();
            break;
        case PanelItem::logoff:
            session::sendText(logoffSequence);
            break;
        default:
            break;
    }
    returnFocusToMainWindow();
}

// panel_ keeps its id after the dialog is gone, so a nonzero value alone proves nothing and the
// desktop is asked too.
bool UtilityPanel::isOpen() const {
    return panel_ != 0 && platform::desktop().dialogExists(panel_);
}

void UtilityPanel::open() {
    platform::DesktopServices& desktop = platform::desktop();
    panel_ = desktop.createDialog(*resources::findDialog("UTILS"), this);
    dialogs_.add(panel_);
    returnFocusToMainWindow();
    // Goes straight to the desktop, since the member setItemEnabled would hand the focus back on
    // each call. Only pressReturn starts enabled; the other three wait for setPanelItemEnabled.
    desktop.setItemEnabled(panel_, resources::id(PanelItem::pressReturn), true);
    desktop.setItemEnabled(panel_, resources::id(PanelItem::pauseContinue), false);
    desktop.setItemEnabled(panel_, resources::id(PanelItem::pauseStop), false);
    desktop.setItemEnabled(panel_, resources::id(PanelItem::logoff), false);
}

void UtilityPanel::setItemEnabled(PanelItem item, bool enabled) {
    if (isOpen()) platform::desktop().setItemEnabled(panel_, resources::id(item), enabled);
    returnFocusToMainWindow();
}

// Unlike setItemEnabled, a text change leaves the focus where it is.
void UtilityPanel::setItemText(PanelItem item, const std::string& text) {
    if (isOpen()) platform::desktop().setItemText(panel_, resources::id(item), text);
}

void openUtilityPanel() {
    if (UtilityPanel* panel = installed()) panel->open();
}

// 0 means either no installed panel or one not yet opened. A nonzero id may belong to a dialog
// that has since closed.
platform::DialogId utilityPanelHandle() {
    const UtilityPanel* panel = installed();
    return panel != nullptr ? panel->handle() : 0;
}

void setPanelItemEnabled(PanelItem item, bool enabled) {
    if (UtilityPanel* panel = installed()) panel->setItemEnabled(item, enabled);
}

void setPanelItemText(PanelItem item, const std::string& text) {
    if (UtilityPanel* panel = installed()) panel->setItemText(item, text);
}

}  // namespace ui
