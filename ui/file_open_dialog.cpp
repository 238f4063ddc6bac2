/*
 * Lets the user browse directories and pick a file name in a modal dialog, and returns the choice
 * as a full path in lower case. One state object, shared by the opening function and the event
 * handler, carries the working text, the current mask and the result. Choosing a directory or
 * pattern refills both lists; accepting a name first tries it as a directory and ends the dialog
 * when it is none. Browsing changes the current directory itself, which stays changed after the
 * dialog closes, even when it is cancelled.
 */
#include "ui/file_open_dialog.h"

#include <cctype>
#include <vector>

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/text_helpers.h"

namespace ui {

namespace file_open {
namespace {

// Room for an 8.3 name: eight characters, the dot and three more. The extension limit below counts
// the dot as well.
constexpr std::size_t maskLimit = 12;
constexpr std::size_t extensionLimit = 4;
constexpr std::size_t nameLimit = 8, suffixLimit = 3;

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // characters above 127 have where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool hasWildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

// "C:\COMM" of the current directory of drive; another drive than the current one counts from
// its root.
std::string directoryOfDrive(char drive) {
    // The drive letter must be a capital, as expandToFullPath passes it. With C:\COMM current, 'C'
    // gives "C:\COMM" and 'D' gives "D:\".
    const std::string current = session::upperCase(platform::files().currentDirectory());
    if (current.size() >= 2 && current[0] == drive && current[1] == ':') return current;
    return std::string(1, drive) + ":\\";
}

// A name part cut to 8 characters and its extension to 3.
std::string shortened(const std::string& component) {
    // The first dot divides the name: "archive12.tar.gz" becomes "archive1.tar".
    const std::size_t dot = component.find('.');
    if (dot == std::string::npos) return component.substr(0, nameLimit);
    return component.substr(0, std::min(dot, nameLimit)) + "." +
           component.substr(dot + 1, suffixLimit);
}

}  // namespace

std::string filePart(std::string_view text) {
    // A backslash counts before a colon, which matters just for a drive without a directory:
    // "C:\COMM\A.LOG" and "D:A.LOG" both give "A.LOG". Text ending in a separator gives an empty
    // part.
    std::size_t cut = text.rfind('\\');
    if (cut == std::string_view::npos) cut = text.rfind(':');
    return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

// Looks at the file part alone, so a dot in a directory name is not mistaken for an extension:
// "C:\A.B\LOG" has none. The result includes its dot.
std::string extensionOf(std::string_view text) {
    const std::string part = filePart(text);
    const std::size_t dot = part.find('.');
    return dot == std::string::npos ? std::string() : part.substr(dot);
}

// Works on the text alone, without checking that the path exists. With C:\COMM current,
// "..\logs\x.txt" first becomes "\COMM\..\logs\x.txt"; the ".." removes COMM, and the result is
// "C:\LOGS\X.TXT".
std::string expandToFullPath(std::string_view text) {
    std::string rest(text);
    char drive = session::upperCase(platform::files().currentDirectory()).front();
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        rest.erase(0, 2);
        // A drive alone stands for its root.
        if (rest.empty()) rest = "\\";
    }
    if (rest.empty() || rest[0] != '\\') {
        // The drive and colon are taken off here and put back at the end. A root already ends in a
        // backslash, so none is added to it.
        std::string base = directoryOfDrive(drive).substr(2);
        if (base.empty() || base.back() != '\\') base += '\\';
        rest = base + rest;
    }
    // Splitting loses a final separator, so it is remembered here; accept reads it as a wish to
    // browse. The text cannot be empty at this point, since it starts with a backslash or has just
    // been given a base.
    const bool trailingSeparator = rest.back() == '\\';
    std::vector<std::string> components;
    std::size_t start = 1;
    while (start <= rest.size()) {
        std::size_t separator = rest.find('\\', start);
        if (separator == std::string::npos) separator = rest.size();
        const std::string component = rest.substr(start, separator - start);
        start = separator + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // At the root there is nothing left to remove, and ".." is ignored.
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(shortened(component));
    }
    std::string full = std::string(1, drive) + ":";
    for (const std::string& component : components) full += "\\" + component;
    // Without any component the path is a root and needs its backslash: "C:" alone would mean the
    // drive's current directory.
    if (components.empty() || trailingSeparator) full += "\\";
    return session::upperCase(full.substr(0, specLimit));
}

namespace {

// The dialog's working state; one set, since only one modal dialog is open at a time.
struct DialogState {
    platform::DialogId dialog = 0;
    std::string fileSpec;
    std::string defaultExtension;
    // The file part of the last listing that succeeded; it is appended when the user picks a
    // directory or drive, so the pattern survives the move.
    std::string fileMask;
    std::string title;
    // Filled just before the dialog ends with 1, the one result for which openFileDialog reads it.
    std::string accepted;
    bool offersResume = false;
    bool resumeChosen = false;
};

std::string withinLimit(std::string text) {
    if (text.size() > specLimit) text.resize(specLimit);
    return text;
}

// Makes the drive and directory that `wanted` names current, fills the file list with the
// plain files there that match its file part, names the directory in the directory text, and
// fills the directories list with the subdirectories and the drives. False, with nothing
// changed, when the drive or directory does not exist or the file part is no valid pattern.
bool listDirectory(platform::DialogId dialog, const std::string& wanted) {
    platform::DosFiles& files = platform::files();
    platform::DesktopServices& desktop = platform::desktop();
    std::string pattern = filePart(wanted);
    // The pattern is the tail of the text, so what is left keeps its separator: "D:*.TXT" splits
    // into "D:" and "*.TXT".
    std::string directory = wanted.substr(0, wanted.size() - pattern.size());
    if (pattern.empty()) pattern = "*.*";

    // Kept so that a pattern refused further down can undo the change of directory.
    const std::string before = files.currentDirectory();
    if (!directory.empty()) {
        // "C:\COMM\" names the directory C:\COMM; "C:\" and "D:" keep their separator and colon.
        if (directory.size() > 1 && directory.back() == '\\' &&
            directory[directory.size() - 2] != ':') {
            directory.pop_back();
        }
        if (files.changeDirectory(directory) != platform::dos_error::none) return false;
    }

    std::vector<std::string> names;
    platform::SearchHandle search = 0;
    platform::DosDirectoryEntry entry;
    int status = files.findFirst(pattern, 0, &search, &entry);
    // No match is a valid outcome that leaves an empty file list; any other error means the
    // pattern was refused. The lists are cleared after this test, so a refusal leaves them as they
    // were.
    if (status != platform::dos_error::none && status != platform::dos_error::noMoreFiles) {
        files.changeDirectory(before);
        return false;
    }
    while (status == platform::dos_error::none) {
        names.push_back(entry.name);
        status = files.findNext(search, &entry);
    }
    files.endSearch(search);

    desktop.listClear(dialog, fileList);
    for (const std::string& name : names) desktop.listAdd(dialog, fileList, name);
    desktop.setItemText(dialog, directoryText, lowerCase(files.currentDirectory()));

    desktop.listClear(dialog, directoryList);
    status = files.findFirst("*.*", platform::dos_attribute::directory, &search, &entry);
    while (status == platform::dos_error::none) {
        // A DOS search with the directory attribute returns plain files too, so each entry is
        // tested. "." is left out, while ".." stays as the way up.
        if ((entry.attributes & platform::dos_attribute::directory) != 0 && entry.name != ".") {
            desktop.listAdd(dialog, directoryList, "[" + entry.name + "]");
        }
        status = files.findNext(search, &entry);
    }
    files.endSearch(search);
    // Drives are written as "[-c-]", the form by which selectedEntry tells them from directories.
    for (const char letter : files.driveLetters()) {
        desktop.listAdd(dialog, directoryList,
                        std::string("[-") + static_cast<char>(std::tolower(letter)) + "-]");
    }
    return true;
}

// What a list line stands for: a file as its name, a directory as its name and "\", a drive as
// its letter and ":".
std::string selectedEntry(platform::DialogId dialog, int list) {
    platform::DesktopServices& desktop = platform::desktop();
    const int index = desktop.listSelection(dialog, list);
    if (index < 0) return {};
    const std::string line = desktop.listLine(dialog, list, index);
    // The drive form has to be tested first, because "[-c-]" also passes the bracket test for
    // directories. It gives "C:", while "[COMM]" gives "COMM\"; both can take a mask directly
    // behind them.
    if (line.size() >= 5 && line.starts_with("[-") && line.ends_with("-]")) {
        return std::string(1,
                           static_cast<char>(std::toupper(static_cast<unsigned char>(line[2])))) +
               ":";
    }
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        return line.substr(1, line.size() - 2) + "\\";
    }
    return line;
}

class FileOpenProcedure : public platform::DialogEvents {
  public:
    // Keeps a reference, so the state must outlive the procedure; openFileDialog declares it first
    // for that reason.
    explicit FileOpenProcedure(DialogState& state) : state_(state) {}

