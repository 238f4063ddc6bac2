// The modeless dialogs that an object opened with itself as their procedure. The desktop keeps
// only a pointer to the procedure, so the dialogs go with the object: the desktop never calls
// a procedure that has gone (a test's fresh object, or the program's at its end).
#pragma once

#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace ui {

class OwnedDialogs {
  public:
    OwnedDialogs() = default;
    ~OwnedDialogs() {
        platform::DesktopServices* desktop = platform::services().desktop;
        if (desktop == nullptr) return;
        for (const platform::DialogId dialog : dialogs_) {
            if (desktop->dialogExists(dialog)) desktop->destroyDialog(dialog);
        }
    }
    OwnedDialogs(const OwnedDialogs&) = delete;
    OwnedDialogs& operator=(const OwnedDialogs&) = delete;

    // Those closed since are forgotten first, so that the list stays as short as the dialogs
    // open at once.
    void add(platform::DialogId dialog) {
        const platform::DesktopServices& desktop = platform::desktop();
        std::erase_if(dialogs_, [&](platform::DialogId d) { return !desktop.dialogExists(d); });
        dialogs_.push_back(dialog);
    }

  private:
    std::vector<platform::DialogId> dialogs_;
};

}  // namespace ui
