// The setup dialog: the nine settings of zarncomm.dat, written when the user presses Done, and
// the dialer's limit of attempts (kept in zarncall.dat, so that zarncomm.dat keeps its nine
// lines). Cancel (and Escape) puts back what the dialog changed.
#pragma once

#include "platform/desktop_services.h"
#include "session/configuration.h"
#include "ui/owned_dialogs.h"

namespace ui {

// The setup of one run of the program; the window's "Modem Setup" and the first run's reporter
// open it through openSetup (ui/dialogs.h) while it is installed (session::ScopedObject).
class SetupDialog : public platform::DialogEvents {
  public:
    // Opens the dialog, or brings the open one forward: a second copy would take the first's
    // changes as the settings that Cancel puts back.
    void open();

    void onDialogCommand(platform::DialogId dialog, int controlId) override;

  private:
    void finish(platform::DialogId dialog);
    void cancel(platform::DialogId dialog);

    // The configuration as the dialog found it, for Cancel.
    session::Configuration openedWith_;
    platform::DialogId shown_ = 0;
    OwnedDialogs dialogs_;
};

}  // namespace ui
