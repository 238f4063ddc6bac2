#include "ui/setup_dialog.h"

#include "platform/platform.h"
#include "resources/dialog_controls.h"
#include "resources/resource_types.h"
#include "session/call_history.h"
#include "session/configuration.h"
#include "session/installed.h"
#include "session/text_helpers.h"
#include "ui/dialogs.h"

namespace ui {
namespace {

namespace item = resources::setup_item;

// Each edit is read with room for its terminator: a limit of 50 hands out 49 characters.
namespace limit {
constexpr int initString = 50, baudRate = 6, portBase = 6, userName = 25, dialPrefix = 20;
constexpr int attempts = 4;
}  // namespace limit

void checkPortButton(platform::DialogId dialog, int button) {
    for (int id = item::firstPort; id <= item::lastPort; ++id) {
        platform::desktop().setItemChecked(dialog, id, id == button);
    }
}

// A port on the built-in modem has no line speed or port address of its own: the dialog says
// so, and marks the two fields it ignores.
void showPortKind(platform::DialogId dialog, int port) {
    platform::DesktopServices& desktop = platform::desktop();
    const std::string name = "COM" + session::numberToText(port);
    const bool builtIn = platform::comm().isBuiltInModem(name);
    desktop.setItemText(dialog, item::portNote,
                        builtIn ? "Com " + session::numberToText(port) +
                                      " is the built-in modem (it dials over the network): "
                                      "the fields marked (ignored) mean nothing to it."
                                : std::string());
    desktop.setItemText(dialog, item::baudRateLabel,
                        builtIn ? "Baud Rate (ignored):" : "Baud Rate:");
    desktop.setItemText(dialog, item::portBaseLabel,
                        builtIn ? "Base Number (ignored):" : "Base Number for Com Port:");
}

std::string readEdit(platform::DialogId dialog, int control, int maxLength) {
    return platform::desktop().itemText(dialog, control, maxLength);
}

// The edits of the dialog into the configuration.
void readEdits(platform::DialogId dialog) {
    session::Configuration& config = session::configuration();
    config.initString1 = readEdit(dialog, item::initString1, limit::initString);
    config.initString2 = readEdit(dialog, item::initString2, limit::initString);
    config.baudText = session::trimmedRight(readEdit(dialog, item::baudRate, limit::baudRate));
    config.portBaseText = session::trimmedRight(readEdit(dialog, item::portBase, limit::portBase));
    config.userName = session::trimmedRight(readEdit(dialog, item::userName, limit::userName));
    config.dialPrefix =
        session::trimmedRight(readEdit(dialog, item::dialPrefix, limit::dialPrefix));
    const std::string attempts =
        session::trimmedRight(readEdit(dialog, item::attempts, limit::attempts));
    if (!attempts.empty()) session::setDialAttemptLimit(session::digitsToNumber(attempts));
}

SetupDialog* installed() {
    return session::InstalledObject<SetupDialog>::find();
}

}  // namespace

// Done: the file written, the dialog gone.
void SetupDialog::finish(platform::DialogId dialog) {
    readEdits(dialog);
    session::writeConfigurationFile();
    session::setupDone() = true;
    platform::desktop().destroyDialog(dialog);
}

// Cancel: the port and lock go back as they were. The first run's setup still counts as done
// (with the settings it showed), so that the program can start.
void SetupDialog::cancel(platform::DialogId dialog) {
    session::configuration() = openedWith_;
    if (!session::setupDone()) {
        session::writeConfigurationFile();
        session::setupDone() = true;
    }
    platform::desktop().destroyDialog(dialog);
}

// Port and lock changes go into the configuration at once; only Done writes the file.
void SetupDialog::onDialogCommand(platform::DialogId dialog, int controlId) {
    session::Configuration& config = session::configuration();
    if (controlId >= item::firstPort && controlId <= item::lastPort) {
        config.portNumber = static_cast<int16_t>(controlId - item::portButtonBase);
        checkPortButton(dialog, controlId);
        showPortKind(dialog, config.portNumber);
    } else if (controlId == item::baudLocked) {
        config.baudLocked = !config.baudLocked;
        platform::desktop().setItemChecked(dialog, item::baudLocked, config.baudLocked);
    } else if (controlId == item::done) {
        finish(dialog);
    } else if (controlId == item::cancel) {
        cancel(dialog);
    }
}

void SetupDialog::open() {
    platform::DesktopServices& desktop = platform::desktop();
    if (shown_ != 0 && desktop.dialogExists(shown_)) {
        desktop.activateDialog(shown_);
        return;
    }
    const session::Configuration& config = session::configuration();
    openedWith_ = config;
    const platform::DialogId dialog = desktop.createDialog(*resources::findDialog("SETUP"), this);
    dialogs_.add(dialog);
    shown_ = dialog;
    checkPortButton(dialog, item::portButtonBase + config.portNumber);
    showPortKind(dialog, config.portNumber);
    desktop.setItemText(dialog, item::baudRate, config.baudText.str());
    desktop.setItemText(dialog, item::userName, config.userName.str());
    desktop.setItemText(dialog, item::portBase, config.portBaseText.str());
    desktop.setItemText(dialog, item::dialPrefix, config.dialPrefix.str());
    desktop.setItemText(dialog, item::initString1, config.initString1.str());
    desktop.setItemText(dialog, item::initString2, config.initString2.str());
    desktop.setItemText(dialog, item::attempts, session::numberToText(session::dialAttemptLimit()));
    desktop.setItemTextLimit(dialog, item::attempts, limit::attempts - 1);
    desktop.setItemChecked(dialog, item::baudLocked, config.baudLocked);
}

void openSetup() {
    if (SetupDialog* setup = installed()) setup->open();
}

}  // namespace ui
