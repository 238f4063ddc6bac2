#include "platform/desktop/dos_directory_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/desktop/dos_name_chars.h"
#include "platform/desktop/operation_stat_memo.h"

namespace platform::host {

namespace {

// Directories indexed at once; the least recently used one is dropped beyond this (its
// aliases stay remembered, so listing it again gives the same names).
constexpr std::size_t indexedDirectoryLimit = 256;
// A directory that cannot be watched and changed this recently (seconds) is listed anew at
// every use: a change within the same tick of the file system's clock leaves its time alone.
constexpr int64_t untrustedChangeSeconds = 2;
// Changes kept for a directory not looked at since; beyond this it is listed anew instead.
constexpr std::size_t pendingChangeLimit = 4096;

}  // namespace

bool DosDirectoryIndex::isShortName(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string::npos && extension.empty()) return false;
    return std::all_of(base.begin(), base.end(), isDosNameChar) &&
           std::all_of(extension.begin(), extension.end(), isDosNameChar);
}

namespace {

// What an alias of the host name is made of: up to six characters of its name and up to three
// of its extension, each character a DOS name character (others become "_", one mark per
// multi-byte character).
struct AliasStem {
    std::string base;
    std::string extension;
    std::string key() const { return base.substr(0, 6) + "." + extension; }
    std::string withNumber(int number) const {
        std::string suffix = "~" + std::to_string(number);
        std::string alias = base.substr(0, 8 - suffix.size()) + suffix;
        if (!extension.empty()) alias += "." + extension;
        return alias;
    }
};

AliasStem stemOf(const std::string& hostName) {
    std::string name = hostName;
    name.erase(0, name.find_first_not_of('.'));
    size_t dot = name.rfind('.');
    auto shorten = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            if (c == '.' || c == ' ') continue;
            if (c >= 0x80) {
                if ((c & 0xC0) != 0x80) out += '_';
            } else {
                out +=
                    isDosNameChar(static_cast<char>(c)) ? dosUpperChar(static_cast<char>(c)) : '_';
            }
        }
        return out;
    };
    AliasStem stem;
    stem.base = shorten(name.substr(0, dot));
    stem.extension = dot == std::string::npos ? "" : shorten(name.substr(dot + 1));
    if (stem.extension.size() > 3) stem.extension.resize(3);
    if (stem.base.empty()) stem.base = "_";
    return stem;
}

// The names of a directory, straight into the set: no allocation of its own per name. Its size
// (most file systems give about the bytes of its entries) sizes the set to start with.
FoldedNameSet listDirectory(const std::string& hostDirectory, off_t size, bool* listed) {
    constexpr off_t sizeHintLimit = 64 << 20;
    const auto hint = static_cast<std::size_t>(std::clamp<off_t>(size, 0, sizeHintLimit));
    FoldedNameSet hostNames;
    hostNames.reserve(hint / 128, hint);
    *listed = false;
    if (DIR* listing = ::opendir(hostDirectory.c_str())) {
        *listed = true;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") hostNames.insert(name);
        }
        ::closedir(listing);
    }
    return hostNames;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int64_t nowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// The directory that holds an absolute path's last component, as the index names it ("/tmp"
// for "/tmp/in", "/" for "/tmp"); "" where a path is not of that plain form.
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (path.size() < 2 || path[0] != '/' || slash == std::string::npos ||
        slash + 1 == path.size()) {
        return std::string();
    }
    const std::string_view name = std::string_view(path).substr(slash + 1);
    if (name == "." || name == "..") return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether every change to the directory's names passes through this kernel, and so through its
// watches: disks and memory, not a file system that another machine may change (NFS, SMB,
// FUSE...), where only a look at the directory tells.
bool changedHereOnly(const std::string& hostDirectory) {
    struct statfs info {};
    if (::statfs(hostDirectory.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
        case 0x2FC12FC1:  // zfs
        case 0xCA451A4E:  // bcachefs
        case 0x794C7630:  // overlay
            return true;
        default:
            return false;
    }
}

std::string childOf(const std::string& directory, const char* name) {
    return directory == "/" ? "/" + std::string(name) : directory + "/" + name;
}

}  // namespace

