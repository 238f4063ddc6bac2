#include "session/configuration.h"

#include <sys/resource.h>

#include <csignal>

#include "dos_drive_fixture.h"
#include "session/phone_directory.h"
#include "session/run_time_error.h"

class ConfigurationFile : public DosDriveFixture {
  protected:
    static std::string nineLines(const std::string& line1, const std::string& line4,
                                 const std::string& line7) {
        return line1 + "\r\n$2F8\r\n2400\r\n" + line4 + "\r\nATZ\r\nATH0\r\n" + line7 +
               "\r\nJOHN\r\nATDT\r\n";
    }
};

TEST_F(ConfigurationFile, WritesTheNineLinesAndReadsThemBack) {
    Configuration& config = configuration();
    config.portNumber = 3;
    config.portBaseText = "$3E8";
    config.baudText = "9600";
    config.entryCount = 12;
    config.initString1 = "ATZ";
    config.initString2 = "ATH0M1&D0&C1";
    config.baudLocked = true;
    config.userName = "JOHN DOE";
    config.dialPrefix = "ATDP";
    writeConfigurationFile();
    EXPECT_EQ(hostText("zarncomm.dat"),
              "COM3:\r\n$3E8\r\n9600\r\n12\r\nATZ\r\nATH0M1&D0&C1\r\n1\r\nJOHN DOE\r\nATDP\r\n");

    configuration() = Configuration{};
    loadConfiguration();
    EXPECT_EQ(config.portNumber, 3);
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
        configuration().baudLocked = !locked;
        loadConfiguration();
        EXPECT_EQ(configuration().baudLocked, locked) << "[" << line7 << "]";
    }
}

TEST_F(ConfigurationFile, ThePortComesFromTheDigitsOfTheFirstTenCharacters) {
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
        loadConfiguration();
        EXPECT_EQ(configuration().portNumber, c.port) << c.line1;
        EXPECT_EQ(configuration().transferPortIndex, static_cast<uint8_t>(c.port - 1)) << c.line1;
    }
}

TEST_F(ConfigurationFile, TextLinesAreKeptAsTheyStandAndCutAt255) {
    const std::string oddBase = "  $2F8 \t(any)  ";
    const std::string longName(300, 'n');
    writeHostFile("zarncomm.dat", "COM2:\r\n" + oddBase + "\r\n19200\r\n  7\r\n\r\nAT&F\r\n0\r\n" +
                                      longName + "\r\nATDT\r\n");
    loadConfiguration();
    const Configuration& config = configuration();
    EXPECT_EQ(config.portBaseText, oddBase);
    EXPECT_EQ(config.entryCount, 7);  // leading blanks skipped
    EXPECT_EQ(config.initString1, "");
    EXPECT_EQ(config.userName, std::string(255, 'n'));
    EXPECT_EQ(config.transferSpeed, 19200);
    writeConfigurationFile();
    EXPECT_EQ(hostText("zarncomm.dat").substr(0, 7 + oddBase.size() + 2),
              "COM2:\r\n" + oddBase + "\r\n");
}

TEST_F(ConfigurationFile, AShortenedFileReadsTheMissingLinesAsEmpty) {
    writeHostFile("zarncomm.dat", "COM2:\r\n$2F8\r\n9600");
    configuration().entryCount = 5;
    loadConfiguration();
    EXPECT_EQ(configuration().portNumber, 2);
    EXPECT_EQ(configuration().baudText, "9600");
    EXPECT_EQ(configuration().entryCount, 0);
    EXPECT_EQ(configuration().dialPrefix, "");
}

TEST_F(ConfigurationFile, AnEntryCountBeyondTheDirectoryIsKeptWithinIt) {
    writeHostFile("zarncomm.dat", nineLines("COM1:", "9999", "0"));
    loadConfiguration();
    EXPECT_EQ(configuration().entryCount, 700);
    writeHostFile("zarncomm.dat", nineLines("COM1:", "-3", "0"));
    loadConfiguration();
    EXPECT_EQ(configuration().entryCount, 0);
}

TEST_F(ConfigurationFile, LoadingAlsoReadsThePhoneDirectory) {
    writeHostFile("zarncomm.dat", nineLines("COM1:", "1", "0"));
    std::string block(phoneDirectorySize, '\0');
    block[77] = 3;
    block.replace(78, 3, "ABC");
    writeHostFile("zarnphon.dat", block);
    loadConfiguration();
    EXPECT_EQ(directoryText(1, DirectoryField::Name), "ABC");
}

