#include "platform/desktop/dos_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/desktop/atomic_save.h"
#include "platform/desktop/dos_directory_index.h"
#include "platform/desktop/dos_name_chars.h"
#include "platform/desktop/drive_confinement.h"
#include "platform/desktop/operation_stat_memo.h"

namespace platform::host {

using namespace dos_error;

namespace {

constexpr int firstHandle = 5;  // after the handles DOS gives every program
constexpr size_t liveSearchLimit = 64;
constexpr int invalidFunction = 1;
constexpr int seekError = 25;
constexpr int diskFull = 39;
constexpr int generalFailure = 31;

bool hasWildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

int dosErrorOf(int error) {
    switch (error) {
        case ENOENT:
            return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return pathNotFound;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
        case ENOTEMPTY:
        case EBUSY:
        case ETXTBSY:
            return accessDenied;
        case EBADF:
            return invalidHandle;
        case ENOSPC:
        case EDQUOT:
            return diskFull;
        case EINVAL:
            return seekError;
        default:
            return generalFailure;
    }
}

void setError(int* error, int value) {
    if (error != nullptr) *error = value;
}

std::string join(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

// A component the program named, made fit for the host: DOS name characters and dots stay;
// any other printable character (a blank, "+", ";", a code page 437 letter...) becomes "_",
// so that a name a sender chose still arrives, and always under the same host name.
// Control characters, a leading dot and wildcards outside a search pattern's last component
// are refused. Trailing dots are dropped, as DOS drops them.
bool cleanComponent(std::string* component, bool allowWildcards) {
    // (A pattern keeps its dot: "*." asks for names without an extension.)
    bool pattern = allowWildcards && hasWildcard(*component);
    while (!pattern && !component->empty() && component->back() == '.') component->pop_back();
    if (component->empty() || component->size() > 255 || (*component)[0] == '.') return false;
    for (char& c : *component) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '.' || isDosNameChar(c)) continue;
        if (c == '*' || c == '?') {
            if (allowWildcards) continue;
            return false;
        }
        if (byte < 0x20 || byte == 0x7F) return false;
        c = '_';
    }
    return true;
}

// The 11 characters of a name as DOS compares them: name padded to 8, extension to 3. A
// pattern's "*" fills the rest of its part with "?".
std::string fcbForm(const std::string& name) {
    std::string part[2];
    if (name == "." || name == "..") {
        part[0] = name;
    } else {
        size_t dot = name.find('.');
        part[0] = name.substr(0, dot);
        if (dot != std::string::npos) part[1] = name.substr(dot + 1);
    }
    std::string form;
    const size_t widths[2] = {8, 3};
    for (int i = 0; i < 2; ++i) {
        std::string field;
        for (char c : part[i]) {
            if (field.size() == widths[i]) break;
            if (c == '*') {
                field.append(widths[i] - field.size(), '?');
                break;
            }
            field += dosUpperChar(c);
        }
        field.append(widths[i] - field.size(), ' ');
        form += field;
    }
    return form;
}

bool matchesPattern(const std::string& patternForm, const std::string& name) {
    std::string form = fcbForm(name);
    for (size_t i = 0; i < form.size(); ++i) {
        if (patternForm[i] != '?' && patternForm[i] != form[i]) return false;
    }
    return true;
}

std::optional<std::string> lookUp(const std::string& hostDirectory, const std::string& component) {
    DosDirectoryIndex& index = DosDirectoryIndex::instance();
    bool listedEmpty = false;
    std::string host = index.hostNameFor(hostDirectory, dosUpper(component), &listedEmpty);
    if (!host.empty()) return host;
    if (listedEmpty) {
        // A directory that may be searched but not listed still finds an exact spelling.
        struct stat info {};
        if (::stat(join(hostDirectory, component).c_str(), &info) == 0) return component;
    }
    return std::nullopt;
}

// The descriptor of a located directory: the location's own, or one that held lookups keep and
// lend it.
class LocatedDirectory {
  public:
    void own(UniqueFd fd) {
        owned_ = std::move(fd);
        fd_ = owned_.get();
    }
    void lend(int fd) {
        owned_.reset();
        fd_ = fd;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // A descriptor of its own for the caller to keep (a lent one duplicated).
    UniqueFd take() {
        const int fd = fd_;
        fd_ = -1;
        if (owned_.valid()) return std::move(owned_);
        return UniqueFd(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
    }

  private:
    UniqueFd owned_;
    int fd_ = -1;
};

}  // namespace

// What held lookups keep for the operations between (dos_file_system.h).
struct DosFileSystem::HeldView {
    OperationStatMemo::Scope statsOnce;
    DosDirectoryIndex::ChangesReadOnce changesReadOnce{DosDirectoryIndex::instance()};
    struct Place {
        bool onADrive = false;
        char drive = 'C';
        std::vector<std::string> components;
    };
    std::optional<Place> current;
    struct Directory {
        UniqueFd fd;
        std::string relative;  // where it was reached, without links
    };
    // By drive and the path asked for below its root.
    std::map<std::pair<char, std::string>, Directory> directories;
};

// Declared before an operation's Location, so that it acts after the location is gone: once
// the operation may have changed names, held lookups start again from the host.
class DosFileSystem::LooksAgainAfter {
  public:
    explicit LooksAgainAfter(DosFileSystem& view) : view_(view) {}
    ~LooksAgainAfter() {
        if (view_.held_) {
            view_.held_.reset();
            view_.held_ = std::make_unique<HeldView>();
        }
    }
    LooksAgainAfter(const LooksAgainAfter&) = delete;
    LooksAgainAfter& operator=(const LooksAgainAfter&) = delete;

