#include "hostext/host_menus.h"

#include "platform/platform.h"
#include "resources/resource_types.h"
#include "session/modem_line.h"
#include "session/text_helpers.h"
#include "ui/terminal_screen.h"
#include "ui/window_commands.h"

namespace hostext {

namespace {

struct HostMenu {
    platform::PopupId popup = 0;
    int itemCounter = 0;
    uint8_t keys[hostMenuKeyPlaces + 1] = {};  // keys[n] for item n
};

HostMenu menu;
bool logoffAfterTransfer = false;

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

void appendItem(uint8_t key, const std::string& label) {
    ++menu.itemCounter;
    menu.keys[menu.itemCounter] = key;
    if (menu.popup != 0) {
        platform::desktop().appendPopupItem(
            menu.popup, resources::MenuItem{ui::command_id::hostMenuBase + menu.itemCounter,
                                            itemLabel(key, label)});
    }
}

class StartDialogProcedure : public platform::DialogEvents {
  public:
    void onDialogCommand(platform::DialogId dialog, int controlId) override {
        platform::DesktopServices& desktop = platform::desktop();
        switch (controlId) {
            case start_dialog::logoffAtEnd:
                logoffAfterTransfer = !logoffAfterTransfer;
                desktop.setItemChecked(dialog, start_dialog::logoffAtEnd, logoffAfterTransfer);
                break;
            case start_dialog::begin:
                session::sendText(logoffAfterTransfer ? "L" : "B");
                desktop.endModal(dialog, controlId);
                break;
            case start_dialog::abort:
                session::sendText("A");
                desktop.endModal(dialog, controlId);
                break;
            default:
                break;
        }
    }
};

StartDialogProcedure startDialogProcedure;

}  // namespace

void beginHostMenu() {
    removeHostMenu();
    menu = HostMenu{};
}

void receiveHostMenuTitle(std::string_view title) {
    ui::writeLine("Receiving Menu [" + std::string(title) + "]");
    if (menu.popup != 0) return;
    menu.popup = platform::desktop().appendPopup(hostMenuTitle(session::trimmedRight(title)), {});
}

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

void addHostMenuItem(std::string_view itemText) {
    // The last place is kept for "Help".
    if (menu.itemCounter >= hostMenuKeyPlaces - 1) return;
    const uint8_t key = itemText.empty() ? 0 : static_cast<uint8_t>(itemText[0]);
    // A label of one or two characters is shown whole (a key and a one-letter label would
    // leave a single letter).
    const std::string label =
        itemText.size() > 2 ? std::string(itemText.substr(1)) : std::string(itemText);
    appendItem(key, label);
}

void endHostMenu() {
    if (menu.itemCounter >= hostMenuKeyPlaces) return;
    appendItem('H', "Help");
}

std::optional<uint8_t> hostMenuKey(int item) {
    if (item < 1 || item > menu.itemCounter || menu.keys[item] == 0) return std::nullopt;
    return menu.keys[item];
}

void removeHostMenu() {
    if (menu.popup != 0) platform::desktop().removePopup(menu.popup);
    menu = HostMenu{};
}

void resetHostMenus() {
    menu = HostMenu{};
    logoffAfterTransfer = false;
}

platform::PopupId hostMenuPopup() {
    return menu.popup;
}

void openStartDialog() {
    logoffAfterTransfer = false;
    platform::desktop().runModalDialog(*resources::findDialog("STARTTRANSFER"),
                                       &startDialogProcedure);
}

}  // namespace hostext
