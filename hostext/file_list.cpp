/*
 * Shows the host's file lines in a dialog and gathers the names the user picks into one text, each
 * name led by a space. That text lives in the session state, not in the panel, so marks outlast a
 * closed panel until sendMarkedFiles sends and clears them. The desktop reports button presses to
 * onDialogCommand, which closes the panel or starts the marking of the selected line.
 */
#include "hostext/file_list.h"

#include <string>

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "session/text_helpers.h"

namespace hostext {

namespace {

using resources::FileListItem;

void markSelectedFile(platform::DialogId dialog) {
    platform::DesktopServices& desktop = platform::desktop();
    const int selected = desktop.listSelection(dialog, resources::id(FileListItem::list));
    if (selected < 0) return;
    // The name column is cut out first and its padding trimmed after: "README.TXT   2048" gives
    // "README.TXT  " and then "README.TXT". A line shorter than the column is taken whole.
    const std::string name =
        session::trimmedRight(desktop.listLine(dialog, resources::id(FileListItem::list), selected)
                                  .substr(0, file_list::nameColumn));
    const platform::MessageAnswer answer =
        desktop.messageBox("Mark file: [" + name + "] ?", "Add file to Mark List?",
                           platform::MessageIcon::Question, platform::MessageButtons::YesNo);
    if (answer != platform::MessageAnswer::Yes) return;
    session::CountedString<255>& marks = session::state().markedFiles;
    marks = marks.str() + " " + name;
    // Shown marked once the name is in the marks (a full list of marks takes no more).
    if (marks.str().ends_with(" " + name))
        desktop.listSetMarked(dialog, resources::id(FileListItem::list), selected, true);
}

}  // namespace

// A nonzero panel_ is not enough, since it keeps the old id when the dialog goes away without the
// done button; the desktop is asked as well.
bool FileListPanel::isOpen() const {
    return panel_ != 0 && platform::desktop().dialogExists(panel_);
}

void FileListPanel::open() {
    // A panel the user closed with its system menu is gone too: the next list opens a new one.
    if (isOpen()) return;
    platform::DesktopServices& desktop = platform::desktop();
    // Passing this makes the panel's buttons arrive at onDialogCommand.
    panel_ = desktop.createDialog(*resources::findDialog("FILELIST"), this);
    desktop.setListHorizontalExtent(panel_, resources::id(FileListItem::list),
                                    file_list::listExtent);
}

void FileListPanel::addLine(std::string_view line) {
    // Lines that come while no panel is open are dropped, not kept for the next one.
    if (!isOpen()) return;
    platform::DesktopServices& desktop = platform::desktop();
    if (desktop.listCount(panel_, resources::id(FileListItem::list)) >= file_list::mostLines)
        return;
    desktop.listAdd(panel_, resources::id(FileListItem::list), std::string(line));
}

platform::DialogId FileListPanel::panel() const {
    return isOpen() ? panel_ : 0;
}

void FileListPanel::onDialogCommand(platform::DialogId dialog, int controlId) {
    const auto control = static_cast<FileListItem>(controlId);
    if (control == FileListItem::done) {
        platform::desktop().destroyDialog(dialog);
        // Forgets the id only if it is the current panel's.
        if (dialog == panel_) panel_ = 0;
    } else if (control == FileListItem::markFile) {
        markSelectedFile(dialog);
    }
}

void sendMarkedFiles() {
    session::CountedString<255>& marks = session::state().markedFiles;
    // With two marks the line gets " A.ZIP B.ZIP", leading space included and nothing added at the
    // end; without marks nothing is sent.
    if (!marks.empty()) session::sendText(marks.str());
    marks.clear();
}

}  // namespace hostext
