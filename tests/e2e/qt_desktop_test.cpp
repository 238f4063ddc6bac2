// The Qt desktop's services on Qt's offscreen platform: template dialogs addressed by control
// identifiers, modal loops, message boxes, repaints the program asked for or scrolling
// uncovered, key translation, and code page 437 at the clipboard.
#include "platform/desktop/qt/qt_desktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <map>
#include <memory>
#include <vector>

#include "platform/desktop/qt/code_page_437.h"
#include "platform/desktop/qt/dos_window.h"
#include "platform/desktop/qt/key_mapping.h"
#include "platform/desktop/qt/line_art.h"
#include "platform/desktop/qt/terminal_surface.h"
#include "resources/resource_types.h"

namespace {

using platform::ControlNotification;
using resources::ControlKind;
using resources::ControlTemplate;
using resources::DialogTemplate;

DialogTemplate testDialog() {
    DialogTemplate d;
    d.name = "TEST";
    d.caption = "Test";
    d.width = 200;
    d.height = 120;
    d.controls = {
        ControlTemplate{ControlKind::Edit, 10, "", 4, 4, 100, 12},
        ControlTemplate{ControlKind::SortedListBox, 20, "", 4, 20, 100, 60},
        ControlTemplate{ControlKind::RadioButton, 31, "One", 110, 4, 50, 12},
        ControlTemplate{ControlKind::RadioButton, 32, "Two", 110, 18, 50, 12},
        ControlTemplate{ControlKind::Text, 40, "&Label", 110, 34, 50, 8},
        ControlTemplate{ControlKind::DefaultButton, 50, "&Done", 110, 90, 50, 14},
        ControlTemplate{ControlKind::PushButton, 2, "Cancel", 50, 90, 50, 14},
    };
    d.cancelId = 2;
    return d;
}

struct RecordingDialog : platform::DialogEvents {
    std::vector<int> commands;
    std::vector<std::pair<int, ControlNotification>> notifications;
    std::function<void(platform::DialogId)> onInit;
    std::function<void(platform::DialogId, int)> onCommand;
    void onInitDialog(platform::DialogId id) override {
        if (onInit) onInit(id);
    }
    void onDialogCommand(platform::DialogId id, int control) override {
        commands.push_back(control);
        if (onCommand) onCommand(id, control);
    }
    void onControlNotification(platform::DialogId, int control, ControlNotification what) override {
        notifications.emplace_back(control, what);
    }
};

struct RecordingWindow : platform::WindowEvents {
    std::vector<platform::PixelRect> paints;
    int sizes = 0;
    void onPaint(const platform::PixelRect& area) override { paints.push_back(area); }
    void onSize(int, int) override { ++sizes; }
    void onFocus(bool) override {}
    void onKeyDown(int, bool) override {}
    void onCharacter(uint8_t) override {}
    void onCommand(int command) override { commands.push_back(command); }
    void onScroll(int, int, int) override {}
    std::vector<int> commands;
};

template <typename T>
T* findIn(const char* dialogName) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == dialogName && top->isVisible()) return top->findChild<T*>();
    }
    return nullptr;
}

QPushButton* buttonOf(const char* dialogName, const QString& text) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() != dialogName || !top->isVisible()) continue;
        for (auto* b : top->findChildren<QPushButton*>()) {
            if (b->text() == text) return b;
        }
    }
    return nullptr;
}