  private:
    DosFileSystem& view_;
};

// Where a DOS path leads: the existing host directory that holds its last component, and that
// component (empty when the path names a directory itself). The directory is held open, checked
// to lie on the drive; whatever the operation does, it does through that descriptor.
struct DosFileSystem::Location {
    // One operation's lookups read the changes on the host once, and look at each directory
    // by path once.
    OperationStatMemo::Scope statsOnce;
    DosDirectoryIndex::ChangesReadOnce changesReadOnce{DosDirectoryIndex::instance()};
    char drive = 'C';
    std::vector<std::string> components;  // host names below the drive's root
    std::string directory;                // host path of the holding directory, without links
    std::string relative;                 // the same below the drive's root ("" for the root)
    LocatedDirectory directoryFd;         // the same, open (O_PATH)
    std::string leaf;                     // the last component as the program spelled it
    std::optional<std::string> leafHost;  // the host name it stands for, when it exists

    std::string leafName() const { return leafHost ? *leafHost : leaf; }
    std::string leafPath() const { return join(directory, leafName()); }
    std::string relativeOf(const std::string& name) const {
        return relative.empty() ? name : relative + "/" + name;
    }
};

// What a name in a located directory stands for, a link followed while it stays on the drive:
// the directory that holds it (the located one, or the one a link leads to) and its name there,
// which is no link, and what it is.
struct DosFileSystem::Target {
    UniqueFd ownDirectory;  // open when the target lies in another directory than the located one
    int directory = -1;
    std::string name;
    struct stat info {};
};

DosFileSystem::DosFileSystem(std::map<char, std::string> hostDirectoryByDrive) {
    for (auto& [drive, directory] : hostDirectoryByDrive) {
        // The resolved directory, so that the host's current directory (always resolved) is
        // recognised inside it even when the machine file names it through a link.
        DriveRoot root(directory);
        hostDirectoryByDrive_[dosUpperChar(drive)] = root.path();
        roots_.insert_or_assign(dosUpperChar(drive), std::move(root));
    }
}

DosFileSystem::~DosFileSystem() {
    for (auto& [handle, file] : files_) ::close(file.fd);
}

bool DosFileSystem::isShortName(const std::string& name) {
    return DosDirectoryIndex::isShortName(name);
}

std::string DosFileSystem::dosNameIn(const std::string& hostDirectory,
                                     const std::string& hostName) {
    return DosDirectoryIndex::instance().dosNameOf(hostDirectory, hostName);
}

std::vector<DosFileSystem::NameInDirectory> DosFileSystem::namesIn(
    const std::string& hostDirectory) {
    std::vector<NameInDirectory> names;
    for (auto& name : DosDirectoryIndex::instance().names(hostDirectory)) {
        names.push_back({std::move(name.dosName), std::move(name.hostName)});
    }
    return names;
}

uint32_t DosFileSystem::packStamp(int64_t secondsSinceEpoch) {
    std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr || local.tm_year < 80) {
        return (1u << 5 | 1u) << 16;  // 1 January 1980, midnight
    }
    if (local.tm_year > 207)
        return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
    uint32_t date =
        static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 |
                                          std::min(local.tm_sec, 59) / 2);
    return date << 16 | time;
}