// ---- One directory -------------------------------------------------------------------------

void DosDirectoryIndex::Directory::assign(const std::string& hostName, const std::string& dosName) {
    dosOf_[hostName] = dosName;
    hostOf_[dosName] = hostName;
}

void DosDirectoryIndex::Directory::release(const std::string& hostName) {
    auto it = dosOf_.find(hostName);
    if (it == dosOf_.end()) return;
    auto holder = hostOf_.find(it->second);
    if (holder != hostOf_.end() && holder->second == hostName) hostOf_.erase(holder);
    // A number given up may be the lowest free one again.
    if (it->second.find('~') != std::string::npos) nextNumber_.clear();
    it->second.clear();
}

std::string DosDirectoryIndex::Directory::newAlias(const std::string& hostName) {
    const AliasStem stem = stemOf(hostName);
    int& next = nextNumber_[stem.key()];
    for (int number = std::max(next, 1);; ++number) {
        std::string alias = stem.withNumber(number);
        if (hostOf_.count(alias) == 0) {
            next = number + 1;
            return alias;
        }
    }
}

std::string_view DosDirectoryIndex::Directory::shortNameHolder(const std::string& capitals) const {
    if (!DosDirectoryIndex::isShortName(capitals)) return std::string_view();
    return names_.firstWithCapitals(capitals);
}

void DosDirectoryIndex::Directory::assignAll(const std::vector<std::string>& hostNames) {
    FoldedNameSet names;
    names.reserve(hostNames.size());
    for (const std::string& hostName : hostNames) names.insert(hostName);
    assignListing(std::move(names));
}

void DosDirectoryIndex::Directory::assignListing(FoldedNameSet hostNames) {
    dosOf_.clear();
    hostOf_.clear();
    nextNumber_.clear();
    named_ = false;
    // Only the names are kept at once; the DOS names wait for nameAll().
    names_ = std::move(hostNames);
}

void DosDirectoryIndex::Directory::nameAll() {
    if (named_) return;
    named_ = true;
    std::vector<std::string> hostNames;
    hostNames.reserve(names_.size());
    names_.forEach([&](std::string_view name) { hostNames.emplace_back(name); });
    // The whole rule in three passes over the sorted names; the changes after it go through
    // change().
    std::sort(hostNames.begin(), hostNames.end());
    hostOf_.reserve(hostNames.size());
    std::vector<std::map<std::string, std::string>::iterator> unnamed;
    for (const std::string& hostName : hostNames) {
        auto entry = dosOf_.emplace_hint(dosOf_.end(), hostName, std::string());
        std::string capitals = dosUpper(hostName);
        if (isShortName(capitals) && hostOf_.emplace(capitals, hostName).second) {
            entry->second = std::move(capitals);
        } else {
            unnamed.push_back(entry);
        }
    }
    std::vector<std::map<std::string, std::string>::iterator> stillUnnamed;
    for (auto entry : unnamed) {
        auto remembered = remembered_.find(entry->first);
        if (remembered != remembered_.end() &&
            hostOf_.emplace(remembered->second, entry->first).second) {
            entry->second = remembered->second;
        } else {
            stillUnnamed.push_back(entry);
        }
    }
    for (auto entry : stillUnnamed) {
        std::string alias = newAlias(entry->first);
        hostOf_.emplace(alias, entry->first);
        remembered_[entry->first] = alias;
        entry->second = std::move(alias);
    }
}

