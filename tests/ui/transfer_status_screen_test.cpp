// The transfer status screen drawn on the terminal of the scripted desktop, with its values
// read from a real protocol object whose counters the test sets.
#include "ui/transfer_status_screen.h"

#include "platform/platform.h"
#include "protocols/protocol_utils.h"
#include "protocols/xmodem.h"
#include "protocols/zmodem.h"
#include "ui/terminal_screen.h"
#include "ui_fixture.h"

namespace {

// A file system whose directory search finds one file of a known size.
class OneFileDos : public test_support::MemoryDosFiles {
  public:
    std::string name;
    int32_t size = 0;
    int findFirst(const std::string& pattern, uint8_t, platform::SearchHandle*,
                  platform::DosDirectoryEntry* entry) override {
        if (pattern != name) return platform::dos_error::noMoreFiles;
        entry->name = name;
        entry->size = size;
        return platform::dos_error::none;
    }
};

}  // namespace

class TransferStatusScreen : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        platform::Services services = platform::services();
        services.files = &oneFile;
        platform::install(services);
        xmodem = std::make_unique<protocols::XmodemProtocol>(nullptr, true, false);
        ui::clearScreen();
    }
    void TearDown() override {
        xmodem.reset();
        UiFixture::TearDown();
    }

    // Columns from..to (from 1) of a row (from 1), as code page 437 bytes.
    static std::string cells(int row, int from, int to) {
        std::string text;
        for (int x = from; x <= to; ++x) text += static_cast<char>(ui::screenCell(x - 1, row - 1));
        return text;
    }
    static std::string value(int row) { return cells(row, 22, 35); }

    protocols::TransferProtocol& base() { return *xmodem; }

    OneFileDos oneFile;
    std::unique_ptr<protocols::XmodemProtocol> xmodem;
};