std::optional<int64_t> DosFileSystem::unpackStamp(uint32_t stamp) {
    uint32_t date = stamp >> 16;
    uint32_t time = stamp & 0xFFFF;
    std::tm local{};
    local.tm_year = static_cast<int>(date >> 9) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    local.tm_mday = static_cast<int>(date & 31);
    local.tm_hour = static_cast<int>(time >> 11);
    local.tm_min = static_cast<int>((time >> 5) & 63);
    local.tm_sec = static_cast<int>(time & 31) * 2;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 ||
        local.tm_min > 59 || local.tm_sec > 59) {
        return std::nullopt;
    }
    local.tm_isdst = -1;
    std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(seconds);
}

std::string DosFileSystem::rootOf(char drive) const {
    auto it = hostDirectoryByDrive_.find(drive);
    return it == hostDirectoryByDrive_.end() ? std::string() : it->second;
}

void DosFileSystem::holdLookups() {
    if (holds_++ == 0) held_ = std::make_unique<HeldView>();
}

void DosFileSystem::releaseLookups() {
    if (holds_ > 0 && --holds_ == 0) held_.reset();
}

bool DosFileSystem::currentLocation(char* drive, std::vector<std::string>* components) {
    if (held_ && held_->current) {
        *drive = held_->current->drive;
        *components = held_->current->components;
        return held_->current->onADrive;
    }
    const bool onADrive = hostCurrentLocation(drive, components);
    if (held_) held_->current = HeldView::Place{onADrive, *drive, *components};
    return onADrive;
}

