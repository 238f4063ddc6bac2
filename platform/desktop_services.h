// The windowing system as the program uses it: one main window with a menu bar and a text
// surface, dialogs built from templates, message boxes, the caret, the clipboard and the
// message pump. All texts are code page 437 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal_mode.h"
#include "resources/resource_types.h"

namespace platform {

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct CellMetrics {
    int charWidth = 8;
    int charHeight = 16;
};

enum class MessageIcon { None, Stop, Question, Exclamation, Information };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// Virtual key codes of the keys the program looks at (the PC's codes).
namespace vk {
inline constexpr int back = 8, tab = 9, enter = 13, shift = 16, control = 17, escape = 27;
inline constexpr int pageUp = 33, pageDown = 34, end = 35, home = 36;
inline constexpr int left = 37, up = 38, right = 39, down = 40;
inline constexpr int insert = 45, del = 46;
inline constexpr int f1 = 112, f10 = 121, f12 = 123;
// Shift+Tab, which the PC reports as Tab with Shift held: a code of its own (unassigned among
// the PC's), so that ANSI mode can send back-tab for it.
inline constexpr int backTab = 14;
}  // namespace vk

// Where a paste takes its text: the clipboard, or the X selection (the middle button).
enum class PasteSource { Clipboard, Selection };

// What the left mouse button does over the text surface.
enum class MouseAction { Press, Drag, Release };

using DialogId = int;  // 0 is no dialog
using PopupId = int;   // 0 is no popup

// The main window's events, delivered from inside pumpMessages (or from a modal loop).
class WindowEvents {
  public:
    virtual ~WindowEvents() = default;
    virtual void onPaint(const PixelRect& area) = 0;
    virtual void onSize(int clientWidth, int clientHeight) = 0;
    virtual void onFocus(bool gained) = 0;
    virtual void onKeyDown(int virtualKey, bool controlHeld) = 0;
    virtual void onCharacter(uint8_t character) = 0;  // code page 437, after translation
    virtual void onCommand(int command) = 0;          // menu commands
    virtual void onScroll(int bar, int code, int thumb) = 0;
    // The desktop is about to show the text surface: draw what changed since last time. Comes
    // at the desktop's frame rate while the program writes, and before every wait.
    virtual void onFrame() {}
    // The left button over the text surface, in pixels of the client area.
    virtual void onMouse(MouseAction /*action*/, int /*x*/, int /*y*/) {}
    // The wheel turned: rows towards older text (negative towards newer).
    virtual void onWheel(int /*rows*/) {}
    // The user moved the history bar: the rows back from the live screen it now stands at.
    virtual void onHistoryBar(int /*rowsBack*/) {}
    // A paste key or the middle button over the text surface.
    virtual void onPaste(PasteSource /*source*/) {}
    // The user chose a terminal mode or character set from the window's terminal menu.
    virtual void onTerminalChoice(const TerminalChoice& /*choice*/) {}
};

enum class ControlNotification { SelectionChanged, DoubleClicked, EditChanged };

// A dialog procedure: told of the commands of its controls.
class DialogEvents {
  public:
    virtual ~DialogEvents() = default;
    virtual void onInitDialog(DialogId) {}
    virtual void onDialogCommand(DialogId dialog, int controlId) = 0;
    // What a list or an edit reports on its own: a selection changed by the user, a
    // double-click on a list line, an edit's text changed (also when set by the program).
    virtual void onControlNotification(DialogId, int /*controlId*/, ControlNotification) {}
};

class DesktopServices {
  public:
    virtual ~DesktopServices() = default;

    // Main window. Creating it shows it maximised; a resize and a paint follow as events.
    virtual bool mainWindowExists() const = 0;
    virtual void createMainWindow(const std::string& title, const resources::MenuResource& menu,
                                  const resources::IconResource* icon, WindowEvents* events) = 0;
    virtual void destroyMainWindow() = 0;
    virtual void setMainWindowTitle(const std::string& title) = 0;
    virtual void showMainWindowMaximised() = 0;  // and give it the focus
    virtual void setCloseEnabled(bool enabled) = 0;
    virtual CellMetrics cellMetrics() = 0;

    // The text surface. Drawing goes to the window's backing image at once with the colours
    // given; scrolling moves its pixels; invalidate asks for a repaint (an onPaint event).
    virtual void drawText(int x, int y, const uint8_t* text, int count, Rgb foreground,
                          Rgb background) = 0;
    // Text that blinks: shown and hidden in turn until the cells are drawn again.
    virtual void drawBlinkingText(int x, int y, const uint8_t* text, int count, Rgb foreground,
                                  Rgb background) {
        drawText(x, y, text, count, foreground, background);
    }
    virtual void scrollPixels(const PixelRect& area, int dx, int dy) = 0;
    virtual void invalidate(const PixelRect* area, bool erase) = 0;  // nullptr: whole client
    virtual void updateWindow() = 0;  // deliver a pending repaint now
    // Copies a picture onto the text surface with its top-left corner at (x, y), clipped to the
    // surface. pixels: width * height values 0xRRGGBB, top row first.
    virtual void drawPicture(int x, int y, int width, int height, const uint32_t* pixels) {
        (void)x, (void)y, (void)width, (void)height, (void)pixels;
    }

