// The scripted program for the session's tests.
#pragma once

#include <string>

#include "platform/scripted/scripted_comm_ports.h"
#include "scripted_program.h"
#include "session/modem_line.h"

class SessionFixture : public test_support::ScriptedProgramTest {
  protected:
    // Opens the line the way start-up does, on COM(index + 1).
    platform::ScriptedCommPorts::Line& openScriptedLine(int index = 0) {
        session::openLine(index);
        return comm.line();
    }

    std::string writtenText() {
        const auto bytes = comm.line().written;
        return std::string(bytes.begin(), bytes.end());
    }
};
