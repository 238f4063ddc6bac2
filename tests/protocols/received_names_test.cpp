// The one rule every receiver asks before it writes a received file: the program's own files
// and names under which no file can be written are never touched.
#include "protocols/received_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "session/phone_directory.h"
#include "session/program_files.h"
#include "tests/protocols/engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using protocols::ReceivedNameUse;

class ReceivedNames : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        fs::create_directories(directory / "ZARN" / "SUB");
        fs::create_directories(directory / "ZARN" / "MYBBS");
        fs::create_directories(directory / "ELSE");
        writeHostFile("ZARN/zarnphon.dat", {1, 2, 3});
        writeHostFile("ZARN/known_hosts", {1});
        writeHostFile("ZARN/bbs.key", {1});
        ::mkfifo((directory / "ZARN" / "FIFO").c_str(), 0600);
        fs::create_symlink(directory / "ELSE", directory / "ZARN" / "LINKDIR");
        fs::create_symlink(directory / "ZARN" / "zarnphon.dat", directory / "ZARN" / "LINK.DAT");
        session::clearPhoneDirectory();
        session::setDirectoryText(1, session::DirectoryField::Name, "MYBBS");
        session::setDirectoryText(2, session::DirectoryField::Name, "New.BBS");
        session::state().boardName = "CHOSEN";
        session::state().programDirectory = "C:\\ZARN\\";
        ASSERT_EQ(files->changeDirectory("C:\\ZARN"), 0);
    }
    void TearDown() override {
        session::clearPhoneDirectory();
        EngineTest::TearDown();
    }
};

TEST_F(ReceivedNames, ProgramFilesAndNamesThatHoldNoFileAreNeverWritten) {
    struct Case {
        const char* path;
        ReceivedNameUse use;
    };
    const Case cases[] = {
        {"ZARNCOMM.DAT", ReceivedNameUse::ProgramFile},
        {"zarnphon.dat", ReceivedNameUse::ProgramFile},  // exists on the host in lower case
        {"MACHINE.INI", ReceivedNameUse::ProgramFile},
        {"MOVEFILE.BAT", ReceivedNameUse::ProgramFile},
        {"UNZIP.BAT.", ReceivedNameUse::ProgramFile},  // DOS drops the trailing dot
        {"LOGFILE.LOG", ReceivedNameUse::ProgramFile},
        {"C:\\ZARN\\UNZIP.BAT", ReceivedNameUse::ProgramFile},
        {"\\ZARN\\SUB\\..\\UNZIP.BAT", ReceivedNameUse::ProgramFile},
        {"MYBBS", ReceivedNameUse::ProgramFile},   // a board's cache directory
        {"NEWBBS", ReceivedNameUse::ProgramFile},  // one not made yet: "New.BBS" cleaned
        {"ZARNCALL.DAT", ReceivedNameUse::ProgramFile},
        {"CHOSEN", ReceivedNameUse::ProgramFile},
        {"DIRECT", ReceivedNameUse::ProgramFile},
        {"MYBBS\\12.BMP", ReceivedNameUse::ProgramFile},  // inside a cache directory
        {"C:\\ZARN\\MYBBS\\MYBBS", ReceivedNameUse::ProgramFile},
        {"KNOWN_~1", ReceivedNameUse::ProgramFile},  // known_hosts, the trusted host keys
        {"BBS.KEY", ReceivedNameUse::ProgramFile},   // a key file named for a target
        {"NEW.KEY", ReceivedNameUse::ProgramFile},   // one not made yet
        {"SUB\\BBS.KEY", ReceivedNameUse::Write},
        {"12.ZIP", ReceivedNameUse::Write},
        {"ZARNPHON.BAK", ReceivedNameUse::Write},
        {"SUB\\ZARNCOMM.DAT", ReceivedNameUse::Write},  // not the program directory
        {"C:\\ELSE\\UNZIP.BAT", ReceivedNameUse::Write},
        {"LINKDIR\\UNZIP.BAT", ReceivedNameUse::Write},  // ELSE, through a link on the drive
        {"", ReceivedNameUse::Unusable},
        {".", ReceivedNameUse::Unusable},
        {"..", ReceivedNameUse::Unusable},
        {"SUB\\", ReceivedNameUse::Unusable},
        {"*.ZIP", ReceivedNameUse::Unusable},
        {"A?.TXT", ReceivedNameUse::Unusable},
        {"SUB", ReceivedNameUse::Unusable},  // a directory
        {"FIFO", ReceivedNameUse::Unusable},
        {"LINK.DAT", ReceivedNameUse::Unusable},
        {"NOWHERE\\X.TXT", ReceivedNameUse::Unusable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(protocols::receivedNameUse(c.path), c.use) << '"' << c.path << '"';
    }
    // Through a link on the drive that leads to the program directory, its files are its own.
    fs::create_symlink(directory / "ZARN", directory / "ELSE" / "BACK");
    EXPECT_EQ(protocols::receivedNameUse("C:\\ELSE\\BACK\\ZARNCOMM.DAT"),
              ReceivedNameUse::ProgramFile);
    // Without a program directory (a headless tool) nothing is the program's.
    session::state().programDirectory = "";
    EXPECT_EQ(protocols::receivedNameUse("ZARNCOMM.DAT"), ReceivedNameUse::Write);
}

}  // namespace
