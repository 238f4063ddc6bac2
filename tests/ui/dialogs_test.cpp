/*
 * Drives the setup dialog, the utility panel, the yes/no question and the intro through a scripted
 * desktop. Tests press controls and fill edits by their numeric ids, then compare the controls,
 * the configuration in memory, the files on the temporary drive or the bytes sent to the line.
 * Setup and the panel stay open between calls, so they are opened first and pressed afterwards.
 * The question and the intro are modal, so their answers must be queued before the call that shows
 * them. The main window getting the focus back is seen as a rise in the desktop's maximise count.
 */
#include "ui/dialogs.h"

#include <string>
#include <vector>

#include "session/call_history.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "ui/main_window.h"
#include "ui_fixture.h"

class SetupDialog : public UiFixture {
  protected:
    // Returns the id of the open dialog, or 0 if there is none. The check is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value, so a test goes on after a failure
    // here.
    platform::DialogId open() {
        ui::openSetup();
        const platform::DialogId dialog = desktop.openDialogNamed("SETUP");
        EXPECT_NE(dialog, 0);
        return dialog;
    }
    bool checked(platform::DialogId dialog, int id) { return desktop.control(dialog, id)->checked; }
    // Reads the file through the DOS view, so it shows what was really written and not what the
    // configuration holds in memory.
    std::string configurationFile() { return files.text("C:\\ZARN\\zarncomm.dat"); }
};

TEST_F(SetupDialog, OpensFilledFromTheConfiguration) {
    session::Configuration& config = session::configuration();
    config.portNumber = 2;
    config.baudText = "9600";
    config.portBaseText = "$3F8";
    config.initString1 = "ATZ";
    config.userName = "Ann Smith";
    config.baudLocked = true;
    const platform::DialogId dialog = open();
    EXPECT_EQ(desktop.dialog(dialog)->caption, "Setup");
    // The buttons 1011, 1012 and 1013 stand for COM1, COM2 and COM3, so port 2 must check the
    // middle one alone.
    EXPECT_FALSE(checked(dialog, 1011));
    EXPECT_TRUE(checked(dialog, 1012));
    EXPECT_FALSE(checked(dialog, 1013));
    EXPECT_EQ(desktop.control(dialog, 1017)->text, "9600");
    EXPECT_EQ(desktop.control(dialog, 1018)->text, "$3F8");
    EXPECT_EQ(desktop.control(dialog, 1023)->text, "ATZ");
    // Not set above, so this is the default, as is the dial prefix in 1032.
    EXPECT_EQ(desktop.control(dialog, 1024)->text, "ATH0M1&D0&C1");
    EXPECT_EQ(desktop.control(dialog, 1030)->text, "Ann Smith");
    EXPECT_EQ(desktop.control(dialog, 1032)->text, "ATDT");
    EXPECT_TRUE(checked(dialog, 1026));
    EXPECT_FALSE(files.exists("C:\\ZARN\\zarncomm.dat"));
}

TEST_F(SetupDialog, Com3ThenDoneWritesCom3AsTheFirstLine) {
    const platform::DialogId dialog = open();
    ASSERT_TRUE(desktop.pressControl(dialog, 1013));
    // The button changes the configuration at once, before Done; that is why Cancel has to put
    // values back.
    EXPECT_EQ(session::configuration().portNumber, 3);
    EXPECT_TRUE(checked(dialog, 1013));
    EXPECT_FALSE(checked(dialog, 1011));
    EXPECT_FALSE(files.exists("C:\\ZARN\\zarncomm.dat"));  // only Done writes

    ASSERT_TRUE(desktop.pressControl(dialog, 1019));
    EXPECT_TRUE(session::setupDone());
    EXPECT_FALSE(desktop.dialogExists(dialog));
    // The nine lines are port, base, baud, entry count, first and second modem string, lock as 0
    // or 1, user name and dial prefix. The two empty lines are the first modem string and the user
    // name, which must keep their places.
    EXPECT_EQ(configurationFile(),
              "COM3:\r\n$2F8\r\n2400\r\n0\r\n\r\nATH0M1&D0&C1\r\n0\r\n\r\nATDT\r\n");
}

