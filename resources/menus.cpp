// The main window's menu bar.
#include <array>

#include "resources/menu_commands.h"
#include "resources/resource_types.h"

namespace resources {
namespace {

// Holds the menu bar as constant data, built on first use, and finds it by name. Items carry
// command numbers from the shared enum, not literals; About has no items, so its own command field
// is what makes it selectable.
const std::array<MenuResource, 1>& allMenus() {
    static const std::array<MenuResource, 1> menus{{
        {"ZARNMENU",
         {
             {"&Modem Setup",
              {{commandNumber(Command::quit), "&Quit ZarnComm"},
               {commandNumber(Command::setup), "&Configure ZarnComm"},
               {commandNumber(Command::captureLog), "Capture (&LOG) Session"},
               {commandNumber(Command::paste), "&Paste from ClipBoard"}}},
             {"&Terminal",
              {{commandNumber(Command::dial), "&Dial (Call a BBS)"},
               {commandNumber(Command::download), "Down&load Files"},
               {commandNumber(Command::upload), "&Upload Files"},
               {commandNumber(Command::hangUp), "&Hang Up"},
               {commandNumber(Command::mailPanel), "Go to &Mail Panel"}}},
             {"&About", {}, commandNumber(Command::about)},
         }},
    }};
    return menus;
}

}  // namespace

// The match is exact, including case. The pointer leads into the static table and stays valid
// until the program ends.
const MenuResource* findMenu(const std::string& name) {
    for (const MenuResource& menu : allMenus()) {
        if (menu.name == name) return &menu;
    }
    return nullptr;
}

}  // namespace resources
