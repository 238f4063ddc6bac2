// The program's dialogs: setup, protocol choice, phone directory and entry editor, the utility
// panel, the intro dialog and the yes/no question.
#pragma once

#include <string>

#include "platform/desktop_services.h"
#include "resources/dialog_controls.h"

namespace ui {

using resources::PanelItem;  // the utility panel's controls

void openSetup();
void openUtilityPanel();
void setPanelItemEnabled(PanelItem item, bool enabled);
void setPanelItemText(PanelItem item, const std::string& text);
// The latest utility panel; 0 before it was opened.
platform::DialogId utilityPanelHandle();
void showIntro();
void askYesNo(const std::string& question);

}  // namespace ui
