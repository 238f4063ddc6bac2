// "Dial (Call a BBS)": the phone directory dialog. It changes the directory block and the
// session's board fields; the dial itself runs from the main loop once dialRequested is set.
#include "ui/directory_dialog.h"

#include <algorithm>

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/call_history.h"
#include "session/configuration.h"
#include "session/phone_directory.h"
#include "session/session_state.h"
#include "session/text_helpers.h"

namespace ui {
namespace {

using session::DirectoryField;
using session::directoryText;
using session::numberToText;

// Resizing both pads and cuts: "Joe" in a width of 8 gets five trailing blanks and a longer text
// loses its tail, so the column after it starts at the same place in each line.
std::string column(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// Three digits with leading zeros: 7 gives "007", 42 gives "042", 700 stays "700". The list sorts
// its lines as text, and this width makes text order equal number order up to 999, well above the
// 700 records allowed.
std::string recordNumberText(int record) {
    if (record < 10) return "00" + numberToText(record);
    if (record < 100) return "0" + numberToText(record);
    return numberToText(record);
}

constexpr const char* caption = "Phone Directory";

void tell(const std::string& text) {
    platform::desktop().messageBox(text, caption, platform::MessageIcon::Exclamation,
                                   platform::MessageButtons::Ok);
}

// Rebuilds the list from the block, so line numbers and records agree again after a deletion. It
// sets no selection; open and deleteBoard choose the line afterwards.
void fillDirectoryList(platform::DialogId dialog) {
    platform::DesktopServices& desktop = platform::desktop();
    desktop.listClear(dialog, resources::id(DirectoryItem::list));
    for (int record = 1; record <= session::configuration().entryCount; ++record) {
        desktop.listAdd(dialog, resources::id(DirectoryItem::list), directoryLine(record));
    }
}

// The list is sorted by record number, so a line's position is its record number less one.
void copySelectedBoard(int record) {
    // The four fields come from one record and are set before callBoard raises dialRequested, so
    // the dial finds a number, name and password that belong together.
    session::SessionState& state = session::state();
    state.dialNumber = directoryText(record, DirectoryField::Phone);
    state.boardName = directoryText(record, DirectoryField::Name);
    state.boardDescription = directoryText(record, DirectoryField::Description);
    state.boardPassword = directoryText(record, DirectoryField::Password);
}

}  // namespace

// The directory's line of the record is replaced; a new record has no line yet. The line
// stays selected, so that the entry just edited is the one Return calls.
void DirectoryDialog::refreshLine(int record) {
    const platform::DialogId directory = handle();
    // An editor can outlive the directory it was opened from. Its record is stored all the same,
    // and there is then no line to replace.
    if (directory == 0) return;
    platform::DesktopServices& desktop = platform::desktop();
    if (record - 1 < desktop.listCount(directory, resources::id(DirectoryItem::list))) {
        desktop.listRemove(directory, resources::id(DirectoryItem::list), record - 1);
    }
    // The position comes back from the sorted list, which decides itself where the line goes.
    const int line =
        desktop.listAdd(directory, resources::id(DirectoryItem::list), directoryLine(record));
    desktop.listSetSelection(directory, resources::id(DirectoryItem::list), line);
}

void DirectoryDialog::close(platform::DialogId dialog) {
    platform::desktop().destroyDialog(dialog);
    // Opening a second directory replaces latest_ without closing the first, so closing the older
    // dialog must leave the newer one's id in place.
    if (dialog == latest_) latest_ = 0;
}

// A new entry is the record after the last; a new entry left empty (or cancelled) is taken
// back. One new entry is edited at a time, so the one taken back is always the last record.
void DirectoryDialog::addBoard() {
    session::Configuration& config = session::configuration();
    // While a new entry is being edited, Add leads back to its editor. A second new record would
    // leave the first no longer last, and the cancel step below could not take it back.
    if (const platform::DialogId editing = editors_.newEntryEditor(); editing != 0) {
        platform::desktop().setItemFocus(editing, resources::id(EntryItem::name));
        return;
    }
    // The test comes before the count is raised: with 699 entries the new one becomes record 700,
    // with 700 it is refused.
    if (config.entryCount >= mostDirectoryEntries) {
        tell("The phone directory is full: it holds " + numberToText(mostDirectoryEntries) +
             " boards.");
        return;
    }
    // The record counts as an entry from here on, while it is still being edited; the cancelled
    // event undoes this.
    ++config.entryCount;
    EntryEditorEvents events;
    // The event runs later, from the editor's Done. renameRecord goes first because the refreshed
    // line also shows the record's call history. Capturing this relies on editors_ being a member
    // of the same object.
    events.stored = [this](int record) {
        session::renameRecord(record);
        refreshLine(record);
    };
    events.cancelled = [](int record) {
        session::Configuration& now = session::configuration();
        // Lowering the count drops whichever record is last, so it is done just when that is the
        // cancelled one: with 12 entries, cancelling record 12 clears it and leaves 11.
        if (record == now.entryCount) {
            session::clearDirectoryRecord(record);
            --now.entryCount;
        }
    };
    editors_.open(config.entryCount, true, std::move(events));
}

// An existing entry has no cancelled event, because Cancel leaves the record and the count as they
// were. Since it is not a new entry, Done with empty fields is stored too.
void DirectoryDialog::editBoard(int record) {
    EntryEditorEvents events;
    events.stored = [this](int edited) {
        session::renameRecord(edited);
        refreshLine(edited);
    };
    editors_.open(record, false, std::move(events));
}

// The records after the deleted one move down a place, and so does their history.
void DirectoryDialog::deleteBoard(platform::DialogId dialog, int record) {
    // Each open editor holds a record number. Deleting record 5 moves record 10 to 9, and an
    // editor opened on 10 would then store into the wrong board.
    if (editors_.openCount() != 0) {
        tell("Finish editing the entry first (Done or Cancel), then delete.");
        return;
    }
    const std::string name = directoryText(record, DirectoryField::Name);
    const platform::MessageAnswer answer = platform::desktop().messageBox(
        "Delete BBS " + recordNumberText(record) + " " + name + " from the directory?", caption,
        platform::MessageIcon::Question, platform::MessageButtons::YesNo);
    if (answer != platform::MessageAnswer::Yes) return;
    session::Configuration& config = session::configuration();
    // The removal is given the count that still includes the deleted record, so the count may go
    // down only after it.
    session::removeDirectoryRecord(record, config.entryCount);
    --config.entryCount;
    session::forgetRecord(record);
    // Removing one line would not do: the boards behind it have new numbers, which are part of
    // their lines.
    fillDirectoryList(dialog);
    const int count = platform::desktop().listCount(dialog, resources::id(DirectoryItem::list));
    if (count > 0) {
        platform::desktop().listSetSelection(dialog, resources::id(DirectoryItem::list),
                                             std::min(record - 1, count - 1));
    }
}

// A call needs a board: the highlighted line counts as selected. A board without a number is
// refused rather than dialled as an empty number.
void DirectoryDialog::callBoard(platform::DialogId dialog, int selected) {
    if (selected < 0) {
        tell("Select the board to call first (or use Manual Dial).");
        platform::desktop().setItemFocus(dialog, resources::id(DirectoryItem::list));
        return;
    }
    const int record = selected + 1;
    // A number made of blanks counts as missing; the editor stores the phone field untrimmed, so
    // such a number can occur.
    if (session::trimmedRight(directoryText(record, DirectoryField::Phone)).empty()) {
        tell("BBS " + recordNumberText(record) + " " + directoryText(record, DirectoryField::Name) +
             " has no phone number: give it one with Edit BBS.");
        return;
    }
    // The board fields are filled before the flag is raised, and the dialog is closed last. The
    // call enters the history when it is requested, whatever comes of the dial.
    copySelectedBoard(record);
    session::noteCall(record);
    session::state().dialRequested = true;
    close(dialog);
}

void DirectoryDialog::onDialogCommand(platform::DialogId dialog, int controlId) {
    platform::DesktopServices& desktop = platform::desktop();
    // The selection is read from the dialog that sent the command, not from latest_, so an older
    // directory still works on its own list. Edit and remove do nothing without a selection, while
    // callBoard tells the user.
    const int selected = desktop.listSelection(dialog, resources::id(DirectoryItem::list));
    switch (static_cast<DirectoryItem>(controlId)) {
        case DirectoryItem::add:
            addBoard();
            break;
        case DirectoryItem::edit:
            if (selected >= 0) editBoard(selected + 1);
            break;
        case DirectoryItem::remove:
            if (selected >= 0) deleteBoard(dialog, selected + 1);
            break;
        case DirectoryItem::manualDial:
            // The callback runs at a later time, when the directory may already have been closed,
            // so it checks that the dialog still exists before closing it.
            manualDial_.open([this, dialog] {
                if (platform::desktop().dialogExists(dialog)) close(dialog);
            });
            break;
        case DirectoryItem::callSelected:
            callBoard(dialog, selected);
            break;
        case DirectoryItem::cancel:
            close(dialog);
            break;
        default:
            break;
    }
}

void DirectoryDialog::onControlNotification(platform::DialogId dialog, int controlId,
                                            platform::ControlNotification what) {
    if (controlId != resources::id(DirectoryItem::list) ||
        what != platform::ControlNotification::DoubleClicked) {
        return;
    }
    callBoard(dialog,
              platform::desktop().listSelection(dialog, resources::id(DirectoryItem::list)));
}

std::string directoryLine(int record) {
    std::string line = recordNumberText(record) + ": " +
                       column(directoryText(record, DirectoryField::Name), 8) + "  " +
                       column(directoryText(record, DirectoryField::Description), 30) + "  " +
                       column(directoryText(record, DirectoryField::Phone), 20);
    const session::CallRecord calls = session::callRecord(record);
    // A board without calls ends its line at the phone column. One call reads "1 call", three read
    // "3 calls".
    if (calls.calls > 0) {
        line += "  " + calls.lastCalled + "  " + numberToText(calls.calls) +
                (calls.calls == 1 ? " call" : " calls");
    }
    return line;
}

platform::DialogId DirectoryDialog::handle() {
    // The dialog can disappear without passing through close, so the id is checked against the
    // desktop at each request and forgotten once stale.
    if (latest_ != 0 && !platform::desktop().dialogExists(latest_)) latest_ = 0;
    return latest_;
}

void DirectoryDialog::open() {
    platform::DesktopServices& desktop = platform::desktop();
    latest_ = desktop.createDialog(*resources::findDialog("DIAL"), this);
    dialogs_.add(latest_);
    fillDirectoryList(latest_);
    // Selecting the first line lets Return call a board at once. An empty directory has no
    // selection, and callBoard then asks for one.
    if (desktop.listCount(latest_, resources::id(DirectoryItem::list)) > 0) {
        desktop.listSetSelection(latest_, resources::id(DirectoryItem::list), 0);
    }
    desktop.setItemFocus(latest_, resources::id(DirectoryItem::list));
}

}  // namespace ui
