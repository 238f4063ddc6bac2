// The entry editor "EDIT": one directory record's name, description, phone number and (masked)
// password, stored into the block by Done. The block reaches zarnphon.dat at shutdown.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/desktop_services.h"
#include "resources/dialog_controls.h"
#include "ui/owned_dialogs.h"

namespace ui {

using resources::EntryItem;

// What each field of a record holds: the edits take no more than this, so that nothing typed
// is cut without the user seeing it.
namespace entry_capacity {
inline constexpr int name = 8, description = 29, phone = 20, password = 15;
}  // namespace entry_capacity

struct EntryEditorEvents {
    // Done stored the entry in the record (the directory replaces the record's list line).
    std::function<void(int record)> stored;
    // Cancel, Escape, or Done on an empty new entry: nothing was stored.
    std::function<void(int record)> cancelled;
};

// The entry editors open at once, each on its own record: the directory dialog owns them.
class EntryEditors : public platform::DialogEvents {
  public:
    // Opens an editor on record 1 .. 700. Each editor keeps its own record, so two editors open
    // at once each store into the record they were opened on. A new entry (newEntry) whose
    // fields are all empty at Done is not stored: it counts as cancelled.
    void open(int record, std::function<void(int record)> stored);
    void open(int record, bool newEntry, EntryEditorEvents events);
    // How many editors are open; the editor of a new entry, 0 when there is none.
    int openCount();
    platform::DialogId newEntryEditor();

    void onDialogCommand(platform::DialogId dialog, int controlId) override;

  private:
    struct OpenEditor {
        int record = 0;
        bool newEntry = false;
        EntryEditorEvents events;
    };

    std::map<platform::DialogId, OpenEditor> editors_;
    OwnedDialogs dialogs_;
};

// The name rule: capitals, no trailing blanks or control characters; a name that is then empty
// or does not begin with a letter A .. Z becomes "BBS" and the record number.
std::string storedBoardName(const std::string& typed, int record);

}  // namespace ui
