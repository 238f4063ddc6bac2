// The phone directory dialog, the entry editor and manual dial, on the scripted desktop.
#include "ui/directory_dialog.h"

#include <string>
#include <vector>

#include "session/call_history.h"
#include "session/configuration.h"
#include "session/phone_directory.h"
#include "session/session_state.h"
#include "ui/entry_editor.h"
#include "ui/manual_dial_dialog.h"
#include "ui_fixture.h"

using resources::id;
using session::configuration;
using session::DirectoryField;
using session::directoryText;
using session::setDirectoryText;
using ui::DirectoryItem;
using ui::EntryItem;
using ui::ManualItem;
constexpr int list = id(DirectoryItem::list);

// An entry shows in three places: its record, the entry count and the list line. Many tests
// compare all three, because a change that misses one leaves the dialog out of step with the
// directory.
class DirectoryDialog : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Starts with empty records, so a name read back later is one that the test itself stored.
        session::clearPhoneDirectory();
    }

    // Records count from 1. The entry count is only ever raised here: adding record 100 to 12
    // entries makes it 100, with blank records between, while writing record 12 again leaves it
    // alone.
    void addEntry(int record, const std::string& name, const std::string& description,
                  const std::string& phone, const std::string& password = "") {
        setDirectoryText(record, DirectoryField::Name, name);
        setDirectoryText(record, DirectoryField::Description, description);
        setDirectoryText(record, DirectoryField::Phone, phone);
        setDirectoryText(record, DirectoryField::Password, password);
        if (configuration().entryCount < record)
            configuration().entryCount = static_cast<int16_t>(record);
    }

    platform::DialogId openIt() {
        directory.open();
        const platform::DialogId dialog = desktop.openDialogNamed("DIAL");
        EXPECT_NE(dialog, 0);
        return dialog;
    }

    // Also gives access to the entry editors, so a test can open one on a record without opening
    // the list.
    ui::DirectoryDialog directory;

    // Returns a copy, so a test has to ask again after each change to see the new lines.
    std::vector<std::string> lines(platform::DialogId dialog) {
        return desktop.control(dialog, list)->lines;
    }

    // Fills the open editor as the user types and presses Done.
    void typeIntoEditor(const std::string& name, const std::string& description,
                        const std::string& phone, const std::string& password) {
        const platform::DialogId editor = desktop.openDialogNamed("EDIT");
        // A failing ASSERT leaves only this helper; the calling test runs on.
        ASSERT_NE(editor, 0);
        desktop.setItemText(editor, id(EntryItem::name), name);
        desktop.setItemText(editor, id(EntryItem::description), description);
        desktop.setItemText(editor, id(EntryItem::phone), phone);
        desktop.setItemText(editor, id(EntryItem::password), password);
        ASSERT_TRUE(desktop.pressControl(editor, id(EntryItem::done)));
        EXPECT_FALSE(desktop.dialogExists(editor));
    }
};

TEST_F(DirectoryDialog, ListsEachEntryInRecordOrderInFixedColumns) {
    for (int record = 1; record <= 12; ++record) addEntry(record, "B", "", "");
    addEntry(12, "ABC", "Test", "555");
    // Raises the count to 100, so records 13 to 99 are blank and still get a line each.
    addEntry(100, "LONGNAME", "A description of exactly thirty", "12345678901234567890");
    const platform::DialogId dialog = openIt();
    const std::vector<std::string> shown = lines(dialog);
    ASSERT_EQ(shown.size(), 100u);
    // The columns are 5 for the number and colon, 8 for the name, 30 for the description and 20
    // for the phone, with two blanks before each of the last two: 5 + 8 + 2 + 30 + 2 + 20 = 67.
    const std::string line12 =
        "012: ABC     "
        "  " +
        std::string("Test") + std::string(26, ' ') + "  " + "555" + std::string(17, ' ');
    EXPECT_EQ(shown[11], line12);
    EXPECT_EQ(shown[11].size(), 67u);
    EXPECT_EQ(shown[0].substr(0, 5), "001: ");
    // The description has 31 characters, one more than its column, so the final y is cut; name and
    // phone fill theirs exactly.
    EXPECT_EQ(shown[99], "100: LONGNAME  A description of exactly thirt  12345678901234567890");
    // Numbers padded to three digits make the text order the same as the record order. The tests
    // rely on that when they select line n - 1 for record n.
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1], shown[i]);
}

