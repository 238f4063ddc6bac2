// The scripted platform for the window, keyboard and dialog tests, with the program's global
// records back at their start-up values.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "memory_dos_files.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_clock.h"
#include "platform/scripted/scripted_comm_ports.h"
#include "platform/scripted/scripted_desktop.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "ui/feature_hooks.h"
#include "ui/keyboard.h"
#include "ui/main_window.h"
#include "ui/terminal_screen.h"

class UiFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        desktop.setYieldHook([this] {
            ++yields;
            if (onYield) onYield();
        });
        platform::Services services;
        services.comm = &comm;
        services.clock = &clock;
        services.desktop = &desktop;
        services.files = &files;
        platform::install(services);
        session() = SessionState{};
        session().programDirectory = "C:\\ZARN\\";
        configuration() = Configuration{};
        setupDone() = false;
        featureHooks() = FeatureHooks{};
        screen() = ScreenState{};
        resetKeyQueue();
        setWindowTitle("ZarnCOMM v1.7");
    }

    void TearDown() override {
        closeLine();
        platform::install(platform::Services{});
    }

    // Everything the key queue holds, emptied in order as the main loop takes it.
    std::string takeQueuedKeys() {
        std::string bytes;
        while (keyCount() > 0) bytes += static_cast<char>(readKey());
        return bytes;
    }

    std::string lineBytes() {
        const auto bytes = comm.takeWritten();
        return std::string(bytes.begin(), bytes.end());
    }

    platform::ScriptedDesktop desktop;
    platform::ScriptedCommPorts comm;
    platform::ScriptedClock clock;
    MemoryDosFiles files;
    std::function<void()> onYield;
    int yields = 0;
};
