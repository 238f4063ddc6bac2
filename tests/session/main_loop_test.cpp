/*
 * Drives the program's main loop, start-up and shut-down against a scripted clock, serial line and
 * desktop. The loop tests open the line, call beforeFirstPass() once and then run single passes,
 * feeding bytes, queueing keys or setting request fields in session::state() between them. What a
 * pass did is read from the screen, the bytes written to the line, the panel and a recorder that
 * stands in for the long actions. The later tests use real files on a temporary drive and follow
 * startUp(), shutDown() and runProgram(), including the ways a ProgramStop ends the program.
 */
#include "program/main_loop.h"

#include <fstream>
#include <vector>

#include "dos_drive_fixture.h"
#include "platform/desktop/dos_file_system.h"
#include "platform/platform.h"
#include "program/request_actions.h"
#include "protocols/transfer_protocol.h"
#include "session/configuration.h"
#include "session/installed.h"
#include "session/modem_line.h"
#include "session/phone_directory.h"
#include "session/program_stop.h"
#include "session/session_state.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/main_window.h"
#include "ui/terminal_screen.h"
#include "ui/window_features.h"

namespace {

// The long actions of the loop, recorded in the order the loop runs them.
struct RecordedRequests : program::RequestActions {
    void runAutomaticDownload(program::ZmodemWatch&) override { calls.push_back("download"); }
    void dialBoard(std::string_view number, std::string_view board) override {
        calls.push_back("dial " + std::string(number) + " " + std::string(board));
    }
    void runChosenTransfer(program::ZmodemWatch& watch) override {
        calls.push_back("transfer " + std::to_string(session::state().protocolChoice));
        forProtocol = watch.takeBytesForProtocol();
        // The hook is empty unless a test sets it, and calling an empty std::function would throw.
        if (duringTransfer) duringTransfer();
    }
    void startScreenCapture() override { calls.push_back("capture"); }
    std::vector<std::string> calls;
    std::string forProtocol;  // what the transfer's port would read first
    std::function<void()> duringTransfer;
};
}  // namespace

// Opens the first port with both init strings set, but leaves beforeFirstPass() to the tests,
// since some of them check that step itself.
class MainLoop : public SessionFixture {
  protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // Each yield moves the clock by 10 ms, which lets the pauses of more than 1500 ms around
        // the init strings run out.
        onYield = [this] { clock.advanceMilliseconds(10); };
        session::configuration().initString1 = "ATZ";
        session::configuration().initString2 = "ATH0M1";
        session::openLine(0);
    }

    // The loop as it stands when the first pass begins.
    void startLoop() {
        loop.beforeFirstPass();
        // Throws away the init strings already sent, so writtenText() starts with what the test
        // itself causes.
        comm.takeWritten();
        panel = desktop.openDialogNamed("UTILS");
        ASSERT_NE(panel, 0);
    }

    // Needs startLoop() first, which finds the panel; until then panel is 0.
    std::string timeLeftText() {
        return desktop.control(panel, resources::id(ui::PanelItem::timeLeft))->text;
    }

    void runPasses(int count) {
        for (int i = 0; i < count; ++i) loop.runPass();
    }

    program::MainLoop loop;
    platform::DialogId panel = 0;
};

TEST_F(MainLoop, BeforeTheFirstPassTheModemIsInitialisedAndThePanelOpened) {
    std::vector<std::pair<int64_t, std::string>> writes;
    // Stores the clock with each write, so the pauses between the init strings can be measured and
    // not just their order.
    comm.setWriteHook([&](int, const uint8_t* bytes, int count) {
        writes.emplace_back(clock.millisecondOfDay(), std::string(bytes, bytes + count));
    });
    const int64_t start = clock.millisecondOfDay();
    loop.beforeFirstPass();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].second, "ATZ\r");
    EXPECT_EQ(writes[0].first, start);
    EXPECT_EQ(writes[1].second, "ATH0M1\r");
    EXPECT_GT(writes[1].first, start + 1500);
    // The second string is followed by a pause as well, so the loop does not start straight after
    // sending it.
    EXPECT_GT(clock.millisecondOfDay(), writes[1].first + 1500);

    // The line was fed no reply, so both rows come from the program showing what it sends.
    // Received text therefore starts on row 3, where later tests look for it.
    EXPECT_EQ(screenRow(1), "ATZ");
    EXPECT_EQ(screenRow(2), "ATH0M1");
    EXPECT_EQ(ui::cursorRow(), 3);
    EXPECT_EQ(ui::screen().screenRows, 24);

    const platform::DialogId utils = desktop.openDialogNamed("UTILS");
    ASSERT_NE(utils, 0);
    EXPECT_TRUE(desktop.control(utils, resources::id(ui::PanelItem::pressReturn))->enabled);
    EXPECT_FALSE(desktop.control(utils, resources::id(ui::PanelItem::pauseContinue))->enabled);
    EXPECT_FALSE(desktop.control(utils, resources::id(ui::PanelItem::pauseStop))->enabled);
    EXPECT_FALSE(desktop.control(utils, resources::id(ui::PanelItem::logoff))->enabled);
}