bool DosFileSystem::hostCurrentLocation(char* drive, std::vector<std::string>* components) {
    components->clear();
    *drive = hostDirectoryByDrive_.empty() ? 'C' : hostDirectoryByDrive_.begin()->first;
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return false;
    std::string cwd = buffer;
    size_t best = 0;
    bool found = false;
    for (const auto& [letter, root] : hostDirectoryByDrive_) {
        bool inside = root == "/" || cwd == root || cwd.rfind(root + "/", 0) == 0;
        if (inside && (!found || root.size() > best)) {
            *drive = letter;
            best = root.size();
            found = true;
        }
    }
    if (!found) return false;
    std::string rest = cwd.substr(rootOf(*drive) == "/" ? 1 : best);
    size_t start = 0;
    while (start < rest.size()) {
        size_t slash = rest.find('/', start);
        if (slash == std::string::npos) slash = rest.size();
        if (slash > start) components->push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
    return true;
}

int DosFileSystem::locate(const std::string& path, bool wildcardLeaf, Location* location) {
    if (path.empty() || path.find('\0') != std::string::npos) return pathNotFound;
    std::string rest = path;
    const bool drivePart = rest.size() >= 2 && rest[1] == ':';
    if (drivePart) rest.erase(0, 2);
    const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    // Only a path that leaves out its drive or its root depends on the current directory: an
    // absolute path with its drive asks the host nothing about it.
    std::vector<std::string> current;
    char currentDrive = 'C';
    if (!drivePart || !absolute) currentLocation(&currentDrive, &current);
    location->drive = drivePart ? dosUpperChar(path[0]) : currentDrive;
    auto root = roots_.find(location->drive);
    if (root == roots_.end()) return pathNotFound;

    if (absolute) {
        location->components.clear();
    } else if (location->drive == currentDrive) {
        location->components = current;
    } else {
        auto remembered = lastDirectoryByDrive_.find(location->drive);
        location->components.clear();
        if (remembered != lastDirectoryByDrive_.end()) location->components = remembered->second;
    }

    std::vector<std::string> tokens;
    size_t start = absolute ? 1 : 0;
    while (start <= rest.size()) {
        size_t separator = rest.find_first_of("\\/", start);
        if (separator == std::string::npos) separator = rest.size();
        tokens.push_back(rest.substr(start, separator - start));
        start = separator + 1;
    }
    if (!tokens.empty() && tokens.back().empty()) tokens.pop_back();  // "C:\WORK\", "C:"

    auto relativeOf = [](const std::vector<std::string>& components) {
        std::string relative;
        for (const auto& component : components) {
            if (!relative.empty()) relative += '/';
            relative += component;
        }
        return relative;
    };
    location->leaf.clear();
    location->leafHost.reset();
    for (size_t i = 0; i < tokens.size(); ++i) {
        bool last = i + 1 == tokens.size();
        std::string token = tokens[i];
        if (token == ".") continue;
        if (token == "..") {
            if (location->components.empty()) return pathNotFound;
            location->components.pop_back();
            continue;
        }
        if (!cleanComponent(&token, last && wildcardLeaf)) return pathNotFound;
        if (last) {
            location->leaf = token;
            break;
        }
        // (A component that is no directory lists nothing, so the next one is not found in it;
        // the last directory is opened as one below.)
        std::optional<std::string> host =
            lookUp(root->second.hostPath(relativeOf(location->components)), token);
        if (!host) return pathNotFound;
        location->components.push_back(*host);
    }
    // Links on the way are followed only as far as the drive reaches: the directory is taken
    // as the host path that holds no link, and one that lies off the drive is not there.
    const std::string wanted = relativeOf(location->components);
    if (held_) {
        auto [at, fresh] = held_->directories.try_emplace({location->drive, wanted});
        if (fresh) at->second.fd = root->second.directory(wanted, &at->second.relative);
        if (!at->second.fd.valid()) {
            held_->directories.erase(at);
            return pathNotFound;
        }
        location->directoryFd.lend(at->second.fd.get());
        location->relative = at->second.relative;
    } else {
        location->directoryFd.own(root->second.directory(wanted, &location->relative));
        if (!location->directoryFd.valid()) return pathNotFound;
    }
    location->directory = root->second.hostPath(location->relative);
    OperationStatMemo::reachedThrough(location->directory, location->directoryFd.get());
    if (!location->leaf.empty() && !hasWildcard(location->leaf)) {
        location->leafHost = lookUp(location->directory, location->leaf);
    }
    return none;
}

bool DosFileSystem::target(const Location& location, const std::string& hostName, Target* found) {
    found->directory = location.directoryFd.get();
    found->name = hostName;
    if (::fstatat(found->directory, hostName.c_str(), &found->info, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!S_ISLNK(found->info.st_mode)) return true;
    DriveRoot& root = roots_.at(location.drive);
    const std::optional<std::string> led = root.linkTarget(location.relativeOf(hostName));
    if (!led) return false;
    // The directory that holds the target, reached from the root without links; the target
    // itself looked at without following it, so that a link swapped in since counts as one.
    const size_t slash = led->rfind('/');
    std::string holder = slash == std::string::npos ? std::string() : led->substr(0, slash);
    found->name = led->empty() ? "." : led->substr(slash == std::string::npos ? 0 : slash + 1);
    std::string linkFree;
    found->ownDirectory = root.directory(holder, &linkFree);
    if (!found->ownDirectory.valid() || linkFree != holder) return false;
    found->directory = found->ownDirectory.get();
    return ::fstatat(found->directory, found->name.c_str(), &found->info, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           !S_ISLNK(found->info.st_mode);
}

DosFileSystem::OpenFile* DosFileSystem::openFile(int handle) {
    auto it = files_.find(handle);
    return it == files_.end() ? nullptr : &it->second;
}

int DosFileSystem::addHandle(int fd) {
    int handle = firstHandle;
    while (files_.count(handle) != 0) ++handle;
    files_[handle].fd = fd;
    return handle;
}

int DosFileSystem::open(const std::string& path, OpenMode mode, int* error) {
    Location location;
    int status = locate(path, false, &location);
    if (status == none && location.leaf.empty()) status = accessDenied;  // a directory
    if (status == none && !location.leafHost) status = fileNotFound;
    if (status != none) {
        setError(error, status);
        return -1;
    }
    // Reading may go through links, as long as they stay on the drive: what the view opens is
    // then the file they lead to. Writing takes the name itself, which must be a file.
    Target file;
    if (mode == OpenMode::Read) {
        if (!target(location, *location.leafHost, &file)) {
            setError(error, accessDenied);
            return -1;
        }
    } else {
        file.directory = location.directoryFd.get();
        file.name = *location.leafHost;
        if (::fstatat(file.directory, file.name.c_str(), &file.info, AT_SYMLINK_NOFOLLOW) != 0) {
            setError(error, dosErrorOf(errno));
            return -1;
        }
    }
    if (!S_ISREG(file.info.st_mode)) {  // never open a device, wait on a pipe or write via a link
        setError(error, accessDenied);
        return -1;
    }
    int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
    // The name itself, never a link that took its place since it was looked at (nor a pipe
    // waited on). O_NONBLOCK stays: it changes nothing for a regular file, and a pipe swapped in
    // since the look answers at once instead of holding the transfer.
    int fd = ::openat(file.directory, file.name.c_str(),
                      flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        setError(error, errno == ELOOP ? accessDenied : dosErrorOf(errno));
        return -1;
    }
    setError(error, none);
    return addHandle(fd);
}

int DosFileSystem::create(const std::string& path, int* error) {
    LooksAgainAfter change(*this);
    Location location;
    int status = locate(path, false, &location);
    if (status == none && location.leaf.empty()) status = accessDenied;
    if (status != none) {
        setError(error, status);
        return -1;
    }
    const std::string name = location.leafName();
    struct stat info {};
    if (location.leafHost &&
        ::fstatat(location.directoryFd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(info.st_mode)) {
        setError(error, accessDenied);  // a directory, a device, or a link to anywhere
        return -1;
    }
    // A created file never follows a link: a name that a sender chose could otherwise write
    // through a link (even a dangling one) outside the directory it was meant for. A new name
    // must still be new when it is made.
    const int exclusive = location.leafHost ? 0 : O_EXCL;
    int fd =
        ::openat(location.directoryFd.get(), name.c_str(),
                 O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | exclusive | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        setError(error, errno == ELOOP ? accessDenied : dosErrorOf(errno));
        return -1;
    }
    setError(error, none);
    return addHandle(fd);
}

int32_t DosFileSystem::read(int handle, void* buffer, int32_t count, int* error) {
    OpenFile* file = openFile(handle);
    if (file == nullptr) {
        setError(error, invalidHandle);
        return -1;
    }
    int32_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    // Linux moves at most this much in one read, wherever the file ends.
    constexpr size_t mostInOneRead = 0x7FFFF000;
    while (done < count) {
        const auto asked = static_cast<size_t>(count - done);
        ssize_t got = ::read(file->fd, bytes + done, asked);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            setError(error, dosErrorOf(errno));
            return -1;
        }
        done += static_cast<int32_t>(got);
        // A regular file gives fewer bytes than asked only at its end: no read to hear it again.
        if (got == 0 || (static_cast<size_t>(got) < asked && asked <= mostInOneRead)) break;
    }
    setError(error, none);
    return done;
}

int32_t DosFileSystem::write(int handle, const void* buffer, int32_t count, int* error) {
    OpenFile* file = openFile(handle);
    if (file == nullptr) {
        setError(error, invalidHandle);
        return -1;
    }
    int32_t done = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    if (count > 0) file->changedSinceStamp = true;
    while (done < count) {
        ssize_t put = ::write(file->fd, bytes + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == ENOSPC || errno == EDQUOT)) break;  // the disk is full
        if (put < 0) {
            setError(error, dosErrorOf(errno));
            return -1;
        }
        if (put == 0) break;
        done += static_cast<int32_t>(put);
    }
    setError(error, none);
    return done;
}

int32_t DosFileSystem::seek(int handle, int32_t offset, SeekOrigin origin, int* error) {
    OpenFile* file = openFile(handle);
    if (file == nullptr) {
        setError(error, invalidHandle);
        return -1;
    }
    int whence = origin == SeekOrigin::Start     ? SEEK_SET
                 : origin == SeekOrigin::Current ? SEEK_CUR
                                                 : SEEK_END;
    // A seek from the start to a 32-bit offset cannot pass what the program counts; the others
    // may, and then go back to where the file stood.
    const off_t before = whence == SEEK_SET ? 0 : ::lseek(file->fd, 0, SEEK_CUR);
    off_t position = ::lseek(file->fd, offset, whence);
    if (position < 0) {
        setError(error, dosErrorOf(errno));
        return -1;
    }
    if (position > INT32_MAX) {  // beyond what the program can count: stay where it was
        ::lseek(file->fd, before, SEEK_SET);
        setError(error, seekError);
        return -1;
    }
    setError(error, none);
    return static_cast<int32_t>(position);
}

int DosFileSystem::close(int handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) return invalidHandle;
    int status = none;
    if (it->second.secondsAtClose && it->second.changedSinceStamp) {
        timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*it->second.secondsAtClose), 0}};
        if (::futimens(it->second.fd, times) != 0) status = dosErrorOf(errno);
    }
    if (::close(it->second.fd) != 0 && status == none) status = dosErrorOf(errno);
    files_.erase(it);
    return status;
}

