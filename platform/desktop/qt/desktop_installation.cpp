/*
 * Gathers the five service pointers into one Services value and passes it to install; a further
 * service needs its own assignment here.
 */
#include "platform/desktop/qt/desktop_installation.h"

#include "platform/platform.h"

namespace platform {

void installDesktopServices(CommPorts* comm, Clock* clock, DosFiles* files,
                            DesktopServices* desktop, ProgramLauncher* launcher) {
    Services services;
    services.comm = comm;
    services.clock = clock;
    services.files = files;
    services.desktop = desktop;
    services.launcher = launcher;
    install(services);
}

}  // namespace platform