TEST_F(MainLoop, AReceivedChunkEndsBeforeItsFirstNulAndIsConsumedWhole) {
    startLoop();
    comm.feed(std::vector<uint8_t>{'A', 'B', 0, 'C', 'D'});
    loop.runPass();
    EXPECT_EQ(screenRow(3), "AB");
    // C and D, which came after the NUL, are dropped with it rather than kept for a later pass.
    EXPECT_EQ(session::lineInput().unreadCount, 0);
    EXPECT_TRUE(comm.line().incoming.empty());
    loop.runPass();
    EXPECT_EQ(screenRow(3), "AB");
    // Columns count from 1, so two characters leave the cursor at 3; the second pass has added
    // nothing.
    EXPECT_EQ(ui::cursorColumn(), 3);

    // The next chunk starts afresh after the discarded bytes.
    comm.feed("EF");
    loop.runPass();
    EXPECT_EQ(screenRow(3), "ABEF");
}

TEST_F(MainLoop, TheChunkIsShownBeforeAKeyGoesOutAndKeysGoOnePerPassWithoutEcho) {
    startLoop();
    std::vector<uint8_t> screenAtWrite;
    // Samples the screen at the moment a key goes out, which shows the order within a single pass.
    // Cell (0, 2) counts from zero and is the first column of the third row.
    comm.setWriteHook(
        [&](int, const uint8_t*, int) { screenAtWrite.push_back(ui::screenCell(0, 2)); });
    comm.feed("X");
    ui::queueKey('a');
    ui::queueKey('b');
    loop.runPass();
    EXPECT_EQ(writtenText(), "a");
    ASSERT_EQ(screenAtWrite.size(), 1u);
    EXPECT_EQ(screenAtWrite[0], 'X');
    loop.runPass();
    // writtenText() keeps growing: the second pass adds only b, and the third finds no key left.
    EXPECT_EQ(writtenText(), "ab");
    loop.runPass();
    EXPECT_EQ(writtenText(), "ab");
    EXPECT_EQ(screenRow(3), "X");
}

TEST_F(MainLoop, EveryPendingRequestIsServedAndClearedInOnePass) {
    startLoop();
    session::SessionState& state = session::state();
    state.autoDownloadRequested = true;
    state.dialRequested = true;
    state.dialNumber = "555-1234";
    state.boardName = "ZARN";
    state.protocolChoice = 4;
    state.screenCaptureRequested = true;
    loop.runPass();
    EXPECT_FALSE(state.autoDownloadRequested);
    EXPECT_FALSE(state.dialRequested);
    EXPECT_TRUE(state.dialNumber.empty());
    // Serving the dial request clears the number but leaves the board name standing.
    EXPECT_EQ(state.boardName, "ZARN");
    // The value -1 means that no transfer is chosen. Zero cannot serve for that, since it is a
    // valid choice.
    EXPECT_EQ(state.protocolChoice, -1);
    EXPECT_FALSE(state.screenCaptureRequested);
    EXPECT_FALSE(state.quitRequested);
}

