#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "resources/resource_types.h"

using resources::ControlKind;

struct ExpectedControl {
    int id;
    ControlKind kind;
    std::string text;
};

struct ExpectedDialog {
    std::string name;
    std::string caption;
    std::vector<ExpectedControl> controls;
};

// The controls the dialog procedures address, by identifier; every control must also lie
// inside its dialog.
TEST(DialogTemplates, HoldTheControlsTheirProceduresAddress) {
    const std::vector<ExpectedDialog> expected = {
        {"SETUP",
         "Setup",
         {{1011, ControlKind::RadioButton, "Com 1"},
          {1014, ControlKind::RadioButton, "Com 4"},
          {1017, ControlKind::Edit, ""},
          {1018, ControlKind::Edit, ""},
          {1019, ControlKind::DefaultButton, "&Done"},
          {1023, ControlKind::Edit, ""},
          {1024, ControlKind::Edit, ""},
          {1026, ControlKind::CheckBox, "Lock the Baud Rate?"},
          {1030, ControlKind::Edit, ""},
          {1032, ControlKind::Edit, ""}}},
        {"TRANSFER",
         "Protocol Transfer",
         {{1100, ControlKind::SortedListBox, ""},
          {1101, ControlKind::CenteredText, ""},
          {1103, ControlKind::DefaultButton, "OK"},
          {1104, ControlKind::PushButton, "Cancel"}}},
        {"DIAL",
         "Phone Directory",
         {{1200, ControlKind::SortedListBox, ""},
          {1201, ControlKind::PushButton, "Add BBS"},
          {1202, ControlKind::PushButton, "Edit BBS"},
          {1203, ControlKind::PushButton, "Manual Dial"},
          {1204, ControlKind::PushButton, "Ok - Call Selected"},
          {1205, ControlKind::PushButton, "Cancel"}}},
        {"EDIT",
         "Phone Number Edit",
         {{1400, ControlKind::Edit, ""},
          {1401, ControlKind::Edit, ""},
          {1402, ControlKind::Edit, ""},
          {1450, ControlKind::PasswordEdit, ""},
          {1403, ControlKind::PushButton, "&Done"}}},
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
         {{105, ControlKind::PushButton, "Cancel"},
          {106, ControlKind::Text, ""},
          {107, ControlKind::Text, ""},
          {108, ControlKind::Text, ""},
          {109, ControlKind::PushButton, "ReDial"}}},
        {"MANUAL",
         "Manual Dial",
         {{1501, ControlKind::Edit, ""},
          {1, ControlKind::DefaultButton, "Dial"},
          {2, ControlKind::PushButton, "Cancel"}}},
    };
    for (const ExpectedDialog& want : expected) {
        const resources::DialogTemplate* dialog = resources::findDialog(want.name);
        ASSERT_NE(dialog, nullptr) << want.name;
        EXPECT_EQ(dialog->caption, want.caption);
        std::map<int, const resources::ControlTemplate*> byId;
        for (const auto& c : dialog->controls) {
            EXPECT_GE(c.x, 0) << want.name << " " << c.text;
            EXPECT_GE(c.y, 0) << want.name << " " << c.text;
            EXPECT_LE(c.x + c.width, dialog->width) << want.name << " " << c.text;
            EXPECT_LE(c.y + c.height, dialog->height) << want.name << " " << c.text;
            if (c.id == -1) continue;
            EXPECT_EQ(byId.count(c.id), 0u) << want.name << " repeats " << c.id;
            byId[c.id] = &c;
        }
        for (const ExpectedControl& control : want.controls) {
            ASSERT_EQ(byId.count(control.id), 1u) << want.name << " " << control.id;
            EXPECT_EQ(byId[control.id]->kind, control.kind) << want.name << " " << control.id;
            EXPECT_EQ(byId[control.id]->text, control.text) << want.name << " " << control.id;
        }
    }
    EXPECT_FALSE(resources::findDialog("UTILS")->systemMenu);
    EXPECT_EQ(resources::findDialog("NOSUCH"), nullptr);
}

TEST(ProgramIcon, IsA32By32PictureOverItsPalette) {
    const resources::IconResource* icon = resources::findIcon("ZARNBBS1");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    ASSERT_EQ(icon->pixels.size(), 32u * 32u);
    std::map<uint8_t, int> used;
    for (uint8_t index : icon->pixels) {
        ASSERT_LT(index, icon->palette.size());
        ++used[index];
    }
    EXPECT_GT(used.size(), 4u);                           // a picture, not a blank square
    EXPECT_EQ(icon->palette[icon->pixels[0]] >> 24, 0u);  // the corner shows the background
    EXPECT_EQ(resources::findIcon("NOSUCH"), nullptr);
}