// COM1 on the built-in modem: the dialog says so and marks the fields the modem ignores; another
// port is a serial line again.
TEST_F(SetupDialog, SaysWhichPortIsTheBuiltInModem) {
    // Set before the dialog opens, because the default port is COM1 and the note in 1040 must be
    // there from the start. Choosing COM2 then changes the note and labels in the open dialog.
    comm.builtInModemPorts = {"COM1"};
    const platform::DialogId dialog = open();
    EXPECT_NE(desktop.control(dialog, 1040)->text.find("built-in modem"), std::string::npos);
    EXPECT_EQ(desktop.control(dialog, 1041)->text, "Baud Rate (ignored):");
    EXPECT_EQ(desktop.control(dialog, 1042)->text, "Base Number (ignored):");
    desktop.pressControl(dialog, 1012);
    EXPECT_EQ(desktop.control(dialog, 1040)->text, "");
    EXPECT_EQ(desktop.control(dialog, 1041)->text, "Baud Rate:");
}

// Cancel puts back what the dialog changed and writes nothing; the attempts limit lives beside
// zarncomm.dat, whose nine lines stay.
TEST_F(SetupDialog, CancelPutsBackAndDoneKeepsTheDialAttempts) {
    session::setupDone() = true;
    platform::DialogId dialog = open();
    EXPECT_EQ(desktop.control(dialog, 1034)->text, "10");
    // Both presses change the configuration straight away, so Cancel has two things to undo: port
    // 3 goes back to 1 and the lock goes off again.
    desktop.pressControl(dialog, 1013);
    desktop.pressControl(dialog, 1026);
    desktop.pressControl(dialog, 1020);
    EXPECT_FALSE(desktop.dialogExists(dialog));
    EXPECT_EQ(session::configuration().portNumber, 1);
    EXPECT_FALSE(session::configuration().baudLocked);
    EXPECT_FALSE(files.exists("C:\\ZARN\\zarncomm.dat"));

    dialog = open();
    desktop.setItemText(dialog, 1034, "3");
    desktop.pressControl(dialog, 1019);
    EXPECT_EQ(session::dialAttemptLimit(), 3);
    // The first line is COM1 and the lock is 0, so nothing of the cancelled round has slipped into
    // this save.
    EXPECT_EQ(configurationFile(),
              "COM1:\r\n$2F8\r\n2400\r\n0\r\n\r\nATH0M1&D0&C1\r\n0\r\n\r\nATDT\r\n");
    EXPECT_EQ(files.text("C:\\ZARN\\zarncall.dat"), "attempts 3\r\n");
}

TEST_F(SetupDialog, OpeningItAgainBringsTheOpenOneForwardAndCancelStillPutsBack) {
    session::setupDone() = true;
    const platform::DialogId dialog = open();
    desktop.pressControl(dialog, 1013);
    // The second call must not take a new copy of the values to put back: port 3 is already in the
    // configuration, and Cancel would then restore 3 instead of 1.
    ui::openSetup();
    EXPECT_EQ(desktop.dialogsNamed("SETUP"), std::vector<platform::DialogId>{dialog});
    desktop.pressControl(dialog, 1020);
    EXPECT_FALSE(desktop.dialogExists(dialog));
    EXPECT_EQ(session::configuration().portNumber, 1);
}

TEST_F(SetupDialog, TheLockCheckBoxTogglesAtOnce) {
    const platform::DialogId dialog = open();
    desktop.pressControl(dialog, 1026);
    // The setting and the box are both compared after each press, since a handler could change one
    // without the other.
    EXPECT_TRUE(session::configuration().baudLocked);
    EXPECT_TRUE(checked(dialog, 1026));
    desktop.pressControl(dialog, 1026);
    EXPECT_FALSE(session::configuration().baudLocked);
    EXPECT_FALSE(checked(dialog, 1026));
}

