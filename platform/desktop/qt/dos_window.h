// The "DOS window" of a program started from a DOS command line: a small window of the
// desktop titled with the program's base name, shown normally or minimised, showing what the
// program writes, and gone when the program ends.
#pragma once

#include <map>
#include <string>

#include "platform/desktop/posix_program_launcher.h"

class QPlainTextEdit;

namespace qtdesk {

class DosWindows : public platform::host::ProgramWatcher {
  public:
    ~DosWindows() override;
    void programStarted(int id, const std::string& title, platform::ShowWindowAs show) override;
    void programOutput(int id, const std::string& bytes) override;
    void programEnded(int id, int exitStatus) override;

  private:
    std::map<int, QPlainTextEdit*> windows_;
};

}  // namespace qtdesk
