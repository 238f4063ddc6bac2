// The host's menu as a popup on the terminal's menu bar, whose items type the host's menu keys
// for the user, and the start-transfer dialog (Begin, Abort, log off at the end).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_services.h"
#include "resources/dialog_controls.h"

namespace hostext {

// The key table has 50 places: a menu keeps its first 49 items and "Help".
inline constexpr int hostMenuKeyPlaces = 50;

// The popup's title for a host menu's title: its first letter or digit that no menu of the
// window uses as its access key becomes the access key ("Main Menu" gives "Ma&in Menu", since
// Alt+M opens "Modem Setup").
std::string hostMenuTitle(std::string_view title);

// The host's current menu as a popup of the menu bar; a fresh object has none.
class HostMenus {
  public:
    void begin();                               // ESC @ M: the previous popup goes
    void receiveTitle(std::string_view title);  // puts the popup on the menu bar
    void addItem(std::string_view itemText);    // key character, then the label
    void end();                                 // adds "Help", typing H

    // The key that item n (1..50) of the current host menu types; nothing for other numbers.
    std::optional<uint8_t> key(int item) const;
    // Takes the host popup off the menu bar (the transfer front-end does this after a
    // transfer).
    void remove();
    // The popup on the menu bar; 0 when there is none.
    platform::PopupId popup() const { return popup_; }

  private:
    void appendItem(uint8_t key, const std::string& label);

    platform::PopupId popup_ = 0;
    int itemCounter_ = 0;
    uint8_t keys_[hostMenuKeyPlaces + 1] = {};  // keys_[n] for item n
};

// ESC @ DC4: modal; sends "L" (Begin with the box ticked), "B" (Begin) or "A" (Abort).
void openStartDialog();

using resources::StartItem;

}  // namespace hostext
