/*
 * Connects the window's commands and the main loop's requests to the objects and functions that
 * carry them out. The two adapter classes mostly forward a call directly and hold only references.
 * Features owns everything through one Parts object: building it creates the working objects, then
 * the adapters, then installs four interfaces, and destroying it undoes this in reverse.
 */
#include "program/features.h"

#include <optional>
#include <string_view>

#include "hostext/host_aids.h"
#include "hostext/host_menus.h"
#include "hostext/mail_reader.h"
#include "hostext/picture_cache.h"
#include "hostext/screen_cache.h"
#include "platform/platform.h"
#include "program/call_end.h"
#include "program/dialer.h"
#include "program/request_actions.h"
#include "program/transfer_front_end.h"
#include "session/installed.h"
#include "session/reporter.h"
#include "ui/capture_log.h"
#include "ui/clipboard_paste.h"
#include "ui/directory_dialog.h"
#include "ui/protocol_choice_dialog.h"
#include "ui/terminal_reporter.h"
#include "ui/window_features.h"

namespace program {

namespace {

// The window's commands and buttons that the features of the layers above the window serve.
class ProgramWindowFeatures : public ui::WindowFeatures {
  public:
    ProgramWindowFeatures(hostext::HostAids& hostAids, ui::DirectoryDialog& directory,
                          ui::ProtocolChoiceDialog& protocolChoice)
        : hostAids(hostAids), directory(directory), protocolChoice(protocolChoice) {}

    void openDirectory() override { directory.open(); }
    std::optional<uint8_t> hostMenuKey(int item) override { return hostAids.menus().key(item); }
    void dropPicture() override { hostAids.pictures().drop(); }
    void openProtocolChoice(bool upload) override { protocolChoice.open(upload); }
    void captureLogCommand() override { ui::toggleCaptureLog(); }
    void pasteFromClipboard() override { ui::pasteClipboard(); }
    void pasteFromSelection() override { ui::pasteSelection(); }
    void closeCaptureLog() override { ui::closeCaptureLog(); }
    void focusMailPanel() override {
        platform::DesktopServices& desktop = platform::desktop();
        // A panel id of 0 means there is no mail panel to go to, so the user hears a beep and the
        // focus stays where it is.
        const platform::DialogId panel = hostAids.mail().panel();
        if (panel == 0) {
            desktop.beep();
            return;
        }
        desktop.activateDialog(panel);
        desktop.setItemFocus(panel, resources::id(hostext::MailButton::next));
    }

  private:
    hostext::HostAids& hostAids;
    ui::DirectoryDialog& directory;
    ui::ProtocolChoiceDialog& protocolChoice;
};

// The main loop's long actions.
class ProgramRequestActions : public RequestActions {
  public:
    explicit ProgramRequestActions(hostext::HostAids& hostAids) : hostAids(hostAids) {}

    // Holds up the main loop's pass until dial returns. The views may point into session fields,
    // which is why dial copies both before it does anything else.
    void dialBoard(std::string_view number, std::string_view boardName) override {
        dial(number, boardName);
    }
    void startScreenCapture() override { hostAids.screens().startCapture(); }
    void runAutomaticDownload(ZmodemWatch& watch) override { runAutoDownload(watch); }
    void runChosenTransfer(ZmodemWatch& watch) override { startChosenTransfer(watch); }
    void hangUp() override { hangUpCall(); }

  private:
    hostext::HostAids& hostAids;
};

}  // namespace

struct Features::Parts {
    ui::TerminalReporter reporter;
    hostext::HostAids hostAids;
    ui::DirectoryDialog directory;
    ui::ProtocolChoiceDialog protocolChoice;
    // The adapters bind references to the members above, so they must stay below them: members are
    // built from top to bottom and destroyed in reverse order.
    ProgramWindowFeatures windowFeatures{hostAids, directory, protocolChoice};
    ProgramRequestActions requestActions{hostAids};
    // Declared after what they install, so that they are put back first.
    session::ScopedInstall<session::Reporter> reporterSeam{&reporter};
    session::ScopedInstall<hostext::HostActions> hostActionsSeam{&hostAids};
    session::ScopedInstall<ui::WindowFeatures> windowFeaturesSeam{&windowFeatures};
    session::ScopedInstall<RequestActions> requestActionsSeam{&requestActions};
};

Features::Features() : parts_(std::make_unique<Parts>()) {}

// Defaulted here because the header only declares Parts, and unique_ptr needs the complete type to
// delete it.
Features::~Features() = default;

// Gives the same object that hostActionsSeam installs, so changes made through it reach the
// installed host actions. The reference is valid only while this Features lives.
hostext::HostAids& Features::hostAids() {
    return parts_->hostAids;
}

}  // namespace program
