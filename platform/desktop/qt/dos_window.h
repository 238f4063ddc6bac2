// The "DOS window" of a program started from a DOS command line: a small window of the
// desktop titled with the program's base name, shown normally or minimised, showing what the
// program writes, and gone when the program ends. Closing it ends the program: the user's way
// out of a batch file that never ends while the terminal waits for its window. A program that
// ends within a moment without a word (a MOVEFILE.BAT with nothing to move) shows no window at
// all: the window appears with the program's first output, or once it has run for a moment.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/desktop/posix_program_launcher.h"

class QPlainTextEdit;

namespace qtdesk {

class DosWindows : public platform::host::ProgramWatcher {
  public:
    // endProgram ends the program of a window its user closed; the window stays, saying so,
    // until the program has ended.
    explicit DosWindows(std::function<void(int id)> endProgram);
    ~DosWindows() override;
    void programStarted(int id, const std::string& title, platform::ShowWindowAs show) override;
    void programOutput(int id, const std::string& bytes) override;
    void programEnded(int id, int exitStatus) override;

    // How long a silent program runs before its window shows.
    static constexpr int silentShowDelayMs = 700;

  private:
    void showWindow(int id);

    std::function<void(int id)> endProgram_;
    std::map<int, platform::ShowWindowAs> notShown_;
    std::map<int, QPlainTextEdit*> windows_;
};

}  // namespace qtdesk
