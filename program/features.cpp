#include "program/features.h"

#include "session/installed.h"
#include "session/reporter.h"
#include "ui/terminal_reporter.h"

namespace program {

namespace {

ui::TerminalReporter terminalReporter;

}  // namespace

void installFeatures() {
    session::Installed<session::Reporter>::set(&terminalReporter);
}

}  // namespace program
