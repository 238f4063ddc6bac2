#include "program/features.h"

#include "hostext/host_aids.h"
#include "program/request_actions.h"
#include "program/transfer_front_end.h"
#include "session/installed.h"
#include "session/reporter.h"
#include "ui/capture_log.h"
#include "ui/clipboard_paste.h"
#include "ui/protocol_choice_dialog.h"
#include "ui/terminal_reporter.h"
#include "ui/window_features.h"

namespace program {

namespace {

// The main loop's long actions.
class ProgramRequests : public RequestActions {
  public:
    void runAutomaticDownload() override { runAutoDownload(); }
    void runChosenTransfer() override { startChosenTransfer(); }
};

// The window's commands that features of their own serve.
class ProgramWindowFeatures : public ui::WindowFeatures {
  public:
    void openProtocolChoice(bool upload) override { ui::openProtocolChoice(upload); }
    void captureLogCommand() override { ui::toggleCaptureLog(); }
    void pasteFromClipboard() override { ui::pasteClipboard(); }
    void closeCaptureLog() override { ui::closeCaptureLog(); }
};

ui::TerminalReporter terminalReporter;
ProgramRequests programRequests;
ProgramWindowFeatures windowFeatures;
hostext::HostAids hostAids;

}  // namespace

void installFeatures() {
    session::Installed<session::Reporter>::set(&terminalReporter);
    session::Installed<RequestActions>::set(&programRequests);
    session::Installed<ui::WindowFeatures>::set(&windowFeatures);
    session::Installed<hostext::HostActions>::set(&hostAids);
}

}  // namespace program
