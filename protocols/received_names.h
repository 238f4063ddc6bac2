// Whether a receiver may write a file under a name: the one rule every receiver (Xmodem, Ymodem,
// Zmodem) asks before it opens, creates, appends to or resumes a received file, whatever the
// sender's file-management options say. A receiver skips a file it may not write and goes on
// with the batch: Zmodem answers ZSKIP, Ymodem takes the file's data and drops it, Xmodem (one
// file that the user named) refuses it.
#pragma once

#include <string_view>

namespace protocols {

enum class ReceivedNameUse {
    // A new file, or an existing regular file that the management rules decide about.
    Write,
    // One of the program's own files (session/program_files.h): an existing file that may not
    // be touched.
    ProgramFile,
    // Nothing can be written under it: no name ("", ".", ".."), a wildcard, or a name that
    // exists as a directory, a link, a pipe or a device, or whose directory cannot be reached.
    Unusable,
};

ReceivedNameUse receivedNameUse(std::string_view dosPath);
inline bool mayWriteReceived(std::string_view dosPath) {
    return receivedNameUse(dosPath) == ReceivedNameUse::Write;
}

}  // namespace protocols
