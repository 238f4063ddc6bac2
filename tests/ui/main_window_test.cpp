/*
 * Drives the program's window, menu commands and dialogs on a scripted desktop and reads back what
 * happened. Commands take one of two ways: queued on the desktop and delivered by
 * ui::pumpMessages, or handed straight to ui::runCommand. Their effects show up as flags in the
 * shared session::state(), as dialogs and titles on the desktop, or as calls to a
 * ui::WindowFeatures object installed for a scope. Answers and events have to be queued before the
 * call that consumes them, because that call runs to its end before the test goes on. A queued
 * quit makes ui::pumpMessages throw session::ProgramStop, while ui::showInactiveUntilClosed takes
 * it as the user's close and returns.
 */
#include "ui/main_window.h"

#include <optional>
#include <string>
#include <vector>

#include "session/installed.h"
#include "session/program_stop.h"
#include "session/session_state.h"
#include "ui/calling_panel.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/program_windows.h"
#include "ui/terminal_screen.h"
#include "ui/window_commands.h"
#include "ui/window_features.h"
#include "ui_fixture.h"

class MainWindow : public UiFixture {};

TEST_F(MainWindow, IsCreatedOnceWithTitleMenuAndCloseDisabled) {
    EXPECT_FALSE(desktop.mainWindowExists());
    // The title is set while there is no window, so it has to be kept until one exists. The second
    // pump shows that a later pump does not create another window.
    ui::setWindowTitle("ZarnCOMM v1.7");
    ui::pumpMessages();
    ui::pumpMessages();
    ASSERT_TRUE(desktop.mainWindowExists());
    EXPECT_EQ(desktop.mainWindowCreations(), 1);
    EXPECT_EQ(desktop.mainWindowTitle(), "ZarnCOMM v1.7");
    EXPECT_FALSE(desktop.closeEnabled());
    EXPECT_TRUE(ui::screen().windowCreated);

    const auto& bar = desktop.menuBar();
    // An ASSERT, because the entries 0 to 2 are indexed below and a shorter bar would be read past
    // its end.
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[0].title, "&Modem Setup");
    // Number and text are gathered as pairs so that one comparison covers the commands, their
    // labels and their order.
    std::vector<std::pair<int, std::string>> setupItems;
    for (const auto& item : bar[0].items) setupItems.emplace_back(item.command, item.text);
    EXPECT_EQ(setupItems,
              (std::vector<std::pair<int, std::string>>{{110, "&Quit ZarnComm"},
                                                        {1000, "&Configure ZarnComm"},
                                                        {1004, "Capture (&LOG) Session"},
                                                        {1010, "&Paste from ClipBoard"}}));
    EXPECT_EQ(bar[1].title, "&Terminal");
    std::vector<std::pair<int, std::string>> terminalItems;
    for (const auto& item : bar[1].items) terminalItems.emplace_back(item.command, item.text);
    EXPECT_EQ(terminalItems,
              (std::vector<std::pair<int, std::string>>{{1001, "&Dial (Call a BBS)"},
                                                        {1002, "Down&load Files"},
                                                        {1003, "&Upload Files"},
                                                        {1005, "&Hang Up"},
                                                        {1006, "Go to &Mail Panel"}}));
    EXPECT_EQ(bar[2].title, "&About");
    EXPECT_TRUE(bar[2].items.empty());
    // About has no items below it, so the bar entry carries the command itself: 95, the number
    // that opens the box in the About test.
    EXPECT_EQ(bar[2].command, 95);
}

// The window is opened first, so the title must reach an existing window. Of 100 characters 80
// remain, both in the title the program remembers and in the one the desktop shows.
TEST_F(MainWindow, TitleIsCutTo80CharactersAndFollowsAnOpenWindow) {
    ui::ensureWindow();
    ui::setWindowTitle(std::string(100, 'T'));
    EXPECT_EQ(ui::windowTitle(), std::string(80, 'T'));
    EXPECT_EQ(desktop.mainWindowTitle(), std::string(80, 'T'));
}