TEST(QtDesktopDialogs, ControlsAreAddressedByIdentifier) {
    platform::QtDesktop desktop;
    RecordingDialog events;
    bool initialised = false;
    events.onInit = [&](platform::DialogId) { initialised = true; };
    const platform::DialogId id = desktop.createDialog(testDialog(), &events);
    ASSERT_TRUE(desktop.dialogExists(id));
    EXPECT_TRUE(initialised);

    // An edit hands out at most maxLength - 1 characters, in code page 437.
    desktop.setItemText(id, 10, "ABCDEFGH\x82");
    EXPECT_EQ(desktop.itemText(id, 10, 5), "ABCD");
    EXPECT_EQ(desktop.itemText(id, 10, 30), "ABCDEFGH\x82");
    EXPECT_EQ(desktop.itemText(id, 40, 30), "Label");

    // A sorted list keeps its lines in order and answers where a line went.
    EXPECT_EQ(desktop.listAdd(id, 20, "002: second"), 0);
    EXPECT_EQ(desktop.listAdd(id, 20, "001: first"), 0);
    EXPECT_EQ(desktop.listAdd(id, 20, "003: third"), 2);
    EXPECT_EQ(desktop.listCount(id, 20), 3);
    EXPECT_EQ(desktop.listLine(id, 20, 1), "002: second");
    EXPECT_EQ(desktop.listSelection(id, 20), -1);
    desktop.listSetSelection(id, 20, 2);
    EXPECT_EQ(desktop.listSelection(id, 20), 2);
    desktop.listRemove(id, 20, 0);
    EXPECT_EQ(desktop.listLine(id, 20, 0), "002: second");
    // Filling and selecting by the program is no user's act; editing the text is reported.
    EXPECT_EQ(std::count(events.notifications.begin(), events.notifications.end(),
                         std::pair{20, ControlNotification::SelectionChanged}),
              0);

    desktop.setItemChecked(id, 31, true);
    desktop.setItemChecked(id, 32, true);
    EXPECT_FALSE(desktop.itemChecked(id, 31));
    EXPECT_TRUE(desktop.itemChecked(id, 32));
    desktop.setItemChecked(id, 32, false);
    EXPECT_FALSE(desktop.itemChecked(id, 32));

    // A button reports its identifier; Escape reports the dialog's cancelling control.
    QPushButton* done = buttonOf("TEST", "&Done");
    ASSERT_NE(done, nullptr);
    done->click();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(done->window(), &escape);
    EXPECT_EQ(events.commands, (std::vector<int>{50, 2}));
    EXPECT_TRUE(desktop.dialogExists(id)) << "the dialog closes only when its procedure says so";

    desktop.setItemEnabled(id, 50, false);
    EXPECT_FALSE(done->isEnabled());

    desktop.destroyDialog(id);
    EXPECT_FALSE(desktop.dialogExists(id));
    desktop.pumpMessages();
    EXPECT_EQ(buttonOf("TEST", "&Done"), nullptr);
}

// A text's access key belongs to the control after it, as a field's label: it shows underlined
// and takes the focus there, passing over texts; a text with nothing after it to give the focus
// to shows no key.
TEST(QtDesktopDialogs, ATextsAccessKeyGoesToTheControlAfterIt) {
    platform::QtDesktop desktop;
    RecordingDialog events;
    DialogTemplate d;
    d.name = "KEYS";
    d.width = d.height = 100;
    d.controls = {
        ControlTemplate{ControlKind::Text, -1, "File&name:", 4, 4, 40, 8},
        ControlTemplate{ControlKind::Edit, 10, "", 44, 4, 50, 12},
        ControlTemplate{ControlKind::Text, -1, "&Files:", 4, 20, 40, 8},
        ControlTemplate{ControlKind::Text, 11, "", 44, 20, 50, 8},
        ControlTemplate{ControlKind::ListBox, 20, "", 4, 30, 90, 40},
        ControlTemplate{ControlKind::Text, 30, "Fish && &Chips", 4, 74, 40, 8},
        ControlTemplate{ControlKind::PushButton, 40, "Order", 44, 74, 40, 12},
        ControlTemplate{ControlKind::Text, -1, "&Last", 4, 88, 90, 8},
    };
    const platform::DialogId id = desktop.createDialog(d, &events);
    QWidget* top = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "KEYS") top = w;
    }
    ASSERT_NE(top, nullptr);
    std::map<QString, QLabel*> labels;
    for (auto* label : top->findChildren<QLabel*>()) labels[label->text()] = label;
    ASSERT_TRUE(labels.count("File&name:") && labels.count("&Files:"));
    EXPECT_EQ(labels["File&name:"]->buddy(), top->findChild<QLineEdit*>());
    EXPECT_EQ(labels["&Files:"]->buddy(), top->findChild<QListWidget*>());
    ASSERT_TRUE(labels.count("Fish && &Chips"));
    EXPECT_EQ(labels["Fish && &Chips"]->buddy(), top->findChild<QPushButton*>());
    EXPECT_EQ(desktop.itemText(id, 30, 40), "Fish & Chips");
    EXPECT_TRUE(labels.count("Last")) << "a key with no control after it is not shown";
    desktop.destroyDialog(id);
}

