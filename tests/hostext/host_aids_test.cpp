// The host's mouse aids: the mail header and its panel, the host menu on the menu bar, the file
// list with its marks, and the start-transfer dialog.
#include "hostext/host_aids.h"

#include <set>
#include <vector>

#include "hostext/file_list.h"
#include "hostext/mail_reader.h"
#include "interpreter_fixture.h"
#include "ui/keyboard.h"
#include "ui/window_commands.h"

namespace {

using namespace hostext;
using namespace session;
using namespace ui;

using platform::MessageAnswer;
using platform::Rgb;

// Kept as strings of their own because a hex escape takes in every hex digit that follows it: stx
// + "57" is three characters, while "\x0257" would be read as a single escape.
const std::string esc = "\x1b";
const std::string stx = "\x02";
const std::string etx = "\x03";
const std::string eot = "\x04";

constexpr Rgb brightYellow{255, 255, 0}, brightWhite{255, 255, 255}, brightMagenta{255, 0, 255};
constexpr Rgb brightCyan{0, 255, 255}, brightGreen{0, 255, 0}, brightBlue{0, 0, 255};
constexpr Rgb brightRed{255, 0, 0};

class HostAidsTest : public InterpreterTest {
  protected:
    // The colour the text of the cell at column and row (from 1) was drawn in.
    Rgb colourAt(int column, int row) { return desktop.imageCell(column - 1, row - 1).foreground; }

    // Looks the popup up by the id the host menus report, since its title is changed by the
    // inserted ampersand. Null means that no host menu is on the bar. Call it again after a
    // further menu has been fed, as the second menu replaces the first.
    const platform::ScriptedDesktop::Popup* hostPopup() {
        for (const auto& popup : desktop.menuBar()) {
            if (popup.id == features->hostAids().menus().popup()) return &popup;
        }
        return nullptr;
    }