void DosDirectoryIndex::Directory::change(const std::set<std::string>& added,
                                          const std::set<std::string>& removed) {
    if (!named_) {
        // Nothing is named yet: the names are kept, and named when asked.
        for (const std::string& hostName : removed) {
            if (added.count(hostName) == 0) names_.erase(hostName);
        }
        for (const std::string& hostName : added) names_.insert(hostName);
        return;
    }
    // Names that want a DOS name in this change, in byte order: the ones first get theirs
    // first, as they would in a fresh listing.
    std::set<std::string> seeking;
    std::set<std::string> changedShortForms;

    for (const std::string& hostName : removed) {
        if (!contains(hostName) || added.count(hostName) != 0) continue;
        release(hostName);
        dosOf_.erase(hostName);
        names_.erase(hostName);
        const std::string capitals = dosUpper(hostName);
        if (DosDirectoryIndex::isShortName(capitals)) changedShortForms.insert(capitals);
    }
    for (const std::string& hostName : added) {
        if (contains(hostName)) continue;
        dosOf_[hostName];  // no DOS name yet
        names_.insert(hostName);
        const std::string capitals = dosUpper(hostName);
        if (DosDirectoryIndex::isShortName(capitals)) changedShortForms.insert(capitals);
        seeking.insert(hostName);
    }

    // Each 8.3 name goes to the first host name that spells it; one that held it before and
    // is no longer first, and an alias that happens to be the same name, look again.
    for (const std::string& shortForm : changedShortForms) {
        const std::string first(names_.firstWithCapitals(shortForm));
        auto holder = hostOf_.find(shortForm);
        if (holder != hostOf_.end() && holder->second == first) {
            seeking.erase(first);
            continue;
        }
        if (holder != hostOf_.end()) {
            const std::string previous = holder->second;
            release(previous);
            seeking.insert(previous);
        }
        if (!first.empty()) {
            release(first);
            seeking.erase(first);
            assign(first, shortForm);
        }
    }

    // Then the aliases remembered. Every name that kept its DOS name holds the alias it
    // remembers; a seeking name that sorts before such a holder takes the alias from it, and
    // the holder looks for a new one.
    std::set<std::string> unnamed;
    for (const std::string& hostName : seeking) {
        auto remembered = remembered_.find(hostName);
        if (remembered == remembered_.end()) {
            unnamed.insert(hostName);
            continue;
        }
        const std::string alias = remembered->second;
        auto holder = hostOf_.find(alias);
        if (holder == hostOf_.end()) {
            assign(hostName, alias);
            continue;
        }
        const std::string other = holder->second;
        // An 8.3 name held by a host name that spells it stays with it.
        if (names_.anyWithCapitals(alias) || other < hostName) {
            unnamed.insert(hostName);
            continue;
        }
        release(other);
        unnamed.insert(other);
        assign(hostName, alias);
    }

    // The rest get new aliases, in byte order, which they keep.
    for (const std::string& hostName : unnamed) {
        std::string alias = newAlias(hostName);
        assign(hostName, alias);
        remembered_[hostName] = alias;
    }
}

std::vector<DosDirectoryIndex::Name> DosDirectoryIndex::Directory::names() {
    nameAll();
    std::vector<Name> all;
    all.reserve(dosOf_.size());
    for (const auto& [hostName, dosName] : dosOf_) all.push_back({dosName, hostName});
    return all;
}

std::string DosDirectoryIndex::Directory::hostNameFor(const std::string& upperComponent) {
    // Every alias has a "~": a component without one can only be an 8.3 name, held by the
    // first host name that spells it, or a long name given in full.
    if (upperComponent.find('~') != std::string::npos) {
        nameAll();
        auto byDosName = hostOf_.find(upperComponent);
        if (byDosName != hostOf_.end()) return byDosName->second;
    }
    // A long name given in full: the first host name in byte order with these capitals.
    return std::string(names_.firstWithCapitals(upperComponent));
}

std::string DosDirectoryIndex::Directory::dosNameOf(const std::string& hostName) {
    if (!contains(hostName)) return std::string();
    const std::string capitals = dosUpper(hostName);
    if (shortNameHolder(capitals) == hostName) {
        return capitals;  // its own 8.3 name, which no alias takes
    }
    nameAll();
    auto it = dosOf_.find(hostName);
    return it == dosOf_.end() ? std::string() : it->second;
}

// ---- The whole rule at once ----------------------------------------------------------------

std::vector<DosDirectoryIndex::Name> DosDirectoryIndex::nameAll(
    std::vector<std::string> hostNames, std::map<std::string, std::string>& remembered) {
    Directory directory(remembered);
    directory.assignAll(hostNames);
    return directory.names();
}

// ---- The process's index -------------------------------------------------------------------

