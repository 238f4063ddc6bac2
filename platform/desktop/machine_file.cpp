/*
 * Turns the machine settings text into a MachineFile, and writes a commented default text when the
 * directory has none. Loading reads the whole file and hands it to the parser, which starts from
 * built-in tty defaults and lets each NAME=VALUE line replace or erase one entry under the section
 * heading last seen. The first bad line throws MachineFileError, so a caller gets a complete
 * result or none. The first run skips the parser and returns a result built in code, which
 * therefore has to agree with the default text.
 */
#include "platform/desktop/machine_file.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/desktop/atomic_save.h"
#include "platform/desktop/modem_target.h"
#include "platform/desktop/plain_text.h"

namespace platform::host {
namespace {

// Expects a key already in upper case, as the parser passes it: "COM4" passes, "com4" and "COM5"
// do not. The length test comes first so that key[3] exists.
bool isPortName(const std::string& key) {
    return key.size() == 4 && key.compare(0, 3, "COM") == 0 && key[3] >= '1' && key[3] <= '4';
}

// "/a/b/" and "/a/b" are one directory; the root stays "/".
std::string withoutTrailingSlash(std::string directory) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    // Several slashes go too, "/a//" giving "/a"; the size test is what keeps "/" from becoming
    // empty.
    return directory;
}

}  // namespace

namespace {

// What the parser starts from, so a port or drive that a file doesn't mention keeps its value
// here: COM1 is /dev/ttyS0, COM4 is /dev/ttyS3 and C: is the host's root. The modem is not among
// these; a file has to name it.
MachineFile ttyDefaults() {
    MachineFile machine;
    for (int port = 1; port <= 4; ++port) {
        machine.deviceByPort["COM" + std::to_string(port)] = "/dev/ttyS" + std::to_string(port - 1);
    }
    machine.hostDirectoryByDrive['C'] = "/";
    return machine;
}

// mode=, serialmode= and characters= of [terminal]; an empty value is the classic default.
template <typename Fail>
void readTerminalEntry(const std::string& key, const std::string& value, MachineFile& machine,
                       const Fail& fail) {
    // Upper case makes the value's case irrelevant; the key has come in upper case already.
    const std::string word = upper(value);
    if (key == "MODE" || key == "SERIALMODE") {
        TerminalMode mode = TerminalMode::Classic;
        if (word == "ANSI") {
            mode = TerminalMode::Ansi;
        } else if (!word.empty() && word != "CLASSIC") {
            // The parser's fail throws, so a bad word never reaches the assignment below.
            fail("a terminal mode is ansi or classic");
        }
        (key == "MODE" ? machine.modemTerminal : machine.serialTerminal).mode = mode;
    } else if (key == "CHARACTERS") {
        CharacterSet characters = CharacterSet::Cp437;
        if (word == "UTF8" || word == "UTF-8") {
            characters = CharacterSet::Utf8;
        } else if (!word.empty() && word != "CP437") {
            fail("a character set is cp437 or utf8");
        }
        // One entry sets both terminals, unlike the mode, which the modem and the serial ports
        // have separately.
        machine.modemTerminal.characters = machine.serialTerminal.characters = characters;
    } else if (key == "ZMODEMAUTOSTART") {
        // An empty value here means yes, so clearing the entry does not turn the automatic start
        // off.
        if (word == "YES" || word == "ON" || word == "1" || word.empty()) {
            machine.zmodemAutoStart = true;
        } else if (word == "NO" || word == "OFF" || word == "0") {
            machine.zmodemAutoStart = false;
        } else {
            fail("ZmodemAutoStart is yes or no");
        }
    } else {
        fail("unknown terminal entry (expected mode, serialmode, characters or ZmodemAutoStart)");
    }
}

}  // namespace

// Loading returns this right after writing the default text, without parsing it. A default changed
// in one must be changed in the other, or the first run would behave differently from the second,
// which reads the file.
MachineFile defaultMachineFile() {
    MachineFile machine = ttyDefaults();
    machine.deviceByPort["COM1"] = "modem";
    machine.modemTerminal.mode = TerminalMode::Ansi;
    return machine;
}

std::string defaultMachineFileText(const std::string& driveC) {
    std::ostringstream text;
    text << "; The PC that ZarnCOMM runs on: its serial ports and its drives.\n"
         << "; Lines starting with ';' are comments. An empty value removes the entry.\n"
         << "[ports]\n";
    text << "; COM1 is the built-in modem: it dials telnet boards over the network\n"
         << "; (ATDT host:port, or a number listed under [numbers]); a tty path instead\n"
         << "; puts a real modem there, COM1=/dev/ttyS0\n"
         << "COM1=modem\n";
    // Tty numbers start at 0 and port numbers at 1, so COM2 is written as /dev/ttyS1, as in
    // ttyDefaults.
    for (int port = 2; port <= 4; ++port) {
        text << "; COM" << port << " is the tty device at this path\n"
             << "COM" << port << "=/dev/ttyS" << port - 1 << "\n";
    }
    text << "[drives]\n"
         << "; drive C: is this host directory (other letters may be added, D=/home/user)\n"
         << "C=" << driveC << "\n"
         << "[numbers]\n"
         << "; what the built-in modem dials for a directory number or name, for example\n"
         << "; 555-1234=telnet://bbs.example.org:2323 or MYBOARD=raw://10.0.0.5:5000;\n"
         << "; words after a target choose its terminal: ansi or classic (classic for a\n"
         << "; board that runs zarnhost), utf8 or cp437 (555-1234=bbs.example.org ansi utf8)\n"
         << "[terminal]\n"
         << "; how the built-in modem's calls are read unless their target says otherwise:\n"
         << "; ansi (what boards expect of a terminal of type ANSI) or classic\n"
         << "mode=ansi\n"
         << "; the same for the serial ports COM1..COM4 that are tty devices\n"
         << "serialmode=classic\n"
         << "; the boards' character set: cp437 (the PC's) or utf8\n"
         << "characters=cp437\n"
         << "; a Zmodem sender or receiver started on the board starts its transfer here\n"
         << "; by itself; no leaves it to Download Files and Upload Files\n"
         << "ZmodemAutoStart=yes\n";
    return text.str();
}