int DosFileSystem::remove(const std::string& path) {
    LooksAgainAfter change(*this);
    Location location;
    int status = locate(path, false, &location);
    if (status != none) return status;
    if (location.leaf.empty()) return accessDenied;
    if (!location.leafHost) return fileNotFound;
    // A directory, or a link to one on the drive, is not removed as a file.
    Target file;
    if (target(location, *location.leafHost, &file) && S_ISDIR(file.info.st_mode)) {
        return accessDenied;
    }
    return ::unlinkat(location.directoryFd.get(), location.leafHost->c_str(), 0) == 0
               ? none
               : dosErrorOf(errno);
}

bool DosFileSystem::exists(const std::string& path) {
    Location location;
    if (locate(path, false, &location) != none || !location.leafHost) return false;
    Target file;
    return target(location, *location.leafHost, &file) && S_ISREG(file.info.st_mode);
}

EntryKind DosFileSystem::entryKind(const std::string& path) {
    Location location;
    if (locate(path, false, &location) != none) return EntryKind::Unreachable;
    if (location.leaf.empty()) return EntryKind::Directory;
    if (!location.leafHost) return EntryKind::Missing;
    struct stat info {};
    if (::fstatat(location.directoryFd.get(), location.leafHost->c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryKind::Missing;
    }
    if (S_ISLNK(info.st_mode)) return EntryKind::Link;
    if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
    return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

bool DosFileSystem::sameDirectory(const std::string& first, const std::string& second) {
    struct stat info[2]{};
    const std::string* paths[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        Location location;
        if (locate(*paths[i], false, &location) != none) return false;
        if (location.leaf.empty()) {
            if (::fstat(location.directoryFd.get(), &info[i]) != 0) return false;
        } else {
            Target entry;
            if (!location.leafHost || !target(location, *location.leafHost, &entry)) return false;
            info[i] = entry.info;
        }
        if (!S_ISDIR(info[i].st_mode)) return false;
    }
    return info[0].st_dev == info[1].st_dev && info[0].st_ino == info[1].st_ino;
}

int DosFileSystem::getStamp(int handle, uint32_t* stamp) {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return invalidHandle;
    struct stat info {};
    if (::fstat(file->fd, &info) != 0) return dosErrorOf(errno);
    *stamp = packStamp(info.st_mtim.tv_sec);
    return none;
}

int DosFileSystem::lengthAndStamp(int handle, int32_t* length, uint32_t* stamp) {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return invalidHandle;
    struct stat info {};
    if (::fstat(file->fd, &info) != 0) return dosErrorOf(errno);
    if (info.st_size > INT32_MAX) return seekError;  // as a seek to its end answers
    *length = static_cast<int32_t>(info.st_size);
    *stamp = packStamp(info.st_mtim.tv_sec);
    return none;
}

int DosFileSystem::setStamp(int handle, uint32_t stamp) {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return invalidHandle;
    std::optional<int64_t> seconds = unpackStamp(stamp);
    if (!seconds) return invalidFunction;
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*seconds), 0}};
    if (::futimens(file->fd, times) != 0) return dosErrorOf(errno);
    file->secondsAtClose = seconds;
    file->changedSinceStamp = false;
    return none;
}