TEST_F(MainWindow, MenuCommandsSetTheRequestFlags) {
    desktop.queueCommand(2800);
    ui::pumpMessages();
    EXPECT_TRUE(session::state().abortTransferRequested);
    // Checked before 110 is queued, so that the quit flag seen afterwards can be put down to 110
    // and not to 2800.
    EXPECT_FALSE(session::state().quitRequested);
    desktop.queueCommand(110);
    ui::pumpMessages();
    EXPECT_TRUE(session::state().quitRequested);
}

// A call that is up is not left without a word: Quit asks, No keeps it, Yes hangs up first.
TEST_F(MainWindow, QuitDuringACallAsksAndHangUpRequestsTheHangUp) {
    session::SessionState& state = session::state();
    state.callConnected = true;
    // The box is shown and answered inside the pump, so its answer must already be waiting when
    // the command is handled.
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::No);
    desktop.queueCommand(110);
    ui::pumpMessages();
    ASSERT_EQ(desktop.messageBoxes().size(), 1u);
    EXPECT_EQ(desktop.messageBoxes()[0].text, "A call is up. Hang up and quit?");
    EXPECT_FALSE(state.quitRequested);
    EXPECT_FALSE(state.hangUpRequested);
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::Yes);
    desktop.queueCommand(110);
    ui::pumpMessages();
    EXPECT_TRUE(state.quitRequested);
    EXPECT_TRUE(state.hangUpRequested);

    // This assigns through the reference and so resets the shared state itself. The call is down
    // again and both flags from the Yes are cleared, which leaves command 1005 as the source of
    // the hang-up flag checked below.
    state = session::SessionState{};
    desktop.queueCommand(1005);  // "Hang Up"
    ui::pumpMessages();
    EXPECT_TRUE(state.hangUpRequested);
    EXPECT_FALSE(state.quitRequested);
    // Still the two boxes from the No and the Yes: the menu's Hang Up asks nothing.
    EXPECT_EQ(desktop.messageBoxes().size(), 2u);
}

TEST_F(MainWindow, UnknownCommandsDoNothing) {
    ui::ensureWindow();
    for (int command : {0, 96, 1005, 2801, 5500, 5551}) ui::runCommand(command);
    // A default-built state supplies the expected flags, so the test does not repeat their
    // starting values.
    const session::SessionState fresh;
    EXPECT_EQ(session::state().quitRequested, fresh.quitRequested);
    EXPECT_EQ(session::state().abortTransferRequested, fresh.abortTransferRequested);
    EXPECT_EQ(session::state().protocolChoice, -1);
    EXPECT_FALSE(session::state().dialRequested);
    EXPECT_EQ(ui::keyCount(), 0);
    EXPECT_EQ(desktop.dialogsNamed("ABOUT").size(), 0u);
    EXPECT_EQ(desktop.dialogsNamed("SETUP").size(), 0u);
}

// The remembered handle names the box opened last. Closing the older boxes[0] must leave that
// handle alone, and closing boxes[1] brings it to 0, so OK has to act on the box it sits in and
// not on whatever the handle names.
TEST_F(MainWindow, AboutTwiceShowsTwoBoxesEachClosedByItsOwnOk) {
    ui::ensureWindow();
    ui::runCommand(95);
    ui::runCommand(95);
    const std::vector<platform::DialogId> boxes = desktop.dialogsNamed("ABOUT");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(desktop.dialogExists(boxes[0]));
    EXPECT_TRUE(desktop.dialogExists(boxes[1]));
    EXPECT_EQ(ui::aboutBoxHandle(), boxes[1]);

    const resources::DialogTemplate* about = resources::findDialog("ABOUT");
    ASSERT_NE(about, nullptr);
    bool textShown = false;
    // The comparison binds tighter than |=, so one matching control anywhere in the template is
    // enough to set textShown.
    for (const auto& c : about->controls) textShown |= c.text == "ZarnCOMM - ZarnBBS COMMunicator";
    EXPECT_TRUE(textShown);
    ASSERT_NE(desktop.control(boxes[0], 20), nullptr);
    EXPECT_EQ(desktop.control(boxes[0], 20)->text, "&OK");

    ASSERT_TRUE(desktop.pressControl(boxes[0], 20));
    EXPECT_FALSE(desktop.dialogExists(boxes[0]));
    EXPECT_TRUE(desktop.dialogExists(boxes[1]));
    EXPECT_EQ(ui::aboutBoxHandle(), boxes[1]);
    ASSERT_TRUE(desktop.pressControl(boxes[1], 20));
    EXPECT_EQ(ui::aboutBoxHandle(), 0);
}

