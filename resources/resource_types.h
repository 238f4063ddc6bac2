// The shapes of the program's resources: menus, dialog templates and the icon, kept as data so
// that a platform can build its windows from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace resources {

struct MenuItem {
    int command = 0;  // 0 with an empty text is a separator
    std::string text;
};

// A popup of the menu bar, or, with no items, a top-level command item.
struct MenuPopup {
    std::string title;
    std::vector<MenuItem> items;
    int command = 0;  // the top-level item's command when items is empty
};

struct MenuResource {
    std::string name;
    std::vector<MenuPopup> popups;
};

enum class ControlKind {
    Text,          // static text, left aligned
    CenteredText,  // static text, centred
    Icon,          // the icon named by text
    Edit,          // single-line edit
    PasswordEdit,  // single-line edit, masked entry
    PushButton,
    DefaultButton,  // the push button that Enter presses
    RadioButton,
    CheckBox,
    GroupBox,
    ListBox,        // single selection
    SortedListBox,  // single selection, lines kept sorted
};

// Geometry in dialog units: x units are a quarter of the average character width, y units an
// eighth of the character height.
struct ControlTemplate {
    ControlKind kind = ControlKind::Text;
    int id = -1;  // -1 for controls the procedure never addresses
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
};

struct DialogTemplate {
    std::string name;
    std::string caption;
    int x = 0, y = 0, width = 0, height = 0;
    bool systemMenu = true;
    std::vector<ControlTemplate> controls;
    // x counts from the right edge of the main window's client area (a panel kept beside
    // the 80 columns of text).
    bool fromRightEdge = false;
    // The control that Escape and the system menu's Close press; 0 when the dialog has none
    // (it then stays until one of its own buttons closes it).
    int cancelId = 0;
};

// A small indexed-colour picture: rows of palette indices, top row first.
struct IconResource {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint32_t> palette;  // 0xAARRGGBB
    std::vector<uint8_t> pixels;    // width * height palette indices
};

// Lookups over the program's resources; nullptr when the name is unknown.
const MenuResource* findMenu(const std::string& name);
const DialogTemplate* findDialog(const std::string& name);
const IconResource* findIcon(const std::string& name);

}  // namespace resources
