#include "ui/entry_editor.h"

#include <map>

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/phone_directory.h"
#include "session/text_helpers.h"
#include "ui/directory_dialog.h"

namespace ui {
namespace {

// Each edit is read with room for its terminator: a limit of 9 hands out 8 characters.
namespace limit {
constexpr int name = 9, description = 30, phone = 20, password = 20;
}  // namespace limit

constexpr std::size_t passwordCapacity = 15;

std::map<platform::DialogId, int> recordOfEditor;

std::string readEdit(platform::DialogId dialog, int control, int maxLength) {
    return platform::desktop().itemText(dialog, control, maxLength);
}

void storeEntry(platform::DialogId editor, int record) {
    setDirectoryText(record, DirectoryField::Name,
                     storedBoardName(readEdit(editor, entry_item::name, limit::name), record));
    setDirectoryText(record, DirectoryField::Description,
                     trimmedRight(readEdit(editor, entry_item::description, limit::description)));
    setDirectoryText(record, DirectoryField::Phone,
                     readEdit(editor, entry_item::phone, limit::phone));
    setDirectoryText(
        record, DirectoryField::Password,
        trimmedRight(
            readEdit(editor, entry_item::password, limit::password).substr(0, passwordCapacity)));
}

// The directory's line of the record is replaced; a new record has no line yet.
void refreshDirectoryLine(int record) {
    const platform::DialogId directory = directoryDialogHandle();
    if (directory == 0) return;
    platform::DesktopServices& desktop = platform::desktop();
    if (record - 1 < desktop.listCount(directory, directory_item::list)) {
        desktop.listRemove(directory, directory_item::list, record - 1);
    }
    desktop.listAdd(directory, directory_item::list, directoryLine(record));
}

class EntryEditorProcedure : public platform::DialogEvents {
  public:
    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        if (controlId != entry_item::done) return;
        const auto found = recordOfEditor.find(dialog);
        if (found == recordOfEditor.end()) return;
        const int record = found->second;
        recordOfEditor.erase(found);
        storeEntry(dialog, record);
        refreshDirectoryLine(record);
        platform::desktop().destroyDialog(dialog);
    }
};

EntryEditorProcedure entryEditorProcedure;

}  // namespace

std::string storedBoardName(const std::string& typed, int record) {
    std::string name = upperCase(typed.substr(0, 8));
    trimRight(name);
    if (name.empty() || name[0] < 'A' || name[0] > 'Z')
        name = ("BBS" + numberToText(record)).substr(0, 8);
    return name;
}

void openEntryEditor(int record) {
    platform::DesktopServices& desktop = platform::desktop();
    const platform::DialogId editor =
        desktop.createDialog(*resources::findDialog("EDIT"), &entryEditorProcedure);
    recordOfEditor[editor] = record;
    desktop.setItemText(editor, entry_item::name, directoryText(record, DirectoryField::Name));
    desktop.setItemText(editor, entry_item::description,
                        directoryText(record, DirectoryField::Description));
    desktop.setItemText(editor, entry_item::phone, directoryText(record, DirectoryField::Phone));
    desktop.setItemText(editor, entry_item::password,
                        directoryText(record, DirectoryField::Password));
}

}  // namespace ui
