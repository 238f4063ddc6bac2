// A desktop for tests and headless tools: it keeps what the program draws in a cell image,
// records caret, beeps, menus, dialogs and message boxes, and lets the caller script the
// user's side (window events, pressed dialog controls, message-box answers, the clipboard).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop_services.h"
#include "resources/resource_types.h"

namespace platform {

class ScriptedDesktop : public DesktopServices {
  public:
    // One cell of the window's backing image. A cell that a scroll uncovered and nothing has
    // drawn since holds the character 0.
    struct ImageCell {
        uint8_t character = ' ';
        Rgb foreground{255, 255, 255};
        Rgb background{0, 0, 0};
    };

    struct DrawnText {
        int x = 0, y = 0;  // pixels
        std::string text;
        Rgb foreground, background;
    };

    struct DrawnPicture {
        int x = 0, y = 0, width = 0, height = 0;
        std::vector<uint32_t> pixels;
    };

    struct Scroll {
        PixelRect area;
        int dx = 0, dy = 0;
    };

    struct MessageBoxCall {
        std::string text;
        std::string caption;
        MessageIcon icon = MessageIcon::None;
        MessageButtons buttons = MessageButtons::Ok;
        MessageAnswer answer = MessageAnswer::Ok;
        bool scripted = false;  // the answer came from the queue, not the default
    };

    struct Control {
        resources::ControlKind kind = resources::ControlKind::Text;
        int id = -1;
        std::string text;
        bool checked = false;
        bool enabled = true;
        std::vector<std::string> lines;  // list boxes
        int selection = -1;
        int textLimit = 0;          // edits: 0 for none
        bool textSelected = false;  // edits: the whole text was selected and not changed since
        int horizontalExtent = 0;
        std::set<int> markedLines;  // list boxes: the lines shown as marked
    };

    struct Dialog {
        DialogId id = 0;
        std::string name;
        std::string caption;
        bool modal = false;
        bool open = true;
        DialogEvents* events = nullptr;
        int focusControl = -1;
        std::map<int, Control> controls;  // by identifier; controls with id -1 are not kept
        std::optional<int> modalResult;
    };

    struct Popup {
        PopupId id = 0;
        std::string title;
        std::vector<resources::MenuItem> items;
        int command = 0;
    };

    struct Caret {
        bool created = false;
        int width = 0, height = 0;
        int x = 0, y = 0;
        int blinkMilliseconds = 0;
        bool visible = false;
        int showCalls = 0, hideCalls = 0;
    };

    // A modal dialog's script step: runs inside runModalDialog with the dialog's identifier.
    using ModalAction = std::function<void(ScriptedDesktop&, DialogId)>;

    ScriptedDesktop();

    // ---- What the scripted user does ----
    void setClientSize(int width, int height);  // before the window is created; default 640x480
    void setCellMetrics(CellMetrics metrics);
    void queueKeyDown(int virtualKey, bool controlHeld = false);
    void queueCharacter(uint8_t character);
    void queueCommand(int command);
    void queueFocus(bool gained);
    void queueSize(int clientWidth, int clientHeight);
    void queueScroll(int bar, int code, int thumb);
    void queueMouse(MouseAction action, int x, int y);  // the left button, in client pixels
    void queueWheel(int rows);
    void queueHistoryBar(int rowsBack);
    void queueQuit();  // the next pumpMessages answers false
    // Calls the dialog procedure for the control, as a click does (a push button takes the
    // focus). The control's own state is not changed (set check marks and edit texts first
    // with setItemChecked / setItemText). False, and nothing happens, when the dialog is not
    // open or the control is missing or disabled.
    bool pressControl(DialogId dialog, int controlId);
    // The Enter key: the default button's command, the focus staying where it is. False when
    // the dialog has no enabled default button.
    bool pressEnter(DialogId dialog);
    // The user types into an edit: its text becomes text (cut to the edit's limit) and the
    // dialog procedure hears of the change. False when the dialog or the edit is missing.
    bool typeText(DialogId dialog, int controlId, const std::string& text);
    // The user clicks (or double-clicks) line index of a list: it becomes the selection, the
    // list gets the focus, and the procedure hears of it. False when there is no such line.
    bool clickListLine(DialogId dialog, int controlId, int index, bool doubleClick);
    // Steps run in order by runModalDialog; a modal dialog that runs out of steps without
    // being ended is ended with -1 and counted in unansweredModals().
    void queueModalAction(ModalAction action);
    void queueModalPress(int controlId);  // presses the control in the running modal dialog
    void queueMessageBoxAnswer(MessageAnswer answer);
    void setClipboard(std::optional<std::string> text);
    // Called by yield(); tests advance a fake clock here, tools poll a descriptor.
    void setYieldHook(std::function<void()> hook);
    // Keep every drawn text, scroll and paint in the history (on by default).
    void setKeepHistory(bool keep);