// The editor's rules, each typed into a new record and read back from the block.
TEST_F(DirectoryDialog, TheEditorStoresNamesInCapitalsTrimsAndCutsThePassword) {
    struct Case {
        const char* typedName;
        const char* storedName;
        const char* typedDescription;
        const char* storedDescription;
        const char* typedPassword;
        const char* storedPassword;
    };
    // Names are cut to 8 characters, and both 1st and a blank name are replaced by BBS with the
    // record number, 7. Descriptions lose only trailing blanks. Passwords are cut to 15 first and
    // trimmed after: the third has 18 characters, the cut drops xyz, and the trim then takes the
    // five blanks before it but leaves the two inside.
    const std::vector<Case> cases = {
        {"my bbs", "MY BBS", "Test board  ", "Test board", "secret", "secret"},
        {"1st", "BBS7", "", "", "abcdefghijklmnopqrs", "abcdefghijklmno"},
        {"   ", "BBS7", " lead", " lead", "pass  word     xyz", "pass  word"},
        {"toolongname", "TOOLONGN", "x", "x", "p\t ", "p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typedName);
        // Set back to 0 for each case, so a callback that does not come is noticed. It runs while
        // Done is handled, when this local still exists.
        int storedRecord = 0;
        directory.editors().open(7, [&](int record) {
            storedRecord = record;
            // Told once the record holds the entry.
            EXPECT_EQ(directoryText(7, DirectoryField::Name), c.storedName);
        });
        typeIntoEditor(c.typedName, c.typedDescription, "555 1234 ", c.typedPassword);
        EXPECT_EQ(storedRecord, 7);
        EXPECT_EQ(directoryText(7, DirectoryField::Name), c.storedName);
        EXPECT_EQ(directoryText(7, DirectoryField::Description), c.storedDescription);
        EXPECT_EQ(directoryText(7, DirectoryField::Phone), "555 1234 ");  // as typed
        EXPECT_EQ(directoryText(7, DirectoryField::Password), c.storedPassword);
    }
}

TEST_F(DirectoryDialog, TheEditorShowsTheRecordAndMasksThePassword) {
    addEntry(3, "ZARN", "The Zarn board", "555-1234", "hunter2");
    const platform::DialogId dialog = openIt();
    desktop.listSetSelection(dialog, list, 2);
    ASSERT_TRUE(desktop.pressControl(dialog, id(DirectoryItem::edit)));
    const platform::DialogId editor = desktop.openDialogNamed("EDIT");
    ASSERT_NE(editor, 0);
    EXPECT_EQ(desktop.control(editor, id(EntryItem::name))->text, "ZARN");
    EXPECT_EQ(desktop.control(editor, id(EntryItem::description))->text, "The Zarn board");
    EXPECT_EQ(desktop.control(editor, id(EntryItem::phone))->text, "555-1234");
    // The edit holds the password in plain text; only the kind of control hides it on the screen.
    EXPECT_EQ(desktop.control(editor, id(EntryItem::password))->text, "hunter2");
    EXPECT_EQ(desktop.control(editor, id(EntryItem::password))->kind,
              resources::ControlKind::PasswordEdit);
}

TEST_F(DirectoryDialog, AddAndEditUpdateTheListLineInPlace) {
    addEntry(1, "ONE", "", "1");
    addEntry(2, "TWO", "", "2");
    const platform::DialogId dialog = openIt();

    ASSERT_TRUE(desktop.pressControl(dialog, id(DirectoryItem::add)));
    // The count goes up when Add is pressed, before anything is typed, so an abandoned editor has
    // to take it down again.
    EXPECT_EQ(configuration().entryCount, 3);
    typeIntoEditor("three", "Third", "3", "");
    ASSERT_EQ(lines(dialog).size(), 3u);
    // Compared with a line made afresh from the record, so the list must have been refreshed after
    // the editor stored it.
    EXPECT_EQ(lines(dialog)[2], ui::directoryLine(3));
    EXPECT_EQ(lines(dialog)[2].substr(0, 13), "003: THREE   ");

    desktop.listSetSelection(dialog, list, 0);
    ASSERT_TRUE(desktop.pressControl(dialog, id(DirectoryItem::edit)));
    typeIntoEditor("first", "", "1", "");
    ASSERT_EQ(lines(dialog).size(), 3u);
    // Only the edited line changes: record 2 keeps its text and its place, and no line is added.
    EXPECT_EQ(lines(dialog)[0].substr(0, 13), "001: FIRST   ");
    EXPECT_EQ(lines(dialog)[1].substr(0, 13), "002: TWO     ");

    // Edit without a selected line opens nothing.
    desktop.listSetSelection(dialog, list, -1);
    // Counted before the press and compared after it, so the check does not depend on editors
    // opened earlier in the test.
    const std::size_t editors = desktop.dialogsNamed("EDIT").size();
    desktop.pressControl(dialog, id(DirectoryItem::edit));
    EXPECT_EQ(desktop.dialogsNamed("EDIT").size(), editors);
}

TEST_F(DirectoryDialog, TwoEditorsOpenAtOnceEachStoreTheirOwnRecord) {
    addEntry(1, "ONE", "", "1");
    const platform::DialogId dialog = openIt();
    desktop.listSetSelection(dialog, list, 0);
    desktop.pressControl(dialog, id(DirectoryItem::edit));
    // Both editors are named EDIT, and the lookup gives the newer one once the second is open, so
    // the first id must be taken now.
    const platform::DialogId first = desktop.openDialogNamed("EDIT");
    desktop.pressControl(dialog, id(DirectoryItem::add));
    const platform::DialogId second = desktop.openDialogNamed("EDIT");
    ASSERT_NE(first, second);
    desktop.setItemText(first, id(EntryItem::name), "uno");
    // By now Add has raised the count to 2. The first editor must still write record 1, so each
    // has to remember its own record.
    desktop.pressControl(first, id(EntryItem::done));
    desktop.setItemText(second, id(EntryItem::name), "dos");
    desktop.pressControl(second, id(EntryItem::done));
    EXPECT_EQ(directoryText(1, DirectoryField::Name), "UNO");
    EXPECT_EQ(directoryText(2, DirectoryField::Name), "DOS");
    EXPECT_EQ(lines(dialog).size(), 2u);
}

TEST_F(DirectoryDialog, AFullDirectoryRefusesAnotherBoard) {
    // 700 is the most the directory takes. Raising the count is enough to fill it, as blank
    // records are listed too.
    configuration().entryCount = 700;
    const platform::DialogId dialog = openIt();
    EXPECT_EQ(lines(dialog).size(), 700u);
    desktop.pressControl(dialog, id(DirectoryItem::add));
    // The refusal must come before the count is raised or an editor is opened; both are checked
    // along with the message.
    EXPECT_EQ(configuration().entryCount, 700);
    EXPECT_EQ(desktop.openDialogNamed("EDIT"), 0);
    ASSERT_EQ(desktop.messageBoxes().size(), 1u);
    EXPECT_NE(desktop.messageBoxes()[0].text.find("full"), std::string::npos);
    EXPECT_TRUE(desktop.dialogExists(dialog));
}

TEST_F(DirectoryDialog, CallSelectedCopiesTheBoardAndRequestsTheDial) {
    addEntry(1, "ONE", "", "1");
    addEntry(2, "ZARN", "The Zarn board", "555-1234", "hunter2");
    session::SessionState& state = session::state();
    const platform::DialogId dialog = openIt();
    desktop.listSetSelection(dialog, list, 1);
    // Copies the record's number, name, description and password into the session state, asks for
    // the dial and closes the dialog. The dialling itself happens elsewhere, from that state.
    desktop.pressControl(dialog, id(DirectoryItem::callSelected));
    EXPECT_TRUE(state.dialRequested);
    EXPECT_EQ(state.dialNumber, "555-1234");
    EXPECT_EQ(state.boardName, "ZARN");
    EXPECT_EQ(state.boardDescription, "The Zarn board");
    EXPECT_EQ(state.boardPassword, "hunter2");
    EXPECT_FALSE(desktop.dialogExists(dialog));

    // Without a selection, or on a board without a number, nothing is dialled: a message
    // says why and the directory stays for the choice.
    addEntry(3, "EMPTY", "No number yet", "  ");
    for (const int line : {-1, 2}) {
        SCOPED_TRACE(line);
        // Assigns through the reference, so it clears the session state itself; otherwise the
        // request from the call above would still be set.
        state = session::SessionState{};
        // Boxes from the earlier round stay in the list, so each round checks for exactly one
        // more.
        const std::size_t boxes = desktop.messageBoxes().size();
        const platform::DialogId again = openIt();
        desktop.listSetSelection(again, list, line);
        desktop.pressControl(again, id(DirectoryItem::callSelected));
        EXPECT_FALSE(state.dialRequested);
        EXPECT_TRUE(state.dialNumber.empty());
        EXPECT_TRUE(desktop.dialogExists(again));
        ASSERT_EQ(desktop.messageBoxes().size(), boxes + 1);
        EXPECT_NE(desktop.messageBoxes().back().text.find(line < 0 ? "Select" : "no phone number"),
                  std::string::npos);
        // The refused call left the directory open, so it is closed here to let the next round
        // start with a new dialog.
        desktop.pressControl(again, id(DirectoryItem::cancel));
    }

    state = session::SessionState{};
    const platform::DialogId cancelled = openIt();
    desktop.pressControl(cancelled, id(DirectoryItem::cancel));
    EXPECT_FALSE(state.dialRequested);
    EXPECT_FALSE(desktop.dialogExists(cancelled));
}

// Each call is counted beside the directory: the line shows when the board was called last and
// how often, and zarncall.dat keeps it for the next start (zarnphon.dat is not touched).
TEST_F(DirectoryDialog, CallsAreCountedAndShownOnTheBoardsLine) {
    addEntry(1, "ONE", "", "1");
    addEntry(2, "ZARN", "The Zarn board", "555-1234");
    // The dialog is opened again for each call, because Call Selected closes it.
    for (int call = 0; call < 2; ++call) {
        const platform::DialogId dialog = openIt();
        desktop.listSetSelection(dialog, list, 1);
        desktop.pressControl(dialog, id(DirectoryItem::callSelected));
    }
    const platform::DialogId dialog = openIt();
    const std::vector<std::string> shown = lines(dialog);
    EXPECT_EQ(shown[0].size(), 67u);  // never called
    // A called board's line goes on past the 67 columns with two blanks, a date that starts with
    // the year at position 69, and the number of calls. The year is compared with the fixture's
    // clock.
    ASSERT_GT(shown[1].size(), 67u);
    EXPECT_EQ(shown[1].substr(67, 2), "  ");
    EXPECT_EQ(shown[1].substr(shown[1].size() - 9), "  2 calls");
    EXPECT_EQ(shown[1].substr(69, 4), std::to_string(clock.today().year));

    // Clears only the history in memory. The file still has the two calls, so loading brings them
    // back.
    session::clearCallHistory();
    EXPECT_EQ(session::callRecord(2).calls, 0);
    session::loadCallHistory();
    EXPECT_EQ(session::callRecord(2).calls, 2);
    // A history whose board has another name now belongs to another entry: it is dropped.
    setDirectoryText(2, DirectoryField::Name, "OTHER");
    session::loadCallHistory();
    EXPECT_EQ(session::callRecord(2).calls, 0);
}

TEST_F(DirectoryDialog, DeleteAsksThenMovesTheLaterBoardsUpWithTheirHistory) {
    addEntry(1, "ONE", "", "1");
    addEntry(2, "TWO", "", "2");
    addEntry(3, "THREE", "", "3");
    // Gives record 3 a call of its own, so the test can see the history move to record 2 together
    // with the name.
    session::noteCall(3);
    const platform::DialogId dialog = openIt();
    desktop.listSetSelection(dialog, list, 1);
    // The first press is answered No and must change nothing; the same press is then answered Yes.
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::No);
    desktop.pressControl(dialog, id(DirectoryItem::remove));
    EXPECT_EQ(configuration().entryCount, 3);
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::Yes);
    desktop.pressControl(dialog, id(DirectoryItem::remove));
    ASSERT_EQ(desktop.messageBoxes().size(), 2u);
    // The question names the board that will go, so the user can see which line is meant.
    EXPECT_NE(desktop.messageBoxes()[1].text.find("TWO"), std::string::npos);
    EXPECT_EQ(configuration().entryCount, 2);
    EXPECT_EQ(directoryText(2, DirectoryField::Name), "THREE");
    // The last record must be blanked after the move, or THREE would be left in two records.
    EXPECT_EQ(directoryText(3, DirectoryField::Name), "");
    EXPECT_EQ(session::callRecord(2).calls, 1);
    EXPECT_EQ(session::callRecord(3).calls, 0);
    ASSERT_EQ(lines(dialog).size(), 2u);
    EXPECT_EQ(lines(dialog)[1].substr(0, 12), "002: THREE  ");
    // The selection stays on the same line, which now shows the board that moved up.
    EXPECT_EQ(desktop.listSelection(dialog, list), 1);
}

