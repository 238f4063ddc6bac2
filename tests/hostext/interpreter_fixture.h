// The interpreter on the scripted platform: bytes go in as the main loop hands them over, and
// the test reads the screen, the colours and what went back on the line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../platform/temp_directory.h"
#include "hostext/host_aids.h"
#include "hostext/interpreter.h"
#include "platform/desktop/dos_file_system.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_clock.h"
#include "platform/scripted/scripted_comm_ports.h"
#include "platform/scripted/scripted_desktop.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "ui/terminal_screen.h"

class InterpreterFixture {
  public:
    void start() {
        platform::Services services;
        services.comm = &comm;
        services.clock = &clock;
        services.desktop = &desktop;
        services.files = &files;
        platform::install(services);
        // The program's waits pass as the scripted user's time goes by.
        desktop.setYieldHook([this] { clock.advanceMilliseconds(10); });
        session() = SessionState{};
        session().programDirectory = "C:\\";
        configuration() = Configuration{};
        screen() = ScreenState{};
        resetHostAids();
        resetInterpreter();
        setScreenRows(24);
        openLine(0);
    }

    void stop() {
        closeLine();
        platform::install(platform::Services{});
    }

    // In chunks of up to 255 bytes, each cut before its first NUL, as the main loop does.
    void feed(std::string_view bytes) {
        while (!bytes.empty()) {
            std::string_view chunk = bytes.substr(0, 255);
            bytes.remove_prefix(chunk.size());
            interpretChunk(chunk.substr(0, chunk.find('\0')));
        }
    }

    // Screen row (from 1) with its trailing blanks removed.
    static std::string row(int r) {
        std::string text;
        for (int x = 0; x < screen().screenColumns; ++x) {
            text += static_cast<char>(screenCell(x, r - 1));
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    std::string sent() {
        const auto bytes = comm.takeWritten();
        return std::string(bytes.begin(), bytes.end());
    }

    // Drive C is a fresh host directory; the program directory is its root.
    TempDirectory drive;
    platform::host::DosFileSystem files{{{'C', drive.path().string()}}};
    platform::ScriptedDesktop desktop;
    platform::ScriptedCommPorts comm;
    platform::ScriptedClock clock;
};

class InterpreterTest : public ::testing::Test, public InterpreterFixture {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
};
