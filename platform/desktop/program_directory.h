// Where the program keeps its files (its program directory: zarncomm.dat, zarnphon.dat,
// machine.ini, the batch files, the boards' caches), chosen as it starts.
//
// A directory that already holds zarncomm.dat or machine.ini is a program directory: started
// there, the program uses it. Started anywhere else (from the desktop's menu,
// a link, a bare "zarncomm" in the home directory), it uses a directory of the user's own,
// $XDG_DATA_HOME/zarncomm (~/.local/share/zarncomm by default), which is made and filled on
// first start: a machine.ini whose drive C: is that directory, and the sample batch files.
#pragma once

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::host {

// The directory cannot be made or set up; the text names it and what failed.
class ProgramDirectoryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The batch files the program runs after downloads, shipped as samples.
inline constexpr std::array<const char*, 2> sampleBatchFiles = {"MOVEFILE.BAT", "UNZIP.BAT"};

// True when directory holds zarncomm.dat or machine.ini (names compared without regard to
// case, as the program's DOS view of files finds them).
bool holdsProgramFiles(const std::filesystem::path& directory);

// $XDG_DATA_HOME/zarncomm; when XDG_DATA_HOME is unset, empty or not an absolute path (the
// XDG base directory rules ignore a relative one), home/.local/share/zarncomm. home is $HOME,
// or the password database's entry when $HOME is empty. Empty when no home can be found.
std::filesystem::path userProgramDirectory(const char* xdgDataHome, const char* home);

// The start directory when it holds the program's files, otherwise the user's own directory.
std::filesystem::path chooseProgramDirectory(const std::filesystem::path& startDirectory,
                                             const std::filesystem::path& userDirectory);

// Makes the user's own program directory ready. A missing directory is made, with its missing
// parents, readable by its owner only (it will hold the boards' passwords and whatever they
// send). A directory without machine.ini is set up: machine.ini is written with the defaults
// and drive C: mapping the directory, and each sample batch file found in samplesDirectory is
// copied unless the directory has its own (an existing file is never overwritten). A
// directory that has machine.ini is left as it is. Answers the samples that could not be
// supplied (none in samplesDirectory, or the copy failed). Throws ProgramDirectoryError.
std::vector<std::string> prepareUserProgramDirectory(const std::filesystem::path& directory,
                                                     const std::filesystem::path& samplesDirectory);

// Where the samples lie for the program at executable: share/zarncomm beside the installed
// program's bin/ (any prefix), or share/zarncomm inside the build tree the program was built
// in. The first that holds MOVEFILE.BAT; empty when none does.
std::filesystem::path sampleBatchFilesDirectory(const std::filesystem::path& executable);

// What the program starts with: the requested directory (zarncomm --directory DIR; it must
// exist), else the choice above from the current directory, $XDG_DATA_HOME and $HOME, the user's
// own directory prepared, the samples taken from beside the running program. The process's
// current directory is changed to it. Throws ProgramDirectoryError.
struct EnteredDirectory {
    std::filesystem::path directory;
    std::vector<std::string> missingSamples;
};
EnteredDirectory enterProgramDirectory(const std::string& requested);

}  // namespace platform::host