struct DosDirectoryIndex::Entry {
    explicit Entry(std::map<std::string, std::string>& remembered) : directory(remembered) {}
    Directory directory;
    bool listed = false;
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    // Without a watch: the directory's times when it was listed.
    timespec modified{};
    timespec changed{};
    int64_t listedAt = 0;
    // Reported by the kernel and not yet applied: host name -> whether it is there now.
    std::map<std::string, bool> pending;
    // Watched, and its times were these when the queue, read since, held every change of its
    // names.
    bool quiet = false;
    timespec quietModified{};
    timespec quietChanged{};
    bool stale = false;
    std::list<std::string>::iterator recent;
    // Known to be the directory at its path: in which operation, below which entry of its
    // parent, at which count of mount table changes; and whether the parent has reported
    // nothing about its name since.
    uint64_t generation = 0;
    uint64_t confirmedIn = 0;
    uint64_t parentGeneration = 0;  // 0: its parent was not known then
    uint64_t mountChangesSeen = 0;
    bool nameSteady = false;
    // Watched through a link (the path's last component), or on a file system that others may
    // change unseen by the watches: another directory can come to be at the path without a
    // word from them, so it is looked at every time.
    bool throughLink = false;
    bool changedHereOnly = false;
};

DosDirectoryIndex& DosDirectoryIndex::instance() {
    // Never destroyed: freeing every name of every directory indexed, one by one, only to end
    // the process was a noticeable part of a short run's time; the system takes the memory and
    // the inotify descriptor back at exit all at once.
    static DosDirectoryIndex* const index = new DosDirectoryIndex;
    return *index;
}

DosDirectoryIndex::DosDirectoryIndex() {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Polled, the mount table tells of every mount and unmount since the last poll.
    if (inotify_ >= 0) mountTable_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
}

DosDirectoryIndex::~DosDirectoryIndex() {
    if (inotify_ >= 0) ::close(inotify_);
    if (mountTable_ >= 0) ::close(mountTable_);
}

bool DosDirectoryIndex::vouchedFor(const Entry& entry, const std::string& hostDirectory) const {
    if (scopes_ == 0 || mountTable_ < 0 || entry.watch < 0 || entry.throughLink ||
        !entry.changedHereOnly || entry.stale || !entry.listed || !entry.nameSteady ||
        entry.parentGeneration == 0 || entry.mountChangesSeen != mountChanges_) {
        return false;
    }
    const auto parent = entries_.find(parentOf(hostDirectory));
    if (parent == entries_.end()) return false;
    const Entry& holder = *parent->second;
    return holder.generation == entry.parentGeneration && holder.confirmedIn == operation_ &&
           holder.watch >= 0 && holder.changedHereOnly && !holder.stale;
}

void DosDirectoryIndex::confirm(Entry& entry, const std::string& hostDirectory) {
    entry.confirmedIn = scopes_ > 0 ? operation_ : 0;
    entry.mountChangesSeen = mountChanges_;
    entry.parentGeneration = 0;
    entry.nameSteady = false;
    if (entry.confirmedIn == 0) return;
    const auto parent = entries_.find(parentOf(hostDirectory));
    if (parent == entries_.end()) return;
    const Entry& holder = *parent->second;
    if (holder.confirmedIn == operation_ && holder.watch >= 0 && !holder.stale) {
        entry.parentGeneration = holder.generation;
        entry.nameSteady = true;
    }
}

void DosDirectoryIndex::pollChanges() {
    drainedAt_ = nowSeconds();
    readInScope_ = scopes_ > 0;
    if (mountTable_ < 0) {
        drainEvents();
        return;
    }
    // Whenever the queue is read, so is the mount table: a directory found unchanged in the
    // queue is the one at its path only while nothing was mounted meanwhile.
    pollfd watched[2] = {{inotify_, POLLIN, 0}, {mountTable_, POLLPRI, 0}};
    if (::poll(watched, 2, 0) < 0) {
        ++mountChanges_;  // not known: every directory is looked at again
        drainEvents();
        return;
    }
    if ((watched[1].revents & (POLLPRI | POLLERR)) != 0) ++mountChanges_;
    if ((watched[0].revents & POLLIN) != 0) drainEvents();
}

