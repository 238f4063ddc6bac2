#include "session/main_loop.h"

#include <vector>

#include "dos_drive_fixture.h"
#include "protocols/transfer_protocol.h"
#include "session/phone_directory.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace {

std::string screenRow(int row) {
    std::string text;
    for (int x = 0; x < 80; ++x) text += static_cast<char>(screenCell(x, row));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

class MainLoop : public DosDriveFixture {
  protected:
    void SetUp() override {
        DosDriveFixture::SetUp();
        onYield = [this] { clock.advanceMilliseconds(10); };
        configuration().initString1 = "ATZ";
        configuration().initString2 = "ATH0M1";
        openLine(0);
    }

    // The loop as it stands when the first pass begins.
    void startLoop() {
        beforeFirstPass();
        comm.takeWritten();
        panel = desktop.openDialogNamed("UTILS");
        ASSERT_NE(panel, 0);
    }

    std::string timeLeftText() { return desktop.control(panel, panel_item::timeLeft)->text; }

    void runPasses(int count) {
        for (int i = 0; i < count; ++i) runPass();
    }

    platform::DialogId panel = 0;
};

TEST_F(MainLoop, BeforeTheFirstPassTheModemIsInitialisedAndThePanelOpened) {
    std::vector<std::pair<int64_t, std::string>> writes;
    comm.setWriteHook([&](int, const uint8_t* bytes, int count) {
        writes.emplace_back(clock.millisecondOfDay(), std::string(bytes, bytes + count));
    });
    const int64_t start = clock.millisecondOfDay();
    beforeFirstPass();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].second, "ATZ\r");
    EXPECT_EQ(writes[0].first, start);
    EXPECT_EQ(writes[1].second, "ATH0M1\r");
    EXPECT_GT(writes[1].first, start + 1500);
    EXPECT_GT(clock.millisecondOfDay(), writes[1].first + 1500);

    EXPECT_EQ(screenRow(0), "ATZ");
    EXPECT_EQ(screenRow(1), "ATH0M1");
    EXPECT_EQ(cursorRow(), 3);
    EXPECT_EQ(screen().screenRows, 24);

    const platform::DialogId utils = desktop.openDialogNamed("UTILS");
    ASSERT_NE(utils, 0);
    EXPECT_TRUE(desktop.control(utils, panel_item::pressReturn)->enabled);
    EXPECT_FALSE(desktop.control(utils, panel_item::pauseContinue)->enabled);
    EXPECT_FALSE(desktop.control(utils, panel_item::pauseStop)->enabled);
    EXPECT_FALSE(desktop.control(utils, panel_item::logoff)->enabled);
}

TEST_F(MainLoop, AReceivedChunkEndsBeforeItsFirstNulAndIsConsumedWhole) {
    startLoop();
    comm.feed(std::vector<uint8_t>{'A', 'B', 0, 'C', 'D'});
    runPass();
    EXPECT_EQ(screenRow(2), "AB");
    EXPECT_EQ(lineInput().unreadCount, 0);
    EXPECT_TRUE(comm.line().incoming.empty());
    runPass();
    EXPECT_EQ(screenRow(2), "AB");
    EXPECT_EQ(cursorColumn(), 3);

    // The next chunk starts afresh after the discarded bytes.
    comm.feed("EF");
    runPass();
    EXPECT_EQ(screenRow(2), "ABEF");
}

TEST_F(MainLoop, TheChunkIsShownBeforeAKeyGoesOutAndKeysGoOnePerPassWithoutEcho) {
    startLoop();
    std::vector<uint8_t> screenAtWrite;
    comm.setWriteHook([&](int, const uint8_t*, int) { screenAtWrite.push_back(screenCell(0, 2)); });
    comm.feed("X");
    queueKey('a');
    queueKey('b');
    runPass();
    EXPECT_EQ(writtenText(), "a");
    ASSERT_EQ(screenAtWrite.size(), 1u);
    EXPECT_EQ(screenAtWrite[0], 'X');
    runPass();
    EXPECT_EQ(writtenText(), "ab");
    runPass();
    EXPECT_EQ(writtenText(), "ab");
    EXPECT_EQ(screenRow(2), "X");
}