int DosFileSystem::setLength(int handle, int32_t length) {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return invalidHandle;
    if (length < 0) return accessDenied;
    if (::ftruncate(file->fd, length) != 0) return dosErrorOf(errno);
    file->changedSinceStamp = true;
    return none;
}

int DosFileSystem::findFirst(const std::string& pattern, uint8_t attributeMask,
                             SearchHandle* search, DosDirectoryEntry* entry) {
    Location location;
    int status = locate(pattern, true, &location);
    if (status != none) return status;
    if (location.leaf.empty()) return pathNotFound;

    auto describe = [&](const std::string& hostName, const std::string& dosName,
                        DosDirectoryEntry* found) {
        // A link shows what it leads to while that lies on the drive; one that leads off it
        // (or nowhere) is listed as a system entry of its own, telling nothing of its target.
        Target entry;
        if (!target(location, hostName, &entry)) {
            if (!S_ISLNK(entry.info.st_mode)) return false;  // gone
            entry.info.st_mode = S_IFLNK;
            entry.info.st_size = 0;
        }
        const struct stat& info = entry.info;
        found->attributes = 0;
        if (S_ISDIR(info.st_mode)) {
            found->attributes |= dos_attribute::directory;
        } else if (S_ISREG(info.st_mode)) {
            found->attributes |= dos_attribute::archive;
            if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                ::faccessat(entry.directory, entry.name.c_str(), W_OK, 0) != 0) {
                found->attributes |= dos_attribute::readOnly;
            }
        } else {
            found->attributes |= dos_attribute::system;
        }
        if (hostName[0] == '.' && dosName[0] != '.') found->attributes |= dos_attribute::hidden;
        found->stamp = packStamp(info.st_mtim.tv_sec);
        found->size = S_ISREG(info.st_mode)
                          ? static_cast<int32_t>(std::min<off_t>(info.st_size, INT32_MAX))
                          : 0;
        found->name = dosName;
        // DOS skips entries with attributes the caller did not ask for.
        const uint8_t special = dos_attribute::directory | dos_attribute::hidden |
                                dos_attribute::system | dos_attribute::volumeLabel;
        return (found->attributes & special & ~attributeMask) == 0;
    };

    Search results;
    if (!hasWildcard(location.leaf)) {
        DosDirectoryEntry found;
        if (location.leafHost) {
            std::string dosName =
                DosDirectoryIndex::instance().dosNameOf(location.directory, *location.leafHost);
            if (dosName.empty()) dosName = dosUpper(*location.leafHost);
            if (describe(*location.leafHost, dosName, &found)) results.entries.push_back(found);
        }
    } else {
        std::string patternForm = fcbForm(location.leaf);
        if (location.leaf.find('.') == std::string::npos && location.leaf.back() == '*') {
            patternForm.replace(8, 3, "???");
        }
        std::vector<NameInDirectory> names;
        if (!location.components.empty()) {
            names.push_back({".", "."});
            names.push_back({"..", ".."});
        }
        for (auto& name : namesIn(location.directory)) names.push_back(std::move(name));
        for (const auto& name : names) {
            DosDirectoryEntry found;
            if (matchesPattern(patternForm, name.dosName) &&
                describe(name.hostName, name.dosName, &found)) {
                results.entries.push_back(found);
            }
        }
    }
    if (results.entries.empty()) return noMoreFiles;

    while (searches_.size() >= liveSearchLimit) searches_.erase(searches_.begin());
    *search = nextSearch_++;
    if (nextSearch_ == INT_MAX) nextSearch_ = 1;
    *entry = results.entries[0];
    results.next = 1;
    searches_[*search] = std::move(results);
    return none;
}