TEST_F(MainLoop, OnePassServesItsRequestsInTheLoopsOrder) {
    RecordedRequests requests;
    // The guard holds the recorder's address, so the recorder is declared first and destroyed
    // last.
    session::ScopedInstall<program::RequestActions> installed(&requests);
    startLoop();
    session::SessionState& state = session::state();
    // Set in the reverse of the loop's order, so the order seen is the loop's own.
    state.quitRequested = true;
    state.screenCaptureRequested = true;
    state.protocolChoice = 2;
    state.dialRequested = true;
    state.dialNumber = "555-1234";
    state.boardName = "ZARN";
    state.autoDownloadRequested = true;
    loop.runPass();
    // The quit request was set before the pass, yet all four actions still ran: quitting does not
    // cut a pass short.
    EXPECT_EQ(requests.calls, (std::vector<std::string>{"download", "dial 555-1234 ZARN",
                                                        "transfer 2", "capture"}));
    loop.runPass();  // each request is served once
    EXPECT_EQ(requests.calls.size(), 4u);
}

// The watch that saw a Zmodem peer start is the one the transfer gets: the bytes after the
// header reach its port, and a loop turned off in the machine file starts nothing.
TEST_F(MainLoop, AZmodemHeaderOnTheLineStartsTheTransferWithWhatFollowedIt) {
    // Split after \x18 because the B that follows is a hex digit and would be drawn into the
    // escape. The last three bytes come after the header, and they are what the transfer must be
    // given.
    const std::string zrqinit =
        "**\x18"
        "B00000000000000\r\x8a\x11";
    RecordedRequests requests;
    session::ScopedInstall<program::RequestActions> installed(&requests);
    startLoop();
    // The text "rz\r" in front of the header is not part of what the transfer receives.
    comm.feed("rz\r" + zrqinit);
    loop.runPass();
    // Recognising the header and serving the transfer, as choice 4, both happen in the same pass.
    EXPECT_EQ(requests.calls, (std::vector<std::string>{"transfer 4"}));
    EXPECT_EQ(requests.forProtocol, "\r\x8a\x11");

    program::AutoZmodemSettings off;
    off.enabled = false;
    // A second loop on the same open line, with the same bytes fed again, so the setting is the
    // only thing that can keep the transfer from starting.
    program::MainLoop quietLoop({}, off);
    requests.calls.clear();
    comm.feed(zrqinit);
    quietLoop.runPass();
    EXPECT_TRUE(requests.calls.empty());
}

TEST_F(MainLoop, ADialRequestedDuringATransferStartsWhenTheTransferHasEnded) {
    RecordedRequests requests;
    session::ScopedInstall<program::RequestActions> installed(&requests);
    requests.duringTransfer = [] {
        // The user chose a board in the directory while the transfer pumped the messages.
        session::state().dialRequested = true;
        session::state().dialNumber = "555-9876";
        session::state().boardName = "NEXT";
    };
    startLoop();
    session::state().protocolChoice = 4;
    // Within a pass the dial step comes before the transfer step. A dial requested by the running
    // transfer has missed its turn, must not be cleared, and is served by the next pass.
    loop.runPass();
    EXPECT_EQ(requests.calls, (std::vector<std::string>{"transfer 4"}));
    EXPECT_TRUE(session::state().dialRequested);
    EXPECT_EQ(session::state().protocolChoice, -1);
    loop.runPass();
    EXPECT_EQ(requests.calls, (std::vector<std::string>{"transfer 4", "dial 555-9876 NEXT"}));
    EXPECT_FALSE(session::state().dialRequested);
}

TEST_F(MainLoop, TheCaretIsHiddenAroundEachActingStepWhileTheWindowHasTheFocus) {
    startLoop();
    session::SessionState& state = session::state();
    // A pass uses up the bytes, the key and the requests, so everything has to be set again for
    // the run without focus.
    auto requestEverything = [&] {
        comm.feed("data");
        ui::queueKey('k');
        state.autoDownloadRequested = true;
        state.dialRequested = true;
        state.protocolChoice = 0;
        state.screenCaptureRequested = true;
    };

    state.windowHasFocus = true;
    const int hidesBefore = desktop.caret().hideCalls;
    const int showsBefore = desktop.caret().showCalls;
    requestEverything();
    loop.runPass();
    // Six steps act: received data, key, download, dial, transfer and capture. Hides and shows
    // must match, or the caret would stay hidden after the pass.
    EXPECT_EQ(desktop.caret().hideCalls - hidesBefore, 6);
    EXPECT_EQ(desktop.caret().showCalls - showsBefore, 6);
    loop.runPass();  // nothing to do: the caret is left alone
    EXPECT_EQ(desktop.caret().hideCalls - hidesBefore, 6);

    state.windowHasFocus = false;
    requestEverything();
    loop.runPass();
    EXPECT_EQ(desktop.caret().hideCalls - hidesBefore, 6);
    EXPECT_EQ(desktop.caret().showCalls - showsBefore, 6);
}

