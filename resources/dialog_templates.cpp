// The dialog templates: captions, controls with their identifiers and texts, and their places
// in dialog units.
#include <algorithm>
#include <cctype>
#include <type_traits>
#include <vector>

#include "resources/dialog_controls.h"
#include "resources/resource_types.h"

namespace resources {
namespace {

using K = ControlKind;

// Builds each dialog as plain data and hands it out by name. One builder per template assembles
// its controls through the helpers control and label, allDialogs gathers the results once into a
// constant table, and findDialog searches that table and returns a pointer into it. The structures
// are filled by position, so the order of the values here and in every builder must follow the
// order of the fields in ControlTemplate and DialogTemplate. Two numbers swapped still compile and
// merely misplace a control.
ControlTemplate control(K kind, int id, std::string text, int x, int y, int width, int height) {
    return ControlTemplate{kind, id, std::move(text), x, y, width, height};
}

// A control of a group held as an enum (resources/dialog_controls.h).
template <typename Control>
requires std::is_enum_v<Control> ControlTemplate control(K kind, Control which, std::string text,
                                                         int x, int y, int width, int height) {
    // The converted identifier is an int, which fails the enum constraint, so this call reaches
    // the plain overload above and does not recurse.
    return control(kind, id(which), std::move(text), x, y, width, height);
}

// A label gets identifier -1, so text that a procedure has to change needs control with an
// identifier of its own. Eight vertical units are one character height: the default height holds
// one line, 16 holds two and 24 holds three.
ControlTemplate label(std::string text, int x, int y, int width, int height = 8) {
    return control(K::Text, -1, std::move(text), x, y, width, height);
}

DialogTemplate setupDialog() {
    using namespace setup_item;
    // The port buttons must keep consecutive identifiers, because a button is also reckoned as
    // portButtonBase plus the port number: Com 2 is firstPort + 1 = 1012, the same as 1010 + 2.
    // The group box and plain captions carry -1, while baudRateLabel and portBaseLabel have
    // identifiers so that they can be addressed. The false near the end is fromRightEdge, spelled
    // out only because cancelId comes after it.
    return {"SETUP",
            "Setup",
            20,
            20,
            264,
            222,
            true,
            {
                control(K::GroupBox, -1, "Com Port", 8, 4, 72, 70),
                control(K::RadioButton, firstPort, "Com &1", 16, 16, 52, 12),
                control(K::RadioButton, firstPort + 1, "Com &2", 16, 29, 52, 12),
                control(K::RadioButton, firstPort + 2, "Com &3", 16, 42, 52, 12),
                control(K::RadioButton, lastPort, "Com &4", 16, 55, 52, 12),
                control(K::Text, baudRateLabel, "Baud Rate:", 90, 8, 112, 8),
                control(K::Edit, baudRate, "", 204, 6, 52, 12),
                control(K::Text, portBaseLabel, "Base Number for Com Port:", 90, 24, 112, 8),
                control(K::Edit, portBase, "", 204, 22, 52, 12),
                control(K::CheckBox, baudLocked, "&Lock the Baud Rate?", 90, 40, 120, 12),
                // Says what the chosen port is when it is not a serial line.
                control(K::Text, portNote, "", 90, 54, 166, 24),
                label("Modem Initialization String #1:", 8, 80, 248),
                control(K::Edit, initString1, "", 8, 90, 248, 12),
                label("Modem Initialization String #2:", 8, 106, 248),
                control(K::Edit, initString2, "", 8, 116, 248, 12),
                label("Enter Call String (ATDT):", 8, 136, 110),
                control(K::Edit, dialPrefix, "", 120, 134, 84, 12),
                label("Enter your Name here:", 8, 152, 110),
                control(K::Edit, userName, "", 120, 150, 136, 12),
                label("Dial attempts (0: no limit):", 8, 168, 110),
                control(K::Edit, attempts, "", 120, 166, 40, 12),
                control(K::DefaultButton, done, "&Done", 70, 186, 56, 14),
                control(K::PushButton, cancel, "&Cancel", 138, 186, 56, 14),
                control(K::CenteredText, -1,
                        "ZarnCOMM, your ZarnBBS Interface COMMunications Program!", 4, 208, 256, 8),
            },
            false,
            cancel};
}

DialogTemplate transferDialog() {
    using enum TransferItem;
    // The list keeps its lines sorted, so a line's position need not be the order in which it was
    // added. The enumerator has to pass through id for the last field, since cancelId is an int
    // and a scoped enum does not convert by itself.
    return {"TRANSFER",
            "Protocol Transfer",
            40,
            30,
            160,
            122,
            true,
            {
                control(K::CenteredText, heading, "", 8, 6, 144, 8),
                control(K::SortedListBox, list, "", 8, 18, 144, 74),
                control(K::DefaultButton, ok, "&OK", 20, 100, 50, 14),
                control(K::PushButton, cancel, "&Cancel", 90, 100, 50, 14),
            },
            false,
            id(cancel)};
}

DialogTemplate dialDialog() {
    using enum DirectoryItem;
    // Enter calls the selected board, as that is the default button, and Escape presses Cancel
    // (1205). Delete stands apart at x 440, well clear of Cancel, which ends at 280 + 52 = 332;
    // its right edge, 492, lines up with that of the list. Inside this function the enumerator
    // remove hides any function of the same name from an outer scope.
    return {"DIAL",
            "Phone Directory",
            4,
            20,
            500,
            164,
            true,
            {
                control(K::SortedListBox, list, "", 8, 8, 484, 124),
                control(K::PushButton, add, "&Add BBS", 8, 142, 52, 14),
                control(K::PushButton, edit, "&Edit BBS", 66, 142, 52, 14),
                control(K::PushButton, manualDial, "&Manual Dial", 124, 142, 60, 14),
                control(K::DefaultButton, callSelected, "&Ok - Call Selected", 190, 142, 84, 14),
                control(K::PushButton, cancel, "&Cancel", 280, 142, 52, 14),
                control(K::PushButton, remove, "&Delete BBS", 440, 142, 52, 14),
            },
            false,
            id(cancel)};
}

DialogTemplate editDialog() {
    using enum EntryItem;
    // The limits of 8 and 20 characters are only words in the labels: ControlTemplate has no field
    // for a length, so a change of the text alone changes no limit. Done is an ordinary push
    // button, so the template names no button for Enter, while Escape presses Cancel. The long
    // label is 16 units high for two lines and ends at 98, above the next one at 104.
    return {"EDIT",
            "Phone Number Edit",
            40,
            40,
            220,
            154,
            true,
            {
                label("BBS Name (8 Characters Max)", 8, 6, 204),
                control(K::Edit, name, "", 8, 16, 60, 12),
                label("Description of BBS", 8, 32, 204),
                control(K::Edit, description, "", 8, 42, 204, 12),
                label("Phone #", 8, 58, 204),
                control(K::Edit, phone, "", 8, 68, 120, 12),
                label("Up to 20 characters: give a longer address a short number in the "
                      "[numbers] of machine.ini.",
                      8, 82, 204, 16),
                label("Password to Use", 8, 104, 204),
                control(K::PasswordEdit, password, "", 8, 114, 120, 12),
                control(K::PushButton, done, "&Done", 104, 134, 50, 14),
                control(K::PushButton, cancel, "&Cancel", 162, 134, 50, 14),
            },
            false,
            id(cancel)};
}

// Asks for a number that is not in the directory. Escape presses Cancel (2).
DialogTemplate manualDialDialog() {
    using enum ManualItem;
    // Dial and Cancel carry 1 and 2, the numbers the desktop's own buttons use, so these two
    // values should not be renumbered with the rest of the group.
    return {"MANUAL",
            "Manual Dial",
            60,
            50,
            160,
            58,
            true,
            {
                label("Number to dial:", 8, 8, 144),
                control(K::Edit, number, "", 8, 18, 144, 12),
                control(K::DefaultButton, dial, "&Dial", 20, 38, 50, 14),
                control(K::PushButton, cancel, "&Cancel", 90, 38, 50, 14),
            },
            false,
            id(cancel)};
}

// Shown while the dialer calls: the board, the number and the attempt.
DialogTemplate callDialog() {
    using enum CallingItem;
    // The four empty texts have identifiers so that they can be filled in while the dialog is up;
    // the captions beside them are plain labels. Result is 16 units high, two lines, and ends at
    // 60, clear of the buttons at 68. Identifiers need to be unique only within one template: 106
    // is the board here and the time left in UTILS.
    return {"CALL",
            "Calling BBS",
            60,
            40,
            200,
            90,
            true,
            {
                label("Calling:", 8, 8, 40),
                control(K::Text, board, "", 50, 8, 142, 8),
                label("Number:", 8, 20, 40),
                control(K::Text, number, "", 50, 20, 142, 8),
                label("Attempt:", 8, 32, 40),
                control(K::Text, attempt, "", 50, 32, 142, 8),
                label("Result:", 8, 44, 40),
                control(K::Text, result, "", 50, 44, 142, 16),
                control(K::PushButton, cancel, "&Cancel", 34, 68, 56, 14),
                control(K::PushButton, redial, "&ReDial", 110, 68, 56, 14),
            },
            false,
            id(cancel)};
}

// The utility panel sits in a corner of the screen for the whole session, so it has no system
// menu of its own.
DialogTemplate utilsDialog() {
    using enum PanelItem;
    // The template is held in a variable because fromRightEdge is set afterwards by name; the x of
    // 4 then counts from the right edge of the client area. With systemMenu false and cancelId
    // left at its default of 0, neither Escape nor a Close item has a control to press.
    DialogTemplate panel{
        "UTILS",
        "BBS Options/Utils",
        4,
        4,
        150,
        112,
        false,
        {
            control(K::DefaultButton, id(pressReturn), "Press &Return", 8, 6, 134, 14),
            control(K::GroupBox, -1, "Pause", 8, 24, 134, 34),
            control(K::PushButton, id(pauseContinue), "&Continue", 14, 36, 58, 14),
            control(K::PushButton, id(pauseStop), "&Stop", 78, 36, 58, 14),
            control(K::Text, id(timeLeft), "Time Left (Mins):", 8, 64, 134, 8),
            control(K::Text, id(connectedAt), "Connected At", 8, 76, 134, 8),
            control(K::PushButton, id(logoff), "&Logoff", 8, 90, 134, 14),
        }};
    // Beside the text rather than over it: 80 columns leave room on the right of the window.
    panel.fromRightEdge = true;
    return panel;
}

// The text of an Icon control is a resource name, not a caption: it must match the name findIcon
// knows, including its case. The version field starts at 54, just below the three-line label that
// ends at 28 + 24 = 52, so a longer sentence there needs the lower controls moved down.
DialogTemplate introDialog() {
    using enum IntroItem;
    return {"INTRO",
            "Welcome to ZarnCOMM",
            40,
            40,
            290,
            100,
            true,
            {
                control(K::Icon, -1, "ZARNBBS1", 8, 8, 20, 20),
                control(K::CenteredText, -1, "ZarnCOMM - An Advanced COMMunications Front-End", 36,
                        10, 246, 8),
                label("To be able to take advantage of your MOUSE, you must connect to a ZarnBBS "
                      "with version: ",
                      36, 28, 246, 24),
                control(K::Text, hostVersion, "", 36, 54, 246, 8),
                control(K::DefaultButton, done, "&Done", 120, 76, 50, 14),
            }};
}

DialogTemplate aboutDialog() {
    using enum AboutItem;
    // The single button is both the default and the cancel control, so Enter, Escape and Close all
    // press OK (20).
    return {"ABOUT",
            "About ZarnCOMM",
            60,
            50,
            180,
            60,
            true,
            {
                control(K::Icon, -1, "ZARNBBS1", 8, 8, 20, 20),
                control(K::CenteredText, -1, "ZarnCOMM - ZarnBBS COMMunicator", 34, 14, 138, 8),
                control(K::DefaultButton, ok, "&OK", 65, 38, 50, 14),
            },
            false,
            id(ok)};
}

// The host's mail reader buttons: each sends the key the host's reader expects.
DialogTemplate mailReaderDialog() {
    using enum MailButton;
    // The buttons form two columns, at x 6 and 72, with rows 17 units apart. The last row starts
    // at 57 and ends at 71 of the 80 units, so a fifth row, at 74 to 88, would need a taller
    // dialog.
    return {"MAILREADER",
            "Mail Options",
            200,
            150,
            140,
            80,
            true,
            {
                control(K::PushButton, next, "&Next", 6, 6, 62, 14),
                control(K::PushButton, previous, "&Previous", 72, 6, 62, 14),
                control(K::PushButton, area, "&Area", 6, 23, 62, 14),
                control(K::PushButton, nextForum, "Next &forum", 72, 23, 62, 14),
                control(K::PushButton, quit, "&Quit", 6, 40, 62, 14),
                control(K::PushButton, search, "&Search", 72, 40, 62, 14),
                control(K::PushButton, yours, "&Yours", 6, 57, 62, 14),
                control(K::PushButton, reply, "&Reply", 72, 57, 62, 14),
            }};
}

// The host's file list, in the order the host sends its lines, under the caption "Untitled
// Dialog" that nothing replaces.
DialogTemplate fileListDialog() {
    using enum FileListItem;
    // The list must stay a ListBox: a SortedListBox would rearrange the host's lines and lose
    // their order. Done is the default button and the cancel control as well, so Enter and Escape
    // both press 8001 and neither marks a file.
    return {"FILELIST",
            "Untitled Dialog",
            30,
            30,
            300,
            150,
            true,
            {
                control(K::ListBox, list, "", 6, 6, 288, 116),
                control(K::PushButton, markFile, "&Mark File For Download", 6, 128, 120, 14),
                control(K::DefaultButton, done, "&Done", 238, 128, 56, 14),
            },
            false,
            id(done)};
}

DialogTemplate startTransferDialog() {
    using enum StartItem;
    // Within this function the enumerator abort hides the C library's function of that name, so
    // the word here is just the identifier 102.
    return {"STARTTRANSFER",
            "Select Start Transfer",
            60,
            60,
            150,
            62,
            true,
            {
                control(K::CheckBox, logoffAtEnd, "&Logoff at end of transfer", 8, 8, 134, 12),
                control(K::DefaultButton, begin, "&Begin", 14, 36, 56, 14),
                control(K::PushButton, abort, "&Abort", 80, 36, 56, 14),
            }};
}

DialogTemplate fileOpenDialog() {
    using namespace file_open_item;
    // UPLOADOPEN is built from this template, so a change here shows up there too. Both lists end
    // at 44 + 82 = 126 of the 130 units, and the box that the upload dialog adds is placed from
    // that height; making the lists taller means moving the box.
    return {"FILEOPEN",
            "File Open",
            20,
            24,
            250,
            130,
            true,
            {
                // Room for a whole 8.3 name in each list and for each label beside its field.
                control(K::Text, -1, "File&name:", 6, 8, 44, 10),
                control(K::Edit, nameField, "", 52, 6, 132, 12),
                control(K::Text, -1, "Directory:", 6, 20, 44, 10),
                control(K::Text, directoryText, "", 52, 20, 132, 10),
                control(K::Text, -1, "&Files:", 6, 32, 86, 10),
                control(K::SortedListBox, fileList, "", 6, 44, 86, 82),
                control(K::Text, -1, "&Directories:", 98, 32, 86, 10),
                control(K::SortedListBox, directoryList, "", 98, 44, 86, 82),
                control(K::DefaultButton, okButton, "&OK", 192, 5, 52, 14),
                control(K::PushButton, cancelButton, "&Cancel", 192, 23, 52, 14),
            },
            false,
            cancelButton};
}

// The file-open dialog of a Zmodem upload: the same, with the choice to go on with a copy the
// receiver kept of an earlier, interrupted upload (off whenever the dialog opens).
DialogTemplate uploadOpenDialog() {
    using namespace file_open_item;
    // This is a fresh copy returned by value, so the changes below leave FILEOPEN as it is.
    DialogTemplate dialog = fileOpenDialog();
    // The copy needs a name of its own, as findDialog returns the first match and FILEOPEN stands
    // earlier in the table.
    dialog.name = "UPLOADOPEN";
    // The height grows from 130 to 146, which makes room for the box from 130 to 142 below the
    // lists.
    dialog.height += 16;
    dialog.controls.push_back(
        control(K::CheckBox, resumeBox, "&Resume an interrupted upload", 6, 130, 178, 12));
    return dialog;
}

// The built-in modem's questions before an SSH call stands: a host key seen for the first time
// (Refuse is the button Enter and Escape press), and an answer the host asks for at log-on, masked
// or not.
DialogTemplate hostKeyDialog() {
    using namespace call_question_item;
    // Only Refuse is a default button, so a stray Enter cannot accept a key; both ways of
    // accepting are plain push buttons. The three lines at the top start empty and have
    // identifiers so that they can be filled in for the host at hand. At a quarter of a character
    // per unit, their 268 units hold about 67 average characters.
    return {"HOSTKEY",
            "Unknown Host Key",
            30,
            30,
            284,
            104,
            true,
            {
                control(K::Text, hostLine, "", 8, 8, 268, 10),
                control(K::Text, keyTypeLine, "", 8, 22, 268, 10),
                control(K::Text, fingerprint, "", 8, 34, 268, 10),
                label("Accept it only if it is the board's own key.", 8, 52, 268),
                control(K::PushButton, acceptOnce, "Accept Once", 8, 78, 76, 14),
                control(K::PushButton, acceptAndRemember, "Accept and Remember", 90, 78, 96, 14),
                control(K::DefaultButton, refuse, "Refuse", 208, 78, 68, 14),
            }};
}

// Both log-on templates come from here and differ only in name and in the kind of edit field:
// PasswordEdit masks what is typed, Edit shows it. Their identifiers are the same, so one
// procedure can serve both.
DialogTemplate logOnDialog(const char* name, K editKind) {
    using namespace call_question_item;
    return {name,
            "Log On",
            40,
            40,
            240,
            72,
            true,
            {
                control(K::Text, prompt, "", 8, 8, 224, 20),
                control(editKind, answer, "", 8, 30, 224, 12),
                control(K::DefaultButton, ok, "OK", 120, 50, 52, 14),
                control(K::PushButton, cancel, "Cancel", 180, 50, 52, 14),
            }};
}

// The table is built on the first call and stays unchanged until the program ends, which keeps
// pointers to its entries valid. A new builder has to be listed here, or findDialog will not know
// its template.
const std::vector<DialogTemplate>& allDialogs() {
    static const std::vector<DialogTemplate> dialogs{setupDialog(),
                                                     transferDialog(),
                                                     dialDialog(),
                                                     editDialog(),
                                                     utilsDialog(),
                                                     introDialog(),
                                                     aboutDialog(),
                                                     mailReaderDialog(),
                                                     fileListDialog(),
                                                     startTransferDialog(),
                                                     manualDialDialog(),
                                                     callDialog(),
                                                     fileOpenDialog(),
                                                     uploadOpenDialog(),
                                                     hostKeyDialog(),
                                                     logOnDialog("LOGONSECRET", K::PasswordEdit),
                                                     logOnDialog("LOGONANSWER", K::Edit)};
    return dialogs;
}

}  // namespace

// The result points into the shared table, so the caller must not delete it.
const DialogTemplate* findDialog(const std::string& name) {
    // Resource names are matched without regard to case ("FileOpen" is "FILEOPEN").
    auto same = [&name](const std::string& other) {
        // Giving both ends makes the lengths count too: "FILE" does not match "FILEOPEN", and the
        // comparison cannot run past the shorter name.
        return std::equal(name.begin(), name.end(), other.begin(), other.end(), [](char a, char b) {
            // The casts matter because toupper is undefined for negative values other than EOF,
            // and a plain char above 127 may be negative.
            return std::toupper(static_cast<unsigned char>(a)) ==
                   std::toupper(static_cast<unsigned char>(b));
        });
    };
    // The loop variable must stay a reference: with a copy, the address returned below would
    // dangle.
    for (const DialogTemplate& dialog : allDialogs()) {
        if (same(dialog.name)) return &dialog;
    }
    // An empty name ends here as well, since no template has one.
    return nullptr;
}

}  // namespace resources