    // Reading empties the queue, so each call returns only the keys queued since the last one.
    std::string queuedKeys() {
        std::string keys;
        while (keyWaiting()) keys += static_cast<char>(readKey());
        return keys;
    }
};

// ---- Mail reader ----

TEST_F(HostAidsTest, MailHeaderIsLaidOutInItsColoursAtItsPlaces) {
    // @E gives the area name, then its highest and its lowest message number (57 and 3). Nothing
    // is drawn yet: the name is kept until @B draws the header.
    feed(esc + "@EGeneral" + stx + "57" + stx + "3" + stx);
    // The second field has no separators inside and is cut by width: 8 characters of date
    // (01-02-92), 5 of time (10:30), and the rest is the sender. In the fifth field the first
    // letter is the status, P for private, and the topic follows it.
    feed(esc + "@B42" + stx + "01-02-9210:30SYSTEM OPERATOR" + stx + "17" + stx + "ALL" + stx +
         "PMeeting" + stx + "2 times" + stx + etx + "Body text");
    // The left half is filled up to 38 columns, so the right half starts in column 39: "General #
    // 42" is 12 characters plus 26 blanks, "From: SYSTEM OPERATOR" is 21 plus 17. Row 4 has one
    // more blank before "Read:", which puts it in column 40.
    EXPECT_EQ(row(1), "General # 42" + std::string(26, ' ') + "Date: 01-02-92, 10:30");
    EXPECT_EQ(row(2), "From: SYSTEM OPERATOR" + std::string(17, ' ') + "Ref #: 17");
    EXPECT_EQ(row(3), "Sent to: ALL" + std::string(26, ' ') + "Status: Private");
    EXPECT_EQ(row(4), "Topic: Meeting" + std::string(24, ' ') + " Read: 2 times");
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(row(6), "Body text");

    // Column 11 of row 1 is the 4 of "42", after the ten characters of "General # ", so label and
    // value are checked apart. Row 6 checks the colour the header leaves behind for the message
    // body.
    const struct {
        int column, row;
        Rgb colour;
    } cells[] = {
        {1, 1, brightYellow}, {11, 1, brightWhite}, {39, 1, brightYellow}, {1, 2, brightMagenta},
        {39, 2, brightCyan},  {1, 3, brightGreen},  {39, 3, brightBlue},   {1, 4, brightYellow},
        {40, 4, brightRed},   {1, 6, brightRed},
    };
    for (const auto& cell : cells) {
        EXPECT_EQ(colourAt(cell.column, cell.row), cell.colour)
            << "column " << cell.column << ", row " << cell.row;
    }
}

TEST_F(HostAidsTest, MailHeaderWithoutReferenceOrReadLeavesThoseHalvesEmpty) {
    // No @E came first, so the area name before the # is empty. The second field ends after the 8
    // date characters, which leaves time and sender empty. The X is taken off as the status
    // letter, and as it is not P the message is public, with "mas" as its topic.
    feed(esc + "@B7" + stx + "01-02-92" + stx + stx + "YOU" + stx + "Xmas" + stx + etx + "text");
    EXPECT_EQ(row(1), " # 7" + std::string(34, ' ') + "Date: 01-02-92,");
    EXPECT_EQ(row(2), "From:");
    EXPECT_EQ(row(3), "Sent to: YOU" + std::string(26, ' ') + "Status: Public");
    EXPECT_EQ(row(4), "Topic: mas");
    EXPECT_EQ(row(6), "text");
    EXPECT_EQ(colourAt(1, 6), brightCyan);
}

TEST_F(HostAidsTest, HeaderFieldsAreCutToTheirCapacityAndLaterFieldsIgnored) {
    // The second field is split before it is cut: "01029200" is the date, "00FFF" the time, and of
    // the 37 F left the sender keeps 25. The two empty fields after it still count, so "P" and the
    // T's are the fifth field and "r" the sixth.
    feed(esc + "@B" + std::string(30, '9') + stx + "0102920000" + std::string(40, 'F') + stx + stx +
         stx + "P" + std::string(60, 'T') + stx + "r" + stx + "seventh" + stx + etx);
    const MailHeader& h = features->hostAids().mail().header();
    EXPECT_EQ(h.messageNumber, std::string(20, '9'));
    EXPECT_EQ(h.date, "01029200");
    EXPECT_EQ(h.time, "00FFF");
    EXPECT_EQ(h.from, std::string(25, 'F'));
    EXPECT_EQ(h.topic, std::string(50, 'T'));
    EXPECT_EQ(h.read, "r");
}

TEST_F(HostAidsTest, MessagePromptShowsNumberAndRangeAndCanBeRepeated) {
    // The high number, 120, comes before the low one, yet the prompt shows them as [100..120].
    feed(esc + "@EArea" + stx + "120" + stx + "100" + stx);
    feed(esc + "@B105" + stx + stx + etx);
    feed(esc + "@e");
    EXPECT_EQ(row(7), "# 105 [100..120]");
    EXPECT_EQ(colourAt(1, 7), brightGreen);
    EXPECT_EQ(colourAt(7, 7), brightYellow);
    EXPECT_EQ(colourAt(8, 7), brightWhite);
    // @e takes nothing but the numbers kept from @E and @B, so it can be sent again at any time
    // after them. It starts on a new line: the typed x stays in row 7, in column 18 after the
    // prompt's closing blank, and the second prompt goes to row 8.
    feed("x" + esc + "@e");
    EXPECT_EQ(row(7), "# 105 [100..120] x");
    EXPECT_EQ(row(8), "# 105 [100..120]");
    EXPECT_EQ(colourAt(18, 7), brightYellow);
}

TEST_F(HostAidsTest, MailPanelOpensAndClosesAndItsButtonsSendTheReadersKeys) {
    // The same code opens the panel when there is none and closes it when it is open, so the @A
    // further down closes this one.
    feed("x" + esc + "@A");
    const platform::DialogId panel = desktop.openDialogNamed("MAILREADER");
    ASSERT_NE(panel, 0);
    EXPECT_EQ(desktop.dialog(panel)->caption, "Mail Options");
    const struct {
        int control;
        const char* sends;
    } buttons[] = {{3100, "\r"},  {3101, "-\r"}, {3102, "A\r"}, {3103, "N\r"},
                   {3104, "Q\r"}, {3105, "S\r"}, {3106, "Y\r"}, {3107, "R\r"}};
    for (const auto& button : buttons) {
        // Compared with the count just before the press, so the test asks for at least one more
        // call at each button without fixing how many there are.
        const int maximisedBefore = desktop.maximiseCalls();
        ASSERT_TRUE(desktop.pressControl(panel, button.control));
        EXPECT_EQ(sent(), button.sends) << "button " << button.control;
        EXPECT_GT(desktop.maximiseCalls(), maximisedBefore) << "focus back to the terminal";
    }
    feed(esc + "@Aafter");
    EXPECT_FALSE(desktop.dialogExists(panel));
    EXPECT_EQ(features->hostAids().mail().panel(), 0);
    EXPECT_EQ(row(1), "xafter");
}

// ---- Host menus ----

TEST_F(HostAidsTest, HostMenuBecomesAPopupWhoseItemsTypeTheirKeys) {
    // The title runs to the first STX. Each item after it is a key followed by its label, and ETX
    // EOT ends the menu. "XY" is key X with label "Y": the label lacks the key, so the key is put
    // in front of it and the item reads "&XY". The Help item with key H is added by the program,
    // which makes four items out of three.
    feed(esc + "@MMain Menu  " + stx + "FFiles" + stx + "XY" + stx + "GGoodbye" + etx + eot);
    EXPECT_EQ(row(1), "Receiving Menu [Main Menu  ]");
    const auto* popup = hostPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->title, "Ma&in Menu");
    ASSERT_EQ(popup->items.size(), 4u);
    // Each item's key is its access key where the label holds it.
    const char* labels[] = {"&Files", "&XY", "&Goodbye", "&Help"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(popup->items[i].text, labels[i]);
        EXPECT_EQ(popup->items[i].command, 5501 + i);
    }
    // Choosing an item queues its key as if it had been typed, so the result is read from the
    // keyboard and not from the line.
    for (int command = 5501; command <= 5504; ++command) runCommand(command);
    runCommand(5505);  // no such item
    EXPECT_EQ(queuedKeys(), "FXGH");
}

