/*
 * Settles which directory the program works in and makes it the process's current directory.
 * enterProgramDirectory takes a requested directory as it is; otherwise chooseProgramDirectory
 * weighs the start directory against the user's own. When the user's own is chosen,
 * prepareUserProgramDirectory creates it, copies the sample batch files and writes the machine
 * file, whose presence marks the set-up as done. Failures that leave no usable directory are
 * thrown as ProgramDirectoryError, while samples that could not be copied are only returned by
 * name.
 */
#include "platform/desktop/program_directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/atomic_save.h"
#include "platform/desktop/machine_file.h"
#include "platform/desktop/plain_text.h"

namespace platform::host {
namespace {

namespace fs = std::filesystem;

// The host name in directory that the DOS view would find for name, or empty.
std::string entryNamed(const fs::path& directory, const std::string& name) {
    // A directory that cannot be read looks the same as an empty one: an error ends the loop and
    // the result is empty.
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (upper(entry) == upper(name)) return entry;
    }
    return std::string();
}

// An empty home counts as unset, and the user's passwd entry then supplies the directory.
std::string homeDirectory(const char* home) {
    if (home != nullptr && home[0] != '\0') return home;
    const passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return std::string();
}

// Each missing component made readable by its owner only, as the XDG rules ask of
// $XDG_DATA_HOME itself.
void makeDirectories(const fs::path& directory) {
    fs::path built;
    for (const fs::path& component : directory) {
        built /= component;
        // EEXIST also covers a plain file in the way; that shows at the next component or in the
        // directory check below.
        if (::mkdir(built.c_str(), 0700) == 0 || errno == EEXIST) continue;
        throw ProgramDirectoryError(built.string() + ": cannot be made (" + std::strerror(errno) +
                                    ")");
    }
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        throw ProgramDirectoryError(directory.string() + ": is not a directory");
    }
}

void writeMachineFile(const fs::path& directory) {
    const fs::path path = directory / machineFileName;
    const std::string text = defaultMachineFileText(directory.string());
    // A directory name the file cannot carry (one that ends in a blank, or holds a line break)
    // would map C: elsewhere; better said now than found later.
    MachineFile written;
    try {
        written = parseMachineFile(text, path.string());
    } catch (const MachineFileError&) {
    }
    const auto drive = written.hostDirectoryByDrive.find('C');
    if (drive == written.hostDirectoryByDrive.end() || fs::path(drive->second) != directory) {
        throw ProgramDirectoryError(directory.string() +
                                    ": its name cannot be written as drive C: in machine.ini");
    }
    const int error =
        saveFileAtomically(path.string(), text.data(), text.size(), SavedFileAccess::AsBefore);
    if (error != 0) {
        throw ProgramDirectoryError(path.string() + ": cannot be written (" + std::strerror(error) +
                                    ")");
    }
}

}  // namespace

bool holdsProgramFiles(const fs::path& directory) {
    return !entryNamed(directory, "zarncomm.dat").empty() ||
           !entryNamed(directory, machineFileName).empty();
}

// xdgDataHome counts only when absolute: "/data" gives "/data/zarncomm". Otherwise the home
// directory is used, and when that is not absolute either, the result is empty, which callers read
// as no user directory.
fs::path userProgramDirectory(const char* xdgDataHome, const char* home) {
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
        return fs::path(xdgDataHome).lexically_normal() / "zarncomm";
    }
    const std::string homePath = homeDirectory(home);
    if (homePath.empty() || homePath[0] != '/') return fs::path();
    return fs::path(homePath).lexically_normal() / ".local" / "share" / "zarncomm";
}

// An empty userDirectory leaves the start directory as the only choice, even with no program files
// in it.
fs::path chooseProgramDirectory(const fs::path& startDirectory, const fs::path& userDirectory) {
    if (holdsProgramFiles(startDirectory) || userDirectory.empty()) return startDirectory;
    return userDirectory;
}

std::vector<std::string> prepareUserProgramDirectory(const fs::path& rawDirectory,
                                                     const fs::path& samplesDirectory) {
    fs::path directory = rawDirectory.lexically_normal();
    if (directory.has_filename() == false && directory.has_parent_path()) {
        directory = directory.parent_path();  // "/a/b/" is "/a/b"
    }
    makeDirectories(directory);
    // A machine file from an earlier start ends the work here, so samples the user has deleted
    // since are not brought back.
    if (!entryNamed(directory, machineFileName).empty()) return {};

    std::vector<std::string> missing;
    for (const char* sample : sampleBatchFiles) {
        if (!entryNamed(directory, sample).empty()) continue;
        std::error_code error;
        const fs::path from = samplesDirectory / sample;
        if (samplesDirectory.empty() || !fs::is_regular_file(from, error) ||
            !fs::copy_file(from, directory / sample, fs::copy_options::skip_existing, error)) {
            missing.push_back(sample);
        }
    }
    // Written last: a start cut short before this point sets the directory up again.
    writeMachineFile(directory);
    return missing;
}

// For "/usr/bin/x" this tries "/usr/share/zarncomm", then "/usr/bin/share/zarncomm". Only the
// first sample is looked for; others absent there show up in prepareUserProgramDirectory's result.
fs::path sampleBatchFilesDirectory(const fs::path& executable) {
    const fs::path bin = executable.parent_path();
    for (const fs::path& candidate :
         {bin.parent_path() / "share" / "zarncomm", bin / "share" / "zarncomm"}) {
        std::error_code error;
        if (fs::is_regular_file(candidate / sampleBatchFiles[0], error)) return candidate;
    }
    return fs::path();
}

EnteredDirectory enterProgramDirectory(const std::string& requested) {
    EnteredDirectory entered;
    std::error_code error;
    if (!requested.empty()) {
        // A requested directory must exist already; it is neither created nor given samples or a
        // machine file.
        entered.directory = fs::absolute(requested, error).lexically_normal();
        if (error || !fs::is_directory(entered.directory, error)) {
            throw ProgramDirectoryError(requested + ": is not a directory");
        }
    } else {
        // A start directory that has gone (or cannot be named) holds no program files.
        const fs::path start = fs::current_path(error);
        const fs::path user =
            userProgramDirectory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        if (error && user.empty()) {
            throw ProgramDirectoryError("neither the current directory nor a home directory");
        }
        // error still tells whether current_path failed, so no call that sets it may come in
        // between.
        entered.directory = error ? user : chooseProgramDirectory(start, user);
        // Also true when the program was started inside the user directory, so an unfinished
        // set-up there is completed.
        if (entered.directory == user) {
            // Without a readable link the samples directory is empty, and each sample not already
            // present is returned as missing.
            const fs::path executable = fs::read_symlink("/proc/self/exe", error);
            entered.missingSamples = prepareUserProgramDirectory(
                user, error ? fs::path() : sampleBatchFilesDirectory(executable));
        }
    }
    // Comes last, so a failure above leaves the current directory unchanged.
    if (::chdir(entered.directory.c_str()) != 0) {
        throw ProgramDirectoryError(entered.directory.string() + ": cannot be entered (" +
                                    std::strerror(errno) + ")");
    }
    return entered;
}

}  // namespace platform::host