TEST_F(DirectoryDialog, ANewEntryCancelledOrLeftEmptyAddsNothing) {
    addEntry(1, "ONE", "", "1");
    const platform::DialogId dialog = openIt();
    // Two ways to give up a new entry: Cancel with a half-typed name, and Done with nothing typed.
    // The second must not be saved under a BBS name, although a blank name gets one when the other
    // fields are filled.
    for (const EntryItem button : {EntryItem::cancel, EntryItem::done}) {
        SCOPED_TRACE(id(button));
        desktop.pressControl(dialog, id(DirectoryItem::add));
        const platform::DialogId editor = desktop.openDialogNamed("EDIT");
        ASSERT_NE(editor, 0);
        if (button == EntryItem::cancel) desktop.setItemText(editor, id(EntryItem::name), "half");
        desktop.pressControl(editor, id(button));
        EXPECT_FALSE(desktop.dialogExists(editor));
        // The count was 2 while the editor was open; it has to be back at 1, with no line added
        // and record 2 blank.
        EXPECT_EQ(configuration().entryCount, 1);
        EXPECT_EQ(lines(dialog).size(), 1u);
        EXPECT_EQ(directoryText(2, DirectoryField::Name), "");
    }
    // Cancel on an existing entry leaves it as it was; Done keeps the line selected.
    desktop.listSetSelection(dialog, list, 0);
    desktop.pressControl(dialog, id(DirectoryItem::edit));
    platform::DialogId editor = desktop.openDialogNamed("EDIT");
    desktop.setItemText(editor, id(EntryItem::name), "changed");
    desktop.pressControl(editor, id(EntryItem::cancel));
    EXPECT_EQ(directoryText(1, DirectoryField::Name), "ONE");
    desktop.pressControl(dialog, id(DirectoryItem::edit));
    editor = desktop.openDialogNamed("EDIT");
    desktop.setItemText(editor, id(EntryItem::name), "uno");
    desktop.pressControl(editor, id(EntryItem::done));
    EXPECT_EQ(directoryText(1, DirectoryField::Name), "UNO");
    EXPECT_EQ(desktop.listSelection(dialog, list), 0);
}

