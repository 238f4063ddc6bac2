#include "platform/desktop/drive_confinement.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/desktop/operation_stat_memo.h"

namespace platform::host {

bool liesWithin(const std::string& root, const std::string& resolvedPath) {
    if (root == "/") return !resolvedPath.empty() && resolvedPath[0] == '/';
    return resolvedPath == root ||
           (resolvedPath.size() > root.size() && resolvedPath.compare(0, root.size(), root) == 0 &&
            resolvedPath[root.size()] == '/');
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// Set once the kernel has answered that it has no openat2 (or that it may not be used here).
std::atomic<bool> kernelWalkMissing{false};

constexpr int directoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

int kernelWalk(int base, const std::string& relative) {
    open_how how{};
    how.flags = directoryFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    // EAGAIN: a rename elsewhere raced with a ".." of the walk; the kernel asks for a retry.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, base, path, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
    }
    return -1;
}

int componentWalk(int base, const std::string& relative) {
    if (!relative.empty() && relative[0] == '/') {
        errno = EXDEV;
        return -1;
    }
    // The directories walked down through, each reached without a link; ".." goes back up the
    // same way, and never above base.
    std::vector<UniqueFd> walked;
    auto current = [&] { return walked.empty() ? base : walked.back().get(); };
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        const std::string name = relative.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (walked.empty()) {
                errno = EXDEV;
                return -1;
            }
            walked.pop_back();
            continue;
        }
        const int fd = ::openat(current(), name.c_str(), directoryFlags | O_NOFOLLOW);
        if (fd < 0) {
            const int error = errno;
            struct stat info {};
            // O_PATH with O_NOFOLLOW answers "not a directory" for a link: say it was a link.
            errno = error == ENOTDIR &&
                            ::fstatat(current(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISLNK(info.st_mode)
                        ? ELOOP
                        : error;
            return -1;
        }
        walked.emplace_back(fd);
    }
    if (walked.empty()) return ::openat(base, ".", directoryFlags);
    return walked.back().release();
}

}  // namespace

int openDirectoryBeneath(int base, const std::string& relative, BeneathWalk walk) {
    if (walk == BeneathWalk::components ||
        (walk == BeneathWalk::best && kernelWalkMissing.load(std::memory_order_relaxed))) {
        return componentWalk(base, relative);
    }
    const int fd = kernelWalk(base, relative);
    if (fd < 0 && walk == BeneathWalk::best && (errno == ENOSYS || errno == EPERM)) {
        kernelWalkMissing.store(true, std::memory_order_relaxed);
        return componentWalk(base, relative);
    }
    return fd;
}

DriveRoot::DriveRoot(const std::string& root, BeneathWalk walk) : path_(root), walk_(walk) {
    if (char* resolved = ::realpath(root.c_str(), nullptr)) {
        path_ = resolved;
        std::free(resolved);
    }
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

std::string DriveRoot::hostPath(const std::string& relative) const {
    if (relative.empty()) return path_;
    return path_ == "/" ? "/" + relative : path_ + "/" + relative;
}

int DriveRoot::rootFd() {
    struct stat info {};
    if (OperationStatMemo::stat(path_, &info) != 0) return -1;
    if (fd_.valid() && info.st_dev == device_ && info.st_ino == inode_) return fd_.get();
    // Opened from the host's root without links, as the path was resolved: a link put in place
    // of the directory (or of one above it) since leads nowhere.
    UniqueFd hostRoot(::open("/", directoryFlags));
    if (!hostRoot.valid()) return -1;
    UniqueFd opened(openDirectoryBeneath(hostRoot.get(), path_.substr(1), walk_));
    struct stat held {};
    if (!opened.valid() || ::fstat(opened.get(), &held) != 0) return -1;
    fd_ = std::move(opened);
    device_ = held.st_dev;
    inode_ = held.st_ino;
    return fd_.get();
}

UniqueFd DriveRoot::directory(const std::string& relative, std::string* linkFree) {
    const int root = rootFd();
    if (root < 0) return UniqueFd();
    UniqueFd fd(openDirectoryBeneath(root, relative, walk_));
    if (fd.valid()) {
        *linkFree = relative;
        return fd;
    }
    if (errno != ELOOP && errno != EXDEV) return fd;
    // A link on the way: followed as far as it stays on the drive, and the directory it leads
    // to opened without links from the root, so that nothing swapped in since is followed.
    const std::optional<std::string> target = linkTarget(relative);
    if (!target) {
        errno = EXDEV;
        return UniqueFd();
    }
    fd.reset(openDirectoryBeneath(root, *target, walk_));
    if (fd.valid()) *linkFree = *target;
    return fd;
}

std::optional<std::string> DriveRoot::linkTarget(const std::string& relative) const {
    char* resolved = ::realpath(hostPath(relative).c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    const std::string path = resolved;
    std::free(resolved);
    if (!liesWithin(path_, path)) return std::nullopt;
    if (path == path_) return std::string();
    return path.substr(path_ == "/" ? 1 : path_.size() + 1);
}

}  // namespace platform::host
