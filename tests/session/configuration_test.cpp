/*
 * Checks how the settings file zarncomm.dat and the phone directory beside it are written, read
 * back and reported on when they are bad. A test puts bytes on a temporary drive C or fills the
 * shared session::configuration() object, calls load, write or save, then compares that object,
 * the host file and the message boxes shown. Since the configuration is shared state, tests reset
 * or spoil its fields before a load, so that a value left over cannot pass for one that was read.
 * Errors arrive as a thrown ProgramStop, after the box has been shown.
 */
#include "session/configuration.h"

#include <filesystem>
#include <functional>

#include "dos_drive_fixture.h"
#include "failing_writes.h"
#include "session/modem_line.h"
#include "session/phone_directory.h"
#include "session/program_stop.h"
#include "session/run_time_error.h"
#include "session/session_state.h"
#include "ui/terminal_screen.h"

// Builds on the temporary drive, where the program directory is C:\ZARN\, so a host file written
// here is the one the program opens by its DOS name.
class ConfigurationFile : public DosDriveFixture {
  protected:
    static std::string nineLines(const std::string& line1, const std::string& line4,
                                 const std::string& line7) {
        return line1 + "\r\n$2F8\r\n2400\r\n" + line4 + "\r\nATZ\r\nATH0\r\n" + line7 +
               "\r\nJOHN\r\nATDT\r\n";
    }
};

TEST_F(ConfigurationFile, WritesTheNineLinesAndReadsThemBack) {
    // A reference to the shared object, so it shows the reloaded values after the reset below
    // without being fetched again.
    session::Configuration& config = session::configuration();
    config.portNumber = 3;
    config.portBaseText = "$3E8";
    config.baudText = "9600";
    config.entryCount = 12;
    config.initString1 = "ATZ";
    config.initString2 = "ATH0M1&D0&C1";
    config.baudLocked = true;
    config.userName = "JOHN DOE";
    config.dialPrefix = "ATDP";
    session::writeConfigurationFile();
    EXPECT_EQ(hostText("zarncomm.dat"),
              "COM3:\r\n$3E8\r\n9600\r\n12\r\nATZ\r\nATH0M1&D0&C1\r\n1\r\nJOHN DOE\r\nATDP\r\n");

    // With every field back at its default, the values checked below that differ from a default
    // can only have come from the file.
    session::configuration() = session::Configuration{};
    session::loadConfiguration();
    EXPECT_EQ(config.portNumber, 3);
    // The transfer index counts ports from zero: COM3 gives 2.
    EXPECT_EQ(config.transferPortIndex, 2);
    EXPECT_EQ(config.portBaseText, "$3E8");
    EXPECT_EQ(config.baudText, "9600");
    EXPECT_EQ(config.transferSpeed, 9600);
    EXPECT_EQ(config.entryCount, 12);
    EXPECT_EQ(config.initString1, "ATZ");
    EXPECT_EQ(config.initString2, "ATH0M1&D0&C1");
    EXPECT_TRUE(config.baudLocked);
    EXPECT_EQ(config.userName, "JOHN DOE");
    EXPECT_EQ(config.dialPrefix, "ATDP");
    EXPECT_EQ(desktop.dialogsNamed("SETUP").size(), 0u);
}

TEST_F(ConfigurationFile, TheLockIsOnOnlyForExactlyOne) {
    for (const auto& [line7, locked] :
         std::initializer_list<std::pair<const char*, bool>>{{"1", true},
                                                             {"0", false},
                                                             {"yes", false},
                                                             {"", false},
                                                             {"1 ", false},
                                                             {"11", false}}) {
        writeHostFile("zarncomm.dat", nineLines("COM1:", "0", line7));
        // Starts from the opposite of the expected value, so a load that left the flag alone would
        // fail in each case. The inputs "1 " and "11" show that the whole line is compared, not
        // its first character.
        session::configuration().baudLocked = !locked;
        session::loadConfiguration();
        EXPECT_EQ(session::configuration().baudLocked, locked) << "[" << line7 << "]";
    }
}