void DosDirectoryIndex::forget(const std::string& hostDirectory) {
    auto it = entries_.find(hostDirectory);
    if (it == entries_.end()) return;
    if (const int watch = it->second->watch; watch >= 0) {
        auto sharing = directoriesByWatch_.find(watch);
        if (sharing != directoriesByWatch_.end()) {
            sharing->second.erase(hostDirectory);
            if (sharing->second.empty()) {
                directoriesByWatch_.erase(sharing);
                if (inotify_ >= 0) ::inotify_rm_watch(inotify_, watch);
            }
        }
    }
    recentlyUsed_.erase(it->second->recent);
    entries_.erase(it);
}

void DosDirectoryIndex::drainEvents() {
    if (inotify_ < 0 || directoriesByWatch_.empty()) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
        if (got <= 0) return;  // EAGAIN: nothing more
        // The kernel hands out as many whole events as fit: room left for the longest one means
        // the queue was empty when read, and asking again would only hear so.
        const bool emptied =
            sizeof buffer - static_cast<std::size_t>(got) >= sizeof(inotify_event) + NAME_MAX + 1;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                for (auto& [path, entry] : entries_) entry->stale = true;
                continue;
            }
            auto watched = directoriesByWatch_.find(event->wd);
            if (watched == directoriesByWatch_.end()) continue;
            for (const std::string& path : watched->second) {
                Entry& entry = *entries_.at(path);
                if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) !=
                    0) {
                    entry.stale = true;
                    continue;
                }
                if (event->len == 0) continue;
                // The directory of that name, if indexed, may be another one now.
                if (auto child = entries_.find(childOf(path, event->name));
                    child != entries_.end()) {
                    child->second->nameSteady = false;
                }
                const std::string name = event->name;  // NUL-padded
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) entry.pending[name] = true;
                if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) entry.pending[name] = false;
                if (entry.pending.size() > pendingChangeLimit) {
                    entry.pending.clear();
                    entry.stale = true;
                }
            }
        }
        if (emptied) return;
    }
}

void DosDirectoryIndex::applyPending(Entry& entry) {
    if (entry.pending.empty()) return;
    std::set<std::string> added;
    std::set<std::string> removed;
    for (const auto& [name, present] : entry.pending) {
        if (present && !entry.directory.contains(name)) added.insert(name);
        if (!present && entry.directory.contains(name)) removed.insert(name);
    }
    entry.pending.clear();
    entry.directory.change(added, removed);
}

void DosDirectoryIndex::noteQuiet(Entry& entry, const struct stat& info, bool drained) const {
    if (entry.watch < 0) return;
    const bool unmoved =
        sameTime(info.st_mtim, entry.quietModified) && sameTime(info.st_ctim, entry.quietChanged);
    if (unmoved && (entry.quiet || !drained)) return;  // as it was
    // The last change of its names (its times) came long enough before the queue was read
    // (the clock of its file system lags by a tick at most) for its report to have been read.
    const int64_t latest = std::max<int64_t>(info.st_mtim.tv_sec, info.st_ctim.tv_sec);
    entry.quiet = drained && drainedAt_ - latest >= untrustedChangeSeconds;
    entry.quietModified = info.st_mtim;
    entry.quietChanged = info.st_ctim;
}

