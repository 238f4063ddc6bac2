// The program's dialogs: setup, protocol choice, phone directory and entry editor, the utility
// panel, the intro dialog and the yes/no question.
#pragma once

#include <string>

#include "platform/desktop_services.h"

namespace ui {

void openSetup();
void openUtilityPanel();
void setPanelItemEnabled(int item, bool enabled);
void setPanelItemText(int item, const std::string& text);
// The latest utility panel; 0 before it was opened.
platform::DialogId utilityPanelHandle();
void showIntro();
void askYesNo(const std::string& question);

// Utility panel items.
namespace panel_item {
inline constexpr int pressReturn = 101, pauseContinue = 102, pauseStop = 103;
inline constexpr int timeLeft = 106, connectedAt = 107, logoff = 108;
}  // namespace panel_item

}  // namespace ui
