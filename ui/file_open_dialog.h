// The file-open dialog: the one place where the user names a file (the file to receive with
// Xmodem, the file to send, the capture log). It lists the files that match a pattern and the
// subdirectories and drives of the current directory; double-clicking a directory or a drive, or
// typing a path or a pattern, browses; a plain name is accepted, given the pattern's extension
// when it has none, expanded to a full DOS path and handed back in lower case. Whether the file
// exists is for the caller to decide. Every listing that succeeds makes the listed directory
// current, and it stays current after the dialog, whichever button ended it.
#pragma once

#include <string>
#include <string_view>

#include "resources/dialog_controls.h"

namespace ui {

// Runs the dialog modally over the terminal window, starting from buffer (a pattern such as
// "*.ZIP" or a name such as "logfile.log", at most 79 characters are used). True when a name was
// accepted: buffer then holds it; false after Cancel, with buffer unchanged.
// resumeChosen, when given, is the dialog's resume check box (the template "UploadOpen"): off
// when the dialog opens, and on true set to whether the user ticked it.
bool openFileDialog(std::string& buffer, const std::string& templateName, const std::string& title,
                    bool* resumeChosen = nullptr);

namespace file_open {

using resources::file_open_item::cancelButton;
using resources::file_open_item::directoryList;
using resources::file_open_item::directoryText;
using resources::file_open_item::fileList;
using resources::file_open_item::nameField;
using resources::file_open_item::okButton;
using resources::file_open_item::resumeBox;
inline constexpr std::size_t specLimit = 79;

// What follows the last backslash; without one, what follows the last colon; else the whole.
std::string filePart(std::string_view text);
// The file part from its first "." to the end; empty when it has none.
std::string extensionOf(std::string_view text);
// The name as a full DOS path in capitals: drive (the current one when none is named), the
// current directory unless the rest starts with "\", "." dropped, ".." removing the directory
// before it (never the root), names cut to 8.3, a trailing "\" kept, cut to 79 characters.
std::string expandToFullPath(std::string_view text);

}  // namespace file_open

}  // namespace ui