    void onInitDialog(platform::DialogId dialog) override {
        platform::DesktopServices& desktop = platform::desktop();
        state_.dialog = dialog;
        desktop.setItemTextLimit(dialog, nameField, static_cast<int>(specLimit));
        if (!state_.title.empty()) desktop.setDialogCaption(dialog, state_.title);
        if (state_.offersResume) desktop.setItemChecked(dialog, resumeBox, false);
        state_.fileSpec = withinLimit(state_.fileSpec);
        // Taken once from the caller's text, before listing reduces that text to its mask:
        // "capture.log" gives ".log". Later changes of the mask do not affect it.
        state_.defaultExtension = extensionOf(state_.fileSpec).substr(0, extensionLimit);
        // If the caller's text names a directory that does not exist or a bad pattern, the dialog
        // starts with all files of the current directory instead.
        if (!refreshLists()) {
            state_.fileSpec = "*.*";
            refreshLists();
        }
        desktop.selectItemText(dialog, nameField);
        desktop.setItemFocus(dialog, nameField);
    }

    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        if (controlId == okButton) accept();
        // Ends with 0, so the caller's buffer stays untouched; accept ends with 1.
        if (controlId == cancelButton) platform::desktop().endModal(dialog, 0);
    }

    void onControlNotification(platform::DialogId dialog, int controlId,
                               platform::ControlNotification what) override {
        using platform::ControlNotification;
        if (controlId == nameField && what == ControlNotification::EditChanged) {
            updateOkButton();
            return;
        }
        if (what != ControlNotification::SelectionChanged &&
            what != ControlNotification::DoubleClicked) {
            return;
        }
        const bool doubleClick = what == ControlNotification::DoubleClicked;
        if (controlId == fileList) {
            state_.fileSpec = selectedEntry(dialog, fileList);
            showFileSpec();
            if (doubleClick) accept();
        } else if (controlId == directoryList) {
            // Picking COMM with the mask "*.TXT" gives "COMM\*.TXT", picking drive D gives
            // "D:*.TXT". A single click just shows this text; a double-click lists it.
            state_.fileSpec = withinLimit(selectedEntry(dialog, directoryList) + state_.fileMask);
            if (doubleClick) {
                refreshLists();
            } else {
                showFileSpec();
            }
        }
    }

