// The host's file list in a panel of its own, from which the user marks files for download;
// the host collects the marks with ESC @ 9.
#pragma once

#include <string_view>

#include "platform/desktop_services.h"
#include "resources/dialog_controls.h"

namespace hostext {

namespace file_list {
inline constexpr int listExtent = 90;          // pixels the list may scroll sideways
inline constexpr std::size_t nameColumn = 12;  // the 8.3 name at the start of each line
// The most lines one panel holds: a board's later lines are dropped, so that a board cannot
// grow the panel (and the time each line costs) without end.
inline constexpr int mostLines = 5000;
}  // namespace file_list

// The panel and its buttons; a fresh object has no panel. The desktop calls the object for the
// panel's buttons, so it stays where it is while the panel is open.
class FileListPanel : public platform::DialogEvents {
  public:
    void open();                          // ESC @ 8: opens the panel unless it is open
    void addLine(std::string_view line);  // each STX-ended line
    platform::DialogId panel() const;     // 0 while the panel is closed

    void onDialogCommand(platform::DialogId dialog, int controlId) override;

  private:
    bool isOpen() const;

    platform::DialogId panel_ = 0;
};

void sendMarkedFiles();  // ESC @ 9: the marks go to the line, then none

}  // namespace hostext