TEST_F(MainLoop, WithTheSessionTimerOffTheTimeLeftIsNeverRefreshed) {
    startLoop();
    const std::string before = timeLeftText();
    // Long enough for four refreshes at one every 5000 passes, had the timer been on.
    runPasses(20000);
    EXPECT_EQ(timeLeftText(), before);
}

TEST_F(MainLoop, TheTimeLeftIsRefreshedEvery5000Passes) {
    startLoop();
    clock.set(14, 0, 0);
    // Started at 13:30 with 60 minutes, the session has used 30 by 14:00, so 30 are left.
    session::state().sessionStartMinute = 13 * 60 + 30;
    session::state().minutesLeft = 60;
    const std::string before = timeLeftText();
    // The interval is counted in passes, not in time. Even at 10 ms a pass, 5000 passes take 50
    // seconds, so the minute is still 14:00 at the refresh.
    runPasses(4999);
    EXPECT_EQ(timeLeftText(), before);
    loop.runPass();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 30");
    clock.set(14, 10, 0);
    // The count starts again after a refresh, so another 4999 passes change nothing although the
    // clock has moved on. The pass after them shows 60 - 40 = 20.
    runPasses(4999);
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 30");
    loop.runPass();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 20");
}

TEST_F(MainLoop, TheTimeLeftCountsOnAcrossMidnight) {
    startLoop();
    // From 23:50 to 00:15 the plain difference is 15 - 1430 = -1415 minutes. Adding the 1440
    // minutes of a day gives 25 used, and 60 - 25 leaves 35.
    session::state().sessionStartMinute = 23 * 60 + 50;
    session::state().minutesLeft = 60;
    clock.set(0, 15, 0);
    program::refreshTimeLeft();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 35");
}

TEST_F(MainLoop, WhenTheTimeRunsOutTheDisplayKeepsItsLastValueAndTheTimerStops) {
    startLoop();
    session::state().sessionStartMinute = 13 * 60;
    // With 61 minutes from 13:00, the three refreshes work out 61 - 59 = 2, 61 - 60 = 1 and 61 -
    // 61 = 0. The last is not shown; it ends the timing instead.
    session::state().minutesLeft = 61;
    clock.set(13, 59, 0);
    program::refreshTimeLeft();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 2");
    clock.set(14, 0, 0);
    program::refreshTimeLeft();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 1");
    clock.set(14, 1, 0);
    program::refreshTimeLeft();
    EXPECT_EQ(timeLeftText(), "Time Left (Mins): 1");
    // A start minute of 0 marks the session timer as off.
    EXPECT_EQ(session::state().sessionStartMinute, 0);
}

TEST_F(MainLoop, OnlyIdlePassesYieldAndQuitEndsTheLoopAfterItsPass) {
    bool loopStarted = false;
    int loopYields = 0;
    // Starts at 1 so that the 0 expected below proves the yield hook has stored a value.
    size_t bytesLeftAtFirstYield = 1;
    // The first read marks the start of the loop. Yields before it belong to the waits around the
    // init strings and must neither count nor request the end.
    comm.setReadHook([&](int) {
        if (loopStarted) return;
        loopStarted = true;
        comm.feed(std::string(600, 'x'));
    });
    onYield = [&] {
        clock.advanceMilliseconds(10);
        if (!loopStarted) return;
        if (++loopYields == 1) {
            bytesLeftAtFirstYield = comm.line().incoming.size() + session::lineInput().unreadCount;
        }
        // Set during the idle fourth pass, so the loop ends after it; a fifth read would mean that
        // it had gone on.
        session::state().quitRequested = true;
    };
    program::MainLoop().run();
    // Three busy passes took the 600 bytes without yielding; the idle fourth yielded once.
    EXPECT_EQ(bytesLeftAtFirstYield, 0u);
    EXPECT_EQ(loopYields, 1);
    EXPECT_EQ(comm.line().reads, 4);
}

