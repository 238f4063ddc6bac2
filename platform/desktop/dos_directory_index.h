// How the names of host directories appear in DOS, kept per directory so that a lookup costs
// the same in a directory of ten names as in one of ten thousand.
//
// The naming rule: host names are taken in byte order; each 8.3 name (in capitals) goes to the
// first host name that spells it; then every other name gets the alias it was given before in
// this run, unless that is taken by now; then the rest get a new alias (up to six characters
// of the name, "~", the lowest free number, up to three characters of the extension), which is
// remembered. So the same names give the same aliases, and a path the program holds keeps
// naming its file while names come and go beside it.
//
// Aliases are worked out when one is first needed (a name with "~" looked up, the DOS name of a
// host name that is no 8.3 name of its own asked, the directory listed), not when it is
// listed: finding or making one file in a directory of ten thousand long names costs no
// aliasing. A name is given an alias, and remembers it, from then on; until then no one has
// seen one.
//
// A directory is listed once; afterwards the changes the kernel reports (inotify) are applied
// to its names one by one, with the result the whole rule would give for the names now there.
// Where the kernel cannot watch a directory, it is listed again whenever its modification time
// or identity changed, or changed too recently to be trusted.
//
// The kernel's queue is read at most once per operation, and not at all when every directory the
// operation asks about is quiet: watched, and its modification and change times the same as when
// they were already more than two seconds old at a read of the queue. A name added or removed
// since would have moved them (the change time cannot be set back by anyone), so nothing about
// such a directory can be waiting in the queue; a busy directory is read about as before. Each
// directory's times come from the one look per operation (OperationStatMemo).
//
// Below a directory looked at in the same operation, a directory needs no look of its own when
// the host cannot have put another in its place since it was last looked at: it is watched, its
// parent is watched and has reported nothing about its name (no creation, removal or rename of
// that name), both lie on a file system that only this machine changes (a disk or memory, not
// NFS, SMB or FUSE, whose other writers no watch hears), nothing was mounted or unmounted
// anywhere (the mount table, polled), and the kernel's queue has been read or found empty in
// this operation. A path whose last component is a link is looked at every time. Every way of
// making the path name another directory (a rename of it or of a directory above it, a removal, a
// link put in its place, a mount) shows in one of those; so an operation on a path of any depth
// looks at the drive's directory alone, and learns the rest from one poll of the queue and the
// mount table. Without the mount table (no /proc), every directory is looked at as before.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/desktop/folded_name_set.h"

namespace platform::host {

class DosDirectoryIndex {
  public:
    struct Name {
        std::string dosName;
        std::string hostName;
    };

    // The one index of the process (aliases are remembered for the whole run).
    static DosDirectoryIndex& instance();

    DosDirectoryIndex();
    ~DosDirectoryIndex();
    DosDirectoryIndex(const DosDirectoryIndex&) = delete;
    DosDirectoryIndex& operator=(const DosDirectoryIndex&) = delete;

    // Every name of the directory, sorted by host name (empty when it cannot be listed).
    std::vector<Name> names(const std::string& hostDirectory);
    // The host name whose DOS name is the (capitalised) component, else the first host name
    // that is the component without regard to case; "" when there is none. *listedEmpty (when
    // given) tells what listedEmpty would.
    std::string hostNameFor(const std::string& hostDirectory, const std::string& upperComponent,
                            bool* listedEmpty = nullptr);
    // The DOS name of a host name of the directory; "" when it is not there.
    std::string dosNameOf(const std::string& hostDirectory, const std::string& hostName);
    // Whether the directory could be listed and holds no names.
    bool listedEmpty(const std::string& hostDirectory);

    // Whether a name is a DOS 8.3 name (letters of either case).
    static bool isShortName(const std::string& name);
    // The rule applied to a whole listing at once, with the aliases remembered in remembered
    // (updated with the new ones); the index keeps giving what this gives.
    static std::vector<Name> nameAll(std::vector<std::string> hostNames,
                                     std::map<std::string, std::string>& remembered);
    // The names of one directory as an index keeps them, changed a few names at a time.
    class Directory;

