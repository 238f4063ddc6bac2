// The utility panel: the buttons that answer the host's prompts and pauses, the time left in
// the host session and the connect speed. It lives for the whole session.
#include <string_view>

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/modem_line.h"
#include "ui/dialogs.h"
#include "ui/window_features.h"

namespace ui {

namespace {

platform::DialogId utilityPanel = 0;

constexpr std::string_view logoffSequence = "\x1b@O";

// The panel only ever borrows the focus: the terminal window gets it back, maximised.
void returnFocusToMainWindow() {
    platform::DesktopServices& desktop = platform::desktop();
    if (desktop.mainWindowExists()) desktop.showMainWindowMaximised();
}

class UtilityPanelProcedure : public platform::DialogEvents {
  public:
    void onDialogCommand(platform::DialogId, int controlId) override {
        switch (controlId) {
            case panel_item::pressReturn:
            case panel_item::pauseContinue:
                session::sendText("\r");
                windowFeatures().dropPicture();
                break;
            case panel_item::pauseStop:
                session::sendText("S");
                windowFeatures().dropPicture();
                break;
            case panel_item::logoff:
                session::sendText(logoffSequence);
                break;
            default:
                break;
        }
        returnFocusToMainWindow();
    }
};

UtilityPanelProcedure utilityPanelProcedure;

bool panelOpen() {
    return utilityPanel != 0 && platform::desktop().dialogExists(utilityPanel);
}

}  // namespace

void openUtilityPanel() {
    platform::DesktopServices& desktop = platform::desktop();
    utilityPanel = desktop.createDialog(*resources::findDialog("UTILS"), &utilityPanelProcedure);
    returnFocusToMainWindow();
    desktop.setItemEnabled(utilityPanel, panel_item::pressReturn, true);
    desktop.setItemEnabled(utilityPanel, panel_item::pauseContinue, false);
    desktop.setItemEnabled(utilityPanel, panel_item::pauseStop, false);
    desktop.setItemEnabled(utilityPanel, panel_item::logoff, false);
}

platform::DialogId utilityPanelHandle() {
    return utilityPanel;
}

void setPanelItemEnabled(int item, bool enabled) {
    if (panelOpen()) platform::desktop().setItemEnabled(utilityPanel, item, enabled);
    returnFocusToMainWindow();
}

void setPanelItemText(int item, const std::string& text) {
    if (panelOpen()) platform::desktop().setItemText(utilityPanel, item, text);
}

}  // namespace ui