// Puts a complete settings file in place before each test, so startUp() finds COM2 at 9600 and
// does not wait for the first-run setup dialog.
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
    // A name left from before, which start-up has to clear.
    session::state().boardName = "OLD";
    program::startUp();
    EXPECT_EQ(session::state().programDirectory, "C:\\ZARN\\");
    EXPECT_EQ(ui::windowTitle(), "ZarnCOMM v1.7");
    EXPECT_EQ(desktop.dialogsNamed("INTRO").size(), 1u);
    EXPECT_TRUE(session::state().boardName.empty());
    // The missing phone directory was made, empty.
    EXPECT_EQ(hostText("zarnphon.dat"), std::string(session::phoneDirectorySize, '\0'));
    EXPECT_EQ(session::configuration().entryCount, 3);
    EXPECT_EQ(session::configuration().transferSpeed, 9600);
    EXPECT_EQ(comm.line().name, "COM2");
    EXPECT_EQ(comm.line().settings.speed, 9600);
    EXPECT_TRUE(comm.line().open);
}

TEST_F(StartUpAndShutDown, AnExistingPhoneDirectoryIsReadNotReplaced) {
    std::string block(session::phoneDirectorySize, '\0');
    // Entry 1 starts at byte 77 with the length 4 and then the name. The whole block is compared
    // below, so start-up must not rewrite an existing directory.
    block.replace(77, 5, "\x04ZARN");
    writeHostFile("zarnphon.dat", block);
    program::startUp();
    EXPECT_EQ(session::directoryText(1, session::DirectoryField::Name), "ZARN");
    EXPECT_EQ(hostText("zarnphon.dat"), block);
}

TEST_F(StartUpAndShutDown, TheProgramDirectoryEndsInOneBackslash) {
    const struct {
        const char* current;
        const char* expected;
    } cases[] = {{"C:\\", "C:\\"}, {"C:\\ZARN", "C:\\ZARN\\"}, {"C:\\ZARN \r", "C:\\ZARN\\"}};
    std::filesystem::copy_file(hostFile("zarncomm.dat"), drive.root() / "zarncomm.dat");
    for (const auto& c : cases) {
        drive.current = c.current;
        // The previous round's startUp() left the line open, and each round opens it anew.
        session::closeLine();
        program::startUp();
        EXPECT_EQ(session::state().programDirectory, c.expected) << c.current;
    }
    EXPECT_TRUE(std::filesystem::exists(drive.root() / "zarnphon.dat"));
}

// The capture log's closing, seen from the program's top.
struct RecordedWindowFeatures : ui::WindowFeatures {
    void closeCaptureLog() override { ++logClosings; }
    int logClosings = 0;
};

TEST_F(StartUpAndShutDown, ShutDownWritesTheDataFilesAndTakesTheWindowAway) {
    RecordedWindowFeatures features;
    session::ScopedInstall<ui::WindowFeatures> installed(&features);
    program::startUp();
    // Changed in memory only, after start-up has read the files. The new count, lock and name can
    // therefore reach the disk only through shutDown().
    session::configuration().entryCount = 1;
    session::configuration().baudLocked = true;
    session::setDirectoryText(1, session::DirectoryField::Name, "NEWBBS");
    program::shutDown();
    EXPECT_EQ(hostText("zarncomm.dat"),
              "COM2:\r\n$2F8\r\n9600\r\n1\r\nATZ\r\nATH0\r\n1\r\nJOHN\r\nATDT\r\n");
    EXPECT_EQ(hostText("zarnphon.dat").substr(77, 7), "\x06NEWBBS");
    EXPECT_EQ(features.logClosings, 1);
    EXPECT_FALSE(desktop.mainWindowExists());
    EXPECT_EQ(desktop.dialogsNamed("INTRO").size(), 2u);  // at start-up and again at the end
}

TEST_F(StartUpAndShutDown, TheWholeProgramRunsFromStartUpToShutDown) {
    // Replaces the hook installed by SetUp(), so it has to move the clock itself or the pauses
    // before the first pass would not end.
    onYield = [this] {
        clock.advanceMilliseconds(10);
        // The user quits once the board's greeting has been shown.
        if (screenRow(3) == "Welcome") session::state().quitRequested = true;
    };
    bool greeted = false;
    // Feeds the greeting once, on the first read. It lands on row 3, below the two init strings,
    // and the yield hook waits for it there before asking to quit.
    comm.setReadHook([&](int) {
        if (!greeted) comm.feed("Welcome");
        greeted = true;
    });
    EXPECT_EQ(program::runProgram(), 0);
    EXPECT_EQ(hostText("zarnphon.dat").size(), session::phoneDirectorySize);
    EXPECT_EQ(hostText("zarncomm.dat").substr(0, 7), "COM2:\r\n");
    EXPECT_FALSE(desktop.mainWindowExists());
}

