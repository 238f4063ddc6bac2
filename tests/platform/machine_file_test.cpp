/*
 * Checks how the machine settings text is read, refused and written out. Most tests hand text
 * straight to parseMachineFile, along with the name its error messages show; the others give
 * loadMachineFile a directory, where it writes a default file if there is none. Maps are compared
 * whole where a stray entry would matter. Bad input comes back as a MachineFileError that names
 * the line.
 */
#include "platform/desktop/machine_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "temp_directory.h"

using platform::host::loadMachineFile;
using platform::host::MachineFile;
using platform::host::MachineFileError;
using platform::host::parseMachineFile;

namespace {

// A file that cannot be opened gives an empty string, so the searches that follow fail instead of
// the helper.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MachineFile, IsWrittenWithItsDefaultsWhenMissingAndReadBack) {
    test_support::TempDirectory directory;
    ASSERT_FALSE(directory.path().empty());
    MachineFile first = loadMachineFile(directory.path());
    const std::map<std::string, std::string> ports = {
        {"COM1", "modem"}, {"COM2", "/dev/ttyS1"}, {"COM3", "/dev/ttyS2"}, {"COM4", "/dev/ttyS3"}};
    const std::map<char, std::string> drives = {{'C', "/"}};
    EXPECT_EQ(first.deviceByPort, ports);
    EXPECT_EQ(first.hostDirectoryByDrive, drives);
    EXPECT_TRUE(first.modemNumbers.empty());

    std::string written = readAll(directory.path() / "machine.ini");
    // The newline on each side makes these whole lines: a commented or longer line does not match.
    // Only "[ports]" goes without the leading one, so it may open the file.
    for (const char* line : {"[ports]\n", "\nCOM1=modem\n", "\nCOM4=/dev/ttyS3\n", "\n[drives]\n",
                             "\nC=/\n", "\n[numbers]\n"}) {
        EXPECT_NE(written.find(line), std::string::npos) << line;
    }
    // Every entry is explained by a comment line just above it.
    std::istringstream lines(written);
    std::string previous, line;
    while (std::getline(lines, line)) {
        if (line.find('=') != std::string::npos && line[0] != ';') {
            // substr on an empty string gives "" and does not throw, so a blank line above an
            // entry fails the check.
            EXPECT_EQ(previous.substr(0, 1), ";") << line;
        }
        previous = line;
    }

    // Edited by the user, it is read, not rewritten.
    std::ofstream(directory.path() / "machine.ini") << "[ports]\nCOM1=/dev/pts/7\n";
    // The temporary stream was closed at the end of its statement, so the edited text is on disk
    // before this load.
    MachineFile second = loadMachineFile(directory.path());
    EXPECT_EQ(second.deviceByPort.at("COM1"), "/dev/pts/7");
    // A port the edited text leaves out keeps its default.
    EXPECT_EQ(second.deviceByPort.at("COM2"), "/dev/ttyS1");
    EXPECT_EQ(readAll(directory.path() / "machine.ini"), "[ports]\nCOM1=/dev/pts/7\n");
}

TEST(MachineFile, ToleratesBlanksCommentsAndCase) {
    MachineFile machine = parseMachineFile(
        "\n  ; a comment\n# another\n [ Ports ]\n com2 = /dev/pts/3 \r\n\nCOM3=\n"
        "[DRIVES]\n d = /home/user/dos/ \nC=\n",
        "machine.ini");
    EXPECT_EQ(machine.deviceByPort.at("COM2"), "/dev/pts/3");
    EXPECT_EQ(machine.deviceByPort.count("COM3"), 0u);  // emptied
    // A text without COM1 leaves it on a serial device; the modem comes only from the line in a
    // freshly written file.
    EXPECT_EQ(machine.deviceByPort.at("COM1"), "/dev/ttyS0");
    // C was emptied and so is dropped, and D loses both the blanks and the final slash: "
    // /home/user/dos/ " becomes "/home/user/dos".
    const std::map<char, std::string> drives = {{'D', "/home/user/dos"}};
    EXPECT_EQ(machine.hostDirectoryByDrive, drives);
}

TEST(MachineFile, ReadsTheModemNumbers) {
    MachineFile machine = parseMachineFile(
        "[numbers]\n555-1234 = telnet://bbs.example.org:2323\nRawBoard=raw://10.1.2.3:5000\n"
        "gone=host\ngone=\n[ports]\nCOM2=modem\n",
        "machine.ini");
    // An empty value takes back the earlier "gone" entry. Names here keep their case, as RawBoard
    // shows, while port names are raised to capitals.
    const std::map<std::string, std::string> numbers = {
        {"555-1234", "telnet://bbs.example.org:2323"}, {"RawBoard", "raw://10.1.2.3:5000"}};
    EXPECT_EQ(machine.modemNumbers, numbers);
    EXPECT_EQ(machine.deviceByPort.at("COM2"), "modem");
}