TEST_F(MainLoop, EveryPendingRequestIsServedAndClearedInOnePass) {
    startLoop();
    SessionState& state = session();
    state.autoDownloadRequested = true;
    state.dialRequested = true;
    state.dialNumber = "555-1234";
    state.boardName = "ZARN";
    state.protocolChoice = 4;
    state.screenCaptureRequested = true;
    runPass();
    EXPECT_FALSE(state.autoDownloadRequested);
    EXPECT_FALSE(state.dialRequested);
    EXPECT_TRUE(state.dialNumber.empty());
    EXPECT_EQ(state.boardName, "ZARN");
    EXPECT_EQ(state.protocolChoice, -1);
    EXPECT_FALSE(state.screenCaptureRequested);
    EXPECT_FALSE(state.quitRequested);
}

TEST_F(MainLoop, TheCaretIsHiddenAroundEachActingStepWhileTheWindowHasTheFocus) {
    startLoop();
    SessionState& state = session();
    auto requestEverything = [&] {
        comm.feed("data");
        queueKey('k');
        state.autoDownloadRequested = true;
        state.dialRequested = true;
        state.protocolChoice = 0;
        state.screenCaptureRequested = true;
    };

    state.windowHasFocus = true;
    const int hidesBefore = desktop.caret().hideCalls;
    const int showsBefore = desktop.caret().showCalls;
    requestEverything();
    runPass();
    EXPECT_EQ(desktop.caret().hideCalls - hidesBefore, 6);
    EXPECT_EQ(desktop.caret().showCalls - showsBefore, 6);
    runPass();  // nothing to do: the caret is left alone
    EXPECT_EQ(desktop.caret().hideCalls - hidesBefore, 6);

    state.windowHasFocus = false;
    requestEverything();
    runPass();
    EXPECT_EQ(desktop.caret().hideCalls - hidesBefore, 6);
    EXPECT_EQ(desktop.caret().showCalls - showsBefore, 6);
}

TEST_F(MainLoop, WithTheSessionTimerOffTheTimeLeftIsNeverRefreshed) {
    startLoop();
    const std::string before = timeLeftText();
    runPasses(20000);
    EXPECT_EQ(timeLeftText(), before);
}

TEST_F(MainLoop, TheTimeLeftIsRefreshedEvery5000Passes) {
    startLoop();
    clock.set(14, 0, 0);
    session().sessionStartMinute = 13 * 60 + 30;
    session().minutesLeft = 60;
    const std::string before = timeLeftText();
    runPasses(4999);
    EXPECT_EQ(timeLeftText(), before);
    runPass();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 30");
    clock.set(14, 10, 0);
    runPasses(4999);
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 30");
    runPass();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 20");
}

TEST_F(MainLoop, TheTimeLeftCountsOnAcrossMidnight) {
    startLoop();
    session().sessionStartMinute = 23 * 60 + 50;
    session().minutesLeft = 60;
    clock.set(0, 15, 0);
    refreshTimeLeft();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 35");
}

TEST_F(MainLoop, WhenTheTimeRunsOutTheDisplayKeepsItsLastValueAndTheTimerStops) {
    startLoop();
    session().sessionStartMinute = 13 * 60;
    session().minutesLeft = 61;
    clock.set(13, 59, 0);
    refreshTimeLeft();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 2");
    clock.set(14, 0, 0);
    refreshTimeLeft();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 1");
    clock.set(14, 1, 0);
    refreshTimeLeft();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 1");
    EXPECT_EQ(session().sessionStartMinute, 0);
}

TEST_F(MainLoop, OnlyIdlePassesYieldAndQuitEndsTheLoopAfterItsPass) {
    bool loopStarted = false;
    int loopYields = 0;
    size_t bytesLeftAtFirstYield = 1;
    comm.setReadHook([&](int) {
        if (loopStarted) return;
        loopStarted = true;
        comm.feed(std::string(600, 'x'));
    });
    onYield = [&] {
        clock.advanceMilliseconds(10);
        if (!loopStarted) return;
        if (++loopYields == 1) {
            bytesLeftAtFirstYield = comm.line().incoming.size() + lineInput().unreadCount;
        }
        session().quitRequested = true;
    };
    mainLoop();
    // Three busy passes took the 600 bytes without yielding; the idle fourth yielded once.
    EXPECT_EQ(bytesLeftAtFirstYield, 0u);
    EXPECT_EQ(loopYields, 1);
    EXPECT_EQ(comm.line().reads, 4);
}