int DosFileSystem::findNext(SearchHandle search, DosDirectoryEntry* entry) {
    auto it = searches_.find(search);
    if (it == searches_.end()) return noMoreFiles;
    if (it->second.next >= it->second.entries.size()) {
        searches_.erase(it);
        return noMoreFiles;
    }
    *entry = it->second.entries[it->second.next++];
    return none;
}

void DosFileSystem::endSearch(SearchHandle search) {
    searches_.erase(search);
}

std::string DosFileSystem::currentDirectory() {
    char drive = 'C';
    std::vector<std::string> components;
    currentLocation(&drive, &components);
    std::string dosPath = std::string(1, drive) + ":";
    std::string directory = rootOf(drive);
    for (const auto& component : components) {
        std::string dosName = DosDirectoryIndex::instance().dosNameOf(directory, component);
        if (dosName.empty()) dosName = dosUpper(component);
        dosPath += "\\" + dosName;
        directory = join(directory, component);
    }
    return components.empty() ? dosPath + "\\" : dosPath;
}

std::string DosFileSystem::currentDirectoryOffTheDrives() {
    char drive = 'C';
    std::vector<std::string> components;
    if (currentLocation(&drive, &components)) return std::string();
    char buffer[PATH_MAX];
    const std::string here = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "(unknown)";
    std::string text = "The program directory " + here +
                       " is not on a drive of machine.ini. The drives mapped are:";
    if (hostDirectoryByDrive_.empty()) text += " none";
    for (const auto& [letter, root] : hostDirectoryByDrive_) {
        text += "\n" + std::string(1, letter) + ": = " + root;
    }
    return text;
}

