// Replacing a whole host file so that no moment leaves a part of it: the new content goes to a
// file beside the old one, is flushed to the disk, and is renamed over the old name; the
// directory is flushed after the rename. Whatever stops the save (a failing write, a full disk,
// the program killed) leaves the old file whole, or no file when there was none. A save stopped
// by a kill leaves its temporary (a hidden copy of the new content, which may hold passwords):
// such temporaries are removed after every successful save of the file and, through
// removeStaleTemporaries, at the program's start.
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

// Removes the temporaries that stopped saves of hostPath left beside it: regular files named "."
// + its name (compared without regard to case) + "." + six letters or digits. Answers how many
// were removed. Another program saving the same file at that moment loses its temporary and
// reports a failed save, its old file intact.
int removeStaleTemporaries(const std::string& hostPath);

}  // namespace platform::host
