#include "ui/main_window.h"

#include <optional>
#include <string>
#include <vector>

#include "ui_fixture.h"

class MainWindow : public UiFixture {};

TEST_F(MainWindow, IsCreatedOnceWithTitleMenuAndCloseDisabled) {
    EXPECT_FALSE(desktop.mainWindowExists());
    pumpMessages();
    pumpMessages();
    ASSERT_TRUE(desktop.mainWindowExists());
    EXPECT_EQ(desktop.mainWindowCreations(), 1);
    EXPECT_EQ(desktop.mainWindowTitle(), "ZarnCOMM v1.7");
    EXPECT_FALSE(desktop.closeEnabled());
    EXPECT_TRUE(screen().windowCreated);

    const auto& bar = desktop.menuBar();
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[0].title, "&Modem Setup");
    std::vector<std::pair<int, std::string>> setupItems;
    for (const auto& item : bar[0].items) setupItems.emplace_back(item.command, item.text);
    EXPECT_EQ(setupItems,
              (std::vector<std::pair<int, std::string>>{{110, "Quit ZarnComm"},
                                                        {1000, "Configure ZarnComm"},
                                                        {1004, "Capture (LOG) Session"},
                                                        {1010, "Paste from ClipBoard"}}));
    EXPECT_EQ(bar[1].title, "&Terminal");
    std::vector<std::pair<int, std::string>> terminalItems;
    for (const auto& item : bar[1].items) terminalItems.emplace_back(item.command, item.text);
    EXPECT_EQ(terminalItems,
              (std::vector<std::pair<int, std::string>>{
                  {1001, "Dial (Call a BBS)"}, {1002, "Download Files"}, {1003, "Upload Files"}}));
    EXPECT_EQ(bar[2].title, "&About");
    EXPECT_TRUE(bar[2].items.empty());
    EXPECT_EQ(bar[2].command, 95);
}

TEST_F(MainWindow, TitleIsCutTo80CharactersAndFollowsAnOpenWindow) {
    ensureWindow();
    setWindowTitle(std::string(100, 'T'));
    EXPECT_EQ(windowTitle(), std::string(80, 'T'));
    EXPECT_EQ(desktop.mainWindowTitle(), std::string(80, 'T'));
}

TEST_F(MainWindow, MenuCommandsSetTheRequestFlags) {
    desktop.queueCommand(2800);
    pumpMessages();
    EXPECT_TRUE(session().abortTransferRequested);
    EXPECT_FALSE(session().quitRequested);
    desktop.queueCommand(110);
    pumpMessages();
    EXPECT_TRUE(session().quitRequested);
}

TEST_F(MainWindow, UnknownCommandsDoNothing) {
    ensureWindow();
    for (int command : {0, 96, 1005, 2801, 5500, 5551}) runCommand(command);
    const SessionState fresh;
    EXPECT_EQ(session().quitRequested, fresh.quitRequested);
    EXPECT_EQ(session().abortTransferRequested, fresh.abortTransferRequested);
    EXPECT_EQ(session().protocolChoice, -1);
    EXPECT_FALSE(session().dialRequested);
    EXPECT_EQ(keyCount(), 0);
    EXPECT_EQ(desktop.dialogsNamed("ABOUT").size(), 0u);
    EXPECT_EQ(desktop.dialogsNamed("SETUP").size(), 0u);
}

TEST_F(MainWindow, AboutTwiceShowsTwoBoxesEachClosedByItsOwnOk) {
    ensureWindow();
    runCommand(95);
    runCommand(95);
    const std::vector<platform::DialogId> boxes = desktop.dialogsNamed("ABOUT");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(desktop.dialogExists(boxes[0]));
    EXPECT_TRUE(desktop.dialogExists(boxes[1]));
    EXPECT_EQ(aboutBoxHandle(), boxes[1]);

    const resources::DialogTemplate* about = resources::findDialog("ABOUT");
    ASSERT_NE(about, nullptr);
    bool textShown = false;
    for (const auto& c : about->controls) textShown |= c.text == "ZarnCOMM - ZarnBBS COMMunicator";
    EXPECT_TRUE(textShown);
    ASSERT_NE(desktop.control(boxes[0], 20), nullptr);
    EXPECT_EQ(desktop.control(boxes[0], 20)->text, "&OK");

    ASSERT_TRUE(desktop.pressControl(boxes[0], 20));
    EXPECT_FALSE(desktop.dialogExists(boxes[0]));
    EXPECT_TRUE(desktop.dialogExists(boxes[1]));
    EXPECT_EQ(aboutBoxHandle(), boxes[1]);
    ASSERT_TRUE(desktop.pressControl(boxes[1], 20));
    EXPECT_EQ(aboutBoxHandle(), 0);
}