// Long lists filled a line at a time with the window pumped in between, as a host's file list
// arrives: every line is there, in the order it came (or sorted, in a sorted list).
TEST(QtDesktopDialogs, LongListsKeepEveryLineInItsOrder) {
    platform::QtDesktop desktop;
    RecordingDialog events;
    const platform::DialogId files =
        desktop.createDialog(*resources::findDialog("FILELIST"), &events);
    const platform::DialogId sorted = desktop.createDialog(testDialog(), &events);
    auto lineNumber = [](int i) {
        char line[48];
        std::snprintf(line, sizeof line, "%08d.ZIP  %6d  a file", (i * 7919) % 100003, i);
        return std::string(line);
    };
    constexpr int count = 6000;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(desktop.listAdd(files, 8000, lineNumber(i)), i);
        desktop.listAdd(sorted, 20, lineNumber(i));
        desktop.pumpMessages();
    }
    ASSERT_EQ(desktop.listCount(files, 8000), count);
    ASSERT_EQ(desktop.listCount(sorted, 20), count);
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(desktop.listLine(files, 8000, i), lineNumber(i));
        expected.push_back(lineNumber(i));
    }
    std::sort(expected.begin(), expected.end());
    for (int i = 0; i < count; ++i) ASSERT_EQ(desktop.listLine(sorted, 20, i), expected[i]);
    desktop.destroyDialog(files);
    desktop.destroyDialog(sorted);
}

TEST(QtDesktopDialogs, ListReportsTheUsersSelectionAndDoubleClick) {
    platform::QtDesktop desktop;
    RecordingDialog events;
    const platform::DialogId id = desktop.createDialog(testDialog(), &events);
    desktop.listAdd(id, 20, "a");
    desktop.listAdd(id, 20, "b");
    auto* list = findIn<QListWidget>("TEST");
    ASSERT_NE(list, nullptr);
    list->setCurrentRow(1);  // as a click does
    emit list->itemDoubleClicked(list->item(1));
    desktop.setItemText(id, 10, "x");
    EXPECT_EQ(events.notifications, (std::vector<std::pair<int, ControlNotification>>{
                                        {20, ControlNotification::SelectionChanged},
                                        {20, ControlNotification::DoubleClicked},
                                        {10, ControlNotification::EditChanged}}));
    desktop.destroyDialog(id);
}

TEST(QtDesktopDialogs, ModalDialogReturnsWhatEndModalWasGiven) {
    platform::QtDesktop desktop;
    RecordingDialog events;
    // Ended while it initialises: no loop runs at all.
    events.onInit = [&](platform::DialogId id) { desktop.endModal(id, 7); };
    EXPECT_EQ(desktop.runModalDialog(testDialog(), &events), 7);

    // Ended by its button, from inside its own loop; the procedure may destroy it there too.
    RecordingDialog clicked;
    clicked.onCommand = [&](platform::DialogId id, int control) {
        if (control == 50) {
            desktop.endModal(id, 3);
            desktop.destroyDialog(id);
        }
    };
    QTimer::singleShot(0, [] {
        if (QPushButton* done = buttonOf("TEST", "&Done")) done->click();
    });
    EXPECT_EQ(desktop.runModalDialog(testDialog(), &clicked), 3);
    EXPECT_EQ(clicked.commands, std::vector<int>{50});
}

TEST(QtDesktopMessages, MessageBoxAnswersTheButtonChosen) {
    platform::QtDesktop desktop;
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(desktop.messageBox("Continue?", "Select Yes/No", platform::MessageIcon::Question,
                                 platform::MessageButtons::YesNo),
              platform::MessageAnswer::No);
}

TEST(QtDesktopSurface, RepaintsGoToTheProgramWhenDelivered) {
    platform::QtDesktop desktop;
    RecordingWindow window;
    resources::MenuResource menu;
    menu.popups = {{"&File", {{110, "Quit"}}, 0}, {"&About", {}, 95}};
    desktop.createMainWindow("Test", menu, nullptr, &window);
    desktop.pumpMessages();
    EXPECT_GE(window.sizes, 1);
    ASSERT_FALSE(window.paints.empty()) << "a new window is painted whole";
    window.paints.clear();

    const platform::CellMetrics cell = desktop.cellMetrics();
    const int width = cell.charWidth * 80, height = cell.charHeight * 25;
    // Scrolling up by a row leaves the bottom row to the program's repaint.
    desktop.scrollPixels(platform::PixelRect{0, 0, width, height}, 0, -cell.charHeight);
    desktop.updateWindow();
    ASSERT_EQ(window.paints.size(), 1u);
    EXPECT_EQ(window.paints[0].left, 0);
    EXPECT_EQ(window.paints[0].top, height - cell.charHeight);
    EXPECT_EQ(window.paints[0].right, width);
    EXPECT_EQ(window.paints[0].bottom, height);

    // An invalidated area waits for the pump (or updateWindow), and is delivered once.
    platform::PixelRect area{10, 20, 30, 40};
    desktop.invalidate(&area, true);
    desktop.pumpMessages();
    desktop.pumpMessages();
    ASSERT_EQ(window.paints.size(), 2u);
    EXPECT_EQ(window.paints[1].left, 10);
    EXPECT_EQ(window.paints[1].bottom, 40);

    desktop.destroyMainWindow();
    EXPECT_FALSE(desktop.mainWindowExists());
}