TEST(MachineFile, TurnsTheZmodemAutoStartOffAndOn) {
    EXPECT_TRUE(parseMachineFile("[ports]\n", "machine.ini").zmodemAutoStart);
    EXPECT_FALSE(
        parseMachineFile("[Terminal]\nzmodemautostart = No\n", "machine.ini").zmodemAutoStart);
    // The later of two entries for the same name wins: off, then on, gives on.
    EXPECT_TRUE(
        parseMachineFile("[terminal]\nZmodemAutoStart=off\nZmodemAutoStart=on\n", "machine.ini")
            .zmodemAutoStart);
}

TEST(MachineFile, NamesTheMalformedLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"COM1=/dev/ttyS0\n", "machine.ini line 1: entry before any section"},
        {"[ports]\n\nCOM1 /dev/ttyS0\n", "machine.ini line 3: expected NAME=VALUE"},
        {"[ports]\nCOM5=/dev/ttyS4\n", "machine.ini line 2: unknown port"},
        {"[drives]\nCD=/\n", "machine.ini line 2: a drive is one letter"},
        {"[drives]\nD=home\n", "machine.ini line 2: a drive's directory must be an absolute"},
        {"[modems]\n", "machine.ini line 1: unknown section"},
        {"[numbers]\n555-1234=ftp://host\n", "machine.ini line 2: not a modem target"},
        {"[numbers]\nX=raw://host\n", "machine.ini line 2: not a modem target"},
        {"[numbers]\n=host:23\n", "machine.ini line 2: a number needs a name"},
        {"[ports\n", "machine.ini line 1: a section name must end"},
        {"[terminal]\nZmodemAutoStart=maybe\n", "machine.ini line 2: ZmodemAutoStart is yes or no"},
        {"[terminal]\nColours=16\n", "machine.ini line 2: unknown terminal entry"},
    };
    for (const Case& c : cases) {
        try {
            parseMachineFile(c.text, "machine.ini");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const MachineFileError& error) {
            // rfind from position 0 can match only at the start, so this asks whether the message
            // begins with the expected text; more may follow it.
            EXPECT_EQ(std::string(error.what()).rfind(c.expected, 0), 0u) << error.what();
        }
    }
}

TEST(MachineFile, ChoosesTheTerminalOfEachKindOfPort) {
    using platform::CharacterSet;
    using platform::TerminalMode;
    // A new file: the built-in modem's calls in ANSI mode, serial lines classic.
    const MachineFile fresh =
        parseMachineFile(platform::host::defaultMachineFileText(), "machine.ini");
    EXPECT_EQ(fresh.modemTerminal.mode, TerminalMode::Ansi);
    EXPECT_EQ(fresh.serialTerminal.mode, TerminalMode::Classic);
    EXPECT_EQ(fresh.modemTerminal.characters, CharacterSet::Cp437);
    EXPECT_EQ(platform::host::defaultMachineFile().modemTerminal, fresh.modemTerminal);
    // A file written before the section existed: classic everywhere, as it was.
    const MachineFile old = parseMachineFile("[ports]\nCOM1=modem\n", "machine.ini");
    EXPECT_EQ(old.modemTerminal.mode, TerminalMode::Classic);
    // "mode" governs the modem's terminal and "SerialMode" the serial one, so the two can be set
    // in opposite ways.
    const MachineFile edited = parseMachineFile(
        "[terminal]\nmode=classic\nSerialMode=ANSI\ncharacters=utf8\n", "machine.ini");
    EXPECT_EQ(edited.modemTerminal.mode, TerminalMode::Classic);
    EXPECT_EQ(edited.serialTerminal.mode, TerminalMode::Ansi);
    EXPECT_EQ(edited.serialTerminal.characters, CharacterSet::Utf8);
    for (const char* bad : {"[terminal]\nmode=vt100\n", "[terminal]\ncharacters=latin1\n",
                            "[terminal]\ncolours=16\n"}) {
        EXPECT_THROW(parseMachineFile(bad, "machine.ini"), MachineFileError) << bad;
    }
}

TEST(MachineFile, ReportsADirectoryItCannotWriteTo) {
    // With no such directory there is neither a file to read nor a place to write the defaults.
    EXPECT_THROW(loadMachineFile("/nonexistent/zarn/directory"), MachineFileError);
}

}  // namespace
