// The DOS view of the host's files. The program names files with DOS paths only (drive letter,
// colon, backslashes, 8.3 names); the implementation maps them onto host files. Every failing
// operation reports a DOS error number: 2 file not found, 3 path not found, 4 too many open
// files, 5 access denied, 18 no more files; others as their own numbers.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class OpenMode { Read = 0, Write = 1, ReadWrite = 2 };
enum class SeekOrigin { Start = 0, Current = 1, End = 2 };

// What a path names on the host, a link at its end taken as the link itself.
enum class EntryKind {
    Unreachable,  // not a valid path, or its directory does not exist or lies off the drives
    Missing,      // nothing of that name (yet) in an existing directory
    RegularFile,
    Directory,
    Link,
    Other,  // a device, a pipe, a socket
};

namespace dos_error {
inline constexpr int none = 0;
inline constexpr int fileNotFound = 2;
inline constexpr int pathNotFound = 3;
inline constexpr int tooManyOpenFiles = 4;
inline constexpr int accessDenied = 5;
inline constexpr int invalidHandle = 6;
inline constexpr int noMoreFiles = 18;
inline constexpr int diskFull = 39;
}  // namespace dos_error

namespace dos_attribute {
inline constexpr uint8_t readOnly = 0x01;
inline constexpr uint8_t hidden = 0x02;
inline constexpr uint8_t system = 0x04;
inline constexpr uint8_t volumeLabel = 0x08;
inline constexpr uint8_t directory = 0x10;
inline constexpr uint8_t archive = 0x20;
}  // namespace dos_attribute

// One entry found by a directory search.
struct DosDirectoryEntry {
    uint8_t attributes = 0;
    uint32_t stamp = 0;  // packed DOS date (high word) and time (low word), local time
    int32_t size = 0;
    std::string name;  // the 8.3 name (or its generated alias), upper case
};

using SearchHandle = int;

class DosFiles {
  public:
    virtual ~DosFiles() = default;

    // Handles are >= 0; -1 on failure with *error set.
    virtual int open(const std::string& path, OpenMode mode, int* error) = 0;
    // Creates the file or empties an existing one; opened for reading and writing.
    virtual int create(const std::string& path, int* error) = 0;
    // Bytes moved, or -1 with *error set.
    virtual int32_t read(int handle, void* buffer, int32_t count, int* error) = 0;
    virtual int32_t write(int handle, const void* buffer, int32_t count, int* error) = 0;
    // The new position from the file's start, or -1 with *error set.
    virtual int32_t seek(int handle, int32_t offset, SeekOrigin origin, int* error) = 0;
    virtual int close(int handle) = 0;

