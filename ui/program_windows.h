// The windows of one run of the program: the main window with its procedure, the utility
// panel, the calling panel and the setup dialog. Whoever runs the program makes one (a test
// makes a fresh one) and keeps it for the run; while it lives, each window is installed for
// the free functions of its header, which the layers below and the window's own commands use.
#pragma once

#include "session/installed.h"
#include "ui/calling_panel.h"
#include "ui/main_window.h"
#include "ui/setup_dialog.h"
#include "ui/utility_panel.h"
#include "ui/window_commands.h"

namespace ui {

class ProgramWindows {
  public:
    ProgramWindows() = default;
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    MainWindow& mainWindow() { return mainWindow_; }
    UtilityPanel& utilityPanel() { return utilityPanel_; }
    CallingPanel& callingPanel() { return callingPanel_; }
    SetupDialog& setup() { return setup_; }

  private:
    MainWindowProcedure procedure_;
    MainWindow mainWindow_{procedure_};
    UtilityPanel utilityPanel_;
    CallingPanel callingPanel_;
    SetupDialog setup_;
    // Declared after what they install, so that they are put back first.
    session::ScopedObject<MainWindow> mainWindowSeam_{&mainWindow_};
    session::ScopedObject<UtilityPanel> utilityPanelSeam_{&utilityPanel_};
    session::ScopedObject<CallingPanel> callingPanelSeam_{&callingPanel_};
    session::ScopedObject<SetupDialog> setupSeam_{&setup_};
};

}  // namespace ui
