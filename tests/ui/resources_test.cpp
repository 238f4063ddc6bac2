/*
 * Checks the program's dialog templates, menu and icon as plain data, looked up by name, without
 * opening a window. One test compares the templates with a table of the controls that code
 * addresses by number, the next walks the buttons and menu items for their access keys, and the
 * last examines the icon's pixels and palette. A lookup gives null for an unknown name, so a
 * result is checked before it is read, or was checked earlier in the same test.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "resources/resource_types.h"

using resources::ControlKind;

// What must match exactly for one control. Position is left out, because the test only asks that a
// control lie inside its dialog.
struct ExpectedControl {
    int id;
    ControlKind kind;
    std::string text;
};

// Lists the controls that must be present, not all that may be: the test looks up each one listed
// here and does not object to others in the template.
struct ExpectedDialog {
    std::string name;
    std::string caption;
    std::vector<ExpectedControl> controls;
};

// The controls the dialog procedures address, by identifier; every control must also lie
// inside its dialog.
TEST(DialogTemplates, HoldTheControlsTheirProceduresAddress) {
    // An identifier changed in a template has to be changed here too. An empty text is compared
    // like any other, so such a control must start out blank.
    const std::vector<ExpectedDialog> expected = {
        {"SETUP",
         "Setup",
         {{1011, ControlKind::RadioButton, "Com &1"},
          {1014, ControlKind::RadioButton, "Com &4"},
          {1017, ControlKind::Edit, ""},
          {1018, ControlKind::Edit, ""},
          {1019, ControlKind::DefaultButton, "&Done"},
          {1020, ControlKind::PushButton, "&Cancel"},
          {1023, ControlKind::Edit, ""},
          {1024, ControlKind::Edit, ""},
          {1026, ControlKind::CheckBox, "&Lock the Baud Rate?"},
          {1030, ControlKind::Edit, ""},
          {1032, ControlKind::Edit, ""}}},
        {"TRANSFER",
         "Protocol Transfer",
         {{1100, ControlKind::SortedListBox, ""},
          {1101, ControlKind::CenteredText, ""},
          {1103, ControlKind::DefaultButton, "&OK"},
          {1104, ControlKind::PushButton, "&Cancel"}}},
        {"DIAL",
         "Phone Directory",
         {{1200, ControlKind::SortedListBox, ""},
          {1201, ControlKind::PushButton, "&Add BBS"},
          {1202, ControlKind::PushButton, "&Edit BBS"},
          {1203, ControlKind::PushButton, "&Manual Dial"},
          {1204, ControlKind::DefaultButton, "&Ok - Call Selected"},
          {1205, ControlKind::PushButton, "&Cancel"},
          {1206, ControlKind::PushButton, "&Delete BBS"}}},
        {"EDIT",
         "Phone Number Edit",
         {{1400, ControlKind::Edit, ""},
          {1401, ControlKind::Edit, ""},
          {1402, ControlKind::Edit, ""},
          {1450, ControlKind::PasswordEdit, ""},
          {1403, ControlKind::PushButton, "&Done"},
          {1404, ControlKind::PushButton, "&Cancel"}}},
        {"UTILS",
         "BBS Options/Utils",
         {{101, ControlKind::DefaultButton, "Press &Return"},
          {102, ControlKind::PushButton, "&Continue"},
          {103, ControlKind::PushButton, "&Stop"},
          {106, ControlKind::Text, "Time Left (Mins):"},
          {107, ControlKind::Text, "Connected At"},
          {108, ControlKind::PushButton, "&Logoff"}}},
        {"INTRO",
         "Welcome to ZarnCOMM",
         {{105, ControlKind::DefaultButton, "&Done"}, {110, ControlKind::Text, ""}}},
        {"ABOUT", "About ZarnCOMM", {{20, ControlKind::DefaultButton, "&OK"}}},
        {"CALL",
         "Calling BBS",
         {{105, ControlKind::PushButton, "&Cancel"},
          {106, ControlKind::Text, ""},
          {107, ControlKind::Text, ""},
          {108, ControlKind::Text, ""},
          {109, ControlKind::PushButton, "&ReDial"},
          {110, ControlKind::Text, ""}}},
        {"MANUAL",
         "Manual Dial",
         {{1501, ControlKind::Edit, ""},
          {1, ControlKind::DefaultButton, "&Dial"},
          {2, ControlKind::PushButton, "&Cancel"}}},
    };
    for (const ExpectedDialog& want : expected) {
        const resources::DialogTemplate* dialog = resources::findDialog(want.name);
        ASSERT_NE(dialog, nullptr) << want.name;
        EXPECT_EQ(dialog->caption, want.caption);
        // Holds pointers into the template's own control list, which stays unchanged while the map
        // is in use.
        std::map<int, const resources::ControlTemplate*> byId;
        for (const auto& c : dialog->controls) {
            EXPECT_GE(c.x, 0) << want.name << " " << c.text;
            EXPECT_GE(c.y, 0) << want.name << " " << c.text;
            // Touching the edge counts as inside: a control at x 10 with width 40 fits a dialog 50
            // wide, but not one of 49.
            EXPECT_LE(c.x + c.width, dialog->width) << want.name << " " << c.text;
            EXPECT_LE(c.y + c.height, dialog->height) << want.name << " " << c.text;
            // The identifier -1 may be shared by several controls, so it is left out of the search
            // for repeats. This comes after the bounds checks, which therefore hold for these
            // controls as well.
            if (c.id == -1) continue;
            // Identifiers must be unique within a dialog, since a control is found by its number;
            // in this map a repeat would replace the earlier control.
            EXPECT_EQ(byId.count(c.id), 0u) << want.name << " repeats " << c.id;
            byId[c.id] = &c;
        }
        for (const ExpectedControl& control : want.controls) {
            // An ASSERT, because indexing the map with a missing identifier would insert a null
            // pointer, and the next line would read through it.
            ASSERT_EQ(byId.count(control.id), 1u) << want.name << " " << control.id;
            EXPECT_EQ(byId[control.id]->kind, control.kind) << want.name << " " << control.id;
            EXPECT_EQ(byId[control.id]->text, control.text) << want.name << " " << control.id;
        }
    }
    EXPECT_FALSE(resources::findDialog("UTILS")->systemMenu);
    EXPECT_EQ(resources::findDialog("NOSUCH"), nullptr);
}

// The keyboard alone reaches everything: each button and menu item has an access key, none used
// twice in one dialog or menu, and Escape presses a control the dialog has.
TEST(DialogTemplates, GiveEveryButtonAnAccessKeyAndEscapeAControl) {
    // Gives the letter after the first '&' in upper case, so "Down&load Files" gives 'L', and 0 if
    // there is no '&' or nothing follows it. Upper case makes '&d' and '&D' count as the same key.
    auto accessKey = [](const std::string& text) -> char {
        const std::size_t at = text.find('&');
        if (at == std::string::npos || at + 1 >= text.size()) return 0;
        // The cast comes first because toupper is undefined for negative values, which a plain
        // char can hold.
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1])));
    };
    for (const char* name :
         {"SETUP", "TRANSFER", "DIAL", "EDIT", "UTILS", "INTRO", "ABOUT", "MAILREADER", "FILELIST",
          "STARTTRANSFER", "MANUAL", "CALL", "FILEOPEN", "UPLOADOPEN"}) {
        const resources::DialogTemplate* dialog = resources::findDialog(name);
        ASSERT_NE(dialog, nullptr) << name;
        // Started afresh for each dialog: the same letter may serve in two dialogs, but not twice
        // in one.
        std::map<char, std::string> keys;
        // A cancelId of 0 means that the dialog names no control for Escape, which passes here;
        // the second list of names below is where one is required.
        bool cancelFound = dialog->cancelId == 0;
        for (const auto& c : dialog->controls) {
            if (c.id == dialog->cancelId) cancelFound = true;
            // Radio buttons and check boxes count as buttons too. Edits, lists and plain texts are
            // passed over, so a label needs no key.
            const bool button =
                c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultButton ||
                c.kind == ControlKind::RadioButton || c.kind == ControlKind::CheckBox;
            if (!button) continue;
            const char key = accessKey(c.text);
            EXPECT_NE(key, 0) << name << ": " << c.text;
            // A missing key has been reported already; going on would also report two keyless
            // buttons as a clash.
            if (key == 0) continue;
            EXPECT_EQ(keys.count(key), 0u) << name << ": " << c.text << " and " << keys[key];
            keys[key] = c.text;
        }
        EXPECT_TRUE(cancelFound) << name;
    }
    // These dialogs must name a control for Escape. UTILS, INTRO, MAILREADER and STARTTRANSFER are
    // not in the list, so for them 0 is accepted. The names were all found in the loop above, so
    // the lookup is not checked again.
    for (const char* name : {"SETUP", "TRANSFER", "DIAL", "EDIT", "ABOUT", "FILELIST", "MANUAL",
                             "CALL", "FILEOPEN", "UPLOADOPEN"}) {
        EXPECT_NE(resources::findDialog(name)->cancelId, 0) << name << " has no Escape";
    }
    const resources::MenuResource* menu = resources::findMenu("ZARNMENU");
    ASSERT_NE(menu, nullptr);
    // The titles on the bar form one set of keys and the items of each popup another, so the M of
    // "&Modem Setup" does not clash with the M of "Go to &Mail Panel".
    std::map<char, std::string> titles;
    for (const auto& popup : menu->popups) {
        const char key = accessKey(popup.title);
        EXPECT_NE(key, 0) << popup.title;
        EXPECT_EQ(titles.count(key), 0u) << popup.title;
        titles[key] = popup.title;
        std::map<char, std::string> keys;
        for (const auto& item : popup.items) {
            const char itemKey = accessKey(item.text);
            EXPECT_NE(itemKey, 0) << item.text;
            EXPECT_EQ(keys.count(itemKey), 0u) << item.text << " and " << keys[itemKey];
            keys[itemKey] = item.text;
        }
    }
}

TEST(ProgramIcon, IsA32By32PictureOverItsPalette) {
    const resources::IconResource* icon = resources::findIcon("ZARNBBS1");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    // One palette index for each pixel, 1024 in all. The ASSERT also makes sure that there is a
    // pixel 0 to read at the end.
    ASSERT_EQ(icon->pixels.size(), 32u * 32u);
    std::map<uint8_t, int> used;
    for (uint8_t index : icon->pixels) {
        // Stops the test on an index outside the palette, before the corner's index is used to
        // read from it.
        ASSERT_LT(index, icon->palette.size());
        ++used[index];
    }
    EXPECT_GT(used.size(), 4u);                           // a picture, not a blank square
    EXPECT_EQ(icon->palette[icon->pixels[0]] >> 24, 0u);  // the corner shows the background
    EXPECT_EQ(resources::findIcon("NOSUCH"), nullptr);
}