TEST_F(ConfigurationFile, FirstRunWaitsForTheSetupDialogAndReadsWhatItWrote) {
    configuration().portBaseText = "$2F8";
    int rounds = 0;
    onYield = [&] {
        // The user works the dialog while the program waits for it.
        if (++rounds != 5) return;
        const platform::DialogId setup = desktop.openDialogNamed("SETUP");
        ASSERT_NE(setup, 0);
        EXPECT_EQ(desktop.control(setup, 1017)->text, "2400");
        EXPECT_TRUE(desktop.control(setup, 1011)->checked);
        desktop.pressControl(setup, 1013);
        desktop.setItemText(setup, 1017, "9600 ");
        desktop.pressControl(setup, 1019);
    };
    loadConfiguration();
    EXPECT_TRUE(setupDone());
    EXPECT_EQ(rounds, 5);
    EXPECT_EQ(hostText("zarncomm.dat").substr(0, 7), "COM3:\r\n");
    EXPECT_EQ(configuration().portNumber, 3);
    EXPECT_EQ(configuration().transferPortIndex, 2);
    EXPECT_EQ(configuration().transferSpeed, 9600);
    EXPECT_EQ(configuration().baudText, "9600");
    // The first blank made the window; one more was written on every round.
    EXPECT_EQ(desktop.mainWindowCreations(), 1);
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(cursorColumn(), 1 + rounds);
}

TEST_F(ConfigurationFile, SavingWritesTheConfigurationAndThePhoneDirectory) {
    setDirectoryText(2, DirectoryField::Phone, "555-1234");
    configuration().entryCount = 2;
    saveConfiguration();
    EXPECT_EQ(hostText("zarncomm.dat").substr(0, 25), "COM1:\r\n$2F8\r\n2400\r\n2\r\n\r\nA");
    const std::string block = hostText("zarnphon.dat");
    ASSERT_EQ(block.size(), phoneDirectorySize);
    EXPECT_EQ(block.substr(2 * 77 + 40, 9),
              "\x08"
              "555-1234");
}

using ConfigurationFileDeathTest = ConfigurationFile;

TEST_F(ConfigurationFileDeathTest, ALine4ThatIsNoNumberStopsWithARunTimeError) {
    writeHostFile("zarncomm.dat", nineLines("COM1:", "12x", "0"));
    EXPECT_EXIT(loadConfiguration(), ::testing::ExitedWithCode(106),
                "box\\[Run-time error 106 .*zarncomm.dat.*\\|stop\\]");
}

TEST_F(ConfigurationFileDeathTest, AFileThatCannotBeWrittenStopsWithARunTimeError) {
    session().programDirectory = "C:\\GONE\\";
    EXPECT_EXIT(writeConfigurationFile(), ::testing::ExitedWithCode(3),
                "box\\[Run-time error 3 \\(dir not found\\) on file \\[C:.GONE.zarncomm.dat\\]");
}

TEST_F(ConfigurationFileDeathTest, AFileThatCannotBeReadStopsWithARunTimeError) {
    // A directory of that name is no file to read: the first run's setup is taken as done, and
    // the reader then meets the error.
    std::filesystem::create_directory(hostFile("zarncomm.dat"));
    setupDone() = true;
    // The user closes the window that stays open after the error.
    desktop.onMessageBox = [this] { desktop.queueQuit(); };
    EXPECT_EXIT(loadConfiguration(), ::testing::ExitedWithCode(5), "box\\[Run-time error 5 ");
}

TEST_F(ConfigurationFileDeathTest, ASaveCutShortLeavesTheOldFileToStartWith) {
    const std::string before = nineLines("COM2:", "0", "0");
    writeHostFile("zarncomm.dat", before);
    configuration().userName = std::string(255, 'u');
    configuration().initString1 = std::string(255, 'i');
    // The write fails part way (the file size limit): the program stops with its run-time
    // error, and the old file is still there, whole.
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit low{};
            ::getrlimit(RLIMIT_FSIZE, &low);
            low.rlim_cur = 100;
            ::setrlimit(RLIMIT_FSIZE, &low);
            writeConfigurationFile();
        },
        ::testing::ExitedWithCode(101), "box\\[Run-time error 101 .*zarncomm.dat");
    EXPECT_EQ(hostText("zarncomm.dat"), before);
}