    // While one is alive, the changes the kernel reported are read at the first lookup only: the
    // lookups of one operation on a path (a directory, then the one below it...) see the host as
    // it stood when the operation began, for one read of the kernel's queue instead of one per
    // directory.
    class ChangesReadOnce {
      public:
        explicit ChangesReadOnce(DosDirectoryIndex& index) : index_(index) {
            if (index_.scopes_++ == 0) ++index_.operation_;
        }
        ~ChangesReadOnce() {
            if (--index_.scopes_ == 0) index_.readInScope_ = false;
        }
        ChangesReadOnce(const ChangesReadOnce&) = delete;
        ChangesReadOnce& operator=(const ChangesReadOnce&) = delete;

      private:
        DosDirectoryIndex& index_;
    };

  private:
    struct Entry;
    Entry* current(const std::string& hostDirectory);
    void drainEvents();
    // Applies the changes the kernel reported for the entry's directory.
    void applyPending(Entry& entry);
    // Records whether the directory's names can have changed unreported since the queue was read.
    void noteQuiet(Entry& entry, const struct stat& info, bool drained) const;
    // Whether the directory at the path is the one indexed as entry without a look at it (above).
    bool vouchedFor(const Entry& entry, const std::string& hostDirectory) const;
    // Records that the entry is the directory at its path in this operation.
    void confirm(Entry& entry, const std::string& hostDirectory);
    // Reads the queue if it holds anything, and notes a change of the mount table.
    void pollChanges();
    void forget(const std::string& hostDirectory);

    int inotify_ = -1;
    int mountTable_ = -1;        // /proc/self/mountinfo, polled for changes
    uint64_t mountChanges_ = 0;  // changes of the mount table seen
    uint64_t operation_ = 0;     // operations begun (outermost ChangesReadOnce)
    uint64_t nextGeneration_ = 1;
    int scopes_ = 0;            // ChangesReadOnce alive
    bool readInScope_ = false;  // and the changes read since the first of them began
    int64_t drainedAt_ = 0;     // when the queue was last read (seconds, before the read)
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
    // One directory may be indexed under several paths (links to it); they share its watch.
    std::unordered_map<int, std::set<std::string>> directoriesByWatch_;
    std::list<std::string> recentlyUsed_;  // front: the most recent
    // Aliases given in this run, by host directory and host name.
    std::unordered_map<std::string, std::map<std::string, std::string>> remembered_;
};

// The names of one directory, kept by the rule above through additions and removals.
class DosDirectoryIndex::Directory {
  public:
    explicit Directory(std::map<std::string, std::string>& remembered) : remembered_(remembered) {}
    // Replaces every name (a fresh listing).
    void assignAll(const std::vector<std::string>& hostNames);
    void assignListing(FoldedNameSet hostNames);
    // Applies names that appeared and names that went, as if the directory were listed anew.
    void change(const std::set<std::string>& added, const std::set<std::string>& removed);

    bool contains(const std::string& hostName) const { return names_.contains(hostName); }
    std::size_t size() const { return names_.size(); }
    std::vector<Name> names();
    std::string hostNameFor(const std::string& upperComponent);
    std::string dosNameOf(const std::string& hostName);

  private:
    // Gives every name its DOS name (the rule over the names now there), once.
    void nameAll();
    // The host name that holds these capitals as its 8.3 name, if any ("" when none does).
    std::string_view shortNameHolder(const std::string& capitals) const;
    void assign(const std::string& hostName, const std::string& dosName);
    void release(const std::string& hostName);
    std::string newAlias(const std::string& hostName);

    std::map<std::string, std::string>& remembered_;
    // Every host name, found also by its capitals: all that finding or making one file needs.
    FoldedNameSet names_;
    // Built when aliases are first needed, and kept from then on.
    std::map<std::string, std::string> dosOf_;             // host name -> DOS name
    std::unordered_map<std::string, std::string> hostOf_;  // DOS name -> host name
    // For an alias stem (six characters and extension): every lower number is known taken.
    // Cleared whenever an alias is given up.
    std::unordered_map<std::string, int> nextNumber_;
    bool named_ = false;  // dosOf_ and hostOf_ hold every name
};

}  // namespace platform::host