TEST_F(MainWindow, ConfigureOpensTheSetupDialog) {
    desktop.queueCommand(1000);
    ui::pumpMessages();
    EXPECT_NE(desktop.openDialogNamed("SETUP"), 0);
}

TEST_F(MainWindow, HostMenuCommandsQueueTheKeyOfTheirItem) {
    ui::runCommand(5503);  // no host menu yet: nothing to type
    EXPECT_EQ(ui::keyCount(), 0);

    struct TenItemMenu : ui::WindowFeatures {
        std::optional<uint8_t> hostMenuKey(int item) override {
            asked.push_back(item);
            // Items count from 1 and the string from 0, so item 3 reads menuKeys[2], which is 'C'.
            // The check also keeps item 0 and item 11 from indexing outside the string.
            if (item < 1 || item > static_cast<int>(menuKeys.size())) return std::nullopt;
            return static_cast<uint8_t>(menuKeys[item - 1]);
        }
        std::string menuKeys = "ABCDEFGHIJ";
        std::vector<int> asked;
    } menu;
    // Declared after menu, so it is destroyed first, while the object it points to still exists.
    session::ScopedInstall<ui::WindowFeatures> installed(&menu);
    desktop.queueCommand(5500 + 3);
    desktop.queueCommand(5550);  // beyond this menu's items
    desktop.queueCommand(5501);
    ui::pumpMessages();
    // The item is the command less 5500: 5503, 5550 and 5501 ask for 3, 50 and 1. Item 50 yields
    // no key and queues nothing, which leaves "CA" in the order of the commands.
    EXPECT_EQ(menu.asked, (std::vector<int>{3, 50, 1}));
    EXPECT_EQ(takeQueuedKeys(), "CA");
}

TEST_F(MainWindow, CaptureAndPasteCommandsReachTheirFeatures) {
    // Counts the calls and keeps each upload argument, so that both the order and the direction of
    // the two transfer commands can be checked.
    struct Counting : ui::WindowFeatures {
        void captureLogCommand() override { ++captures; }
        void pasteFromClipboard() override { ++pastes; }
        void openDirectory() override { ++directories; }
        void openProtocolChoice(bool upload) override { choices.push_back(upload); }
        int captures = 0, pastes = 0, directories = 0;
        std::vector<bool> choices;
    } features;
    ui::runCommand(1004);
    ui::runCommand(1010);  // nothing plugged in yet: no effect
    // The commands run before this point must not be counted: one capture and two pastes are
    // expected, not two and three.
    session::ScopedInstall<ui::WindowFeatures> installed(&features);
    ui::runCommand(1004);
    ui::runCommand(1010);
    ui::runCommand(1010);
    ui::runCommand(1001);
    ui::runCommand(1003);
    ui::runCommand(1002);
    EXPECT_EQ(features.captures, 1);
    EXPECT_EQ(features.pastes, 2);
    EXPECT_EQ(features.directories, 1);
    // Command 1003 asks for an upload and 1002 for a download, in the order they were run.
    EXPECT_EQ(features.choices, (std::vector<bool>{true, false}));
}