TEST_F(SetupDialog, DoneCutsEachEditToItsLimitAndTrimsTheShortFields) {
    session::configuration().entryCount = 12;
    const platform::DialogId dialog = open();
    // Longer than the 49 characters that are kept, so 11 are cut.
    const std::string init1(60, 'A');
    desktop.setItemText(dialog, 1023, init1);
    desktop.setItemText(dialog, 1024, "ATX4  ");        // kept as typed
    desktop.setItemText(dialog, 1017, "9600 \t19200");  // 5 characters, then trimmed
    desktop.setItemText(dialog, 1018, "$3E8\x01");      // control characters go too
    // Nine characters and 15 blanks fill the limit of 24. The cut comes before the trim, so the
    // blanks then lie at the end and go as well.
    desktop.setItemText(dialog, 1030, "Ann Smith" + std::string(15, ' ') + "X");
    // 4 + 20 = 24 characters against a limit of 19, which leaves the prefix and 15 nines.
    desktop.setItemText(dialog, 1032, "ATDP" + std::string(20, '9'));
    desktop.pressControl(dialog, 1026);
    desktop.pressControl(dialog, 1019);

    const session::Configuration& config = session::configuration();
    EXPECT_EQ(config.initString1.str(), std::string(49, 'A'));
    EXPECT_EQ(config.initString2.str(), "ATX4  ");
    EXPECT_EQ(config.baudText.str(), "9600");
    EXPECT_EQ(config.portBaseText.str(), "$3E8");
    EXPECT_EQ(config.userName.str(), "Ann Smith");  // the X was the 25th character
    EXPECT_EQ(config.dialPrefix.str(), "ATDP" + std::string(15, '9'));
    // The 12 is the entry count set at the top of the test, which Done has to carry over.
    EXPECT_EQ(configurationFile(), "COM1:\r\n$3E8\r\n9600\r\n12\r\n" + std::string(49, 'A') +
                                       "\r\nATX4  \r\n1\r\nAnn Smith\r\nATDP" +
                                       std::string(15, '9') + "\r\n");
}

class UtilityPanel : public UiFixture {
  protected:
    // The buttons need an open line to send to, and the window must exist because the panel hands
    // the focus back to it.
    void SetUp() override {
        UiFixture::SetUp();
        session::openLine(0);
        ui::ensureWindow();
    }
    // Looks the panel up by name on each call, so it is for an open panel only; the closed panel
    // test uses the id it kept.
    bool enabled(int item) {
        return desktop.control(desktop.openDialogNamed("UTILS"), item)->enabled;
    }
};

TEST_F(UtilityPanel, OpensWithOnlyPressReturnEnabled) {
    const int maximisedBefore = desktop.maximiseCalls();
    ui::openUtilityPanel();
    const platform::DialogId panel = desktop.openDialogNamed("UTILS");
    ASSERT_NE(panel, 0);
    EXPECT_EQ(ui::utilityPanelHandle(), panel);
    EXPECT_EQ(desktop.dialog(panel)->caption, "BBS Options/Utils");
    EXPECT_TRUE(enabled(101));
    EXPECT_FALSE(enabled(102));
    EXPECT_FALSE(enabled(103));
    EXPECT_FALSE(enabled(108));
    EXPECT_GT(desktop.maximiseCalls(), maximisedBefore);
}

TEST_F(UtilityPanel, ButtonsSendTheirBytesAndGiveTheFocusBack) {
    ui::openUtilityPanel();
    const platform::DialogId panel = ui::utilityPanelHandle();
    // These three start disabled, and a disabled button cannot be pressed, so they are enabled
    // before the loop.
    for (ui::PanelItem item :
         {ui::PanelItem::pauseContinue, ui::PanelItem::pauseStop, ui::PanelItem::logoff})
        ui::setPanelItemEnabled(item, true);

    struct Press {
        int item;
        std::string bytes;
    };
    const std::vector<Press> presses = {{101, "\r"}, {102, "\r"}, {103, "S"}, {108, "\x1b@O"}};
    for (const Press& press : presses) {
        // Taken anew for each button, so the expected rise of one belongs to this press and not to
        // the enabling above.
        const int maximised = desktop.maximiseCalls();
        ASSERT_TRUE(desktop.pressControl(panel, press.item)) << press.item;
        EXPECT_EQ(lineBytes(), press.bytes) << press.item;
        EXPECT_EQ(desktop.maximiseCalls(), maximised + 1) << press.item;
    }
}

