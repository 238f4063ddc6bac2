/*
 * A save runs as one chain in saveFileAtomically: permissions are settled, a temporary is created
 * beside the target, then written, given its mode, flushed, closed and renamed. One error variable
 * carries the first failure past the remaining steps to the temporary's removal.
 * removeStaleTemporaries finds leftovers by name alone, so the pattern built in the save and the
 * test in isTemporaryOf must change together, or leftovers go unrecognised.
 */
#include "platform/desktop/atomic_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace platform::host {

namespace {

mode_t currentUmask() {
    // umask tells the old mask only by setting a new one, so 0 is set and the old mask put back at
    // once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

int writeAll(int fd, const void* bytes, std::size_t count) {
    const auto* at = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, at + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        // Without this, a write that makes no progress would be repeated forever.
        if (put == 0) return ENOSPC;
        // A short write is carried on where it stopped: with 4096 of 10000 bytes stored, the next
        // call asks for the 5904 from offset 4096.
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

// The directory part of a path ("." for a bare name).
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name a temporary of the file named name gets: "." + name + "." + six characters.
constexpr std::size_t temporarySuffixLength = 6;

bool isTemporaryOf(const std::string& candidate, const std::string& name) {
    const std::size_t length = 1 + name.size() + 1 + temporarySuffixLength;
    // The length is tested first, which keeps both index reads inside the string. For "a.txt" it
    // is 1 + 5 + 1 + 6 = 13, and ".a.txt.Xy12Zq" has its second dot at index 6.
    if (candidate.size() != length || candidate[0] != '.' || candidate[1 + name.size()] != '.') {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(candidate[1 + i])) !=
            std::tolower(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    for (std::size_t i = length - temporarySuffixLength; i < length; ++i) {
        if (!std::isalnum(static_cast<unsigned char>(candidate[i]))) return false;
    }
    return true;
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int removeStaleTemporaries(const std::string& hostPath) {
    const std::string directory = directoryOf(hostPath);
    const std::string name = nameOf(hostPath);
    if (name.empty()) return 0;
    const int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) return 0;
    // Once this succeeds the stream owns the descriptor and closedir closes it; only the failure
    // path closes it by hand.
    DIR* listing = ::fdopendir(directoryFd);
    if (listing == nullptr) {
        ::close(directoryFd);
        return 0;
    }
    int removed = 0;
    while (dirent* entry = ::readdir(listing)) {
        if (!isTemporaryOf(entry->d_name, name)) continue;
        struct stat info {};
        // Only a file of its own: never a link, whatever it leads to.
        if (::fstatat(directoryFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        if (::unlinkat(directoryFd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

int saveFileAtomically(const std::string& hostPath, const void* bytes, std::size_t count,
                       SavedFileAccess access) {
    mode_t mode = 0666 & ~currentUmask();
    struct stat existing {};
    // lstat does not follow a link, so a link's target lends the new file no permissions.
    if (::lstat(hostPath.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return EISDIR;
        if (S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
    }
    if (access == SavedFileAccess::OwnerOnly) mode = 0600;

    // Beside the old file, so that the rename stays on its file system; a leading dot keeps it
    // out of directory listings while it exists.
    const std::string directory = directoryOf(hostPath);
    const std::size_t slash = hostPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    std::string temporary = directory + "/." + name + "." + std::string(temporarySuffixLength, 'X');
    // The chosen characters are written over the X's in place, so temporary now holds the real
    // name for rename and unlink.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // created 0600
    if (fd < 0) return errno;

    int error = writeAll(fd, bytes, count);
    // Set before the flush, so that fsync covers the mode as well as the content.
    if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // Closed even after a failure; an earlier error is kept over this one.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), hostPath.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself reaches the disk with the directory.
    const int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here goes unreported, as the new file already stands under its name.
    if (directoryFd >= 0) {
        ::fsync(directoryFd);
        ::close(directoryFd);
    }
    removeStaleTemporaries(hostPath);
    return 0;
}

}  // namespace platform::host
