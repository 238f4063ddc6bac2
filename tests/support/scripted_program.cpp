/*
 * Puts the program on its scripted platform and takes it off again. install hands over the
 * services first, then resets plug-ins and records, and creates the windows last. uninstall closes
 * the line while the scripted port is still installed, drops the windows, and leaves empty
 * services. The platform is given pointers to members, so the object must stay alive while
 * installed; its destructor therefore uninstalls.
 */
#include "scripted_program.h"

#include "hostext/host_actions.h"
#include "hostext/interpreter.h"
#include "platform/platform.h"
#include "program/request_actions.h"
#include "protocols/protocol_utils.h"
#include "protocols/serial_port.h"
#include "protocols/transfer_protocol.h"
#include "session/call_history.h"
#include "session/configuration.h"
#include "session/installed.h"
#include "session/modem_line.h"
#include "session/phone_directory.h"
#include "session/reporter.h"
#include "session/session_state.h"
#include "ui/keyboard.h"
#include "ui/main_window.h"
#include "ui/terminal_reporter.h"
#include "ui/terminal_screen.h"
#include "ui/window_features.h"

namespace test_support {

namespace {

ui::TerminalReporter terminalReporter;

void resetPlugIns() {
    session::Installed<session::Reporter>::set(&terminalReporter);
    session::Installed<hostext::HostActions>::set(nullptr);
    session::Installed<ui::WindowFeatures>::set(nullptr);
    session::Installed<program::RequestActions>::set(nullptr);
}

}  // namespace

// A global record not reset here would carry its values from one test into the next.
void resetProgramRecords() {
    session::state() = session::SessionState{};
    session::configuration() = session::Configuration{};
    session::setupDone() = false;
    session::lineInput() = session::LineInput{};
    session::clearPhoneDirectory();
    session::clearCallHistory();
    ui::screen() = ui::ScreenState{};
    hostext::resetInterpreter();
}

ScriptedProgram::ScriptedProgram() {
    desktop.setYieldHook([this] {
        // Counted before the hook runs, so onYield already sees its own yield in the total.
        ++yields;
        if (onYield) onYield();
    });
}

ScriptedProgram::~ScriptedProgram() {
    uninstall();
}

void ScriptedProgram::install() {
    platform::Services services;
    services.comm = &comm;
    services.clock = &clock;
    services.desktop = &desktop;
    services.files = files;
    platform::install(services);
    resetPlugIns();
    resetProgramRecords();
    windows.emplace();
    installed_ = true;
}

void ScriptedProgram::uninstall() {
    // Teardown and the destructor both come here; the flag makes the second call do nothing.
    if (!installed_) return;
    installed_ = false;
    session::closeLine();
    windows.reset();
    resetPlugIns();
    platform::install(platform::Services{});
}

std::string ScriptedProgram::takeLineBytes() {
    const auto bytes = comm.takeWritten();
    return std::string(bytes.begin(), bytes.end());
}

std::string ScriptedProgram::screenRow(int row) {
    std::string text;
    for (int x = 0; x < ui::screen().screenColumns; ++x) {
        text += static_cast<char>(ui::screenCell(x, row - 1));
    }
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace test_support