TEST_F(MainWindow, ConfigureOpensTheSetupDialog) {
    desktop.queueCommand(1000);
    pumpMessages();
    EXPECT_NE(desktop.openDialogNamed("SETUP"), 0);
}

TEST_F(MainWindow, HostMenuCommandsQueueTheKeyOfTheirItem) {
    runCommand(5503);  // no host menu yet: nothing to type
    EXPECT_EQ(keyCount(), 0);

    const std::string menuKeys = "ABCDEFGHIJ";
    std::vector<int> asked;
    featureHooks().hostMenuKey = [&](int item) -> std::optional<uint8_t> {
        asked.push_back(item);
        if (item < 1 || item > static_cast<int>(menuKeys.size())) return std::nullopt;
        return static_cast<uint8_t>(menuKeys[item - 1]);
    };
    desktop.queueCommand(5500 + 3);
    desktop.queueCommand(5550);  // beyond this menu's items
    desktop.queueCommand(5501);
    pumpMessages();
    EXPECT_EQ(asked, (std::vector<int>{3, 50, 1}));
    EXPECT_EQ(takeQueuedKeys(), "CA");
}

TEST_F(MainWindow, CaptureAndPasteCommandsReachTheirFeatures) {
    int captures = 0, pastes = 0;
    runCommand(1004);
    runCommand(1010);  // nothing plugged in yet: no effect
    featureHooks().captureLogCommand = [&] { ++captures; };
    featureHooks().pasteFromClipboard = [&] { ++pastes; };
    runCommand(1004);
    runCommand(1010);
    runCommand(1010);
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(pastes, 2);
}

TEST_F(MainWindow, StopProcedureKeepsTheWindowInactiveUntilTheUserClosesIt) {
    ensureWindow();
    desktop.queueCharacter('x');  // still handled while the window waits to be closed
    desktop.queueQuit();
    showInactiveUntilClosed();
    EXPECT_EQ(desktop.mainWindowTitle(), "(Inactive ZarnCOMM v1.7)");
    EXPECT_TRUE(desktop.closeEnabled());
    EXPECT_EQ(keyCount(), 1);
    EXPECT_EQ(desktop.pendingEvents(), 0);
}

TEST_F(MainWindow, StopProcedureWithoutAWindowDoesNothing) {
    showInactiveUntilClosed();
    EXPECT_EQ(desktop.mainWindowCreations(), 0);
    EXPECT_EQ(desktop.mainWindowTitle(), "");
}

TEST_F(MainWindow, StopProcedureEndsWhenTheWindowIsGoneWithoutAQuit) {
    ensureWindow();
    onYield = [&] { desktop.destroyMainWindow(); };
    showInactiveUntilClosed();  // returns instead of waiting for ever
    EXPECT_GE(yields, 1);
}

using MainWindowDeathTest = MainWindow;

TEST_F(MainWindowDeathTest, StopProgramEndsWithItsExitCodeOnceTheWindowIsClosed) {
    ensureWindow();
    desktop.queueQuit();
    EXPECT_EXIT(stopProgram(3), ::testing::ExitedWithCode(3), "");
}

TEST_F(MainWindowDeathTest, AQuitWhileRunningStopsWith255) {
    ensureWindow();
    // The first quit ends the pump, the second closes the inactive window.
    desktop.queueQuit();
    EXPECT_EXIT(
        {
            desktop.setYieldHook([&] { desktop.queueQuit(); });
            pumpMessages();
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(MainWindowDeathTest, DestroyMainWindowEndsWithZero) {
    ensureWindow();
    EXPECT_EXIT({ destroyMainWindow(); }, ::testing::ExitedWithCode(0), "");
}