  private:
    void showFileSpec() {
        platform::DesktopServices& desktop = platform::desktop();
        desktop.setItemText(state_.dialog, nameField, lowerCase(state_.fileSpec));
        // With the whole text selected, the next key typed replaces it.
        desktop.selectItemText(state_.dialog, nameField);
        updateOkButton();
    }

    void updateOkButton() {
        platform::DesktopServices& desktop = platform::desktop();
        // Asks for one more than the limit to leave room for the terminator, as the entry editor
        // does.
        const bool filled =
            !desktop.itemText(state_.dialog, nameField, static_cast<int>(specLimit) + 1).empty();
        desktop.setItemEnabled(state_.dialog, okButton, filled);
    }

    bool refreshLists() {
        if (!listDirectory(state_.dialog, state_.fileSpec)) return false;
        // The directory is current by now, so the mask alone is enough: after "C:\COMM\*.TXT" the
        // field shows "*.txt". When listing fails, neither the text nor the mask has changed,
        // which accept relies on.
        state_.fileMask = filePart(state_.fileSpec).substr(0, maskLimit);
        state_.fileSpec = state_.fileMask;
        showFileSpec();
        return true;
    }

    void accept() {
        platform::DesktopServices& desktop = platform::desktop();
        const platform::DialogId dialog = state_.dialog;
        state_.fileSpec =
            expandToFullPath(desktop.itemText(dialog, nameField, static_cast<int>(specLimit) + 1));
        // Remembered so that the directory attempt below can be undone.
        const std::size_t typedLength = state_.fileSpec.size();
        // Return in the directories list, a wildcard or a final backslash asks for a listing, not
        // for a file. In these cases the dialog stays open whether or not the listing succeeds.
        const bool browsing = desktop.focusedItem(dialog) == directoryList ||
                              hasWildcard(state_.fileSpec) || state_.fileSpec.back() == '\\';
        if (browsing) {
            if (state_.fileSpec.back() == '\\') {
                state_.fileSpec = withinLimit(state_.fileSpec + state_.fileMask);
            }
            if (!refreshLists()) {
                desktop.beep();
                desktop.selectItemText(dialog, nameField);
                desktop.setItemFocus(dialog, nameField);
            }
            return;
        }
        // A name is a directory first: when it is one, the dialog moves into it.
        state_.fileSpec = withinLimit(state_.fileSpec + "\\" + state_.fileMask);
        if (refreshLists()) return;
        // Not a directory, so the added mask is cut off again: "C:\COMM\LOG\*.TXT" goes back to
        // its first 11 characters, "C:\COMM\LOG". This works because a failed listing leaves the
        // text alone.
        state_.fileSpec.resize(typedLength);
        // The default extension is added after the directory attempt, so a directory typed without
        // one is still found.
        if (extensionOf(state_.fileSpec).empty()) {
            state_.fileSpec = withinLimit(state_.fileSpec + state_.defaultExtension);
        }
        state_.accepted = lowerCase(state_.fileSpec);
        // The box has to be read while the dialog is still open.
        if (state_.offersResume) state_.resumeChosen = desktop.itemChecked(dialog, resumeBox);
        desktop.endModal(dialog, 1);
    }

    DialogState& state_;
};

}  // namespace
}  // namespace file_open

// The buffer gives the starting text and receives the accepted path. It and resumeChosen are
// written just when the user accepts; an unknown template returns false like a cancel. Passing
// null for resumeChosen means the dialog has no resume box to set or read.
bool openFileDialog(std::string& buffer, const std::string& templateName, const std::string& title,
                    bool* resumeChosen) {
    const resources::DialogTemplate* dialog = resources::findDialog(templateName);
    if (dialog == nullptr) return false;
    file_open::DialogState state;
    state.fileSpec = buffer;
    state.title = title;
    state.offersResume = resumeChosen != nullptr;
    file_open::FileOpenProcedure procedure(state);
    if (platform::desktop().runModalDialog(*dialog, &procedure) != 1) return false;
    buffer = state.accepted;
    if (resumeChosen != nullptr) *resumeChosen = state.resumeChosen;
    return true;
}

}  // namespace ui