TEST_F(UtilityPanel, ItemsAreEnabledAndRelabelledFromOutside) {
    ui::openUtilityPanel();
    const int maximised = desktop.maximiseCalls();
    ui::setPanelItemEnabled(ui::PanelItem::pauseStop, true);
    EXPECT_TRUE(enabled(103));
    EXPECT_EQ(desktop.maximiseCalls(), maximised + 1);
    ui::setPanelItemEnabled(ui::PanelItem::pressReturn, false);
    EXPECT_FALSE(enabled(101));
    // Pressing a disabled button is refused, and nothing may reach the line.
    EXPECT_FALSE(desktop.pressControl(ui::utilityPanelHandle(), 101));
    EXPECT_EQ(lineBytes(), "");

    ui::setPanelItemText(ui::PanelItem::timeLeft, "Time Left (Mins): 42");
    EXPECT_EQ(desktop.control(ui::utilityPanelHandle(), 106)->text, "Time Left (Mins): 42");
}

TEST_F(UtilityPanel, ItemCallsForAClosedPanelChangeNothing) {
    ui::openUtilityPanel();
    // Kept because the scripted desktop still answers for the controls of a destroyed dialog,
    // which lets the test see that their text and state did not change.
    const platform::DialogId panel = ui::utilityPanelHandle();
    desktop.destroyDialog(panel);
    const int maximised = desktop.maximiseCalls();
    ui::setPanelItemText(ui::PanelItem::timeLeft, "Time Left (Mins): 5");
    ui::setPanelItemEnabled(ui::PanelItem::logoff, true);
    EXPECT_EQ(desktop.control(panel, 106)->text, "Time Left (Mins):");
    EXPECT_FALSE(desktop.control(panel, 108)->enabled);
    EXPECT_EQ(desktop.maximiseCalls(), maximised + 1);  // the window still gets the focus back
}

class YesNoQuestion : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        // The answer goes out as a byte on the line, so the line must be open before a question is
        // asked.
        session::openLine(0);
    }
};

TEST_F(YesNoQuestion, SendsTheAnswerAsOneLetter) {
    // Queued first, because askYesNo returns only after the box is answered.
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::Yes);
    ui::askYesNo("Read your new mail now?");
    EXPECT_EQ(lineBytes(), "Y");
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::No);
    ui::askYesNo("Log off?");
    EXPECT_EQ(lineBytes(), "N");

    ASSERT_EQ(desktop.messageBoxes().size(), 2u);
    const auto& box = desktop.messageBoxes()[0];
    EXPECT_EQ(box.text, "Read your new mail now?");
    EXPECT_EQ(box.caption, "Select Yes/No");
    EXPECT_EQ(box.icon, platform::MessageIcon::Question);
    EXPECT_EQ(box.buttons, platform::MessageButtons::YesNo);
}

class IntroDialog : public UiFixture {};

TEST_F(IntroDialog, ShowsTheHostVersionAndClosesWithDone) {
    std::string versionShown;
    // The two queued steps run in order inside showIntro: this one looks at the dialog and leaves
    // it open, the next presses Done. Capturing by reference is fine, as both run before the test
    // returns.
    desktop.queueModalAction([&](platform::ScriptedDesktop& d, platform::DialogId dialog) {
        versionShown = d.control(dialog, 110)->text;
        EXPECT_EQ(d.dialog(dialog)->caption, "Welcome to ZarnCOMM");
        EXPECT_TRUE(d.dialog(dialog)->modal);
    });
    desktop.queueModalPress(105);
    ui::showIntro();
    EXPECT_EQ(versionShown, "v1.75+");
    EXPECT_EQ(desktop.unansweredModals(), 0);
    EXPECT_EQ(desktop.openDialogNamed("INTRO"), 0);
}
