// What one operation of the DOS view learnt of the host's directories by path, kept while the
// operation lasts: the index of a directory and the drive's held root both look at the same
// directories ("/" of the drive, the directory that holds the name), and an operation on a path
// sees the host as it stood when the operation began. So each path is looked at (stat) once per
// operation instead of once per question asked of it.
//
// Nothing is kept between operations: a directory renamed, replaced or mounted over between two
// operations is seen by the next one. Within one operation the answer may be a few microseconds
// old; that decides names only, never where a descriptor leads (the walk beneath the held root
// and the calls through its descriptor are made afresh each time).
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform::host {

class OperationStatMemo {
  public:
    // While one is alive (they nest), looks by path are remembered; the last one to end forgets
    // them.
    class Scope {
      public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // stat(2) of path, from the memo within a scope: 0, or -1 with errno set.
    static int stat(const std::string& path, struct stat* info);
    // Within a scope: fd is open on the directory that path names (just reached from the drive's
    // directory), so a look at path, if one is asked for, is taken from fd (fstat) instead of
    // walking the path again. fd must stay open while the scope lasts.
    static void reachedThrough(const std::string& path, int fd);
};

}  // namespace platform::host
