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
    desktop.setItemEnabled(utilityPanel, resources::id(PanelItem::pressReturn), true);
    desktop.setItemEnabled(utilityPanel, resources::id(PanelItem::pauseContinue), false);
    desktop.setItemEnabled(utilityPanel, resources::id(PanelItem::pauseStop), false);
    desktop.setItemEnabled(utilityPanel, resources::id(PanelItem::logoff), false);
}

platform::DialogId utilityPanelHandle() {
    return utilityPanel;
}

void setPanelItemEnabled(PanelItem item, bool enabled) {
    if (panelOpen()) platform::desktop().setItemEnabled(utilityPanel, resources::id(item), enabled);
    returnFocusToMainWindow();
}

void setPanelItemText(PanelItem item, const std::string& text) {
    if (panelOpen()) platform::desktop().setItemText(utilityPanel, resources::id(item), text);
}

}  // namespace ui
