#include "program/features.h"

#include <string_view>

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

// The main loop's long actions, each done by its own module.
class ProgramRequestActions : public RequestActions {
  public:
    void dialBoard(std::string_view number, std::string_view boardName) override {
        dial(number, boardName);
    }
};

// The window's commands whose dialogs are features of their own.
class ProgramWindowFeatures : public ui::WindowFeatures {
  public:
    void openDirectory() override { ui::openDirectoryDialog(); }
};

ProgramRequestActions requestActionsOfTheProgram;
ProgramWindowFeatures windowFeaturesOfTheProgram;

}  // namespace

void installFeatures() {
    session::Installed<session::Reporter>::set(&terminalReporter);
    session::Installed<RequestActions>::set(&requestActionsOfTheProgram);
    session::Installed<ui::WindowFeatures>::set(&windowFeaturesOfTheProgram);
}

}  // namespace program
