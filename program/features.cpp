#include "program/features.h"

#include <optional>
#include <string_view>

#include "hostext/host_aids.h"
#include "hostext/host_menus.h"
#include "hostext/picture_cache.h"
#include "hostext/screen_cache.h"
#include "program/dialer.h"
#include "program/request_actions.h"
#include "session/installed.h"
#include "session/reporter.h"
#include "ui/directory_dialog.h"
#include "ui/terminal_reporter.h"
#include "ui/window_features.h"

namespace program {

namespace {

ui::TerminalReporter terminalReporter;

// The window's commands and buttons that the features of the layers above the window serve.
class ProgramWindowFeatures : public ui::WindowFeatures {
  public:
    void openDirectory() override { ui::openDirectoryDialog(); }
    std::optional<uint8_t> hostMenuKey(int item) override { return hostext::hostMenuKey(item); }
    void dropPicture() override { hostext::dropPicture(); }
};

// The main loop's long actions.
class ProgramRequestActions : public RequestActions {
  public:
    void dialBoard(std::string_view number, std::string_view boardName) override {
        dial(number, boardName);
    }
    void startScreenCapture() override { hostext::startScreenCapture(); }
};

ProgramWindowFeatures programWindowFeatures;
ProgramRequestActions programRequestActions;

}  // namespace

void installFeatures() {
    session::Installed<session::Reporter>::set(&terminalReporter);
    session::Installed<hostext::HostActions>::set(&hostext::hostAids());
    session::Installed<ui::WindowFeatures>::set(&programWindowFeatures);
    session::Installed<RequestActions>::set(&programRequestActions);
}

}  // namespace program
