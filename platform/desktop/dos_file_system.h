// The DOS view of the host's files. Each drive letter stands for a host directory; a DOS path
// is looked up one component at a time without regard to case, and new files and directories
// are created with the component's own spelling. Host names that are not 8.3 names appear
// under a generated alias (DOWNLO~1), the same for as long as the directory holds the same
// names, and the alias opens the long-named file. Paths never leave the drives' directories:
// ".." stops at a drive's root, and a link is followed only while it stays on its drive
// (drive_confinement.h): through one that leads off it nothing is read, written or created.
// Each operation opens the directory it works in once, from the drive's held directory and
// checked on the way, and works through that descriptor, so a directory renamed or swapped for
// a link meanwhile cannot redirect it. A path with its drive and root asks nothing about the
// current directory.
// Characters that a DOS name cannot hold never reach the host: printable ones become "_" (the same
// in every operation, so "MY FILE.ZIP" is MY_FILE.ZIP), control characters and misplaced wildcards
// make the path invalid (3).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/drive_confinement.h"
#include "platform/dos_files.h"

namespace platform::host {

class DosFileSystem : public DosFiles {
  public:
    // hostDirectoryByDrive maps a drive letter ('C') to an absolute host directory ("/").
    explicit DosFileSystem(std::map<char, std::string> hostDirectoryByDrive);
    ~DosFileSystem() override;
    DosFileSystem(const DosFileSystem&) = delete;
    DosFileSystem& operator=(const DosFileSystem&) = delete;

    // Only regular files open; a directory, device or pipe is refused with 5.
    int open(const std::string& path, OpenMode mode, int* error) override;
    int create(const std::string& path, int* error) override;
    // A read stops at the end of the file: only regular files open, and a regular file gives
    // fewer bytes than asked only there. A write that meets a full disk moves fewer bytes than
    // asked, without an error.
    int32_t read(int handle, void* buffer, int32_t count, int* error) override;
    int32_t write(int handle, const void* buffer, int32_t count, int* error) override;
    int32_t seek(int handle, int32_t offset, SeekOrigin origin, int* error) override;
    int close(int handle) override;

    int remove(const std::string& path) override;
    bool exists(const std::string& path) override;  // an existing regular file
    EntryKind entryKind(const std::string& path) override;
    // The same directory by its host identity (device and inode).
    bool sameDirectory(const std::string& first, const std::string& second) override;
    // A stamp set on a handle is the file's when it is closed, whatever is written after it.
    int getStamp(int handle, uint32_t* stamp) override;
    // From one look at the open file.
    int lengthAndStamp(int handle, int32_t* length, uint32_t* stamp) override;
    int setStamp(int handle, uint32_t stamp) override;
    int setLength(int handle, int32_t length) override;
    // Written beside the old file, flushed and renamed over it (atomic_save.h).
    int saveWholeFile(const std::string& path, const void* bytes, int32_t count,
                      bool ownerOnly) override;

    // Wildcards follow DOS: name and extension are matched apart, "*" fills the rest of its
    // part with "?"; a pattern of a name part alone that ends in "*" matches any extension.
    // Subdirectories list "." and ".." as DOS shows them. Host names starting with "." are
    // hidden; devices, pipes and sockets are system entries; a file that nobody may write is
    // read-only.
    int findFirst(const std::string& pattern, uint8_t attributeMask, SearchHandle* search,
                  DosDirectoryEntry* entry) override;
    int findNext(SearchHandle search, DosDirectoryEntry* entry) override;
    void endSearch(SearchHandle search) override;

    // The DOS form of the host's current directory, on the drive whose directory is the
    // longest leading part of it; changing directory changes the host's current directory.
    std::string currentDirectory() override;
    std::string currentDirectoryOffTheDrives() override;
    int changeDirectory(const std::string& path) override;
    int makeDirectory(const std::string& path) override;
    // The letters of the mapped drives.
    std::string driveLetters() override;
    int64_t freeSpace(const std::string& path) override;
    // "" when the path is not valid or names an unmapped drive.
    std::string hostPath(const std::string& path) override;

    // While lookups are held, the operations share one place of the current directory, one
    // read of the host's changes, one look at each directory by path, and each directory they
    // work in opened once (from the drive's held directory, checked on the way, as in every
    // operation). What a file operation does still goes through those descriptors, never by
    // path: a directory renamed or swapped for a link meanwhile cannot redirect it; a held
    // answer decides only which host name a DOS name means, a few microseconds later than an
    // operation of its own would. An operation that changes names ends what was held: the next
    // one looks again, as a new first one.
    void holdLookups() override;
    void releaseLookups() override;

    // Whether a name is a DOS 8.3 name (letters of either case).
    static bool isShortName(const std::string& name);
    // The packed DOS date-time of a host time in local time (clamped to 1980..2107), and back;
    // unpacking answers nothing for a stamp that is not a date and time.
    static uint32_t packStamp(int64_t secondsSinceEpoch);
    static std::optional<int64_t> unpackStamp(uint32_t stamp);

    // How the names of one host directory appear in DOS: sorted by host name.
    struct NameInDirectory {
        std::string dosName;
        std::string hostName;
    };
    static std::vector<NameInDirectory> namesIn(const std::string& hostDirectory);
    // The DOS name of one host name of a host directory ("" when it is not there): the one
    // namesIn gives it, without listing the others.
    static std::string dosNameIn(const std::string& hostDirectory, const std::string& hostName);

  private:
    struct Location;
    struct Target;
    struct HeldView;
    class LooksAgainAfter;
    struct OpenFile {
        int fd = -1;
        // The time a stamp set on the handle stands for, set again at the close when the file
        // was written (or cut) since.
        std::optional<int64_t> secondsAtClose;
        bool changedSinceStamp = false;
    };
    struct Search {
        std::vector<DosDirectoryEntry> entries;
        size_t next = 0;
    };

    int locate(const std::string& path, bool wildcardLeaf, Location* location);
    // What a name in a located directory stands for, a link there followed while it stays on the
    // drive: false when it is missing, or a link that leads off the drive or nowhere.
    bool target(const Location& location, const std::string& hostName, Target* found);
    // Drive and host components of the current directory (relative to the drive's root).
    // Answers false (drive and components of the first drive's root) when the current
    // directory is on no drive.
    // Held with the lookups; hostCurrentLocation asks the host each time.
    bool currentLocation(char* drive, std::vector<std::string>* components);
    bool hostCurrentLocation(char* drive, std::vector<std::string>* components);
    std::string rootOf(char drive) const;
    OpenFile* openFile(int handle);
    int addHandle(int fd);

    std::map<char, std::string> hostDirectoryByDrive_;
    std::map<char, DriveRoot> roots_;
    std::map<char, std::vector<std::string>> lastDirectoryByDrive_;
    std::map<int, OpenFile> files_;
    std::map<int, Search> searches_;
    int nextSearch_ = 1;
    int holds_ = 0;
    std::unique_ptr<HeldView> held_;  // while holds_ > 0
};

}  // namespace platform::host
