// Starting a program in a "DOS window" and following that window while the program runs.
#pragma once

#include <string>

namespace platform {

enum class ShowWindowAs { Normal, Minimised };

class ProgramLauncher {
  public:
    virtual ~ProgramLauncher() = default;
    // Starts a DOS command line; a value above 31 on success, as WinExec answers, otherwise an
    // error number (2 file not found, 3 path not found).
    virtual int winExec(const std::string& commandLine, ShowWindowAs show) = 0;
    // Whether a window with this title (the started program's base name, e.g. "UNZIP") exists.
    virtual bool findWindow(const std::string& title) = 0;
};

}  // namespace platform