    // Caret.
    virtual void createCaret(int width, int height) = 0;
    virtual void setCaretPosition(int x, int y) = 0;
    virtual void setCaretBlinkTime(int milliseconds) = 0;
    virtual void showCaret() = 0;
    virtual void hideCaret() = 0;

    // The history bar beside the text surface: how many rows lie behind the live screen and
    // how far back the view stands.
    virtual void setHistoryBar(int /*rows*/, int /*rowsBack*/) {}
    // The terminal's mode and character set, shown in the window beside the menu bar with a
    // menu that changes them (the change comes back as onTerminalChoice).
    virtual void showTerminalChoice(const TerminalChoice& /*choice*/) {}

    virtual void beep() = 0;

    // Menu bar popups added and removed at run time.
    virtual PopupId appendPopup(const std::string& title,
                                const std::vector<resources::MenuItem>& items) = 0;
    virtual void removePopup(PopupId popup) = 0;
    // Removes whatever stands at a position of the menu bar (from 0); nothing when there is no
    // such position.
    virtual void removeMenuBarItem(int position) = 0;
    // Adds one item at the end of a popup already on the menu bar.
    virtual void appendPopupItem(PopupId popup, const resources::MenuItem& item) {
        (void)popup, (void)item;
    }

    // Dialogs from templates. A modeless dialog returns at once; a modal one returns the value
    // given to endModal after running its own message loop. The events object is the caller's
    // and may keep the state of the dialog's owner (the owner is often the events object
    // itself): the desktop calls it only while the dialog exists, so an owner that destroys
    // its dialogs before it goes is never called after. The main window's events likewise
    // until destroyMainWindow.
    virtual DialogId createDialog(const resources::DialogTemplate& dialog,
                                  DialogEvents* events) = 0;
    virtual int runModalDialog(const resources::DialogTemplate& dialog, DialogEvents* events) = 0;
    virtual void endModal(DialogId dialog, int result) = 0;
    virtual void destroyDialog(DialogId dialog) = 0;
    virtual bool dialogExists(DialogId dialog) const = 0;

    virtual void setDialogCaption(DialogId dialog, const std::string& caption) = 0;
    virtual void setItemText(DialogId dialog, int control, const std::string& text) = 0;
    // The longest text an edit takes from the user (the program's own texts are cut to it too).
    virtual void setItemTextLimit(DialogId dialog, int control, int limit) = 0;
    // Selects the whole text of an edit.
    virtual void selectItemText(DialogId dialog, int control) = 0;
    // At most maxLength - 1 characters, as an edit hands out with room for its terminator.
    virtual std::string itemText(DialogId dialog, int control, int maxLength) = 0;
    virtual void setItemChecked(DialogId dialog, int control, bool checked) = 0;
    virtual bool itemChecked(DialogId dialog, int control) = 0;
    virtual void setItemEnabled(DialogId dialog, int control, bool enabled) = 0;
    virtual void setItemFocus(DialogId dialog, int control) = 0;
    // Brings a modeless dialog to the front and gives it the keyboard.
    virtual void activateDialog(DialogId /*dialog*/) {}
    // The identifier of the control that has the focus in the dialog; -1 when none has it.
    virtual int focusedItem(DialogId dialog) = 0;
    virtual int listAdd(DialogId dialog, int list, const std::string& line) = 0;  // its index
    virtual void listRemove(DialogId dialog, int list, int index) = 0;
    virtual void listClear(DialogId dialog, int list) = 0;
    virtual int listCount(DialogId dialog, int list) = 0;
    virtual int listSelection(DialogId dialog, int list) = 0;  // -1 when none
    virtual void listSetSelection(DialogId dialog, int list, int index) = 0;
    virtual std::string listLine(DialogId dialog, int list, int index) = 0;
    // Shows a list line as marked (or not): the host's file list shows the files marked for
    // download.
    virtual void listSetMarked(DialogId dialog, int list, int index, bool marked) {
        (void)dialog, (void)list, (void)index, (void)marked;
    }
    // How far (in pixels) the list's lines may be scrolled sideways.
    virtual void setListHorizontalExtent(DialogId dialog, int list, int pixels) {
        (void)dialog, (void)list, (void)pixels;
    }

    virtual MessageAnswer messageBox(const std::string& text, const std::string& caption,
                                     MessageIcon icon, MessageButtons buttons) = 0;

    // Dispatches every pending event without waiting. False when the windowing system asked
    // the program to quit.
    virtual bool pumpMessages() = 0;
    // Lets the system breathe: may block briefly (about a millisecond) when nothing is
    // pending, and returns early when line data or a window event arrives.
    virtual void yield() = 0;
    // The wait of a program with nothing to do: sleeps until line data, a window event or a
    // timer of the window's (the caret's blink), or until limitMs have passed (below 0: no
    // limit); may return early. Only the main loop waits so: every other wait has a time-out
    // of its own to look at, and yields.
    virtual void waitForInput(int limitMs) {
        (void)limitMs;
        yield();
    }

    // Clipboard text in code page 437, its line ends as the clipboard holds them; nothing when
    // it holds no text (an empty text is a text).
    virtual std::optional<std::string> clipboardText() = 0;
    // The X selection's text, as the middle button pastes it; nothing where there is none.
    virtual std::optional<std::string> selectionText() { return std::nullopt; }
    // Puts text (code page 437, CR LF line ends) on the desktop's clipboard.
    virtual void setClipboardText(const std::string& /*text*/) {}
};

}  // namespace platform
