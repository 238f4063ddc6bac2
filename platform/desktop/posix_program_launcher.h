// Programs started from a DOS command line. The program is found through the DOS view of the
// files (a name without an extension is tried as .COM, .EXE and .BAT, in the current
// directory and then in the program directory, and last as a host program on the PATH) and
// started directly, never through a shell: a .BAT file runs with /bin/sh. Arguments that are
// DOS paths reach the program as host paths. Each started program is followed under its
// window title, the upper-case base name of the program ("UNZIP"), until it ends; its output
// (standard output and error together) goes to whoever watches, the desktop's DOS window.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/program_launcher.h"

namespace platform::host {

// What the desktop's DOS window hears of the programs it shows.
class ProgramWatcher {
  public:
    virtual ~ProgramWatcher() = default;
    virtual void programStarted(int id, const std::string& title, ShowWindowAs show) = 0;
    virtual void programOutput(int id, const std::string& bytes) = 0;
    // exitStatus is the program's exit code, or 128 + the signal that ended it.
    virtual void programEnded(int id, int exitStatus) = 0;
};

class PosixProgramLauncher : public ProgramLauncher {
  public:
    // programDirectory is the DOS directory searched after the current one ("C:\TERM\").
    PosixProgramLauncher(DosFiles& files, std::string programDirectory);
    ~PosixProgramLauncher() override;
    PosixProgramLauncher(const PosixProgramLauncher&) = delete;
    PosixProgramLauncher& operator=(const PosixProgramLauncher&) = delete;

    void setWatcher(ProgramWatcher* watcher) { watcher_ = watcher; }

    // Above 31 on success; 2 when the program is not found, 3 when a path in the command line
    // leads nowhere, 11 when the file found cannot be run, 8 when no process can be started.
    int winExec(const std::string& commandLine, ShowWindowAs show) override;
    // Whether a started program with this title (any case) is still running.
    bool findWindow(const std::string& title) override;

    // Ends a started program at its user's wish (the DOS window closed), with everything it
    // started: SIGTERM to its process group, then SIGKILL if it is still there after
    // endGraceMilliseconds. The end is noticed, and reported, as any other.
    void end(int id);
    static constexpr int endGraceMilliseconds = 3000;

    // Reads what the programs wrote and notices those that ended. findWindow does this too;
    // the desktop's yield may call it whenever outputDescriptors() have data.
    void poll();
    std::vector<int> outputDescriptors() const;

    // The host command (program first) that a DOS command line stands for, or nothing with
    // *error set to a winExec error.
    std::vector<std::string> hostCommand(const std::string& commandLine, int* error);
    // The window title of a command line's program: "\TERM\UNZIP.BAT 12" gives "UNZIP".
    static std::string titleOf(const std::string& commandLine);

  private:
    struct Running {
        std::string title;
        pid_t pid = -1;
        int output = -1;      // read end of the program's output; -1 once it reached its end
        bool ending = false;  // asked to end: killed once its grace has run out
        bool killed = false;
        std::chrono::steady_clock::time_point endAsked{};
    };
    void drain(int id, Running& program);

    DosFiles& files_;
    std::string programDirectory_;
    ProgramWatcher* watcher_ = nullptr;
    std::map<int, Running> running_;
    int nextId_ = 1;
};

}  // namespace platform::host
