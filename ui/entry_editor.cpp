#include "ui/entry_editor.h"

#include <map>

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

// Each edit is read with room for its terminator: a limit of 9 hands out 8 characters.
namespace limit {
constexpr int name = 9, description = 30, phone = 20, password = 20;
}  // namespace limit

constexpr std::size_t passwordCapacity = 15;

struct OpenEditor {
    int record = 0;
    std::function<void(int)> stored;
};
std::map<platform::DialogId, OpenEditor> openEditors;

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

class EntryEditorProcedure : public platform::DialogEvents {
  public:
    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        if (controlId != entry_item::done) return;
        const auto found = openEditors.find(dialog);
        if (found == openEditors.end()) return;
        const OpenEditor editor = found->second;
        openEditors.erase(found);
        storeEntry(dialog, editor.record);
        if (editor.stored) editor.stored(editor.record);
        platform::desktop().destroyDialog(dialog);
    }
};

EntryEditorProcedure entryEditorProcedure;

}  // namespace

std::string storedBoardName(const std::string& typed, int record) {
    std::string name = session::upperCase(typed.substr(0, 8));
    session::trimRight(name);
    if (name.empty() || name[0] < 'A' || name[0] > 'Z')
        name = ("BBS" + session::numberToText(record)).substr(0, 8);
    return name;
}

void openEntryEditor(int record, std::function<void(int record)> stored) {
    platform::DesktopServices& desktop = platform::desktop();
    const platform::DialogId editor =
        desktop.createDialog(*resources::findDialog("EDIT"), &entryEditorProcedure);
    openEditors[editor] = OpenEditor{record, std::move(stored)};
    desktop.setItemText(editor, entry_item::name, directoryText(record, DirectoryField::Name));
    desktop.setItemText(editor, entry_item::description,
                        directoryText(record, DirectoryField::Description));
    desktop.setItemText(editor, entry_item::phone, directoryText(record, DirectoryField::Phone));
    desktop.setItemText(editor, entry_item::password,
                        directoryText(record, DirectoryField::Password));
}

}  // namespace ui