    // 0 or a DOS error.
    virtual int remove(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    // A view without links or special files knows regular files only.
    virtual EntryKind entryKind(const std::string& path) {
        return exists(path) ? EntryKind::RegularFile : EntryKind::Missing;
    }
    // Whether two paths name the same existing directory, however they spell it. A view
    // without a means to tell compares the host paths they stand for.
    virtual bool sameDirectory(const std::string& first, const std::string& second) {
        auto normal = [this](const std::string& path) {
            std::string host = hostPath(path);
            while (host.size() > 1 && (host.back() == '\\' || host.back() == '/')) host.pop_back();
            for (char& c : host) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            return host;
        };
        const std::string host = normal(first);
        return !host.empty() && host == normal(second);
    }
    virtual int getStamp(int handle, uint32_t* stamp) = 0;
    // The length and stamp of an open file, its position left where it was: 0 or a DOS error
    // (a length the program cannot count is one). A view without a means of its own seeks.
    virtual int lengthAndStamp(int handle, int32_t* length, uint32_t* stamp) {
        int error = 0;
        const int32_t here = seek(handle, 0, SeekOrigin::Current, &error);
        if (here < 0) return error;
        const int32_t end = seek(handle, 0, SeekOrigin::End, &error);
        if (end < 0) return error;
        if (seek(handle, here, SeekOrigin::Start, &error) < 0) return error;
        *length = end;
        return getStamp(handle, stamp);
    }
    virtual int setStamp(int handle, uint32_t stamp) = 0;
    // Cuts (or extends) an open file to length bytes: 0 or a DOS error. DOS does this with a
    // write of 0 bytes at the position; implementations that can should override this.
    virtual int setLength(int handle, int32_t length) {
        (void)handle;
        (void)length;
        return dos_error::accessDenied;
    }

    // Replaces the whole content of a file with count bytes, as one step: a failure at any
    // moment leaves the old file as it was (every data file of the program is saved this way).
    // ownerOnly: the file is for its owner's eyes alone (it holds passwords). 0 or a DOS error
    // (39 when the disk took fewer bytes than asked). A view without such a means writes the
    // file in place.
    virtual int saveWholeFile(const std::string& path, const void* bytes, int32_t count,
                              bool ownerOnly) {
        (void)ownerOnly;
        int error = 0;
        const int handle = create(path, &error);
        if (handle < 0) return error != 0 ? error : dos_error::accessDenied;
        const int32_t written = write(handle, bytes, count, &error);
        close(handle);
        if (written < 0) return error != 0 ? error : dos_error::accessDenied;
        return written == count ? dos_error::none : dos_error::diskFull;
    }

    // Directory search with DOS wildcards (* and ?) in the last component. Entries whose
    // attributes have bits outside attributeMask (directory, hidden, system, volume label) are
    // skipped, as DOS does. 0 with *entry filled, or a DOS error (3 bad path, 18 no match).
    virtual int findFirst(const std::string& pattern, uint8_t attributeMask, SearchHandle* search,
                          DosDirectoryEntry* entry) = 0;
    virtual int findNext(SearchHandle search, DosDirectoryEntry* entry) = 0;
    virtual void endSearch(SearchHandle search) = 0;

    // Current drive and directory, e.g. "C:\WORK\ZARN" or "C:\".
    virtual std::string currentDirectory() = 0;
    // Empty while the host's current directory lies on one of the drives; otherwise a text
    // for the user naming that directory and the drives there are (currentDirectory then
    // answers a drive's root, which is not where the program stands).
    virtual std::string currentDirectoryOffTheDrives() { return std::string(); }
    virtual int changeDirectory(const std::string& path) = 0;  // may name a drive
    // The letters of the drives that exist, in alphabetical order, upper case ("CD"). One with
    // no list of its own has just the drive of its current directory.
    virtual std::string driveLetters() { return currentDirectory().substr(0, 1); }
    virtual int makeDirectory(const std::string& path) = 0;
    // Free bytes on the drive of path (clamped to 2^31-1), or -1 when unknown.
    virtual int64_t freeSpace(const std::string& path) = 0;

    // The host path a DOS path stands for (for programs started on the host).
    virtual std::string hostPath(const std::string& path) = 0;

    // Between holdLookups and releaseLookups (they nest; HeldLookups below pairs them), the
    // operations may take what the first of them learnt of the host's directories as still
    // true: they act on one decision, as one operation would (a received name checked, looked
    // at and created). Hold them only for a few operations that follow one another at once,
    // never across a wait for the line or the user. An operation that changes names (creates,
    // removes, saves, changes directory) lets the next one look again. A view that looks up
    // nothing ahead ignores both.
    virtual void holdLookups() {}
    virtual void releaseLookups() {}
};

// Holds a view's lookups while it lives, or until release.
class HeldLookups {
  public:
    explicit HeldLookups(DosFiles& files) : files_(&files) { files_->holdLookups(); }
    ~HeldLookups() { release(); }
    HeldLookups(const HeldLookups&) = delete;
    HeldLookups& operator=(const HeldLookups&) = delete;

    void release() {
        if (files_ != nullptr) files_->releaseLookups();
        files_ = nullptr;
    }

  private:
    DosFiles* files_;
};

}  // namespace platform