TEST_F(StartUpAndShutDown, AStopUnwindsToTheTopWhichKeepsTheWindowOpenAsInactive) {
    RecordedWindowFeatures features;
    session::ScopedInstall<ui::WindowFeatures> installed(&features);
    // The settings name COM2, so with only COM1 allowed start-up fails when it opens the line.
    comm.onlyAllow({"COM1"});
    ui::ensureWindow();
    // The user reads the box, then closes the inactive window.
    desktop.onMessageBox = [this] { desktop.queueQuit(); };
    EXPECT_EQ(program::runProgram(), 0);
    ASSERT_EQ(desktop.shownBoxes.size(), 1u);
    EXPECT_EQ(desktop.shownBoxes[0].text, "Error trying to initialize COM2");
    EXPECT_EQ(desktop.mainWindowTitle(), "(Inactive ZarnCOMM v1.7)");
    // The capture log is closed once on this path too, although the program never reached a normal
    // shut-down.
    EXPECT_EQ(features.logClosings, 1);
}

TEST_F(StartUpAndShutDown, ARunTimeErrorShowsItsBoxAndEndsWithItsCodeLeavingNoInactiveWindow) {
    RecordedWindowFeatures features;
    session::ScopedInstall<ui::WindowFeatures> installed(&features);
    writeHostFile("zarncomm.dat",
                  "COM2:\r\n$2F8\r\n9600\r\nthree\r\nATZ\r\nATH0\r\n0\r\nJ\r\nATDT\r\n");
    ui::ensureWindow();
    EXPECT_EQ(program::runProgram(), 106);
    ASSERT_EQ(desktop.shownBoxes.size(), 1u);
    EXPECT_EQ(desktop.shownBoxes[0].text.rfind("Run-time error 106 ", 0), 0u);
    EXPECT_NE(desktop.mainWindowTitle(), "(Inactive ZarnCOMM v1.7)");
    EXPECT_EQ(features.logClosings, 1);
}

TEST_F(StartUpAndShutDown, AProgramDirectoryOnNoDriveEndsTheStartWithTheReason) {
    // The real DOS view, drive C on the fixture's directory, started from a directory beside
    // it: the settings there must not be ignored for a first run in some drive's root.
    test_support::TempDirectory elsewhere;
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before startUp() runs.
    std::ofstream(elsewhere.path() / "zarncomm.dat") << "COM2:\r\n";
    platform::host::DosFileSystem view({{'C', drive.root().string()}});
    // Copies the installed services and exchanges only the file view, so the scripted desktop
    // still records the box.
    platform::Services services = platform::services();
    services.files = &view;
    platform::install(services);
    // The current directory belongs to the whole process, so it is put back before the checks, and
    // before the temporary directory goes away.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    bool stopped = false;
    try {
        program::startUp();
    } catch (const session::ProgramStop& stop) {
        stopped = true;
        EXPECT_EQ(stop.exitCode, 1);
        EXPECT_TRUE(stop.runTimeError);  // its box is shown: no inactive window stays
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(stopped);
    ASSERT_EQ(desktop.shownBoxes.size(), 1u);
    // The message shows resolved paths, so the expected text is built with canonical(); a
    // temporary directory may be reached through a symbolic link.
    EXPECT_EQ(desktop.shownBoxes[0].text,
              "The program directory " + std::filesystem::canonical(elsewhere.path()).string() +
                  " is not on a drive of machine.ini. The drives mapped are:\nC: = " +
                  std::filesystem::canonical(drive.root()).string());
    EXPECT_EQ(desktop.shownBoxes[0].icon, platform::MessageIcon::Stop);
    // Neither data file may appear on drive C: the start has to stop before it creates anything
    // there.
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "zarncomm.dat"));
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "zarnphon.dat"));
}
