// The protocol-choice dialog "TRANSFER", opened from the menu and by the host's requests.
#include "ui/protocol_choice_dialog.h"

#include "session/session_state.h"
#include "ui_fixture.h"

// One dialog object serves every open in a test, so a test can check what carries over from one
// open to the next.
class ProtocolChoiceDialog : public UiFixture {
  protected:
    platform::DialogId openDialog() const { return desktop.openDialogNamed("TRANSFER"); }

    ui::ProtocolChoiceDialog choice;
};

TEST_F(ProtocolChoiceDialog, OpensForEachDirectionWithTheFiveNamesInOrder) {
    const struct {
        bool upload;
        const char* heading;
    } cases[] = {
        {false, "Select Download Protocol"},
        {true, "Select Upload Protocol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        // Set to the opposite first, so that the value checked below must have been written by
        // open().
        session::state().uploadChosen = !c.upload;
        choice.open(c.upload);
        const platform::DialogId dialog = openDialog();
        ASSERT_NE(dialog, 0);
        EXPECT_EQ(desktop.dialog(dialog)->caption, "Protocol Transfer");
        EXPECT_EQ(desktop.control(dialog, 1101)->text, c.heading);
        // The order matters because the choice is stored as a position: 0 is Xmodem-1k and 4 is
        // Zmodem.
        EXPECT_EQ(
            desktop.control(dialog, 1100)->lines,
            (std::vector<std::string>{"Xmodem-1k", "Xmodem-Crc", "Ymodem", "Ymodem-G", "Zmodem"}));
        EXPECT_EQ(session::state().uploadChosen, c.upload);
        EXPECT_EQ(session::state().protocolChoice, -1);
        // Cancel closes the dialog, so the lookup by name in the next case finds the new one.
        desktop.pressControl(dialog, 1104);
    }
}

TEST_F(ProtocolChoiceDialog, OkTakesTheSelectedPositionAndCancelOrNoSelectionTakesNone) {
    // OK with nothing selected still closes the dialog and leaves -1; Cancel drops a selection
    // that was made.
    const struct {
        int selected;  // -1: none
        int button;
        int choice;
    } cases[] = {
        {4, 1103, 4},
        {0, 1103, 0},
        {-1, 1103, -1},
        {2, 1104, -1},
    };
    for (const auto& c : cases) {
        // Packs both inputs into one number for the trace: selection 4 with button 1103 shows as
        // 41103.
        SCOPED_TRACE(c.selected * 10000 + c.button);
        session::state().protocolChoice = -1;
        choice.open(false);
        const platform::DialogId dialog = openDialog();
        // Set even for -1, since the dialog opens with a line already selected.
        desktop.listSetSelection(dialog, 1100, c.selected);
        desktop.pressControl(dialog, c.button);
        EXPECT_EQ(session::state().protocolChoice, c.choice);
        EXPECT_FALSE(desktop.dialogExists(dialog));
    }
}

// Return takes a protocol at once: the one chosen last stands selected (the first before any).
TEST_F(ProtocolChoiceDialog, OpensWithTheLastChosenProtocolSelected) {
    for (const int chosen : {1, 4}) {
        choice.open(false);
        platform::DialogId dialog = openDialog();
        EXPECT_GE(desktop.listSelection(dialog, 1100), 0);
        desktop.listSetSelection(dialog, 1100, chosen);
        desktop.pressControl(dialog, 1103);
        // With the session's choice cleared, the second dialog must get its selection from
        // elsewhere. It opens for the other direction, so the remembered protocol is shared by
        // uploads and downloads.
        session::state().protocolChoice = -1;
        choice.open(true);
        dialog = openDialog();
        EXPECT_EQ(desktop.listSelection(dialog, 1100), chosen);
        // Enter has to act like OK on the selection that already stands, with no click in the
        // list.
        ASSERT_TRUE(desktop.pressEnter(dialog));
        EXPECT_EQ(session::state().protocolChoice, chosen);
    }
}