TEST_F(MainWindow, StopProcedureKeepsTheWindowInactiveUntilTheUserClosesIt) {
    ui::setWindowTitle("ZarnCOMM v1.7");
    ui::ensureWindow();
    desktop.queueCharacter('x');  // still handled while the window waits to be closed
    // Queued ahead of the call, which would otherwise go on waiting. It stands behind the
    // character, so the key is taken before the quit ends the wait.
    desktop.queueQuit();
    ui::showInactiveUntilClosed();
    EXPECT_EQ(desktop.mainWindowTitle(), "(Inactive ZarnCOMM v1.7)");
    EXPECT_TRUE(desktop.closeEnabled());
    EXPECT_EQ(ui::keyCount(), 1);
    EXPECT_EQ(desktop.pendingEvents(), 0);
}

// Each run's windows are its own: a new set starts with no title and no panels, and when it
// goes, the dialogs it opened go with it and the set before it is back.
TEST_F(MainWindow, ASetOfWindowsStartsFreshAndTakesItsDialogsWithIt) {
    ui::setWindowTitle("outer");
    ui::openUtilityPanel();
    const platform::DialogId outerPanel = ui::utilityPanelHandle();
    // The handles are copied out here because, once the inner set is gone, the handle functions
    // answer for the outer set again.
    platform::DialogId about = 0, panel = 0, calling = 0;
    {
        // From here to the end of the block this set is the current one, so the same ui functions
        // that served the outer set now work on it.
        ui::ProgramWindows inner;
        EXPECT_EQ(ui::windowTitle(), "");
        EXPECT_EQ(ui::utilityPanelHandle(), 0);
        ui::openAboutBox();
        ui::openUtilityPanel();
        ui::openCallingPanel("BOARD", "555");
        about = ui::aboutBoxHandle();
        panel = ui::utilityPanelHandle();
        calling = ui::callingPanelHandle();
        for (const platform::DialogId dialog : {about, panel, calling}) {
            EXPECT_TRUE(desktop.dialogExists(dialog));
        }
    }
    for (const platform::DialogId dialog : {about, panel, calling}) {
        EXPECT_FALSE(desktop.dialogExists(dialog));
    }
    EXPECT_EQ(ui::windowTitle(), "outer");
    EXPECT_EQ(ui::utilityPanelHandle(), outerPanel);
    // The handle alone would not show this: the outer panel itself must have stayed open while the
    // inner set closed its own.
    EXPECT_TRUE(desktop.dialogExists(outerPanel));
    EXPECT_EQ(ui::aboutBoxHandle(), 0);
}

// No quit is queued, so the call has to notice by itself that there is no window to wait for, and
// it must not create one.
TEST_F(MainWindow, StopProcedureWithoutAWindowDoesNothing) {
    ui::showInactiveUntilClosed();
    EXPECT_EQ(desktop.mainWindowCreations(), 0);
    EXPECT_EQ(desktop.mainWindowTitle(), "");
}

TEST_F(MainWindow, StopProcedureEndsWhenTheWindowIsGoneWithoutAQuit) {
    ui::ensureWindow();
    // The window disappears from inside the wait, with no quit queued. The yield count checked
    // below shows that the call had really begun to wait.
    onYield = [&] { desktop.destroyMainWindow(); };
    ui::showInactiveUntilClosed();  // returns instead of waiting for ever
    EXPECT_GE(yields, 1);
}

TEST_F(MainWindow, AQuitWhileRunningStopsTheProgramWith255) {
    ui::ensureWindow();
    desktop.queueQuit();
    // The pump has to leave by the exception; if it returns normally, the failure line after it is
    // reached.
    try {
        ui::pumpMessages();
        ADD_FAILURE() << "the pump went on after the quit";
    } catch (const session::ProgramStop& stop) {
        EXPECT_EQ(stop.exitCode, 255);
        EXPECT_FALSE(stop.runTimeError);
    }
}

TEST_F(MainWindow, DestroyMainWindowTakesTheWindowAwayAndReturns) {
    ui::ensureWindow();
    ui::destroyMainWindow();
    EXPECT_FALSE(desktop.mainWindowExists());
    // The screen model keeps its own note of the window, which must change together with the
    // desktop.
    EXPECT_FALSE(ui::screen().windowCreated);
}
