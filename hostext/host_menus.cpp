#include "hostext/host_menus.h"

#include <algorithm>
#include <iterator>

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/modem_line.h"
#include "session/text_helpers.h"
#include "ui/terminal_screen.h"
#include "ui/window_commands.h"

namespace hostext {

namespace {

// The item's key, where its label holds it, is the item's access key: "Files" typed by F
// shows as "&Files", so that the open menu takes the key the host asks for.
std::string itemLabel(uint8_t key, const std::string& label) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const bool letterOrDigit =
        (upper(static_cast<char>(key)) >= 'A' && upper(static_cast<char>(key)) <= 'Z') ||
        (key >= '0' && key <= '9');
    std::string shown;
    bool marked = false;
    for (const char c : label) {
        if (!marked && letterOrDigit && upper(c) == upper(static_cast<char>(key))) {
            shown += '&';
            marked = true;
        }
        shown += c;
        if (c == '&') shown += '&';
    }
    return shown;
}

// Begin sends "L" with the box ticked (the host logs off once the transfer is over); the box
// starts unticked each time the dialog opens.
class StartDialogProcedure : public platform::DialogEvents {
  public:
    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        platform::DesktopServices& desktop = platform::desktop();
        switch (static_cast<StartItem>(controlId)) {
            case StartItem::logoffAtEnd:
                logoffAfterTransfer = !logoffAfterTransfer;
                desktop.setItemChecked(dialog, resources::id(StartItem::logoffAtEnd),
                                       logoffAfterTransfer);
                break;
            case StartItem::begin:
                session::sendText(logoffAfterTransfer ? "L" : "B");
                desktop.endModal(dialog, controlId);
                break;
            case StartItem::abort:
                session::sendText("A");
                desktop.endModal(dialog, controlId);
                break;
            default:
                break;
        }
    }

  private:
    bool logoffAfterTransfer = false;
};

}  // namespace

std::string hostMenuTitle(std::string_view title) {
    // The access keys of the window's own menus: "&Modem Setup", "&Terminal", "&About",
    // during a transfer "Transfer &Options", and the terminal's mode at the bar's end ("AN&SI").
    constexpr std::string_view taken = "MTAOS";
    std::string shown;
    bool marked = false;
    for (const char c : title) {
        const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        const bool letterOrDigit = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9');
        if (!marked && letterOrDigit && taken.find(upper) == std::string_view::npos) {
            shown += '&';
            marked = true;
        }
        shown += c;
        if (c == '&') shown += '&';  // a plain "&" of the title
    }
    return shown;
}

void HostMenus::begin() {
    remove();
}

void HostMenus::receiveTitle(std::string_view title) {
    ui::writeLine("Receiving Menu [" + std::string(title) + "]");
    if (popup_ != 0) return;
    popup_ = platform::desktop().appendPopup(hostMenuTitle(session::trimmedRight(title)), {});
}

void HostMenus::addItem(std::string_view itemText) {
    // The last place is kept for "Help".
    if (itemCounter_ >= hostMenuKeyPlaces - 1) return;
    const uint8_t key = itemText.empty() ? 0 : static_cast<uint8_t>(itemText[0]);
    // A label of one or two characters is shown whole (a key and a one-letter label would
    // leave a single letter).
    const std::string label =
        itemText.size() > 2 ? std::string(itemText.substr(1)) : std::string(itemText);
    appendItem(key, label);
}

void HostMenus::end() {
    if (itemCounter_ >= hostMenuKeyPlaces) return;
    appendItem('H', "Help");
}

void HostMenus::appendItem(uint8_t key, const std::string& label) {
    ++itemCounter_;
    keys_[itemCounter_] = key;
    if (popup_ != 0) {
        platform::desktop().appendPopupItem(
            popup_,
            resources::MenuItem{resources::hostMenuBase + itemCounter_, itemLabel(key, label)});
    }
}

std::optional<uint8_t> HostMenus::key(int item) const {
    if (item < 1 || item > itemCounter_ || keys_[item] == 0) return std::nullopt;
    return keys_[item];
}

void HostMenus::remove() {
    if (popup_ != 0) platform::desktop().removePopup(popup_);
    popup_ = 0;
    itemCounter_ = 0;
    std::fill(std::begin(keys_), std::end(keys_), uint8_t{0});
}

void openStartDialog() {
    StartDialogProcedure procedure;
    platform::desktop().runModalDialog(*resources::findDialog("STARTTRANSFER"), &procedure);
}

}  // namespace hostext
