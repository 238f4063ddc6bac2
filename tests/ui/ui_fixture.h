// The scripted program for the window, keyboard and dialog tests, with files kept in memory.
#pragma once

#include <string>

#include "memory_dos_files.h"
#include "scripted_program.h"
#include "session/session_state.h"
#include "ui/keyboard.h"

class UiFixture : public test_support::ScriptedProgramTest {
  protected:
    UiFixture() { ScriptedProgram::files = &files; }

    void SetUp() override {
        ScriptedProgramTest::SetUp();
        session::state().programDirectory = "C:\\ZARN\\";
    }

    // Everything the key queue holds, emptied in order as the main loop takes it.
    std::string takeQueuedKeys() {
        std::string bytes;
        while (ui::keyCount() > 0) bytes += static_cast<char>(ui::readKey());
        return bytes;
    }

    std::string lineBytes() { return takeLineBytes(); }

    test_support::MemoryDosFiles files;
};