class StartUpAndShutDown : public DosDriveFixture {
  protected:
    void SetUp() override {
        DosDriveFixture::SetUp();
        onYield = [this] { clock.advanceMilliseconds(10); };
        writeHostFile("zarncomm.dat",
                      "COM2:\r\n$2F8\r\n9600\r\n3\r\nATZ\r\nATH0\r\n0\r\nJOHN\r\nATDT\r\n");
    }
};

TEST_F(StartUpAndShutDown, StartUpBringsTheSessionUp) {
    session().boardName = "OLD";
    transferFileList().fileCount = 3;
    startUp();
    EXPECT_EQ(session().programDirectory, "C:\\ZARN\\");
    EXPECT_EQ(windowTitle(), "ZarnCOMM v1.7");
    EXPECT_EQ(desktop.dialogsNamed("INTRO").size(), 1u);
    EXPECT_TRUE(session().boardName.empty());
    EXPECT_EQ(transferFileList().fileCount, 0);
    // The missing phone directory was made, empty.
    EXPECT_EQ(hostText("zarnphon.dat"), std::string(phoneDirectorySize, '\0'));
    EXPECT_EQ(configuration().entryCount, 3);
    EXPECT_EQ(configuration().transferSpeed, 9600);
    EXPECT_EQ(comm.line().name, "COM2");
    EXPECT_EQ(comm.line().settings.speed, 9600);
    EXPECT_TRUE(comm.line().open);
}

TEST_F(StartUpAndShutDown, AnExistingPhoneDirectoryIsReadNotReplaced) {
    std::string block(phoneDirectorySize, '\0');
    block.replace(77, 5, "\x04ZARN");
    writeHostFile("zarnphon.dat", block);
    startUp();
    EXPECT_EQ(directoryText(1, DirectoryField::Name), "ZARN");
    EXPECT_EQ(hostText("zarnphon.dat"), block);
}

TEST_F(StartUpAndShutDown, TheProgramDirectoryEndsInOneBackslash) {
    const struct {
        const char* current;
        const char* expected;
    } cases[] = {{"C:\\", "C:\\"}, {"C:\\ZARN", "C:\\ZARN\\"}, {"C:\\ZARN \r", "C:\\ZARN\\"}};
    std::filesystem::copy_file(hostFile("zarncomm.dat"), root / "zarncomm.dat");
    for (const auto& c : cases) {
        dosFiles->current = c.current;
        closeLine();
        startUp();
        EXPECT_EQ(session().programDirectory, c.expected) << c.current;
    }
    EXPECT_TRUE(std::filesystem::exists(root / "zarnphon.dat"));
}

using StartUpAndShutDownDeathTest = StartUpAndShutDown;

TEST_F(StartUpAndShutDownDeathTest, ShutDownWritesTheDataFilesAndEndsTheProgram) {
    startUp();
    configuration().entryCount = 1;
    configuration().baudLocked = true;
    setDirectoryText(1, DirectoryField::Name, "NEWBBS");
    EXPECT_EXIT(shutDown(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(hostText("zarncomm.dat"),
              "COM2:\r\n$2F8\r\n9600\r\n1\r\nATZ\r\nATH0\r\n1\r\nJOHN\r\nATDT\r\n");
    EXPECT_EQ(hostText("zarnphon.dat").substr(77, 7), "\x06NEWBBS");
}

TEST_F(StartUpAndShutDownDeathTest, TheWholeProgramRunsFromStartUpToShutDown) {
    onYield = [this] {
        clock.advanceMilliseconds(10);
        // The user quits once the board's greeting has been shown.
        if (screenRow(2) == "Welcome") session().quitRequested = true;
    };
    bool greeted = false;
    comm.setReadHook([&](int) {
        if (!greeted) comm.feed("Welcome");
        greeted = true;
    });
    EXPECT_EXIT(runProgram(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(hostText("zarnphon.dat").size(), phoneDirectorySize);
    EXPECT_EQ(hostText("zarncomm.dat").substr(0, 7), "COM2:\r\n");
}
