// The machine file, machine.ini in the program directory: the PC the program believes it runs
// on. [ports] names the device behind each of COM1..COM4, [drives] the host directory behind
// each drive letter. When the file is missing it is written with the defaults.
#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace platform::host {

struct MachineFile {
    std::map<std::string, std::string> deviceByPort;   // "COM1" -> "/dev/ttyS0"
    std::map<char, std::string> hostDirectoryByDrive;  // 'C' -> "/"
};

// A machine file that cannot be read or written, or has a line it does not understand; the
// text names the file and the line.
class MachineFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* machineFileName = "machine.ini";

// COM1..COM4 on /dev/ttyS0..3, drive C on the host's root.
MachineFile defaultMachineFile();
// The defaults as the file is first written, a comment before each entry.
std::string defaultMachineFileText();

// Reads the file text. Blank lines and lines starting with ";" or "#" are skipped; section
// and key names are read without regard to case; spaces around names and values are dropped.
// Entries the text leaves out keep their defaults; an empty value removes the port or drive.
// A drive's directory must be an absolute host path. Throws MachineFileError.
MachineFile parseMachineFile(const std::string& text, const std::string& fileNameForErrors);

// Reads machine.ini in directory, writing it with the defaults first when it is missing.
// Throws MachineFileError.
MachineFile loadMachineFile(const std::filesystem::path& directory);

}  // namespace platform::host
