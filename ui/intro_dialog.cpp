// The welcome box shown at start-up and again at the end of the session.
#include "platform/platform.h"
#include "resources/dialog_controls.h"
#include "resources/resource_types.h"
#include "ui/dialogs.h"

namespace ui {

namespace {

using resources::IntroItem;

// Only displayed: nothing here compares it with the version a host reports.
constexpr const char* requiredHostVersion = "v1.75+";

class IntroProcedure : public platform::DialogEvents {
  public:
    void onInitDialog(platform::DialogId dialog) override {
        platform::desktop().setItemText(dialog, resources::id(IntroItem::hostVersion),
                                        requiredHostVersion);
    }
    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        // Other controls leave the box open; done ends the modal run, which lets showIntro return.
        if (static_cast<IntroItem>(controlId) == IntroItem::done)
            platform::desktop().endModal(dialog, resources::id(IntroItem::done));
    }
};

}  // namespace

void showIntro() {
    // A local is enough: the modal call holds this frame until the box has ended.
    IntroProcedure procedure;
    platform::desktop().runModalDialog(*resources::findDialog("INTRO"), &procedure);
}

}  // namespace ui