int DosFileSystem::saveWholeFile(const std::string& path, const void* bytes, int32_t count,
                                 bool ownerOnly) {
    if (count < 0) return accessDenied;
    LooksAgainAfter change(*this);
    Location location;
    int status = locate(path, false, &location);
    if (status == none && location.leaf.empty()) status = accessDenied;  // a directory
    if (status != none) return status;
    const int error =
        saveFileAtomically(location.leafPath(), bytes, static_cast<std::size_t>(count),
                           ownerOnly ? SavedFileAccess::OwnerOnly : SavedFileAccess::AsBefore);
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) return dos_error::diskFull;
    return error == 0 ? none : dosErrorOf(error);
}

int DosFileSystem::changeDirectory(const std::string& path) {
    LooksAgainAfter change(*this);
    Location location;
    int status = locate(path, false, &location);
    if (status != none) return status;
    UniqueFd entered;
    if (location.leaf.empty()) {
        entered = location.directoryFd.take();
    } else {
        Target directory;
        if (!location.leafHost || !target(location, *location.leafHost, &directory) ||
            !S_ISDIR(directory.info.st_mode)) {
            return pathNotFound;
        }
        entered.reset(::openat(directory.directory, directory.name.c_str(),
                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!entered.valid()) return pathNotFound;
    }
    char drive = 'C';
    std::vector<std::string> components;
    currentLocation(&drive, &components);
    if (::fchdir(entered.get()) != 0) return errno == ENOENT ? pathNotFound : dosErrorOf(errno);
    if (held_) held_->current.reset();
    // Remember where the drive that was left stood, for a later "D:" or "D:NAME".
    char newDrive = 'C';
    std::vector<std::string> newComponents;
    currentLocation(&newDrive, &newComponents);
    if (newDrive != drive) lastDirectoryByDrive_[drive] = components;
    lastDirectoryByDrive_[newDrive] = newComponents;
    return none;
}

std::string DosFileSystem::driveLetters() {
    std::string letters;
    for (const auto& [letter, root] : hostDirectoryByDrive_) letters += letter;
    return letters;
}

int DosFileSystem::makeDirectory(const std::string& path) {
    LooksAgainAfter change(*this);
    Location location;
    int status = locate(path, false, &location);
    if (status != none) return status;
    if (location.leaf.empty() || location.leafHost) return accessDenied;  // exists
    return ::mkdirat(location.directoryFd.get(), location.leaf.c_str(), 0777) == 0
               ? none
               : dosErrorOf(errno);
}

int64_t DosFileSystem::freeSpace(const std::string& path) {
    Location location;
    if (locate(path.empty() ? "." : path, false, &location) != none) return -1;
    struct statvfs info {};
    if (::fstatvfs(location.directoryFd.get(), &info) != 0) return -1;
    unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
    return static_cast<int64_t>(std::min<unsigned long long>(bytes, INT32_MAX));
}

std::string DosFileSystem::hostPath(const std::string& path) {
    Location location;
    if (locate(path, false, &location) != none) return std::string();
    return location.leaf.empty() ? location.directory : location.leafPath();
}

}  // namespace platform::host