qtdesk::TerminalSurface* terminalSurface() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* surface = top->findChild<qtdesk::TerminalSurface*>()) return surface;
    }
    return nullptr;
}

TEST(QtDesktopSurface, PicturesAreCopiedOverTheTextClippedToTheSurface) {
    platform::QtDesktop desktop;
    RecordingWindow window;
    resources::MenuResource menu;
    menu.popups = {{"&File", {{110, "Quit"}}, 0}};
    desktop.createMainWindow("Test", menu, nullptr, &window);
    desktop.pumpMessages();
    qtdesk::TerminalSurface* surface = terminalSurface();
    ASSERT_NE(surface, nullptr);
    const uint8_t text[] = {0xDB, 0xDB, 0xDB};  // full blocks in blue
    desktop.drawText(0, 0, text, 3, {0, 0, 255}, {0, 0, 0});

    std::vector<uint32_t> pixels(4 * 3, 0xFF0000);
    pixels[0] = 0x00FF00;
    desktop.drawPicture(0, 0, 4, 3, pixels.data());
    auto rgb = [surface](int x, int y) { return surface->image().pixel(x, y) & 0xFFFFFFu; };
    EXPECT_EQ(rgb(0, 0), 0x00FF00u);
    EXPECT_EQ(rgb(3, 2), 0xFF0000u);
    EXPECT_EQ(rgb(4, 0), 0x0000FFu) << "the text beside the picture stays";
    EXPECT_EQ(rgb(0, 3), 0x0000FFu) << "and below it";

    // Hanging over any edge, only what lies on the surface is drawn.
    const QSize size = surface->image().size();
    desktop.drawPicture(size.width() - 2, size.height() - 1, 4, 3, pixels.data());
    EXPECT_EQ(rgb(size.width() - 1, size.height() - 1), 0xFF0000u);
    pixels.back() = 0x00FFFF;
    desktop.drawPicture(-3, -2, 4, 3, pixels.data());
    EXPECT_EQ(rgb(0, 0), 0x00FFFFu) << "the picture's last pixel";
    EXPECT_EQ(rgb(1, 0), 0xFF0000u) << "left as the first picture drew it";
    desktop.destroyMainWindow();
}

TEST(QtDesktopMenus, AMenuCommandReachesTheProgramDuringAWaitWithoutPumping) {
    platform::QtDesktop desktop;
    RecordingWindow window;
    resources::MenuResource menu;
    menu.popups = {{"&Transfer Options", {{2800, "Abort Transfer"}}, 0}};
    desktop.createMainWindow("Test", menu, nullptr, &window);
    QAction* abort = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(top)) {
            for (QAction* entry : main->menuBar()->actions()) {
                if (entry->menu() != nullptr) abort = entry->menu()->actions().value(0);
            }
        }
    }
    ASSERT_NE(abort, nullptr);
    // Everything drawn so far is shown, so that no wait has anything of its own to present.
    for (int i = 0; i < 5; ++i) {
        desktop.pumpMessages();
        QThread::msleep(20);
    }
    // The user picks the item while the program only waits (a transfer on a silent line).
    QMetaObject::invokeMethod(abort, &QAction::trigger, Qt::QueuedConnection);
    QElapsedTimer waited;
    waited.start();
    while (window.commands.empty() && waited.elapsed() < 4000) desktop.yield();
    EXPECT_EQ(window.commands, (std::vector<int>{2800}));
    EXPECT_LT(waited.elapsed(), 1500);  // dispatched every tenth of a second; room for load
    desktop.destroyMainWindow();
}

