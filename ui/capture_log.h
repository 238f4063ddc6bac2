// The capture log: every text the interpreter is given, recorded byte for byte (escape
// sequences and host codes included, no line ends added) in a file the user picks. Received
// bytes collect in a 128-byte buffer that is written when it is full and when the log is
// closed, also when the program ends. A file that cannot be opened, written or closed stops the
// program with the run-time error report.
#pragma once

#include <string>
#include <string_view>

namespace ui {

// "Capture (LOG) Session": asks whether to close an open log; otherwise opens one on a file
// picked in the file-open dialog (created when missing, appended to when it exists).
void toggleCaptureLog();
bool captureLogOpen();
// The name of the open log ("" when none).
const std::string& captureLogName();
// Adds the text to the log when it is open.
void writeToCaptureLog(std::string_view text);
// Writes what the buffer holds and closes the log, if it is open.
void closeCaptureLog();

}  // namespace ui