TEST_F(ConfigurationFile, ThePortComesFromTheDigitsOfTheFirstTenCharacters) {
    // The digits found are joined into one number, wherever they stand: in "COM1:    2" the 1 is
    // the fourth character and the 2 the tenth, which gives 12. Text without digits gives port 0.
    const struct {
        const char* line1;
        int16_t port;
    } cases[] = {
        {"COM3:", 3},       {"COM2:garbage", 2}, {"port 4", 4}, {"", 0},
        {"COM:      4", 0},  // the digit is the eleventh character
        {"COM1:    2", 12},
    };
    for (const auto& c : cases) {
        writeHostFile("zarncomm.dat", nineLines(c.line1, "0", "0"));
        session::loadConfiguration();
        EXPECT_EQ(session::configuration().portNumber, c.port) << c.line1;
        // The index is a byte, so port 0 wraps round to 255 rather than to -1.
        EXPECT_EQ(session::configuration().transferPortIndex, static_cast<uint8_t>(c.port - 1))
            << c.line1;
    }
}

// Whatever line 1 folds to, the saved file reads back as the same port and transfer index.
TEST_F(ConfigurationFile, ThePortReadsBackAsItselfAfterASave) {
    // Several of these exceed int16_t. The ten-character limit applies first: COM4294967299 leaves
    // the digits 4294967, and 123456789012 leaves 1234567890.
    for (const char* line1 : {"COM3:", "COM44543:", "COM99999", "COM32768:", "COM65535:", "COM0:",
                              "COM:", "COM4294967299", "123456789012"}) {
        writeHostFile("zarncomm.dat", nineLines(line1, "0", "0"));
        session::loadConfiguration();
        // A copy, not a reference, because the reset and second load below overwrite the shared
        // object.
        const session::Configuration first = session::configuration();
        session::writeConfigurationFile();
        const std::string saved = hostText("zarncomm.dat");
        session::configuration() = session::Configuration{};
        session::loadConfiguration();
        EXPECT_EQ(session::configuration().portNumber, first.portNumber)
            << line1 << " saved as " << saved.substr(0, saved.find('\r'));
        EXPECT_EQ(session::configuration().transferPortIndex, first.transferPortIndex) << line1;
        // The port is read from digits alone, so a minus sign in the file would be lost and a
        // negative port would come back as a different one.
        EXPECT_EQ(saved.find('-'), std::string::npos) << saved;
    }
}

// A file without a port says which file and which line, not only that COM0 failed.
TEST_F(ConfigurationFile, APortLineWithoutDigitsIsNamedWhenTheLineFails) {
    const struct {
        std::string content;
        std::string message;
    } cases[] = {
        {"", "Error trying to initialize COM0: C:\\ZARN\\zarncomm.dat is empty"},
        {nineLines("COMX:", "0", "0"),
         "Error trying to initialize COM0: line 1 of C:\\ZARN\\zarncomm.dat names no port "
         "(\"COMX:\")"},
        {nineLines("COM7:", "0", "0"), "Error trying to initialize COM7"},
    };
    // Only COM1 can be opened, so the ports 0, 0 and 7 of the three cases all fail.
    comm.onlyAllow({"COM1"});
    for (const auto& c : cases) {
        writeHostFile("zarncomm.dat", c.content);
        session::loadConfiguration();
        desktop.shownBoxes.clear();
        // openLine() takes the port counted from zero. A configuration without a port therefore
        // passes -1, and the message still has to say COM0.
        EXPECT_THROW(session::openLine(session::configuration().portNumber - 1),
                     session::ProgramStop);
        ASSERT_EQ(desktop.shownBoxes.size(), 1u);
        EXPECT_EQ(desktop.shownBoxes[0].text, c.message);
    }
}

TEST_F(ConfigurationFile, TextLinesAreKeptAsTheyStandAndCutAt255) {
    const std::string oddBase = "  $2F8 \t(any)  ";
    const std::string longName(300, 'n');
    writeHostFile("zarncomm.dat", "COM2:\r\n" + oddBase + "\r\n19200\r\n  7\r\n\r\nAT&F\r\n0\r\n" +
                                      longName + "\r\nATDT\r\n");
    session::loadConfiguration();
    const session::Configuration& config = session::configuration();
    EXPECT_EQ(config.portBaseText, oddBase);
    EXPECT_EQ(config.entryCount, 7);  // leading blanks skipped
    EXPECT_EQ(config.initString1, "");
    EXPECT_EQ(config.userName, std::string(255, 'n'));
    EXPECT_EQ(config.transferSpeed, 19200);
    session::writeConfigurationFile();
    // The port line takes 7 bytes, five characters and the line end; the 2 added at the end is the
    // line end after the base text. Blanks and the tab in it must survive the save.
    EXPECT_EQ(hostText("zarncomm.dat").substr(0, 7 + oddBase.size() + 2),
              "COM2:\r\n" + oddBase + "\r\n");
}

