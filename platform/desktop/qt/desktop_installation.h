// Installs the desktop's services for the program. Kept apart from platform/platform.h so that
// the program's main can build the POSIX services, whose namespace platform::desktop cannot
// share a translation unit with the accessor platform::desktop().
#pragma once

namespace platform {

class CommPorts;
class Clock;
class DosFiles;
class DesktopServices;
class ProgramLauncher;

void installDesktopServices(CommPorts* comm, Clock* clock, DosFiles* files,
                            DesktopServices* desktop, ProgramLauncher* launcher);

}  // namespace platform
