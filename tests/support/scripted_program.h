// The one way tests set up the program on the scripted platform: the fake desktop, line and
// clock installed as the platform's services, every record of the program back at its
// start-up value, and every plug-in point back to nothing but the terminal reporter, which
// writes the session helpers' lines onto the terminal screen as the program does.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/dos_files.h"
#include "platform/scripted/scripted_clock.h"
#include "platform/scripted/scripted_comm_ports.h"
#include "reporting_desktop.h"
#include "ui/program_windows.h"

namespace test_support {

// Every global record of the program at its start-up value.
void resetProgramRecords();

class ScriptedProgram {
  public:
    ScriptedProgram();
    ~ScriptedProgram();
    ScriptedProgram(const ScriptedProgram&) = delete;
    ScriptedProgram& operator=(const ScriptedProgram&) = delete;

    // Installs the services (with `files`, which may be null, as the DOS view) and resets the
    // records; every yield of the program counts in `yields` and runs `onYield`.
    void install();
    void uninstall();

    // What the program sent to the line so far, taken.
    std::string takeLineBytes();
    // Screen row (from 1) with its trailing blanks removed.
    static std::string screenRow(int row);

    ReportingDesktop desktop;
    platform::ScriptedCommPorts comm;
    platform::ScriptedClock clock;
    platform::DosFiles* files = nullptr;
    std::function<void()> onYield;
    int yields = 0;
    // The program's windows, fresh at each install.
    std::optional<ui::ProgramWindows> windows;

  private:
    bool installed_ = false;
};

// A gtest fixture around ScriptedProgram: installed before each test, gone after it.
class ScriptedProgramTest : public ::testing::Test, public ScriptedProgram {
  protected:
    void SetUp() override { install(); }
    void TearDown() override { uninstall(); }
};

}  // namespace test_support
