// Replacing a whole host file so that no moment leaves a part of it: the new content goes to a
// file beside the old one, is flushed to the disk, and is renamed over the old name; the
// directory is flushed after the rename. Whatever stops the save (a failing write, a full disk,
// the program killed) leaves the old file whole, or no file when there was none.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform::host {

// How the saved file may be read and written.
enum class SavedFileAccess {
    // An existing file keeps its permissions; a new one gets 0666 less the umask.
    AsBefore,
    // Readable and writable by the owner alone (0600), whatever the file had: it holds secrets.
    OwnerOnly,
};

// 0, or the errno of the step that failed (a write that stores fewer bytes than asked is
// ENOSPC). The name itself is replaced: a link at that name becomes a file.
int saveFileAtomically(const std::string& hostPath, const void* bytes, std::size_t count,
                       SavedFileAccess access);

}  // namespace platform::host