TEST(QtDesktopMenus, ItemsAppendedToAPopupCarryTheirCommands) {
    platform::QtDesktop desktop;
    RecordingWindow window;
    resources::MenuResource menu;
    menu.popups = {{"&File", {{110, "Quit"}}, 0}};
    desktop.createMainWindow("Test", menu, nullptr, &window);
    const platform::PopupId popup = desktop.appendPopup("&Main Menu", {});
    desktop.appendPopupItem(popup, {5501, "Files"});
    desktop.appendPopupItem(popup, {5502, "Help"});
    QMenu* host = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(top)) {
            for (QAction* entry : main->menuBar()->actions()) {
                if (entry->text() == "&Main Menu") host = entry->menu();
            }
        }
    }
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->actions().size(), 2);
    EXPECT_EQ(host->actions()[1]->text(), "Help");
    host->actions()[1]->trigger();
    host->actions()[0]->trigger();
    EXPECT_EQ(window.commands, (std::vector<int>{5502, 5501}));
    desktop.removePopup(popup);
    desktop.destroyMainWindow();
}

TEST(QtDesktopSurface, DialogsOfTheMainWindowGoWithIt) {
    RecordingWindow window;
    RecordingDialog events;
    resources::MenuResource menu;
    menu.popups = {{"&File", {{110, "Quit"}}, 0}};
    auto desktop = std::make_unique<platform::QtDesktop>();
    desktop->createMainWindow("Test", menu, nullptr, &window);
    const platform::DialogId panel = desktop->createDialog(testDialog(), &events);
    const platform::PopupId popup = desktop->appendPopup("Transfer Options", {{2800, "Abort"}});
    EXPECT_NE(popup, 0);
    desktop->destroyMainWindow();
    EXPECT_FALSE(desktop->dialogExists(panel));
    EXPECT_EQ(buttonOf("TEST", "&Done"), nullptr);
    desktop->removePopup(popup);
    desktop->destroyDialog(panel);
    desktop.reset();  // nothing is deleted twice
}

TEST(QtDesktopKeys, KeysBecomePcCodesAndCharacters) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        int virtualKey;
        int character;  // -1: none
    };
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", 65, 'a'},
        {Qt::Key_A, Qt::ShiftModifier, "A", 65, 'A'},
        {Qt::Key_C, Qt::ControlModifier, "\x03", 67, 3},
        {Qt::Key_Return, Qt::NoModifier, "\r", platform::vk::enter, 13},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", platform::vk::enter, 13},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", platform::vk::back, 8},
        {Qt::Key_Tab, Qt::NoModifier, "\t", platform::vk::tab, 9},
        // The keyboard decides by the terminal's mode what Shift+Tab sends.
        {Qt::Key_Backtab, Qt::ShiftModifier, "\t", platform::vk::backTab, -1},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", platform::vk::escape, 27},
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", platform::vk::del, -1},
        {Qt::Key_F1, Qt::NoModifier, "", platform::vk::f1, -1},
        {Qt::Key_F12, Qt::NoModifier, "", platform::vk::f12, -1},
        {Qt::Key_Up, Qt::NoModifier, "", platform::vk::up, -1},
        {Qt::Key_Left, Qt::ControlModifier, "", platform::vk::left, -1},
        {Qt::Key_PageDown, Qt::NoModifier, "", platform::vk::pageDown, -1},
        {Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)), 0, 0x82},
        {Qt::Key_M, Qt::AltModifier, "m", 77, -1},  // the menu's, not the board's
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        const qtdesk::PcKeyPress press = qtdesk::pcKeyPress(event);
        SCOPED_TRACE(c.key);
        EXPECT_EQ(press.virtualKey, c.virtualKey);
        EXPECT_EQ(press.character.has_value() ? int(*press.character) : -1, c.character);
    }
    const QKeyEvent ctrlLeft(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_TRUE(qtdesk::pcKeyPress(ctrlLeft).controlHeld);
}

TEST(QtDesktopText, CodePage437BothWays) {
    std::string all;
    for (int b = 32; b < 256; ++b) all.push_back(char(b));
    EXPECT_EQ(qtdesk::cp437FromText(qtdesk::textFromCp437(all)), all);
    EXPECT_EQ(qtdesk::textFromCp437("\xC9\xCD\xBB"), QString::fromUtf8("╔═╗"));
    // Characters the code page lacks become '?', one for each, also outside the BMP.
    EXPECT_EQ(qtdesk::cp437FromText(QString::fromUtf8("a€b😀c")), "a?b?c");
    EXPECT_EQ(qtdesk::cp437Glyph(1), u'\u263A');
}

// The paste types what the clipboard holds: a lone CR or LF stays as it is, and an empty text is
// a text (the paste then sends its zero byte alone).
TEST(QtDesktopText, ClipboardTextKeepsItsLineEnds) {
    platform::QtDesktop desktop;
    QGuiApplication::clipboard()->setText(QString::fromUtf8("one\ntwo\r\nthree\rfour é€"));
    EXPECT_EQ(desktop.clipboardText(), std::optional<std::string>("one\ntwo\r\nthree\rfour \x82?"));
    QGuiApplication::clipboard()->setText(QString());
    EXPECT_EQ(desktop.clipboardText(), std::optional<std::string>(""));
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(desktop.clipboardText(), std::nullopt);
}