TEST_F(TransferStatusScreen, TheFrameIsAStyle3BoxWithTheLabelsOfTheDirection) {
    const struct {
        bool upload;
        const char* bytes;
        const char* blocks;
    } cases[] = {
        {false, "Bytes received  : ", "Blocks received : "},
        {true, "Bytes sent      : ", "Blocks sent     : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upload);
        ui::clearScreen();
        const ui::TransferStatusScreen frame(c.upload);
        EXPECT_EQ(cells(2, 1, 40), "\xD5" + std::string(38, '\xCD') + "\xB8");
        EXPECT_EQ(cells(18, 1, 40), "\xD4" + std::string(38, '\xCD') + "\xBE");
        for (int row = 3; row <= 17; ++row) {
            EXPECT_EQ(cells(row, 1, 1), "\xB3");
            EXPECT_EQ(cells(row, 40, 40), "\xB3");
        }
        EXPECT_EQ(cells(1, 1, 40), std::string(40, ' '));
        EXPECT_EQ(cells(4, 4, 21), "File Name       : ");
        EXPECT_EQ(cells(6, 4, 21), "File Size       : ");
        EXPECT_EQ(cells(7, 4, 21), c.bytes);
        EXPECT_EQ(cells(9, 4, 21), "Block size      : ");
        EXPECT_EQ(cells(10, 4, 21), "Total blocks    : ");
        EXPECT_EQ(cells(11, 4, 21), c.blocks);
        EXPECT_EQ(cells(8, 4, 21), "Percent done    : ");
        EXPECT_EQ(cells(13, 4, 21), "# of Errors     : ");
        EXPECT_EQ(cells(14, 4, 21), "Speed           : ");
        EXPECT_EQ(cells(15, 4, 21), "Time left       : ");
        EXPECT_EQ(cells(16, 4, 5), "> ");
    }
}

TEST_F(TransferStatusScreen, ProgressWritesTheObjectsCountersInPlace) {
    ui::TransferStatusScreen status(true);
    base().fileLength = 0;
    base().blockSize = 128;
    status.onProgress(*xmodem);
    EXPECT_EQ(value(10), "1" + std::string(13, ' '));  // a file of 0 bytes is 1 block

    base().fileLength = 5000;
    base().blockSize = 1024;
    base().bytesTransferred = 3072;
    base().errorCount = 2;
    status.onProgress(*xmodem);
    EXPECT_EQ(value(7).substr(0, 5), "3072 ");
    EXPECT_EQ(value(8).substr(0, 4), "61% ");
    EXPECT_EQ(value(9).substr(0, 5), "1024 ");
    EXPECT_EQ(value(10).substr(0, 2), "5 ");
    EXPECT_EQ(value(11).substr(0, 2), "3 ");
    EXPECT_EQ(value(13).substr(0, 2), "2 ");

    // A shorter value leaves nothing of the longer one, up to the box's side.
    base().blockSize = 128;
    status.onProgress(*xmodem);
    EXPECT_EQ(cells(9, 22, 39), "128" + std::string(15, ' '));
    EXPECT_EQ(cells(9, 40, 40), "\xB3");

    // The block counter goes on past 65,535 blocks.
    base().fileLength = 100'000'000;
    base().bytesTransferred = 70'000 * 128;
    status.onProgress(*xmodem);
    EXPECT_EQ(value(11).substr(0, 6), "70000 ");
}

TEST_F(TransferStatusScreen, SpeedAndTimeLeftFollowTheClockFromTheFilesStart) {
    ui::TransferStatusScreen status(false);
    auto zmodem = std::make_unique<protocols::ZmodemProtocol>(nullptr);
    zmodem->fileName = "C:\\ZARN\\BIG.BIN";
    zmodem->fileLength = 1'000'000;
    zmodem->blockSize = 1024;
    status.onFileEvent(*zmodem, protocols::FileEvent::receiving);
    // The sender's length, not what lies on the disk.
    EXPECT_EQ(value(6), "1000000" + std::string(7, ' '));
    status.onProgress(*zmodem);
    EXPECT_EQ(value(14), std::string(14, ' '));  // no speed before a second has passed

    clock.advanceMilliseconds(2000);
    zmodem->bytesTransferred = 200'000;
    status.onProgress(*zmodem);
    EXPECT_EQ(value(8).substr(0, 4), "20% ");
    EXPECT_EQ(value(14), "100000 bytes/s");
    EXPECT_EQ(value(15).substr(0, 5), "0:08 ");
    zmodem.reset();

    // An Xmodem download knows no length.
    status = ui::TransferStatusScreen(false);
    base().fileLength = 0;
    status.onFileEvent(*xmodem, protocols::FileEvent::receiving);
    status.onProgress(*xmodem);
    EXPECT_EQ(value(6), "unknown" + std::string(7, ' '));
    EXPECT_EQ(value(8), std::string(14, ' '));
    EXPECT_EQ(value(10), std::string(14, ' '));
}

TEST_F(TransferStatusScreen, TheStatusLineChangesOnlyWithANewCodeThatHasAText) {
    xmodem->outcome = protocols::StatusCode::none;
    ui::TransferStatusScreen status(false);
    status.onProgress(*xmodem);
    EXPECT_EQ(cells(16, 6, 30), std::string(25, ' '));

    xmodem->outcome = protocols::StatusCode::timedOut;  // "Delay"
    const std::string delay = protocols::statusText(protocols::StatusCode::timedOut);
    ASSERT_FALSE(delay.empty());
    status.onProgress(*xmodem);
    EXPECT_EQ(cells(16, 6, 5 + static_cast<int>(delay.size())), delay);
    EXPECT_EQ(status.lastShownStatus(), protocols::StatusCode::timedOut);

    // The same code again is not rewritten: what stands there stays.
    ui::status_screen::writeAt("stale", 16, 6);
    status.onProgress(*xmodem);
    EXPECT_EQ(cells(16, 6, 10), "stale");

    // A recorded code shows the text of its code; one without a text keeps the old one.
    xmodem->outcome = protocols::recorded(protocols::statusCodeOf(2923));
    status.onProgress(*xmodem);
    EXPECT_EQ(cells(16, 6, 5 + static_cast<int>(delay.size())), delay);
    ui::status_screen::writeAt("stale", 16, 6);
    xmodem->outcome = protocols::statusShownAs(12345);
    ASSERT_TRUE(protocols::statusText(protocols::statusShownAs(12345)).empty());
    status.onProgress(*xmodem);
    EXPECT_EQ(cells(16, 6, 10), "stale");
    EXPECT_EQ(status.lastShownStatus(), protocols::statusShownAs(12345));

    // The next transfer's screen has shown nothing yet: the code the last one ended on is
    // written again.
    xmodem->outcome = protocols::StatusCode::timedOut;
    status.onProgress(*xmodem);
    status = ui::TransferStatusScreen(false);
    ui::status_screen::writeAt("stale", 16, 6);
    status.onProgress(*xmodem);
    EXPECT_EQ(cells(16, 6, 5 + static_cast<int>(delay.size())), delay);
}

TEST_F(TransferStatusScreen, AFileStartBlanksTheValuesAndShowsNameSizeAndDirection) {
    ui::TransferStatusScreen status(false);
    base().blockSize = 1024;
    base().bytesTransferred = 123456;
    status.onProgress(*xmodem);
    oneFile.name = "C:\\ZARN\\RECEIVED.ZIP";
    oneFile.size = 4711;
    base().fileName = "C:\\ZARN\\RECEIVED.ZIP";

    // Codes other than a file's start draw nothing.
    for (protocols::FileEvent code :
         {protocols::FileEvent::received, protocols::FileEvent::receiveFailed,
          protocols::FileEvent::sent}) {
        EXPECT_EQ(status.onFileEvent(*xmodem, code), 0);
    }
    EXPECT_EQ(value(7).substr(0, 7), "123456 ");
    EXPECT_EQ(value(4), std::string(14, ' '));

    EXPECT_EQ(status.onFileEvent(*xmodem, protocols::FileEvent::receiving), 0);
    EXPECT_EQ(value(4), "RECEIVED.ZIP  ");
    EXPECT_EQ(value(6), "unknown" + std::string(7, ' '));  // an Xmodem sender gives no length
    EXPECT_EQ(value(7), std::string(14, ' '));
    EXPECT_EQ(cells(2, 11, 33), "Receiving via Xmodem-1K");

    status = ui::TransferStatusScreen(true);
    status.onFileEvent(*xmodem, protocols::FileEvent::sending);
    EXPECT_EQ(value(6), "4711" + std::string(10, ' '));  // an upload's size on disk
    base().fileName = "C:\\ZARN\\OTHER.TXT";             // not on disk: size 0
    status.onFileEvent(*xmodem, protocols::FileEvent::sending);
    EXPECT_EQ(value(4), "OTHER.TXT     ");
    EXPECT_EQ(value(6), "0" + std::string(13, ' '));
    EXPECT_EQ(cells(2, 11, 31), "Sending via Xmodem-1K");
}
