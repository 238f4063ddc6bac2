// Keeping the DOS view on its drives. A drive is a host directory, and a path on it may pass
// through links: one that stays inside the drive works as a directory or file of the drive; one
// that leads out of it (to a directory or file anywhere else on the host) is treated as if it led
// nowhere, for reading as for writing, so that nothing outside the drive is created, written,
// opened or even measured through the view.
//
// How it is kept, at the cost of a few system calls per operation whatever the depth:
// - A drive's directory is resolved once (realpath) and held open. Whenever its path names
//   another directory (the directory was replaced), the new one is opened in its place.
// - An operation reaches the directory it works in by one openat2(2) from the held root with
//   RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS: the kernel walks the path, and refuses any step out of
//   the root and any link on the way. The operation then works through that descriptor alone
//   (fstatat, openat, unlinkat, mkdirat with O_NOFOLLOW), so what it reads or writes is in the
//   directory that was checked, whatever is renamed or replaced on the host meanwhile.
// - Only where a link was met is the path resolved in full (realpath) and kept if it lies within
//   the root; it is then opened again from the root, link-free as resolved, so that a link put in
//   place after the resolution is refused rather than followed.
// - Where the kernel has no openat2 (before Linux 5.6, or a sandbox that forbids it), the same
//   walk is made one component at a time with openat(O_PATH | O_DIRECTORY | O_NOFOLLOW).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform::host {

// Whether a host path that holds no links (as realpath gives it) lies within root (itself
// such a path): root itself or below it.
bool liesWithin(const std::string& root, const std::string& resolvedPath);

// A descriptor closed with its owner.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// How a directory below a held one is reached without leaving it.
enum class BeneathWalk {
    kernel,      // one openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS
    components,  // openat with O_NOFOLLOW, one component at a time
    best,        // the kernel's where it has openat2, else components
};

// Opens (O_PATH) the directory at relative ("/"-separated names; "" or "." for the held one
// itself) below the directory held by base, following no link and never leaving it: the
// descriptor, or -1 with errno set (ELOOP: a link on the way; EXDEV: a ".." that would leave
// base; ENOENT, ENOTDIR, EACCES as the host says).
int openDirectoryBeneath(int base, const std::string& relative, BeneathWalk walk);

// One drive's directory, held open.
class DriveRoot {
  public:
    // root: the drive's directory as the host names it; it is resolved (links followed) here.
    explicit DriveRoot(const std::string& root, BeneathWalk walk = BeneathWalk::best);

    // The resolved host path of the drive's directory.
    const std::string& path() const { return path_; }
    // The host path of relative below the root.
    std::string hostPath(const std::string& relative) const;

    // The directory at relative below the root (host names joined by "/", "" for the root),
    // links on the way followed while they stay on the drive; *linkFree is its path below the
    // root with every link followed. An invalid descriptor (errno set) when it does not exist,
    // is no directory or lies off the drive.
    UniqueFd directory(const std::string& relative, std::string* linkFree);
    // Where the link at relative leads, when that lies on the drive: the target's path below the
    // root with every link followed ("" for the root itself).
    std::optional<std::string> linkTarget(const std::string& relative) const;

  private:
    // The held root, opened again when its path names another directory now.
    int rootFd();

    std::string path_;
    BeneathWalk walk_;
    UniqueFd fd_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace platform::host
