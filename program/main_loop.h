// The life of the program: start-up, the polling loop and shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "program/call_end.h"
#include "program/zmodem_auto_start.h"
#include "ui/terminal_choice.h"

namespace program {

inline constexpr const char* programVersion = "1.7";

// Start-up, the main loop and shutdown, in that order, with the features that a Features
// object (program/features.h) or a test installed; answers the program's exit code. A stop
// from anywhere inside (a failed port, the window gone, a run-time error) unwinds to here.
// callAtStart is the call of the command line (program/call_at_start.h), "" for none;
// autoZmodem the machine file's settings for Zmodem that starts by itself.
int runProgram(const std::string& callAtStart = {}, AutoZmodemSettings autoZmodem = {});
void startUp();
void shutDown();
void refreshTimeLeft();

// The polling loop, with what it keeps from pass to pass: the count of passes that paces the
// refresh of the time left, the watches for the call's end, for the terminal its line asks
// for and for a Zmodem peer that starts by itself, and the call to make at its start (a fresh
// loop counts from 0 and has seen nothing).
class MainLoop {
  public:
    // callAtStart: what to dial once the modem has had its init strings ("" for nothing).
    explicit MainLoop(std::string callAtStart = {}, AutoZmodemSettings autoZmodem = {})
        : callAtStart_(std::move(callAtStart)), zmodemWatch_(autoZmodem) {}

    // Sends the modem's initialisation strings, opens the utility panel and asks for the call
    // of the command line, if any.
    void beforeFirstPass();
    // One pass (tests run passes one at a time); true when a step acted.
    bool runPass();
    // beforeFirstPass, then passes until Quit.
    void run();

  private:
    void countPass();
    void waitIdle();

    // Counted in passes, not by the clock: the time left is refreshed every 5000 passes while
    // the host session's timer runs.
    uint8_t passCounter_ = 0;
    uint8_t refreshCounter_ = 0;
    std::string callAtStart_;
    CallEndWatch callEnd_;
    ui::LineTerminalWatch lineTerminal_;
    ZmodemWatch zmodemWatch_;
};

}  // namespace program