TEST_F(ConfigurationFile, AShortenedFileReadsTheMissingLinesAsEmpty) {
    writeHostFile("zarncomm.dat", "COM2:\r\n$2F8\r\n9600");
    // A value other than zero, so that the 0 expected below proves the absent line replaces the
    // old count.
    session::configuration().entryCount = 5;
    session::loadConfiguration();
    EXPECT_EQ(session::configuration().portNumber, 2);
    EXPECT_EQ(session::configuration().baudText, "9600");
    EXPECT_EQ(session::configuration().entryCount, 0);
    EXPECT_EQ(session::configuration().dialPrefix, "");
}

TEST_F(ConfigurationFile, AnEntryCountBeyondTheDirectoryIsKeptWithinIt) {
    writeHostFile("zarncomm.dat", nineLines("COM1:", "9999", "0"));
    session::loadConfiguration();
    // The count is held between 0 and 700: 9999 becomes 700 and, below, -3 becomes 0.
    EXPECT_EQ(session::configuration().entryCount, 700);
    writeHostFile("zarncomm.dat", nineLines("COM1:", "-3", "0"));
    session::loadConfiguration();
    EXPECT_EQ(session::configuration().entryCount, 0);
}

TEST_F(ConfigurationFile, LoadingAlsoReadsThePhoneDirectory) {
    writeHostFile("zarncomm.dat", nineLines("COM1:", "1", "0"));
    std::string block(session::phoneDirectorySize, '\0');
    // Records are 77 bytes long and entry 1 starts at byte 77, so the bytes before it belong to no
    // entry used here. The name opens the record as a length byte, here 3, followed by its
    // characters.
    block[77] = 3;
    block.replace(78, 3, "ABC");
    writeHostFile("zarnphon.dat", block);
    session::loadConfiguration();
    EXPECT_EQ(session::directoryText(1, session::DirectoryField::Name), "ABC");
}

TEST_F(ConfigurationFile, FirstRunWaitsForTheSetupDialogAndReadsWhatItWrote) {
    session::configuration().portBaseText = "$2F8";
    int rounds = 0;
    // No settings file exists, so loadConfiguration() keeps yielding until the dialog is finished.
    // Four rounds pass with no action, and the fifth fills in the dialog from inside the yield,
    // which lets the wait end.
    onYield = [&] {
        // The user works the dialog while the program waits for it.
        if (++rounds != 5) return;
        const platform::DialogId setup = desktop.openDialogNamed("SETUP");
        ASSERT_NE(setup, 0);
        EXPECT_EQ(desktop.control(setup, 1017)->text, "2400");
        EXPECT_TRUE(desktop.control(setup, 1011)->checked);
        desktop.pressControl(setup, 1013);
        // The blank typed after the number must not be kept: the text checked below is "9600" and
        // the speed 9600.
        desktop.setItemText(setup, 1017, "9600 ");
        desktop.pressControl(setup, 1019);
    };
    session::loadConfiguration();
    EXPECT_TRUE(session::setupDone());
    EXPECT_EQ(rounds, 5);
    EXPECT_EQ(hostText("zarncomm.dat").substr(0, 7), "COM3:\r\n");
    EXPECT_EQ(session::configuration().portNumber, 3);
    EXPECT_EQ(session::configuration().transferPortIndex, 2);
    EXPECT_EQ(session::configuration().transferSpeed, 9600);
    EXPECT_EQ(session::configuration().baudText, "9600");
    // The first blank made the window; one more was written on every round.
    EXPECT_EQ(desktop.mainWindowCreations(), 1);
    EXPECT_EQ(ui::cursorRow(), 2);
    EXPECT_EQ(ui::cursorColumn(), 1 + rounds);
}

