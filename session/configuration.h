// The nine settings of zarncomm.dat.
#pragma once

#include <cstdint>
#include <string>

#include "session/counted_string.h"

namespace session {

struct Configuration {
    int16_t portNumber = 1;
    CountedString<255> portBaseText = "$2F8";
    CountedString<255> baudText = "2400";
    int16_t entryCount = 0;
    CountedString<255> initString1;
    CountedString<255> initString2 = "ATH0M1&D0&C1";
    bool baudLocked = false;
    CountedString<255> userName;
    CountedString<255> dialPrefix = "ATDT";

    // Derived when the file is read, for the transfer engine's port object.
    uint8_t transferPortIndex = 0;
    int32_t transferSpeed = 0;
    // Why the file gave no port, naming the file and its line 1; empty when line 1 has digits.
    // The line's open failure shows it, so that the user knows what to mend.
    std::string portLineFault;
};

Configuration& configuration();
// Set by the setup dialog's Done once it has written the file.
bool& setupDone();

void loadConfiguration();
void saveConfiguration();
// Writes the nine lines only (the setup dialog's Done).
void writeConfigurationFile();

}  // namespace session