TEST_F(HostAidsTest, SecondHostMenuReplacesTheFirst) {
    feed(esc + "@MOne" + stx + "AAlpha" + etx + eot);
    feed(esc + "@MTwo" + stx + "BBeta" + stx + "CGamma" + etx + eot);
    // Both titles are counted, so a first menu left on the bar beside the second would give 2.
    int hostPopups = 0;
    for (const auto& popup : desktop.menuBar()) {
        hostPopups += popup.title == "O&ne" || popup.title == "T&wo" ? 1 : 0;
    }
    EXPECT_EQ(hostPopups, 1);
    ASSERT_NE(hostPopup(), nullptr);
    EXPECT_EQ(hostPopup()->title, "T&wo");
    // Command numbers start at 5501 again for the new menu: 5501 is now Beta, and 5503 is Help,
    // which follows the two items sent.
    runCommand(5501);
    runCommand(5503);
    EXPECT_EQ(queuedKeys(), "BH");
}

TEST_F(HostAidsTest, HostMenuKeepsFortyNineItemsAndHelp) {
    std::string menu = esc + "@MBig" + stx;
    // The keys run through the digits 0 to 9 over and over, so the key of an item tells its place:
    // item 49 has i = 48 and key '8'. Only the sixtieth item is followed by ETX EOT.
    for (int i = 0; i < 60; ++i)
        menu +=
            std::string(1, static_cast<char>('0' + i % 10)) + "Item" + (i < 59 ? stx : etx + eot);
    feed(menu + "shown");
    ASSERT_NE(hostPopup(), nullptr);
    ASSERT_EQ(hostPopup()->items.size(), 50u);
    EXPECT_EQ(hostPopup()->items[48].command, 5549);
    EXPECT_EQ(hostPopup()->items[49].text, "&Help");
    EXPECT_EQ(hostPopup()->items[49].command, 5550);
    // key() counts from 1, in step with the commands from 5501, so key(50) belongs to command
    // 5550. Past the last item it returns nothing.
    EXPECT_EQ(features->hostAids().menus().key(50), 'H');
    EXPECT_EQ(features->hostAids().menus().key(49), '8');
    EXPECT_FALSE(features->hostAids().menus().key(51));
    // The eleven items that find no room are still read up to the ETX EOT; otherwise their text
    // would show up on the screen before "shown".
    EXPECT_EQ(row(2), "shown");
}