TEST_F(ConfigurationFile, SavingWritesTheConfigurationAndThePhoneDirectory) {
    session::setDirectoryText(2, session::DirectoryField::Phone, "555-1234");
    session::configuration().entryCount = 2;
    session::saveConfiguration();
    // The 25 characters are 7 for the port line, 6 each for base and speed, 3 for the count, 2 for
    // the empty first init string and the first letter of the second.
    EXPECT_EQ(hostText("zarncomm.dat").substr(0, 25), "COM1:\r\n$2F8\r\n2400\r\n2\r\n\r\nA");
    const std::string block = hostText("zarnphon.dat");
    ASSERT_EQ(block.size(), session::phoneDirectorySize);
    // Entry 2 starts at 2 * 77 = 154 and its phone field 40 bytes further, at 194. The 9 bytes are
    // the length 8 and eight characters. The literal is split so that the escape does not take in
    // the digits of the number.
    EXPECT_EQ(block.substr(2 * 77 + 40, 9),
              "\x08"
              "555-1234");
}

// What reached the top of the program when an action stopped it.
struct Stopped {
    bool stopped = false;
    session::ProgramStop stop;
};

// Turns a thrown ProgramStop into a value, so exit code and box can be checked after the
// unwinding. An action that returns normally gives stopped == false, and other exceptions pass
// through.
template <typename Action>
Stopped stopOf(Action action) {
    try {
        action();
    } catch (const session::ProgramStop& stop) {
        return {true, stop};
    }
    return {};
}

TEST_F(ConfigurationFile, InputAndOutputErrorsStopTheProgramWithARunTimeError) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> act;
        int code;
        const char* box;
    } cases[] = {
        {"line 4 is no number",
         [this] { writeHostFile("zarncomm.dat", nineLines("COM1:", "12x", "0")); },
         [] { session::loadConfiguration(); }, 106,
         "Run-time error 106 (invalid numeric format) on file [C:\\ZARN\\zarncomm.dat]"},
        {"the file cannot be written", [] { session::state().programDirectory = "C:\\GONE\\"; },
         [] { session::writeConfigurationFile(); }, 3,
         "Run-time error 3 (dir not found) on file [C:\\GONE\\zarncomm.dat]"},
        // A directory of that name is no file to read: the first run's setup is taken as
        // done, and the reader then meets the error.
        {"the file cannot be read",
         [this] {
             std::filesystem::create_directory(hostFile("zarncomm.dat"));
             session::setupDone() = true;
         },
         [] { session::loadConfiguration(); }, 5, "Run-time error 5 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a directory as well as a file, and the next line restores the program directory,
        // since a case may have changed either one.
        std::filesystem::remove_all(hostFile("zarncomm.dat"));
        session::state().programDirectory = "C:\\ZARN\\";
        desktop.shownBoxes.clear();
        c.arrange();
        const Stopped result = stopOf(c.act);
        ASSERT_TRUE(result.stopped);
        EXPECT_TRUE(result.stop.runTimeError);
        EXPECT_EQ(result.stop.exitCode, c.code);
        ASSERT_EQ(desktop.shownBoxes.size(), 1u);
        // Compares only the start of the text, because the last case gives just the part up to the
        // error number.
        EXPECT_EQ(desktop.shownBoxes[0].text.rfind(c.box, 0), 0u) << desktop.shownBoxes[0].text;
        EXPECT_EQ(desktop.shownBoxes[0].icon, platform::MessageIcon::Stop);
    }
}

TEST_F(ConfigurationFile, ASaveCutShortLeavesTheOldFileToStartWith) {
    const std::string before = nineLines("COM2:", "0", "0");
    writeHostFile("zarncomm.dat", before);
    // The two 255-character strings make the new content longer than 510 bytes, so it cannot be
    // finished within the limit of 100 set below.
    session::configuration().userName = std::string(255, 'u');
    session::configuration().initString1 = std::string(255, 'i');
    // The write fails part way: the program stops with its run-time error, and the old file
    // is still there, whole, for the next start.
    Stopped result;
    // The stop is caught inside the lambda, so it does not unwind through
    // withWritesFailingAfter().
    test_support::withWritesFailingAfter(
        100, [&] { result = stopOf([] { session::writeConfigurationFile(); }); });
    ASSERT_TRUE(result.stopped);
    EXPECT_EQ(result.stop.exitCode, 101);
    ASSERT_EQ(desktop.shownBoxes.size(), 1u);
    EXPECT_EQ(desktop.shownBoxes[0].text.rfind("Run-time error 101 (disk write error) on file "
                                               "[C:\\ZARN\\zarncomm.dat]",
                                               0),
              0u)
        << desktop.shownBoxes[0].text;
    EXPECT_EQ(hostText("zarncomm.dat"), before);
}
