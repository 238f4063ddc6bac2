// The scripted desktop that also keeps every message box it was asked to show, in order, so
// that a test can read what the user was told (the program's stop reaches the test as an
// exception, the boxes stay here).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/scripted/scripted_desktop.h"

namespace test_support {

struct ShownMessageBox {
    std::string text;
    std::string caption;
    platform::MessageIcon icon;
};

class ReportingDesktop : public platform::ScriptedDesktop {
  public:
    platform::MessageAnswer messageBox(const std::string& text, const std::string& caption,
                                       platform::MessageIcon icon,
                                       platform::MessageButtons buttons) override {
        shownBoxes.push_back({text, caption, icon});
        if (onMessageBox) onMessageBox();
        return ScriptedDesktop::messageBox(text, caption, icon, buttons);
    }

    std::vector<ShownMessageBox> shownBoxes;
    // Runs as each box is shown (for example the user's closing the window meanwhile).
    std::function<void()> onMessageBox;
};

}  // namespace test_support