MachineFile parseMachineFile(const std::string& text, const std::string& fileName) {
    MachineFile machine = ttyDefaults();
    enum class Section { None, Ports, Drives, Numbers, Terminal } section = Section::None;
    std::istringstream lines(text);
    std::string raw;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        throw MachineFileError(fileName + " line " + std::to_string(lineNumber) + ": " + why +
                               ": \"" + trim(raw) + "\"");
    };
    while (std::getline(lines, raw)) {
        ++lineNumber;
        std::string line = trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            // This also stops a lone "[", whose length less 2 would wrap around in the substr
            // below. "[]" gets past it and fails as an unknown section.
            if (line.back() != ']') fail("a section name must end with ']'");
            std::string name = upper(trim(line.substr(1, line.size() - 2)));
            if (name == "PORTS") {
                section = Section::Ports;
            } else if (name == "DRIVES") {
                section = Section::Drives;
            } else if (name == "NUMBERS") {
                section = Section::Numbers;
            } else if (name == "TERMINAL") {
                section = Section::Terminal;
            } else {
                fail("unknown section (expected [ports], [drives], [numbers] or [terminal])");
            }
            // A section may appear more than once; its entries add to the earlier ones, and a
            // repeated key takes the later value.
            continue;
        }
        // Only the first '=' splits the line, so a value may contain more of them. A ';' after the
        // value is part of the value, as comments are recognised only at the start of a line.
        size_t equals = line.find('=');
        if (equals == std::string::npos) fail("expected NAME=VALUE");
        std::string name = trim(line.substr(0, equals));
        std::string key = upper(name);
        std::string value = trim(line.substr(equals + 1));
        switch (section) {
            case Section::None:
                fail("entry before any section ([ports], [drives], [numbers] or [terminal])");
                break;
            case Section::Terminal:
                readTerminalEntry(key, value, machine, fail);
                break;
            case Section::Numbers:
                // Numbers are stored under the name as typed, not under the upper-case key that
                // ports and drives use.
                if (name.empty()) fail("a number needs a name before '='");
                if (value.empty()) {
                    machine.modemNumbers.erase(name);
                } else if (!parseModemTarget(value)) {
                    fail(
                        "not a modem target (telnet://host[:port], raw://host:port or "
                        "host[:port])");
                } else {
                    machine.modemNumbers[name] = value;
                }
                break;
            case Section::Ports:
                if (!isPortName(key)) fail("unknown port (expected COM1 to COM4)");
                // Erasing differs from leaving the line out: "COM2=" leaves no COM2 at all, while
                // no COM2 line keeps /dev/ttyS1.
                if (value.empty()) {
                    machine.deviceByPort.erase(key);
                } else {
                    machine.deviceByPort[key] = value;
                }
                break;
            case Section::Drives:
                // The size test guards key[0] against an empty name, as in "=/home".
                if (key.size() != 1 || key[0] < 'A' || key[0] > 'Z') {
                    fail("a drive is one letter, A to Z");
                }
                // Emptiness is tested before value[0] is looked at. "C=" takes away the default
                // drive C:.
                if (value.empty()) {
                    machine.hostDirectoryByDrive.erase(key[0]);
                } else if (value[0] != '/') {
                    fail("a drive's directory must be an absolute path");
                } else {
                    machine.hostDirectoryByDrive[key[0]] = withoutTrailingSlash(value);
                }
                break;
        }
    }
    return machine;
}

MachineFile loadMachineFile(const std::filesystem::path& directory) {
    std::filesystem::path path = directory / machineFileName;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code error;
        // A file that is there but won't open is an error, so that the user's settings are not
        // replaced by the defaults.
        if (std::filesystem::exists(path, error)) {
            throw MachineFileError(path.string() + ": cannot be read");
        }
        const std::string text = defaultMachineFileText();
        if (saveFileAtomically(path.string(), text.data(), text.size(),
                               SavedFileAccess::AsBefore) != 0) {
            throw MachineFileError(path.string() + ": cannot be written");
        }
        return defaultMachineFile();
    }
    // An empty file is not treated as a missing one: it parses to the tty defaults, with COM1 on
    // /dev/ttyS0 and not on the modem.
    std::ostringstream text;
    text << in.rdbuf();
    return parseMachineFile(text.str(), path.string());
}

}  // namespace platform::host
