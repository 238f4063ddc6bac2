#include "ui/calling_panel.h"

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/session_state.h"
#include "session/text_helpers.h"

namespace ui {
namespace {

platform::DialogId callingPanel = 0;

class CallingPanelProcedure : public platform::DialogEvents {
  public:
    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        if (controlId == calling_item::cancel) {
            // The dialer sees the cleared flag at its next check and hangs up.
            session::state().dialRequested = false;
            platform::desktop().destroyDialog(dialog);
            if (dialog == callingPanel) callingPanel = 0;
        } else if (controlId == calling_item::redial) {
            session::state().redialRequested = true;
        }
    }
};

CallingPanelProcedure callingPanelProcedure;

bool panelOpen() {
    return callingPanel != 0 && platform::desktop().dialogExists(callingPanel);
}

}  // namespace

void openCallingPanel(const std::string& board, const std::string& number) {
    platform::DesktopServices& desktop = platform::desktop();
    callingPanel = desktop.createDialog(*resources::findDialog("CALL"), &callingPanelProcedure);
    desktop.setItemText(callingPanel, calling_item::number, number);
    desktop.setItemText(callingPanel, calling_item::board, board);
}

void showCallAttempt(int attempt, int limit) {
    if (!panelOpen()) return;
    std::string text = session::numberToText(attempt);
    if (limit > 0) text += " of " + session::numberToText(limit);
    platform::desktop().setItemText(callingPanel, calling_item::attempt, text);
}

void showCallResult(const std::string& result) {
    if (panelOpen()) platform::desktop().setItemText(callingPanel, calling_item::result, result);
}

void closeCallingPanel() {
    if (panelOpen()) platform::desktop().destroyDialog(callingPanel);
    callingPanel = 0;
}

platform::DialogId callingPanelHandle() {
    return panelOpen() ? callingPanel : 0;
}

}  // namespace ui
