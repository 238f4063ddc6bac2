#include "program/features.h"

#include <optional>

#include "hostext/host_aids.h"
#include "hostext/host_menus.h"
#include "hostext/picture_cache.h"
#include "hostext/screen_cache.h"
#include "program/request_actions.h"
#include "session/installed.h"
#include "session/reporter.h"
#include "ui/terminal_reporter.h"
#include "ui/window_features.h"

namespace program {

namespace {

ui::TerminalReporter terminalReporter;

// The window's commands and buttons that the features of the layers above the window serve.
class ProgramWindowFeatures : public ui::WindowFeatures {
  public:
    std::optional<uint8_t> hostMenuKey(int item) override { return hostext::hostMenuKey(item); }
    void dropPicture() override { hostext::dropPicture(); }
};

// The main loop's long actions.
class ProgramRequestActions : public RequestActions {
  public:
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