TEST(QtDesktopText, SelectedTextGoesToTheClipboardAsUnicode) {
    platform::QtDesktop desktop;
    desktop.setClipboardText("\xC9\xCD\xBB one\r\ntwo \x82");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("╔═╗ one\ntwo é"));
    EXPECT_EQ(desktop.clipboardText(), std::optional<std::string>("\xC9\xCD\xBB one\ntwo \x82"));
    QGuiApplication::clipboard()->clear();
}

// Pixel (x, y) of a cell's coverage, as ink or not.
bool ink(const std::vector<uint8_t>& cell, int width, int x, int y) {
    return cell[size_t(y) * size_t(width) + size_t(x)] != 0;
}

std::vector<bool> edge(const std::vector<uint8_t>& cell, int w, int h, char side) {
    std::vector<bool> pixels;
    const int n = side == 'u' || side == 'd' ? w : h;
    for (int i = 0; i < n; ++i) {
        const int x = side == 'l' ? 0 : side == 'r' ? w - 1 : i;
        const int y = side == 'u' ? 0 : side == 'd' ? h - 1 : i;
        pixels.push_back(ink(cell, w, x, y));
    }
    return pixels;
}

TEST(QtDesktopLineArt, LinesMeetTheirNeighboursAtEveryEdgeAndSize) {
    // Each box-drawing byte's arms by edge: the edge must show exactly the straight line of
    // the arm's weight (so that neighbouring cells join), and nothing where it has no arm.
    const char* arms[] = {"1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200",
                          "0220", "2020", "2010", "1020", "0110", "1001", "1011", "0111",
                          "1101", "0011", "1111", "1102", "2201", "2002", "0202", "2022",
                          "0222", "2202", "0022", "2222", "1022", "2011", "0122", "0211",
                          "2001", "1002", "0102", "0201", "2211", "1122", "1010", "0101"};
    for (auto [w, h] : {std::pair(8, 16), std::pair(10, 19), std::pair(9, 17), std::pair(20, 38)}) {
        const auto horizontal1 = qtdesk::lineArtCoverage(0xC4, w, h);
        const auto horizontal2 = qtdesk::lineArtCoverage(0xCD, w, h);
        const auto vertical1 = qtdesk::lineArtCoverage(0xB3, w, h);
        const auto vertical2 = qtdesk::lineArtCoverage(0xBA, w, h);
        const std::vector<bool> none(size_t(std::max(w, h)), false);
        for (int byte = 0xB3; byte <= 0xDA; ++byte) {
            const auto cell = qtdesk::lineArtCoverage(uint8_t(byte), w, h);
            ASSERT_EQ(cell.size(), size_t(w * h));
            const char* a = arms[byte - 0xB3];
            const struct {
                char side, weight;
                const std::vector<uint8_t>* single;
                const std::vector<uint8_t>* twin;
            } edges[] = {{'u', a[0], &vertical1, &vertical2},
                         {'d', a[1], &vertical1, &vertical2},
                         {'l', a[2], &horizontal1, &horizontal2},
                         {'r', a[3], &horizontal1, &horizontal2}};
            for (const auto& e : edges) {
                const auto got = edge(cell, w, h, e.side);
                const auto want = e.weight == '0'   ? std::vector<bool>(got.size(), false)
                                  : e.weight == '1' ? edge(*e.single, w, h, e.side)
                                                    : edge(*e.twin, w, h, e.side);
                EXPECT_EQ(got, want) << std::hex << byte << " side " << e.side << " at " << std::dec
                                     << w << "x" << h;
            }
        }
        // A double line is two lines with a gap, straight across the whole cell.
        int lines = 0;
        for (int y = 0; y < h; ++y) {
            const bool rowInk = ink(horizontal2, w, 0, y);
            for (int x = 1; x < w; ++x) EXPECT_EQ(ink(horizontal2, w, x, y), rowInk);
            if (rowInk && (y == 0 || !ink(horizontal2, w, 0, y - 1))) ++lines;
        }
        EXPECT_EQ(lines, 2) << w << "x" << h;
    }
}