    // ---- What the program did ----
    WindowEvents* windowEvents() const { return windowEvents_; }
    const std::string& mainWindowTitle() const { return title_; }
    int mainWindowCreations() const { return windowCreations_; }
    int maximiseCalls() const { return maximiseCalls_; }
    bool closeEnabled() const { return closeEnabled_; }
    const ImageCell& imageCell(int column, int row) const;  // by cell of the backing image
    int imageColumns() const { return imageColumns_; }
    int imageRows() const { return imageRows_; }
    std::string imageRowText(int row) const;  // the characters of one image row
    const std::vector<DrawnText>& drawnTexts() const { return drawn_; }
    const std::vector<Scroll>& scrolls() const { return scrolls_; }
    const std::vector<DrawnPicture>& drawnPictures() const { return pictures_; }
    const std::vector<PixelRect>& paints() const { return paints_; }  // delivered repaints
    void clearHistory();
    const Caret& caret() const { return caret_; }
    int historyBarRows() const { return historyBarRows_; }
    int historyBarRowsBack() const { return historyBarRowsBack_; }
    int frames() const { return frames_; }
    int beeps() const { return beeps_; }
    const std::vector<Popup>& menuBar() const { return menuBar_; }
    const std::vector<MessageBoxCall>& messageBoxes() const { return messageBoxes_; }
    int pendingMessageBoxAnswers() const { return static_cast<int>(answers_.size()); }
    int unansweredModals() const { return unansweredModals_; }
    int pendingEvents() const { return static_cast<int>(events_.size()); }
    bool repaintPending() const { return repaintPending_; }

    // Dialogs, open or closed, by identifier; nullptr when unknown.
    const Dialog* dialog(DialogId id) const;
    // The most recently created dialog from the named template that is still open; 0 if none.
    DialogId openDialogNamed(const std::string& name) const;
    // Every dialog ever created from the named template, oldest first.
    std::vector<DialogId> dialogsNamed(const std::string& name) const;
    const Control* control(DialogId dialog, int controlId) const;

    // ---- DesktopServices ----
    bool mainWindowExists() const override { return windowExists_; }
    void createMainWindow(const std::string& title, const resources::MenuResource& menu,
                          const resources::IconResource* icon, WindowEvents* events) override;
    void destroyMainWindow() override;
    void setMainWindowTitle(const std::string& title) override { title_ = title; }
    void showMainWindowMaximised() override { ++maximiseCalls_; }
    void setCloseEnabled(bool enabled) override { closeEnabled_ = enabled; }
    CellMetrics cellMetrics() override { return metrics_; }

    void drawText(int x, int y, const uint8_t* text, int count, Rgb foreground,
                  Rgb background) override;
    void scrollPixels(const PixelRect& area, int dx, int dy) override;
    void invalidate(const PixelRect* area, bool erase) override;
    void updateWindow() override;
    void drawPicture(int x, int y, int width, int height, const uint32_t* pixels) override;

    void createCaret(int width, int height) override;
    void setCaretPosition(int x, int y) override;
    void setCaretBlinkTime(std::chrono::milliseconds interval) override {
        caret_.blinkMilliseconds = static_cast<int>(interval.count());
    }
    void showCaret() override;
    void hideCaret() override;
    void setHistoryBar(int rows, int rowsBack) override {
        historyBarRows_ = rows;
        historyBarRowsBack_ = rowsBack;
    }

    void beep() override { ++beeps_; }

