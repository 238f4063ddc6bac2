// The interpreter on the scripted program, with the program's own features installed and a
// real DOS view of a temporary drive (the board caches go there): bytes go in as the main loop
// hands them over, and the test reads the screen, the colours and what went back on the line.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "hostext/interpreter.h"
#include "program/features.h"
#include "scripted_program.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "temporary_drive.h"
#include "ui/terminal_screen.h"

class InterpreterFixture : public test_support::ScriptedProgram {
  public:
    void start() {
        files = &drive;
        // The program's waits pass as the scripted user's time goes by.
        onYield = [this] { clock.advanceMilliseconds(10); };
        install();
        features.emplace();
        session::state().programDirectory = "C:\\ZARN\\";
        ui::setScreenRows(24);
        session::openLine(0);
    }

    void stop() {
        features.reset();
        uninstall();
    }

    void feed(std::string_view bytes) { hostext::interpretReceived(bytes); }

    // Screen row (from 1) with its trailing blanks removed.
    static std::string row(int r) { return screenRow(r); }

    std::string sent() { return takeLineBytes(); }

    test_support::TemporaryDrive drive;
    std::optional<program::Features> features;
};

class InterpreterTest : public ::testing::Test, public InterpreterFixture {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
};
