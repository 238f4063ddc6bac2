// The main window's menu bar.
#include <array>

#include "resources/resource_types.h"

namespace resources {
namespace {

const std::array<MenuResource, 1>& allMenus() {
    static const std::array<MenuResource, 1> menus{{
        {"ZARNMENU",
         {
             {"&Modem Setup",
              {{110, "&Quit ZarnComm"},
               {1000, "&Configure ZarnComm"},
               {1004, "Capture (&LOG) Session"},
               {1010, "&Paste from ClipBoard"}}},
             {"&Terminal",
              {{1001, "&Dial (Call a BBS)"},
               {1002, "Down&load Files"},
               {1003, "&Upload Files"},
               {1005, "&Hang Up"},
               {1006, "Go to &Mail Panel"}}},
             {"&About", {}, 95},
         }},
    }};
    return menus;
}

}  // namespace

const MenuResource* findMenu(const std::string& name) {
    for (const MenuResource& menu : allMenus()) {
        if (menu.name == name) return &menu;
    }
    return nullptr;
}

}  // namespace resources
