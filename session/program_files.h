// The program's own files: its data files, batch files, machine file and log in the program
// directory, the SSH log-on's files there (known_hosts and the key files, HOST.key), and the
// board cache directories beside them. Nothing that arrives from a line may
// replace, append to or resume any of them, whatever a sender asks: every receiver treats such a
// name as an existing file that may not be touched. Without a program directory (a headless
// tool) nothing is protected.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace session {

// The files of the program directory that only the program and its user write.
inline constexpr std::array<const char*, 7> programFileNames = {
    "ZARNCOMM.DAT", "ZARNPHON.DAT", "ZARNCALL.DAT", "MACHINE.INI",
    "MOVEFILE.BAT", "UNZIP.BAT",    "LOGFILE.LOG"};

// The name of a board's cache directory in the program directory, by the one rule of
// session/board_directory.h that the dialer and UNZIP.BAT share.
std::string cacheDirectoryName(std::string_view boardName);

// Whether a DOS path (absolute, or relative to the current directory) names one of the
// program's files or a board cache directory in the program directory, or lies inside a board
// cache directory. The boards are those of the phone directory, the chosen one, and DIRECT.
bool isProgramFile(std::string_view dosPath);

}  // namespace session
