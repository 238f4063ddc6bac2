// The host's aids as the interpreter reaches them: the implementation of the host actions that
// the program installs at start-up. Each operation goes to the module that does its work; those
// not listed here keep the interface's do-nothing base.
#pragma once

#include "hostext/host_actions.h"

namespace hostext {

class HostAids : public HostActions {
  public:
    // Every chunk goes to the capture log (which keeps it while the log is open).
    void writeCaptureLog(std::string_view text) override;
};

}  // namespace hostext
