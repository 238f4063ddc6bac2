// The scripted platform installed for one test, with the session's global records reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/scripted/scripted_clock.h"
#include "platform/scripted/scripted_comm_ports.h"
#include "platform/scripted/scripted_desktop.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "ui/keyboard.h"
#include "ui/terminal_screen.h"

// Message boxes are also reported on standard error, so that a test can read them from a
// program that has ended, and may run a hook (for example the user's closing the window).
class TestDesktop : public platform::ScriptedDesktop {
  public:
    platform::MessageAnswer messageBox(const std::string& text, const std::string& caption,
                                       platform::MessageIcon icon,
                                       platform::MessageButtons buttons) override {
        std::fprintf(stderr, "box[%s|%s|%s]\n", text.c_str(), caption.c_str(),
                     icon == platform::MessageIcon::Stop ? "stop" : "other");
        if (onMessageBox) onMessageBox();
        return ScriptedDesktop::messageBox(text, caption, icon, buttons);
    }
    std::function<void()> onMessageBox;
};

class SessionFixture : public ::testing::Test {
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
        services.files = files;
        platform::install(services);
        session() = SessionState{};
        configuration() = Configuration{};
        setupDone() = false;
        lineInput() = LineInput{};
        resetKeyQueue();
        // A fresh, blank screen that has not made its window yet.
        screen() = ScreenState{};
        std::memset(screen().buffer, ' ', sizeof screen().buffer);
    }

    void TearDown() override {
        closeLine();
        if (screen().windowCreated) screenDestroyed();
        platform::install(platform::Services{});
    }

    // Opens the line the way start-up does, on COM(index + 1).
    platform::ScriptedCommPorts::Line& openScriptedLine(int index = 0) {
        openLine(index);
        return comm.line();
    }

    std::string writtenText() {
        const auto bytes = comm.line().written;
        return std::string(bytes.begin(), bytes.end());
    }

    TestDesktop desktop;
    platform::ScriptedCommPorts comm;
    platform::ScriptedClock clock;
    platform::DosFiles* files = nullptr;  // set before SetUp by tests that use files
    std::function<void()> onYield;
    int yields = 0;
};
