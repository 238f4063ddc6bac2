// The platform the program runs on: one set of services, installed once at start-up by the
// desktop program, a headless tool or a test, and reached by the program's logic through
// these accessors only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "platform/clock.h"
#include "platform/comm_ports.h"
#include "platform/desktop_services.h"
#include "platform/dos_files.h"
#include "platform/program_launcher.h"

namespace platform {

struct Services {
    CommPorts* comm = nullptr;
    Clock* clock = nullptr;
    DosFiles* files = nullptr;
    DesktopServices* desktop = nullptr;
    ProgramLauncher* launcher = nullptr;
    // Headless tools have no desktop; they give the yield of their waits here.
    std::function<void()> yield;
};

// Installs the services (not owned); a later call replaces the earlier set.
void install(const Services& services);
const Services& services();

CommPorts& comm();
Clock& clock();
DosFiles& files();
DesktopServices& desktop();
ProgramLauncher& launcher();

// Every wait of the program calls this: the desktop's yield, or the headless one.
void yieldToSystem();
// The main loop's wait when it has nothing to do (DesktopServices::waitForInput), at most the
// limit when there is one; headless, the yield.
void waitForInput(std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace platform
