/*
 * Edits directory records in dialogs that can be open side by side. Opening one fills its fields
 * from the record and files the record number and callbacks under the dialog's id. Done or Cancel
 * looks that id up, reads the fields, closes the dialog and then either stores the entry or drops
 * it, telling the opener through the matching callback. Dialogs that vanished by other means are
 * cleared from the map when the open editors are counted.
 */
#include "ui/entry_editor.h"

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/phone_directory.h"
#include "session/text_helpers.h"

namespace ui {
namespace {

using session::DirectoryField;
using session::directoryText;
using session::setDirectoryText;
using session::trimmedRight;

// An edit is read with room for its terminator: capacity + 1 hands out capacity characters.
std::string readEdit(platform::DialogId dialog, int control, int capacity) {
    return platform::desktop().itemText(dialog, control, capacity + 1);
}

// What the user typed, not yet cleaned up. Fields holding nothing but blanks count as empty, which
// decides whether a new entry is worth storing.
struct TypedEntry {
    std::string name, description, phone, password;
    bool empty() const {
        return trimmedRight(name).empty() && trimmedRight(description).empty() &&
               trimmedRight(phone).empty() && trimmedRight(password).empty();
    }
};

TypedEntry readEntry(platform::DialogId editor) {
    return TypedEntry{
        readEdit(editor, resources::id(EntryItem::name), entry_capacity::name),
        readEdit(editor, resources::id(EntryItem::description), entry_capacity::description),
        readEdit(editor, resources::id(EntryItem::phone), entry_capacity::phone),
        readEdit(editor, resources::id(EntryItem::password), entry_capacity::password)};
}

void storeEntry(const TypedEntry& typed, int record) {
    setDirectoryText(record, DirectoryField::Name, storedBoardName(typed.name, record));
    setDirectoryText(record, DirectoryField::Description, trimmedRight(typed.description));
    // The phone number is stored as typed, trailing blanks included; the directory trims it when
    // it tests for a missing number. The other fields are trimmed here or by the name rule.
    setDirectoryText(record, DirectoryField::Phone, typed.phone);
    setDirectoryText(record, DirectoryField::Password, trimmedRight(typed.password));
}

}  // namespace

// The editor is forgotten before its events run, so that they see it closed.
void EntryEditors::onDialogCommand(platform::DialogId dialog, int controlId) {
    const auto control = static_cast<EntryItem>(controlId);
    if (control != EntryItem::done && control != EntryItem::cancel) return;
    const auto found = editors_.find(dialog);
    if (found == editors_.end()) return;
    // A copy, since erasing the map element below would leave a reference to it dangling while the
    // callbacks still need the record number.
    const OpenEditor editor = found->second;
    // The fields must be read before the dialog is destroyed, as their text goes with it.
    const TypedEntry typed = readEntry(dialog);
    editors_.erase(found);
    platform::desktop().destroyDialog(dialog);
    // Done on a new entry with empty fields takes the cancelled path. Done on an existing entry
    // stores even empty fields, and its name then becomes, for record 7, "BBS7".
    const bool store = control == EntryItem::done && !(editor.newEntry && typed.empty());
    if (store) {
        storeEntry(typed, editor.record);
        if (editor.events.stored) editor.events.stored(editor.record);
    } else if (editor.events.cancelled) {
        editor.events.cancelled(editor.record);
    }
}

std::string storedBoardName(const std::string& typed, int record) {
    // The text is cut to 8 characters before the trim, so a blank left at the cut goes too. "the
    // zone" becomes "THE ZONE"; "3rd rail" in record 12 becomes "BBS12", and so does a name that
    // starts with a blank. The empty test comes first to guard name[0].
    std::string name = session::upperCase(typed.substr(0, 8));
    session::trimRight(name);
    if (name.empty() || name[0] < 'A' || name[0] > 'Z')
        name = ("BBS" + session::numberToText(record)).substr(0, 8);
    return name;
}

void EntryEditors::open(int record, std::function<void(int record)> stored) {
    // The short form is for existing records. Its cancelled callback stays empty, which
    // onDialogCommand tests before calling.
    open(record, false, EntryEditorEvents{std::move(stored), {}});
}

void EntryEditors::open(int record, bool newEntry, EntryEditorEvents events) {
    platform::DesktopServices& desktop = platform::desktop();
    const platform::DialogId editor = desktop.createDialog(*resources::findDialog("EDIT"), this);
    dialogs_.add(editor);
    editors_[editor] = OpenEditor{record, newEntry, std::move(events)};
    // The typing limits are the same capacities that readEntry reads with, so what the user can
    // type is what comes back.
    const std::pair<int, int> limits[] = {
        {resources::id(EntryItem::name), entry_capacity::name},
        {resources::id(EntryItem::description), entry_capacity::description},
        {resources::id(EntryItem::phone), entry_capacity::phone},
        {resources::id(EntryItem::password), entry_capacity::password}};
    for (const auto& [control, capacity] : limits) {
        desktop.setItemTextLimit(editor, control, capacity);
    }
    desktop.setItemText(editor, resources::id(EntryItem::name),
                        directoryText(record, DirectoryField::Name));
    desktop.setItemText(editor, resources::id(EntryItem::description),
                        directoryText(record, DirectoryField::Description));
    desktop.setItemText(editor, resources::id(EntryItem::phone),
                        directoryText(record, DirectoryField::Phone));
    desktop.setItemText(editor, resources::id(EntryItem::password),
                        directoryText(record, DirectoryField::Password));
    desktop.setItemFocus(editor, resources::id(EntryItem::name));
}

// Editors closed from outside (the desktop's Escape) are forgotten here.
int EntryEditors::openCount() {
    for (auto it = editors_.begin(); it != editors_.end();) {
        // erase returns the element after the removed one, so the loop moves on in both cases
        // without using an invalid iterator.
        it = platform::desktop().dialogExists(it->first) ? std::next(it) : editors_.erase(it);
    }
    return static_cast<int>(editors_.size());
}

platform::DialogId EntryEditors::newEntryEditor() {
    // Called for its clean-up, not its count: without it the id returned could belong to a dialog
    // that is already gone.
    openCount();
    for (const auto& [dialog, editor] : editors_) {
        if (editor.newEntry) return dialog;
    }
    return 0;
}

}  // namespace ui
