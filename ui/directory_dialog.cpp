// "Dial (Call a BBS)": the phone directory dialog. It changes the directory block and the
// session's board fields; the dial itself runs from the main loop once dialRequested is set.
#include "ui/directory_dialog.h"

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/configuration.h"
#include "session/phone_directory.h"
#include "session/session_state.h"
#include "session/text_helpers.h"
#include "ui/entry_editor.h"
#include "ui/manual_dial_dialog.h"

namespace ui {
namespace {

using session::DirectoryField;
using session::directoryText;
using session::numberToText;

platform::DialogId directoryDialog = 0;

std::string column(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

std::string recordNumberText(int record) {
    if (record < 10) return "00" + numberToText(record);
    if (record < 100) return "0" + numberToText(record);
    return numberToText(record);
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

void closeDirectory(platform::DialogId dialog) {
    platform::desktop().destroyDialog(dialog);
    if (dialog == directoryDialog) directoryDialog = 0;
}

void addBoard() {
    session::Configuration& config = session::configuration();
    if (config.entryCount >= mostDirectoryEntries) {
        platform::desktop().messageBox("The phone directory is full: it holds " +
                                           numberToText(mostDirectoryEntries) + " boards.",
                                       "Phone Directory", platform::MessageIcon::Exclamation,
                                       platform::MessageButtons::Ok);
        return;
    }
    ++config.entryCount;
    openEntryEditor(config.entryCount, refreshDirectoryLine);
}

// The list is sorted by record number, so a line's position is its record number less one.
void copySelectedBoard(int record) {
    session::SessionState& state = session::state();
    state.dialNumber = directoryText(record, DirectoryField::Phone);
    state.boardName = directoryText(record, DirectoryField::Name);
    state.boardDescription = directoryText(record, DirectoryField::Description);
    state.boardPassword = directoryText(record, DirectoryField::Password);
}

class DirectoryProcedure : public platform::DialogEvents {
  public:
    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        platform::DesktopServices& desktop = platform::desktop();
        const int selected = desktop.listSelection(dialog, directory_item::list);
        switch (controlId) {
            case directory_item::add:
                addBoard();
                break;
            case directory_item::edit:
                if (selected >= 0) openEntryEditor(selected + 1, refreshDirectoryLine);
                break;
            case directory_item::manualDial:
                openManualDial([dialog] {
                    if (platform::desktop().dialogExists(dialog)) closeDirectory(dialog);
                });
                break;
            case directory_item::callSelected:
                // Without a selection the dial still runs, with the fields as they are.
                session::state().dialRequested = true;
                if (selected >= 0) copySelectedBoard(selected + 1);
                closeDirectory(dialog);
                break;
            case directory_item::cancel:
                closeDirectory(dialog);
                break;
            default:
                break;
        }
    }
};

DirectoryProcedure directoryProcedure;

}  // namespace

std::string directoryLine(int record) {
    return recordNumberText(record) + ": " +
           column(directoryText(record, DirectoryField::Name), 8) + "  " +
           column(directoryText(record, DirectoryField::Description), 30) + "  " +
           column(directoryText(record, DirectoryField::Phone), 20);
}

platform::DialogId directoryDialogHandle() {
    if (directoryDialog != 0 && !platform::desktop().dialogExists(directoryDialog)) {
        directoryDialog = 0;
    }
    return directoryDialog;
}

void openDirectoryDialog() {
    platform::DesktopServices& desktop = platform::desktop();
    directoryDialog = desktop.createDialog(*resources::findDialog("DIAL"), &directoryProcedure);
    for (int record = 1; record <= session::configuration().entryCount; ++record) {
        desktop.listAdd(directoryDialog, directory_item::list, directoryLine(record));
    }
}

}  // namespace ui
