#include "session/program_files.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/platform.h"
#include "session/board_directory.h"
#include "session/phone_directory.h"
#include "session/session_state.h"
#include "session/text_helpers.h"

namespace session {

namespace {

// A name as the DOS view stores it: upper case, without the trailing dots DOS drops, and every
// character that a DOS name cannot hold as "_" (so "UNZIP.BAT." and "unzip.bat" are one name).
std::string storedForm(std::string_view name) {
    std::string form = upperCase(name);
    while (!form.empty() && form.back() == '.') form.pop_back();
    for (char& c : form) {
        const bool dosCharacter = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                                  std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string::npos;
        if (!dosCharacter) c = '_';
    }
    return form;
}

std::set<std::string> cacheDirectoryNames() {
    std::set<std::string> names = {storedForm("DIRECT"),
                                   storedForm(cacheDirectoryName(state().boardName.str()))};
    for (int record = 1; record < directoryRecordCount; ++record) {
        const std::string board = trimmedRight(directoryText(record, DirectoryField::Name));
        if (!board.empty()) names.insert(storedForm(cacheDirectoryName(board)));
    }
    return names;
}

// The last part of a DOS path and what stands before it (without the separator).
std::pair<std::string, std::string> splitLast(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\:");
    if (separator == std::string_view::npos) return {std::string(), std::string(path)};
    // "C:NAME" and "C:\NAME" keep their drive (and root) as the directory.
    const std::size_t keep =
        path[separator] == ':' || (separator == 2 && path[1] == ':') ? separator + 1 : separator;
    return {std::string(path.substr(0, keep)), std::string(path.substr(separator + 1))};
}

// The directory a path's file lies in, absolute ("C:\ZARN").
std::string absoluteDirectory(const std::string& directory) {
    platform::DosFiles& files = platform::files();
    const std::string current = files.currentDirectory();
    if (directory.empty()) return current;
    if (directory.size() >= 2 && directory[1] == ':') return directory;
    if (directory[0] == '\\') return current.substr(0, 2) + directory;
    return current + (current.back() == '\\' ? "" : "\\") + directory;
}

// The SSH log-on's files in the program directory, which the DOS view shows only under aliases
// ("KNOWN_~1"): the trusted host keys, and the private key files named per target
// ("bbs.example.org.key"). A board that could replace known_hosts could plant its own key.
bool isLogOnFile(const std::string& hostPath) {
    std::string name = hostPath.substr(hostPath.find_last_of('/') + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "known_hosts" || (name.size() > 4 && name.ends_with(".key"));
}

}  // namespace

std::string cacheDirectoryName(std::string_view boardName) {
    return boardDirectoryName(boardName);
}

bool isProgramFile(std::string_view dosPath) {
    const std::string programDirectory = trimmedRight(state().programDirectory.str());
    if (programDirectory.empty()) return false;
    platform::DosFiles& files = platform::files();
    const auto [directory, leaf] = splitLast(dosPath);
    const std::string name = storedForm(leaf);
    const std::string holder = absoluteDirectory(directory);

    const std::set<std::string> caches = cacheDirectoryNames();
    if (files.sameDirectory(holder, programDirectory)) {
        if (caches.count(name) != 0) return true;
        if (isLogOnFile(files.hostPath(std::string(dosPath)))) return true;
        return std::any_of(programFileNames.begin(), programFileNames.end(),
                           [&](const char* file) { return name == file; });
    }
    // Inside a cache directory: the holder's own name is a board's, in the program directory.
    const auto [parent, holderName] = splitLast(holder);
    return caches.count(storedForm(holderName)) != 0 &&
           files.sameDirectory(parent, programDirectory);
}

}  // namespace session