TEST_F(HostAidsTest, RemovingTheHostMenuTakesItOffTheMenuBar) {
    feed(esc + "@MMain" + stx + "FFiles" + etx + eot);
    const std::size_t withMenu = desktop.menuBar().size();
    features->hostAids().menus().remove();
    EXPECT_EQ(desktop.menuBar().size(), withMenu - 1);
    // The keys go together with the popup, so no item of the removed menu can be looked up any
    // more.
    EXPECT_FALSE(features->hostAids().menus().key(1));
}

// ---- File list and marks ----

TEST_F(HostAidsTest, FileListLinesAreMarkedByTheirFirstTwelveCharactersAndSent) {
    // Each line ends with STX and the list with ETX. "ZARNTERM.ZIP" fills the twelve characters
    // exactly, while those of the second line are "GAME.ARC" and four blanks, which are trimmed
    // when the file is marked.
    feed(esc + "@8ZARNTERM.ZIP  12345  The terminal" + stx + "GAME.ARC      999  A game" + stx +
         etx + esc + "@8MORE.TXT" + stx + etx);
    const platform::DialogId panel = desktop.openDialogNamed("FILELIST");
    ASSERT_NE(panel, 0);
    EXPECT_EQ(desktop.dialogsNamed("FILELIST").size(), 1u) << "a second list joins the open panel";
    EXPECT_EQ(desktop.dialog(panel)->caption, "Untitled Dialog");
    const auto* list = desktop.control(panel, 8000);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->horizontalExtent, 90);
    ASSERT_EQ(list->lines.size(), 3u);
    EXPECT_EQ(list->lines[2], "MORE.TXT");

    EXPECT_TRUE(desktop.pressControl(panel, 8002));  // nothing selected: no question
    EXPECT_TRUE(desktop.messageBoxes().empty());

    desktop.listSetSelection(panel, 8000, 0);
    desktop.queueMessageBoxAnswer(MessageAnswer::Yes);
    desktop.pressControl(panel, 8002);
    ASSERT_EQ(desktop.messageBoxes().size(), 1u);
    EXPECT_EQ(desktop.messageBoxes()[0].text, "Mark file: [ZARNTERM.ZIP] ?");
    EXPECT_EQ(desktop.messageBoxes()[0].caption, "Add file to Mark List?");
    EXPECT_EQ(desktop.messageBoxes()[0].icon, platform::MessageIcon::Question);
    EXPECT_EQ(desktop.messageBoxes()[0].buttons, platform::MessageButtons::YesNo);

    EXPECT_EQ(list->markedLines, (std::set<int>{0}));  // the marked file is shown marked
    desktop.listSetSelection(panel, 8000, 1);
    desktop.queueMessageBoxAnswer(MessageAnswer::No);
    desktop.pressControl(panel, 8002);
    EXPECT_EQ(list->markedLines, (std::set<int>{0}));
    // The line is marked twice on purpose: a duplicate is added again, not filtered out. Each name
    // goes in with a blank before it, so the text also starts with one.
    desktop.queueMessageBoxAnswer(MessageAnswer::Yes);
    desktop.pressControl(panel, 8002);
    desktop.queueMessageBoxAnswer(MessageAnswer::Yes);
    desktop.pressControl(panel, 8002);
    EXPECT_EQ(session::state().markedFiles, " ZARNTERM.ZIP GAME.ARC GAME.ARC");

    // Sending the marks empties the list, which is why the second @9 has nothing to send.
    feed(esc + "@9");
    EXPECT_EQ(sent(), " ZARNTERM.ZIP GAME.ARC GAME.ARC");
    feed(esc + "@9");
    EXPECT_EQ(sent(), "") << "nothing marked sends nothing";

    desktop.pressControl(panel, 8001);
    EXPECT_FALSE(desktop.dialogExists(panel));
    feed(esc + "@8NEW.ZIP" + stx + etx);
    // dialogsNamed() also counts dialogs that are closed already, so 2 is the closed panel plus
    // the new one.
    EXPECT_EQ(desktop.dialogsNamed("FILELIST").size(), 2u) << "after Done a list opens a new panel";
}

