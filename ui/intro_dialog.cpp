// The welcome box shown at start-up and again at the end of the session.
#include "platform/platform.h"
#include "resources/resource_types.h"
#include "ui/dialogs.h"

namespace ui {

namespace {

constexpr int hostVersionItem = 110;
constexpr int doneButton = 105;
constexpr const char* requiredHostVersion = "v1.75+";

class IntroProcedure : public platform::DialogEvents {
  public:
    void onInitDialog(platform::DialogId dialog) override {
        platform::desktop().setItemText(dialog, hostVersionItem, requiredHostVersion);
    }
    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        if (controlId == doneButton) platform::desktop().endModal(dialog, doneButton);
    }
};

IntroProcedure introProcedure;

}  // namespace

void showIntro() {
    platform::desktop().runModalDialog(*resources::findDialog("INTRO"), &introProcedure);
}

}  // namespace ui