TEST(QtDesktopLineArt, BlocksFillTheCellAndShadesAreEvenPatterns) {
    const int w = 9, h = 17;
    auto count = [](const std::vector<uint8_t>& cell) {
        return std::count_if(cell.begin(), cell.end(), [](uint8_t k) { return k == 255; });
    };
    EXPECT_EQ(count(qtdesk::lineArtCoverage(0xDB, w, h)), w * h);
    // The halves share no pixel and leave none out.
    for (auto [a, b] : {std::pair(0xDC, 0xDF), std::pair(0xDD, 0xDE)}) {
        const auto first = qtdesk::lineArtCoverage(uint8_t(a), w, h);
        const auto second = qtdesk::lineArtCoverage(uint8_t(b), w, h);
        for (size_t i = 0; i < first.size(); ++i) EXPECT_NE(first[i] == 255, second[i] == 255);
    }
    // Shades: a quarter, a half, three quarters of the pixels, and no grey at all; cells
    // side by side (an odd width shifts the phase) continue the pattern of a wide cell.
    const auto wide = qtdesk::lineArtCoverage(0xB1, 2 * w, 2 * h);
    for (int byte : {0xB0, 0xB1, 0xB2}) {
        const auto big = qtdesk::lineArtCoverage(uint8_t(byte), 2 * w, 2 * h);
        const int level = byte - 0xAF;
        EXPECT_NEAR(double(count(big)) / double(big.size()), level / 4.0, 0.05) << byte;
        for (uint8_t k : big) EXPECT_TRUE(k == 0 || k == 255);
        for (int cy = 0; cy < 2; ++cy) {
            for (int cx = 0; cx < 2; ++cx) {
                const auto cell = qtdesk::lineArtCoverage(uint8_t(byte), w, h, cx * w, cy * h);
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        ASSERT_EQ(ink(cell, w, x, y), ink(big, 2 * w, cx * w + x, cy * h + y))
                            << byte << " cell " << cx << "," << cy;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(qtdesk::lineArtCoverage('A', w, h).empty());
}

TEST(QtDesktopSurface, CellsAreDrawnInTheirColoursWithoutSeams) {
    platform::QtDesktop desktop;
    RecordingWindow window;
    desktop.createMainWindow("Test", resources::MenuResource{}, nullptr, &window);
    desktop.pumpMessages();
    const platform::CellMetrics cell = desktop.cellMetrics();
    const platform::Rgb yellow{255, 255, 0}, navy{0, 0, 128};
    const std::string blocks(60, '\xDB');
    desktop.drawText(0, 0, reinterpret_cast<const uint8_t*>(blocks.data()), 60, yellow, navy);
    const std::string text = "Ag_|";
    desktop.drawText(0, cell.charHeight, reinterpret_cast<const uint8_t*>(text.data()), 4, yellow,
                     navy);
    const QImage image = desktop.surfaceImage();
    ASSERT_GE(image.width(), 60 * cell.charWidth);
    ASSERT_GE(image.height(), 2 * cell.charHeight);
    for (int y = 0; y < cell.charHeight; ++y) {
        for (int x = 0; x < 60 * cell.charWidth; ++x) {
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 0)) << x << "," << y;
        }
    }
    // Glyphs from the font: only blends of the two colours, inside their own cells.
    for (int y = cell.charHeight; y < 2 * cell.charHeight; ++y) {
        for (int x = 0; x < 6 * cell.charWidth; ++x) {
            const QRgb p = image.pixel(x, y);
            if (x >= 4 * cell.charWidth) {
                EXPECT_EQ(p, qRgb(0, 0, 0)) << x << "," << y;
                continue;
            }
            EXPECT_EQ(qRed(p), qGreen(p)) << x << "," << y;
            EXPECT_EQ(qBlue(p), 128 - 128 * qRed(p) / 255) << x << "," << y;
        }
    }
    desktop.destroyMainWindow();
}

QWidget* topLevelTitled(const QString& title) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowTitle() == title) return top;
    }
    return nullptr;
}

TEST(QtDesktopDosWindow, ClosingItEndsItsProgramOnceAndItStaysUntilTheProgramHasEnded) {
    std::vector<int> ended;
    {
        qtdesk::DosWindows windows([&ended](int id) { ended.push_back(id); });
        windows.programStarted(7, "UNZIP", platform::ShowWindowAs::Normal);
        windows.programOutput(7, "inflating: PIC12.BMP\r\n");
        QWidget* window = topLevelTitled("UNZIP");
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->close());  // refused: the program runs on until it has ended
        window->close();
        EXPECT_EQ(ended, std::vector<int>{7});
        ASSERT_EQ(topLevelTitled("UNZIP"), window);
        auto* text = qobject_cast<QPlainTextEdit*>(window);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->toPlainText().startsWith("inflating: PIC12.BMP\n"));
        EXPECT_TRUE(text->toPlainText().contains("ending the program"));
        windows.programEnded(7, 128 + 15);
        EXPECT_EQ(topLevelTitled("UNZIP"), nullptr);
    }
    EXPECT_EQ(ended, std::vector<int>{7});
}

