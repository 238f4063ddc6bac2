// The phone directory dialog "DIAL": one line per directory entry, in record order, with the
// buttons that add, edit and call boards. Command 1001 opens it (installed as the window
// feature openDirectory).
#pragma once

#include <string>

#include "platform/desktop_services.h"
#include "resources/dialog_controls.h"
#include "ui/entry_editor.h"
#include "ui/manual_dial_dialog.h"
#include "ui/owned_dialogs.h"

namespace ui {

using resources::DirectoryItem;

// The records 1 .. 700 of the block hold entries; record 0 is never used.
inline constexpr int mostDirectoryEntries = 700;

// The list line of a record: its three-digit number, ": ", the name in 8 columns, two blanks,
// the description in 30, two blanks, the phone number in 20 (each padded or cut); for a board
// called before, two blanks, when it was last called and how often ("2026-12-20 16:30  3
// calls"). The numbers keep the sorted list in record order.
std::string directoryLine(int record);

// The phone directory of the program's features (its "Dial" command), with the entry editors
// and manual dial it opens; a test makes its own.
class DirectoryDialog : public platform::DialogEvents {
  public:
    // Opens a directory dialog listing records 1 .. entryCount.
    void open();
    // The latest directory dialog while it is open; 0 when there is none.
    platform::DialogId handle();

    void onDialogCommand(platform::DialogId dialog, int controlId) override;
    // A double-click on a line calls it, as Return does.
    void onControlNotification(platform::DialogId dialog, int controlId,
                               platform::ControlNotification what) override;

    EntryEditors& editors() { return editors_; }
    ManualDial& manualDial() { return manualDial_; }

  private:
    void refreshLine(int record);
    void close(platform::DialogId dialog);
    void addBoard();
    void editBoard(int record);
    void deleteBoard(platform::DialogId dialog, int record);
    void callBoard(platform::DialogId dialog, int selected);

    platform::DialogId latest_ = 0;
    EntryEditors editors_;
    ManualDial manualDial_;
    OwnedDialogs dialogs_;
};

}  // namespace ui