// A board that sends more lines than a panel holds: the first ones stay, in the order they
// came, and the rest are dropped, also across a second list that joins the open panel.
TEST_F(HostAidsTest, AFileListKeepsAtMostItsBoundOfLinesInTheirOrder) {
    std::string lines;
    // Leaves room for ten lines, so the second list fills the panel with its first ten and loses
    // its other 500.
    for (int i = 0; i < file_list::mostLines - 10; ++i) lines += "F" + std::to_string(i) + stx;
    feed(esc + "@8" + lines + etx);
    std::string more;
    for (int i = file_list::mostLines - 10; i < file_list::mostLines + 500; ++i) {
        more += "F" + std::to_string(i) + stx;
    }
    feed(esc + "@8" + more + etx);
    const platform::DialogId panel = desktop.openDialogNamed("FILELIST");
    ASSERT_NE(panel, 0);
    const auto* list = desktop.control(panel, 8000);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->lines.size(), static_cast<std::size_t>(file_list::mostLines));
    for (int i = 0; i < file_list::mostLines; ++i) {
        ASSERT_EQ(list->lines[static_cast<std::size_t>(i)], "F" + std::to_string(i));
    }
}

TEST_F(HostAidsTest, MarksAreKeptWithin255Characters) {
    feed(esc + "@8ABCDEFGH.ZIP" + stx + etx);
    const platform::DialogId panel = desktop.openDialogNamed("FILELIST");
    desktop.listSetSelection(panel, 8000, 0);
    // Each mark adds 13 characters, a blank and twelve of name. Nineteen make 247 and the
    // twentieth would make 260, so it is cut inside the name at 255 and the marks after it add
    // nothing.
    for (int i = 0; i < 30; ++i) {
        desktop.queueMessageBoxAnswer(MessageAnswer::Yes);
        desktop.pressControl(panel, 8002);
    }
    EXPECT_EQ(session::state().markedFiles.size(), 255u);
}

// ---- Start-transfer dialog ----

TEST_F(HostAidsTest, StartDialogSendsWhatItsButtonsAndBoxSay) {
    // 101 confirms and 103 toggles the box: B is sent with the box clear, L with it set, and a
    // second press clears it again. 102 sends A whatever the box says.
    const struct {
        std::vector<int> presses;
        const char* sends;
    } cases[] = {
        {{101}, "B"}, {{103, 101}, "L"}, {{103, 103, 101}, "B"}, {{103, 102}, "A"}, {{102}, "A"},
    };
    for (const auto& c : cases) {
        for (const int control : c.presses) desktop.queueModalPress(control);
        // The presses have to be queued before this call, because the modal dialog runs and takes
        // them while the code is being interpreted. "after" is a literal of its own since its a
        // and f are hex digits and would be drawn into \x14.
        feed(esc + "@\x14" + "after");
        EXPECT_EQ(sent(), c.sends);
        EXPECT_EQ(desktop.unansweredModals(), 0);
        const auto dialogs = desktop.dialogsNamed("STARTTRANSFER");
        ASSERT_FALSE(dialogs.empty());
        EXPECT_EQ(desktop.dialog(dialogs.back())->caption, "Select Start Transfer");
        EXPECT_FALSE(desktop.dialog(dialogs.back())->open);
    }
    // The screen is not cleared between the cases, so each of the five adds its "after" to the
    // same row.
    EXPECT_EQ(row(1), "afterafterafterafterafter");
}

}  // namespace