// A batch file with nothing to do (a MOVEFILE.BAT that moves nothing) ends without a window
// flashing up; one that writes, or runs on, shows its window.
TEST(QtDesktopDosWindow, ASilentProgramThatEndsAtOnceShowsNoWindow) {
    qtdesk::DosWindows windows(nullptr);
    auto shown = [](const char* title) {
        QWidget* window = topLevelTitled(title);
        return window != nullptr && window->isVisible();
    };
    auto runEvents = [](int milliseconds) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < milliseconds) QCoreApplication::processEvents();
    };
    windows.programStarted(1, "MOVEFILE", platform::ShowWindowAs::Normal);
    runEvents(100);
    EXPECT_FALSE(shown("MOVEFILE"));
    windows.programEnded(1, 0);
    runEvents(qtdesk::DosWindows::silentShowDelayMs + 200);
    EXPECT_FALSE(shown("MOVEFILE"));

    windows.programStarted(2, "UNZIP", platform::ShowWindowAs::Normal);
    windows.programOutput(2, "Archive: 12.ZIP\r\n");
    EXPECT_TRUE(shown("UNZIP"));
    windows.programStarted(3, "SLOW", platform::ShowWindowAs::Normal);
    runEvents(qtdesk::DosWindows::silentShowDelayMs + 200);
    EXPECT_TRUE(shown("SLOW"));
    windows.programEnded(2, 0);
    windows.programEnded(3, 0);
}

}  // namespace

TEST(QtDesktopMenus, TheTerminalChoiceShowsBesideTheMenuBarAndChangesFromItsMenu) {
    struct ChoiceWindow : RecordingWindow {
        std::vector<platform::TerminalChoice> choices;
        void onTerminalChoice(const platform::TerminalChoice& choice) override {
            choices.push_back(choice);
        }
    };
    platform::QtDesktop desktop;
    ChoiceWindow window;
    resources::MenuResource menu;
    menu.popups = {{"&File", {{110, "Quit"}}, 0}};
    desktop.showTerminalChoice({platform::TerminalMode::Ansi, platform::CharacterSet::Cp437});
    desktop.createMainWindow("Test", menu, nullptr, &window);
    QToolButton* button = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(top)) {
            button = qobject_cast<QToolButton*>(main->menuBar()->cornerWidget());
            // The menu bar keeps its own entries; the choice is no entry of it.
            EXPECT_EQ(main->menuBar()->actions().size(), 1);
        }
    }
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "AN&SI CP437");  // shown as it was before the window existed
    // Its access key is the same in every mode, and opens it as Alt opens the menus.
    EXPECT_EQ(button->shortcut(), QKeySequence("Alt+S"));
    desktop.showTerminalChoice({platform::TerminalMode::Classic, platform::CharacterSet::Cp437});
    EXPECT_EQ(button->text(), "Cla&ssic CP437");
    EXPECT_EQ(button->shortcut(), QKeySequence("Alt+S"));
    desktop.showTerminalChoice({platform::TerminalMode::Ansi, platform::CharacterSet::Utf8});
    EXPECT_EQ(button->text(), "AN&SI UTF-8");
    const QList<QAction*> items = button->menu()->actions();
    ASSERT_EQ(items.size(), 5);
    // Each item has an access key of its own.
    QStringList keys;
    for (const QAction* item : items) {
        if (item->isSeparator()) continue;
        const QKeySequence key = QKeySequence::mnemonic(item->text());
        EXPECT_FALSE(key.isEmpty()) << item->text().toStdString();
        EXPECT_FALSE(keys.contains(key.toString())) << item->text().toStdString();
        keys.append(key.toString());
    }
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_TRUE(items[4]->isChecked());
    items[1]->trigger();  // Classic, keeping UTF-8
    EXPECT_EQ(window.choices,
              (std::vector<platform::TerminalChoice>{
                  {platform::TerminalMode::Classic, platform::CharacterSet::Utf8}}));
    desktop.destroyMainWindow();
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