// A number as long as the record's field is kept whole: the edit takes no more than it holds.
TEST_F(DirectoryDialog, ThePhoneFieldTakesWhatTheRecordHolds) {
    addEntry(1, "ONE", "", "1");
    // No callback is given: the editor has to store the record even when nobody wants to be told.
    directory.editors().open(1, nullptr);
    const platform::DialogId editor = desktop.openDialogNamed("EDIT");
    // The limits of 20 for the phone and 8 for the name equal their list columns, and 15 is where
    // longer passwords are cut.
    EXPECT_EQ(desktop.control(editor, id(EntryItem::phone))->textLimit, 20);
    EXPECT_EQ(desktop.control(editor, id(EntryItem::name))->textLimit, 8);
    EXPECT_EQ(desktop.control(editor, id(EntryItem::password))->textLimit, 15);
    // Exactly 20 characters, 6 + 9 + 5, so one place less would lose the last digit of the port.
    desktop.setItemText(editor, id(EntryItem::phone), "raw://127.0.0.1:3437");
    desktop.pressControl(editor, id(EntryItem::done));
    EXPECT_EQ(directoryText(1, DirectoryField::Phone), "raw://127.0.0.1:3437");
}

TEST_F(DirectoryDialog, ManualDialAsksForANumberAndDialsItAsTheBoardManual) {
    session::SessionState& state = session::state();
    // Left over as if from an earlier call. Manual dial has to replace the name and empty the
    // rest, or this board's password would stay in the state for another number.
    state.boardName = "ZARN";
    state.boardDescription = "The Zarn board";
    state.boardPassword = "hunter2";
    const platform::DialogId dialog = openIt();
    desktop.pressControl(dialog, id(DirectoryItem::manualDial));
    const platform::DialogId manual = desktop.openDialogNamed("MANUAL");
    ASSERT_NE(manual, 0);

    // Blanks alone are no number: the desktop beeps, nothing is requested and the dialog stays
    // open for another try.
    desktop.setItemText(manual, id(ManualItem::number), "   ");
    desktop.pressControl(manual, id(ManualItem::dial));
    EXPECT_FALSE(state.dialRequested);
    EXPECT_TRUE(desktop.dialogExists(manual));
    EXPECT_EQ(desktop.beeps(), 1);

    // The trailing blank is trimmed before the number reaches the state.
    desktop.setItemText(manual, id(ManualItem::number), "bbs.example.org:2323 ");
    desktop.pressControl(manual, id(ManualItem::dial));
    EXPECT_TRUE(state.dialRequested);
    EXPECT_EQ(state.dialNumber, "bbs.example.org:2323");
    EXPECT_EQ(state.boardName, "MANUAL");
    EXPECT_TRUE(state.boardDescription.empty());
    EXPECT_TRUE(state.boardPassword.empty());
    // A successful dial closes both this dialog and the directory behind it, while Cancel below
    // closes only this one.
    EXPECT_FALSE(desktop.dialogExists(manual));
    EXPECT_FALSE(desktop.dialogExists(dialog));

    state = session::SessionState{};
    const platform::DialogId other = openIt();
    desktop.pressControl(other, id(DirectoryItem::manualDial));
    desktop.pressControl(desktop.openDialogNamed("MANUAL"), id(ManualItem::cancel));
    EXPECT_FALSE(state.dialRequested);
    EXPECT_EQ(desktop.openDialogNamed("MANUAL"), 0);
    EXPECT_TRUE(desktop.dialogExists(other));
}
