/*
 * Keeps one process-wide set of service pointers and hands the services out by reference. Install
 * has to run before an accessor is used, since an accessor whose pointer is still null prints the
 * service's name and aborts. The two wait functions are more lenient: they take the desktop if
 * there is one, then the yield function, and otherwise return at once.
 */
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// The one seam through which the logic reaches the system, as session::Installed keeps its
// implementations.
Services& installed() {
    // Built on first use, so a call from another file's static initialiser still finds it
    // constructed.
    static Services services;
    return services;
}

template <typename T>
T& require(T* service, const char* name) {
    if (service == nullptr) {
        std::fprintf(stderr, "zarncomm: platform service '%s' is not installed\n", name);
        std::abort();
    }
    return *service;
}

}  // namespace

void install(const Services& services) {
    installed() = services;
}
const Services& services() {
    return installed();
}

CommPorts& comm() {
    return require(installed().comm, "comm");
}
Clock& clock() {
    return require(installed().clock, "clock");
}
DosFiles& files() {
    return require(installed().files, "files");
}
DesktopServices& desktop() {
    return require(installed().desktop, "desktop");
}
ProgramLauncher& launcher() {
    return require(installed().launcher, "launcher");
}

void yieldToSystem() {
    if (installed().desktop != nullptr) {
        installed().desktop->yield();
    } else if (installed().yield) {
        installed().yield();
    }
}

void waitForInput(std::optional<std::chrono::milliseconds> limit) {
    if (installed().desktop != nullptr) {
        installed().desktop->waitForInput(limit);
    } else if (installed().yield) {
        // The limit is not passed on; how long this takes is up to the yield function.
        installed().yield();
    }
}

}  // namespace platform