DosDirectoryIndex::Entry* DosDirectoryIndex::current(const std::string& hostDirectory) {
    if (auto known = entries_.find(hostDirectory);
        known != entries_.end() && vouchedFor(*known->second, hostDirectory)) {
        Entry* entry = known->second.get();
        if (!readInScope_) pollChanges();
        // What was waiting in the queue is applied below, and may have unsettled it.
        if (vouchedFor(*entry, hostDirectory)) {
            recentlyUsed_.splice(recentlyUsed_.begin(), recentlyUsed_, entry->recent);
            applyPending(*entry);
            entry->confirmedIn = operation_;
            return entry;
        }
    }
    struct stat info {};
    if (OperationStatMemo::stat(hostDirectory, &info) != 0 || !S_ISDIR(info.st_mode)) {
        forget(hostDirectory);
        return nullptr;
    }
    auto found = entries_.find(hostDirectory);
    Entry* entry = found == entries_.end() ? nullptr : found->second.get();
    // A watched directory whose times have not moved since it was found quiet has had no name
    // added or removed since the queue was last read: its answer needs no read of the queue.
    const bool stillQuiet = entry != nullptr && entry->quiet && entry->watch >= 0 &&
                            !entry->stale && sameTime(info.st_mtim, entry->quietModified) &&
                            sameTime(info.st_ctim, entry->quietChanged);
    bool drained = readInScope_;
    if (!drained && !stillQuiet) {
        pollChanges();
        drained = true;
    }
    if (entry != nullptr) {
        recentlyUsed_.splice(recentlyUsed_.begin(), recentlyUsed_, entry->recent);
        const bool same = entry->device == info.st_dev && entry->inode == info.st_ino;
        bool trusted = same && !entry->stale && entry->listed;
        if (trusted && entry->watch < 0) {
            trusted = info.st_mtim.tv_sec == entry->modified.tv_sec &&
                      info.st_mtim.tv_nsec == entry->modified.tv_nsec &&
                      info.st_ctim.tv_sec == entry->changed.tv_sec &&
                      info.st_ctim.tv_nsec == entry->changed.tv_nsec &&
                      entry->listedAt - info.st_mtim.tv_sec >= untrustedChangeSeconds;
        }
        if (trusted) {
            applyPending(*entry);
            noteQuiet(*entry, info, drained);
            confirm(*entry, hostDirectory);
            return entry;
        }
        forget(hostDirectory);
        entry = nullptr;
    }

    while (entries_.size() >= indexedDirectoryLimit && !recentlyUsed_.empty()) {
        forget(recentlyUsed_.back());
    }
    auto fresh = std::make_unique<Entry>(remembered_[hostDirectory]);
    entry = fresh.get();
    entry->generation = nextGeneration_++;
    entry->device = info.st_dev;
    entry->inode = info.st_ino;
    entry->modified = info.st_mtim;
    entry->changed = info.st_ctim;
    entry->listedAt = nowSeconds();
    // Watched before it is listed, so that no change falls between the two.
    if (inotify_ >= 0) {
        constexpr uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        entry->watch =
            ::inotify_add_watch(inotify_, hostDirectory.c_str(), events | IN_DONT_FOLLOW);
        if (entry->watch < 0 && errno == ENOTDIR) {
            // A link to a directory: the directory watched, and the path looked at every time.
            entry->watch = ::inotify_add_watch(inotify_, hostDirectory.c_str(), events);
            entry->throughLink = true;
        }
        // One inode watched under two paths (a link to it) gives the same watch to both.
        if (entry->watch >= 0) {
            directoriesByWatch_[entry->watch].insert(hostDirectory);
            entry->changedHereOnly = changedHereOnly(hostDirectory);
        }
    }
    entry->directory.assignListing(listDirectory(hostDirectory, info.st_size, &entry->listed));
    noteQuiet(*entry, info, drained);
    recentlyUsed_.push_front(hostDirectory);
    entry->recent = recentlyUsed_.begin();
    entries_[hostDirectory] = std::move(fresh);
    confirm(*entry, hostDirectory);
    return entry;
}

std::vector<DosDirectoryIndex::Name> DosDirectoryIndex::names(const std::string& hostDirectory) {
    Entry* entry = current(hostDirectory);
    return entry == nullptr ? std::vector<Name>() : entry->directory.names();
}

std::string DosDirectoryIndex::hostNameFor(const std::string& hostDirectory,
                                           const std::string& upperComponent, bool* listedEmpty) {
    Entry* entry = current(hostDirectory);
    if (listedEmpty != nullptr) *listedEmpty = entry == nullptr || entry->directory.size() == 0;
    return entry == nullptr ? std::string() : entry->directory.hostNameFor(upperComponent);
}

std::string DosDirectoryIndex::dosNameOf(const std::string& hostDirectory,
                                         const std::string& hostName) {
    Entry* entry = current(hostDirectory);
    return entry == nullptr ? std::string() : entry->directory.dosNameOf(hostName);
}

bool DosDirectoryIndex::listedEmpty(const std::string& hostDirectory) {
    Entry* entry = current(hostDirectory);
    return entry == nullptr || entry->directory.size() == 0;
}

}  // namespace platform::host
