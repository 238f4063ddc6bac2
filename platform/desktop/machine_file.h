// The machine file, machine.ini in the program directory: the PC the program believes it runs
// on. [ports] names the device behind each of COM1..COM4 (a tty, or "modem" for the built-in
// modem that dials over TCP), [drives] the host directory behind each drive letter, and
// [numbers] what the built-in modem dials for a number or name ("555-1234=telnet://host:2323"),
// [terminal] how calls are read (mode, serialmode, characters) and whether a Zmodem peer on
// the board starts its transfer by itself (ZmodemAutoStart).
// When the file is missing it is written with the defaults.
#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/terminal_mode.h"

namespace platform::host {

struct MachineFile {
    std::map<std::string, std::string> deviceByPort;   // "COM1" -> "/dev/ttyS0"
    std::map<char, std::string> hostDirectoryByDrive;  // 'C' -> "/"
    std::map<std::string, std::string> modemNumbers;   // "555-1234" -> "telnet://host:2323"
    // [terminal]: how calls are read unless their target says otherwise, for the built-in
    // modem's calls (mode=) and for serial lines (serialmode=), and the character set of
    // both (characters=).
    TerminalChoice modemTerminal;
    TerminalChoice serialTerminal;
    bool zmodemAutoStart = true;  // [terminal] ZmodemAutoStart: a Zmodem peer starts by itself
};

// A machine file that cannot be read or written, or has a line it does not understand; the
// text names the file and the line.
class MachineFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* machineFileName = "machine.ini";

// What a newly written file holds: COM1 on the built-in modem (so that a first start needs no
// serial hardware), COM2..COM4 on /dev/ttyS1..3, drive C on the host's root, no numbers, the
// built-in modem's calls in ANSI mode and serial lines in classic mode, code page 437.
MachineFile defaultMachineFile();
// The defaults as the file is first written, a comment before each entry; driveC is the host
// directory that drive C: stands for (a user's own program directory maps C: to itself).
std::string defaultMachineFileText(const std::string& driveC = "/");

// Reads the file text. Blank lines and lines starting with ";" or "#" are skipped; section
// and key names are read without regard to case; spaces around names and values are dropped.
// Entries the text leaves out keep their defaults, a port its tty (COM1 /dev/ttyS0, as files
// written before the built-in modem existed mean it, and both kinds of port classic, as files
// written before the ANSI mode existed mean it); an empty value removes the entry. A
// drive's directory must be an absolute host path; a number's value must be a modem target
// (telnet://host[:port], raw://host:port or host[:port]). Throws MachineFileError.
MachineFile parseMachineFile(const std::string& text, const std::string& fileNameForErrors);

// Reads machine.ini in directory, writing it with the defaults first when it is missing.
// Throws MachineFileError.
MachineFile loadMachineFile(const std::filesystem::path& directory);

}  // namespace platform::host