    PopupId appendPopup(const std::string& title,
                        const std::vector<resources::MenuItem>& items) override;
    void removePopup(PopupId popup) override;
    void removeMenuBarItem(int position) override;
    void appendPopupItem(PopupId popup, const resources::MenuItem& item) override;

    DialogId createDialog(const resources::DialogTemplate& dialog, DialogEvents* events) override;
    int runModalDialog(const resources::DialogTemplate& dialog, DialogEvents* events) override;
    void endModal(DialogId dialog, int result) override;
    void destroyDialog(DialogId dialog) override;
    bool dialogExists(DialogId dialog) const override;

    void setDialogCaption(DialogId dialog, const std::string& caption) override;
    void setItemText(DialogId dialog, int control, const std::string& text) override;
    void setItemTextLimit(DialogId dialog, int control, int limit) override;
    void selectItemText(DialogId dialog, int control) override;
    std::string itemText(DialogId dialog, int control, int maxLength) override;
    void setItemChecked(DialogId dialog, int control, bool checked) override;
    bool itemChecked(DialogId dialog, int control) override;
    void setItemEnabled(DialogId dialog, int control, bool enabled) override;
    void setItemFocus(DialogId dialog, int control) override;
    int focusedItem(DialogId dialog) override;
    int listAdd(DialogId dialog, int list, const std::string& line) override;
    void listRemove(DialogId dialog, int list, int index) override;
    void listClear(DialogId dialog, int list) override;
    int listCount(DialogId dialog, int list) override;
    int listSelection(DialogId dialog, int list) override;
    void listSetSelection(DialogId dialog, int list, int index) override;
    std::string listLine(DialogId dialog, int list, int index) override;
    void listSetMarked(DialogId dialog, int list, int index, bool marked) override {
        if (Control* c = findControl(dialog, list)) {
            if (marked) {
                c->markedLines.insert(index);
            } else {
                c->markedLines.erase(index);
            }
        }
    }
    void setListHorizontalExtent(DialogId dialog, int list, int pixels) override;

    MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons) override;

    bool pumpMessages() override;
    void yield() override;

    std::optional<std::string> clipboardText() override { return clipboard_; }
    void setClipboardText(const std::string& text) override { clipboard_ = text; }

  private:
    struct Event {
        enum class Kind {
            KeyDown,
            Character,
            Command,
            Focus,
            Size,
            Scroll,
            Mouse,
            Wheel,
            HistoryBar,
            Quit
        } kind;
        int a = 0, b = 0, c = 0;
    };

    DialogId openDialog(const resources::DialogTemplate& dialog, DialogEvents* events, bool modal);
    Control* findControl(DialogId dialog, int controlId);
    void resizeImage();
    void deliverRepaint();

    CellMetrics metrics_;
    int clientWidth_ = 640, clientHeight_ = 480;
    int imageColumns_ = 0, imageRows_ = 0;
    std::vector<ImageCell> image_;

    bool windowExists_ = false;
    int windowCreations_ = 0;
    int maximiseCalls_ = 0;
    bool closeEnabled_ = true;
    std::string title_;
    WindowEvents* windowEvents_ = nullptr;

    std::deque<Event> events_;
    bool quitPending_ = false;
    bool repaintPending_ = false;
    PixelRect repaintArea_;

    bool keepHistory_ = true;
    std::vector<DrawnText> drawn_;
    std::vector<Scroll> scrolls_;
    std::vector<DrawnPicture> pictures_;
    std::vector<PixelRect> paints_;

    Caret caret_;
    int historyBarRows_ = 0, historyBarRowsBack_ = 0;
    int frames_ = 0;
    int beeps_ = 0;

    std::vector<Popup> menuBar_;
    PopupId nextPopup_ = 1;

    std::map<DialogId, Dialog> dialogs_;
    DialogId nextDialog_ = 1;
    std::vector<DialogId> modalStack_;
    std::deque<ModalAction> modalActions_;
    int unansweredModals_ = 0;

    std::deque<MessageAnswer> answers_;
    std::vector<MessageBoxCall> messageBoxes_;
    std::optional<std::string> clipboard_;
    std::function<void()> yieldHook_;
};

}  // namespace platform
