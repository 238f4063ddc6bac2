/*
 * Plays both the window system and its user in memory. A test queues events, modal actions and
 * message box answers, and the program's calls change records the test can inspect. pumpMessages
 * drives it all: it empties the event queue into the window's handlers, then delivers one merged
 * repaint and one frame. Drawing goes to a grid of character cells that stands for the screen.
 * runModalDialog alternates between pumping and scripted actions until its dialog ends. Closed
 * dialogs keep their records, marked as not open.
 */
#include "platform/scripted/scripted_desktop.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {
namespace {

bool isListBox(resources::ControlKind kind) {
    return kind == resources::ControlKind::ListBox || kind == resources::ControlKind::SortedListBox;
}

// Rounds toward minus infinity, where plain division rounds toward zero. With 8-pixel cells, x =
// -3 gives column -1 and not 0, so text starting left of the window is not shifted into its first
// column.
int floorDiv(int value, int divisor) {
    int q = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --q;
    return q;
}

}  // namespace

ScriptedDesktop::ScriptedDesktop() {
    resizeImage();
}

// ---- Scripted user ----

void ScriptedDesktop::setClientSize(int width, int height) {
    // Takes effect at once and tells the program nothing; queueSize is the way to have onSize
    // called.
    clientWidth_ = width;
    clientHeight_ = height;
    resizeImage();
}

void ScriptedDesktop::setCellMetrics(CellMetrics metrics) {
    metrics_ = metrics;
    resizeImage();
}

void ScriptedDesktop::resizeImage() {
    // Only whole cells count: 645 pixels at 8 per cell make 80 columns. The inner maximum prevents
    // a division by zero, the outer one keeps at least one cell. The old contents are lost, as
    // every cell is reset.
    imageColumns_ = std::max(1, clientWidth_ / std::max(1, metrics_.charWidth));
    imageRows_ = std::max(1, clientHeight_ / std::max(1, metrics_.charHeight));
    image_.assign(static_cast<size_t>(imageColumns_) * imageRows_, ImageCell{});
}

void ScriptedDesktop::queueKeyDown(int virtualKey, bool controlHeld) {
    // The three numbers of an event mean something different for each kind; pumpMessages unpacks
    // them, so both places must agree on their order.
    events_.push_back({Event::Kind::KeyDown, virtualKey, controlHeld ? 1 : 0, 0});
}
void ScriptedDesktop::queueCharacter(uint8_t character) {
    events_.push_back({Event::Kind::Character, character, 0, 0});
}
void ScriptedDesktop::queueCommand(int command) {
    events_.push_back({Event::Kind::Command, command, 0, 0});
}
void ScriptedDesktop::queueFocus(bool gained) {
    events_.push_back({Event::Kind::Focus, gained ? 1 : 0, 0, 0});
}
void ScriptedDesktop::queueSize(int clientWidth, int clientHeight) {
    events_.push_back({Event::Kind::Size, clientWidth, clientHeight, 0});
}
void ScriptedDesktop::queueScroll(int bar, int code, int thumb) {
    events_.push_back({Event::Kind::Scroll, bar, code, thumb});
}

void ScriptedDesktop::queueMouse(MouseAction action, int x, int y) {
    events_.push_back({Event::Kind::Mouse, static_cast<int>(action), x, y});
}

void ScriptedDesktop::queueWheel(int rows) {
    events_.push_back({Event::Kind::Wheel, rows, 0, 0});
}

void ScriptedDesktop::queueHistoryBar(int rowsBack) {
    events_.push_back({Event::Kind::HistoryBar, rowsBack, 0, 0});
}
void ScriptedDesktop::queueQuit() {
    events_.push_back({Event::Kind::Quit, 0, 0, 0});
}

// Answers whether the control could be pressed: false for a closed dialog, an unknown control or a
// disabled one. A dialog without a handler still counts as pressed.
bool ScriptedDesktop::pressControl(DialogId dialog, int controlId) {
    auto it = dialogs_.find(dialog);
    if (it == dialogs_.end() || !it->second.open) return false;
    Control* c = findControl(dialog, controlId);
    if (c == nullptr || !c->enabled) return false;
    DialogEvents* events = it->second.events;
    if (events != nullptr) events->onDialogCommand(dialog, controlId);
    return true;
}

void ScriptedDesktop::queueModalAction(ModalAction action) {
    modalActions_.push_back(std::move(action));
}

void ScriptedDesktop::queueModalPress(int controlId) {
    queueModalAction([controlId](ScriptedDesktop& desktop, DialogId id) {
        // The answer is dropped, so a press on a disabled control uses up its action and the
        // dialog moves on to the next one.
        desktop.pressControl(id, controlId);
    });
}

void ScriptedDesktop::queueMessageBoxAnswer(MessageAnswer answer) {
    answers_.push_back(answer);
}

void ScriptedDesktop::setClipboard(std::optional<std::string> text) {
    clipboard_ = std::move(text);
}

void ScriptedDesktop::setYieldHook(std::function<void()> hook) {
    yieldHook_ = std::move(hook);
}

void ScriptedDesktop::setKeepHistory(bool keep) {
    keepHistory_ = keep;
}

// ---- Records ----

const ScriptedDesktop::ImageCell& ScriptedDesktop::imageCell(int column, int row) const {
    // Static, because the caller gets a reference that has to outlive the call.
    static const ImageCell outside{};
    if (column < 0 || row < 0 || column >= imageColumns_ || row >= imageRows_) return outside;
    return image_[static_cast<size_t>(row) * imageColumns_ + column];
}

std::string ScriptedDesktop::imageRowText(int row) const {
    std::string text;
    // The text has imageColumns_ characters whatever was drawn. Cells uncovered by a scroll hold
    // character 0 and put zero bytes into it, so it cannot be treated as a C string.
    for (int x = 0; x < imageColumns_; ++x) text += static_cast<char>(imageCell(x, row).character);
    return text;
}

void ScriptedDesktop::clearHistory() {
    // Only the drawing records go; the image, the dialogs and the message box calls stay.
    drawn_.clear();
    scrolls_.clear();
    paints_.clear();
    pictures_.clear();
}

const ScriptedDesktop::Dialog* ScriptedDesktop::dialog(DialogId id) const {
    auto it = dialogs_.find(id);
    return it == dialogs_.end() ? nullptr : &it->second;
}

DialogId ScriptedDesktop::openDialogNamed(const std::string& name) const {
    // Ids grow with each dialog, so going backwards finds the newest open one of that name; 0
    // means there is none.
    for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it) {
        if (it->second.open && it->second.name == name) return it->first;
    }
    return 0;
}

std::vector<DialogId> ScriptedDesktop::dialogsNamed(const std::string& name) const {
    std::vector<DialogId> ids;
    // Closed dialogs are listed too, which lets a test count how often one was opened.
    for (const auto& [id, d] : dialogs_) {
        if (d.name == name) ids.push_back(id);
    }
    return ids;
}

const ScriptedDesktop::Control* ScriptedDesktop::control(DialogId dialog, int controlId) const {
    auto it = dialogs_.find(dialog);
    if (it == dialogs_.end()) return nullptr;
    auto c = it->second.controls.find(controlId);
    return c == it->second.controls.end() ? nullptr : &c->second;
}

ScriptedDesktop::Control* ScriptedDesktop::findControl(DialogId dialog, int controlId) {
    // Removing const is legitimate here: this method is not const, so the control it finds belongs
    // to a modifiable object.
    return const_cast<Control*>(std::as_const(*this).control(dialog, controlId));
}

// ---- Main window ----

void ScriptedDesktop::createMainWindow(const std::string& title,
                                       const resources::MenuResource& menu,
                                       const resources::IconResource*, WindowEvents* events) {
    windowExists_ = true;
    ++windowCreations_;
    title_ = title;
    windowEvents_ = events;
    menuBar_.clear();
    for (const auto& popup : menu.popups) {
        // Ids come from the same counter that appendPopup uses, so the menu's own popups and those
        // added later never share one.
        menuBar_.push_back({nextPopup_++, popup.title, popup.items, popup.command});
    }
    resizeImage();
    // The window comes up maximised: its size and first paint arrive as events.
    events_.push_front({Event::Kind::Size, clientWidth_, clientHeight_, 0});
    invalidate(nullptr, true);
}

void ScriptedDesktop::destroyMainWindow() {
    windowExists_ = false;
    windowEvents_ = nullptr;
    // Whatever is still queued is dropped, a Quit included. When a handler destroys the window
    // during a pump, this also ends the pump's loop.
    events_.clear();
    repaintPending_ = false;
    menuBar_.clear();
}

void ScriptedDesktop::drawText(int x, int y, const uint8_t* text, int count, Rgb foreground,
                               Rgb background) {
    // The record keeps the whole text at its pixel position, even where the image below clips it.
    if (keepHistory_) {
        drawn_.push_back({x, y, std::string(reinterpret_cast<const char*>(text), count), foreground,
                          background});
    }
    const int row = floorDiv(y, metrics_.charHeight);
    if (row < 0 || row >= imageRows_) return;
    const int column = floorDiv(x, metrics_.charWidth);
    // Clips character by character: with 8-pixel cells, x = -16 starts at column -2, so the first
    // two characters are skipped and the third lands in column 0.
    for (int i = 0; i < count; ++i) {
        const int cx = column + i;
        if (cx < 0) continue;
        if (cx >= imageColumns_) break;
        image_[static_cast<size_t>(row) * imageColumns_ + cx] = {text[i], foreground, background};
    }
}

void ScriptedDesktop::scrollPixels(const PixelRect& area, int dx, int dy) {
    if (keepHistory_) scrolls_.push_back({area, dx, dy});
    // From here on everything is in cells: the area is clipped to the image and the distances are
    // rounded down to whole cells.
    const int left = std::max(0, floorDiv(area.left, metrics_.charWidth));
    const int top = std::max(0, floorDiv(area.top, metrics_.charHeight));
    const int right = std::min(imageColumns_, floorDiv(area.right, metrics_.charWidth));
    const int bottom = std::min(imageRows_, floorDiv(area.bottom, metrics_.charHeight));
    const int cdx = floorDiv(dx, metrics_.charWidth);
    const int cdy = floorDiv(dy, metrics_.charHeight);
    if (left >= right || top >= bottom) return;
    ImageCell uncovered;
    // Cells that the scroll leaves empty hold character 0 until something is drawn or erased
    // there.
    uncovered.character = 0;
    const int width = right - left;
    // Rows are moved in place, in the order that never reads a row already overwritten.
    auto moveRow = [&](int y) {
        ImageCell* target = &image_[static_cast<size_t>(y) * imageColumns_ + left];
        // A row takes its content from cdy rows above it: with cdy = -1, row 3 receives row 4. If
        // that source lies outside the area, or the sideways shift is as wide as the area, the row
        // becomes blank.
        const int sy = y - cdy;
        if (sy < top || sy >= bottom || cdx >= width || -cdx >= width) {
            std::fill(target, target + width, uncovered);
            return;
        }
        const ImageCell* source = &image_[static_cast<size_t>(sy) * imageColumns_ + left];
        if (cdx >= 0) {
            // Source and target overlap when the shift is purely sideways, which memmove allows
            // and memcpy does not. In an area 80 wide, cdx = 2 moves 78 cells and blanks the first
            // 2.
            std::memmove(target + cdx, source, sizeof(ImageCell) * (width - cdx));
            std::fill(target, target + cdx, uncovered);
        } else {
            // Subtracting the negative cdx moves the source to the right: with width 10 and cdx =
            // -3, cells 3 to 9 go to 0 to 6, and 7 to 9 are blanked.
            std::memmove(target, source - cdx, sizeof(ImageCell) * (width + cdx));
            std::fill(target + width + cdx, target + width, uncovered);
        }
    };
    // Moving content up reads rows further down, which are still untouched when working from the
    // top. Moving it down reads rows further up, so the work starts at the bottom.
    if (cdy <= 0) {
        for (int y = top; y < bottom; ++y) moveRow(y);
    } else {
        for (int y = bottom - 1; y >= top; --y) moveRow(y);
    }
}

void ScriptedDesktop::invalidate(const PixelRect* area, bool erase) {
    if (!windowExists_) return;
    // No area means the whole client area. The clipping that follows can leave nothing, and then
    // no repaint is requested.
    PixelRect rect = area != nullptr ? *area : PixelRect{0, 0, clientWidth_, clientHeight_};
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, clientWidth_);
    rect.bottom = std::min(rect.bottom, clientHeight_);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return;
    if (erase) {
        // The first cell is rounded down and the last one up, so partly covered cells are erased
        // too: pixels 5 to 17 at 8 per cell clear columns 0, 1 and 2.
        for (int y = rect.top / metrics_.charHeight;
             y <
             std::min(imageRows_, (rect.bottom + metrics_.charHeight - 1) / metrics_.charHeight);
             ++y) {
            for (int x = rect.left / metrics_.charWidth;
                 x < std::min(imageColumns_,
                              (rect.right + metrics_.charWidth - 1) / metrics_.charWidth);
                 ++x) {
                image_[static_cast<size_t>(y) * imageColumns_ + x] = ImageCell{};
            }
        }
    }
    // Requests merge into one enclosing rectangle: columns of pixels 0 to 8 and 80 to 88 become 0
    // to 88, including the untouched part between them.
    if (repaintPending_) {
        repaintArea_.left = std::min(repaintArea_.left, rect.left);
        repaintArea_.top = std::min(repaintArea_.top, rect.top);
        repaintArea_.right = std::max(repaintArea_.right, rect.right);
        repaintArea_.bottom = std::max(repaintArea_.bottom, rect.bottom);
    } else {
        repaintArea_ = rect;
        repaintPending_ = true;
    }
}

void ScriptedDesktop::deliverRepaint() {
    if (!repaintPending_ || !windowExists_) return;
    // Cleared, and the area copied, before the handler runs: an invalidate made inside onPaint
    // then starts a new request and is not wiped out afterwards.
    repaintPending_ = false;
    const PixelRect area = repaintArea_;
    if (keepHistory_) paints_.push_back(area);
    if (windowEvents_ != nullptr) windowEvents_->onPaint(area);
}

void ScriptedDesktop::updateWindow() {
    // Paints at once what is pending, without delivering queued events or counting a frame.
    deliverRepaint();
}

void ScriptedDesktop::drawPicture(int x, int y, int width, int height, const uint32_t* pixels) {
    DrawnPicture picture{x, y, width, height, {}};
    // With an empty or negative size the pixels are not read, but the call is still recorded.
    // Pictures are recorded whatever keepHistory_ says.
    if (width > 0 && height > 0) {
        picture.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    }
    pictures_.push_back(std::move(picture));
}

// ---- Caret ----

void ScriptedDesktop::createCaret(int width, int height) {
    caret_.created = true;
    caret_.width = width;
    caret_.height = height;
    caret_.visible = false;  // a new caret starts hidden
}

void ScriptedDesktop::setCaretPosition(int x, int y) {
    caret_.x = x;
    caret_.y = y;
}

void ScriptedDesktop::showCaret() {
    // Counted even when there is no caret to show, so the count reflects calls and not visibility.
    ++caret_.showCalls;
    if (caret_.created) caret_.visible = true;
}

void ScriptedDesktop::hideCaret() {
    ++caret_.hideCalls;
    caret_.visible = false;
}

// ---- Menu bar ----

PopupId ScriptedDesktop::appendPopup(const std::string& title,
                                     const std::vector<resources::MenuItem>& items) {
    const PopupId id = nextPopup_++;
    menuBar_.push_back({id, title, items, 0});
    return id;
}

void ScriptedDesktop::removePopup(PopupId popup) {
    // An id that is not in the bar removes nothing.
    std::erase_if(menuBar_, [popup](const Popup& p) { return p.id == popup; });
}

void ScriptedDesktop::appendPopupItem(PopupId popup, const resources::MenuItem& item) {
    for (Popup& p : menuBar_) {
        if (p.id == popup) p.items.push_back(item);
    }
}

// ---- Dialogs ----

DialogId ScriptedDesktop::openDialog(const resources::DialogTemplate& dialogTemplate,
                                     DialogEvents* events, bool modal) {
    Dialog d;
    d.id = nextDialog_++;
    d.name = dialogTemplate.name;
    d.caption = dialogTemplate.caption;
    d.modal = modal;
    d.events = events;
    for (const auto& c : dialogTemplate.controls) {
        // Controls are stored by id, so those numbered -1 could not be told apart; they get no
        // record and cannot be reached later.
        if (c.id == -1) continue;
        Control control;
        control.kind = c.kind;
        control.id = c.id;
        // A list box keeps its content in lines, so the template's text is not copied for it.
        if (!isListBox(c.kind)) control.text = c.text;
        d.controls[c.id] = control;
    }
    const DialogId id = d.id;
    // Stored before onInitDialog is called, because the handler fills the controls through the id
    // and they must be found by then.
    dialogs_[id] = std::move(d);
    if (events != nullptr) events->onInitDialog(id);
    return id;
}

DialogId ScriptedDesktop::createDialog(const resources::DialogTemplate& dialogTemplate,
                                       DialogEvents* events) {
    return openDialog(dialogTemplate, events, false);
}

// Pumps, then runs one scripted action, and repeats until endModal has set a result or
// destroyDialog has closed the dialog. Answers that result, or -1 if the dialog closed without
// one.
int ScriptedDesktop::runModalDialog(const resources::DialogTemplate& dialogTemplate,
                                    DialogEvents* events) {
    const DialogId id = openDialog(dialogTemplate, events, true);
    modalStack_.push_back(id);
    auto ended = [this, id] {
        const Dialog& d = dialogs_[id];
        return !d.open || d.modalResult.has_value();
    };
    while (!ended()) {
        pumpMessages();
        // The pump's events may have ended the dialog; the next action then stays queued for a
        // later dialog.
        if (ended()) break;
        // With no action left nothing more would happen and the loop would not end. The dialog is
        // given up with -1, and the count lets a test notice it.
        if (modalActions_.empty()) {
            ++unansweredModals_;
            dialogs_[id].modalResult = -1;
            break;
        }
        // Taken off the queue before it runs: an action may open another modal dialog, whose own
        // loop draws from the same queue and must start with the next action.
        ModalAction action = std::move(modalActions_.front());
        modalActions_.pop_front();
        action(*this, id);
    }
    modalStack_.pop_back();
    Dialog& d = dialogs_[id];
    d.open = false;
    return d.modalResult.value_or(-1);
}

void ScriptedDesktop::endModal(DialogId dialog, int result) {
    auto it = dialogs_.find(dialog);
    if (it == dialogs_.end() || !it->second.open) return;
    // Only notes the result. The dialog still counts as open until the loop in runModalDialog sees
    // the result and closes it.
    it->second.modalResult = result;
}

void ScriptedDesktop::destroyDialog(DialogId dialog) {
    auto it = dialogs_.find(dialog);
    if (it != dialogs_.end()) it->second.open = false;
}

bool ScriptedDesktop::dialogExists(DialogId dialog) const {
    auto it = dialogs_.find(dialog);
    return it != dialogs_.end() && it->second.open;
}

void ScriptedDesktop::setItemText(DialogId dialog, int control, const std::string& text) {
    if (Control* c = findControl(dialog, control)) c->text = text;
}

std::string ScriptedDesktop::itemText(DialogId dialog, int control, int maxLength) {
    Control* c = findControl(dialog, control);
    if (c == nullptr || maxLength <= 0) return {};
    // maxLength includes room for a terminating zero, as with a C buffer: 9 returns at most 8
    // characters.
    return c->text.substr(0, static_cast<size_t>(maxLength - 1));
}

void ScriptedDesktop::setItemChecked(DialogId dialog, int control, bool checked) {
    if (Control* c = findControl(dialog, control)) c->checked = checked;
}

bool ScriptedDesktop::itemChecked(DialogId dialog, int control) {
    Control* c = findControl(dialog, control);
    return c != nullptr && c->checked;
}

void ScriptedDesktop::setItemEnabled(DialogId dialog, int control, bool enabled) {
    if (Control* c = findControl(dialog, control)) c->enabled = enabled;
}

void ScriptedDesktop::setItemFocus(DialogId dialog, int control) {
    auto it = dialogs_.find(dialog);
    if (it != dialogs_.end() && findControl(dialog, control) != nullptr) {
        it->second.focusControl = control;
    }
}

int ScriptedDesktop::listAdd(DialogId dialog, int list, const std::string& line) {
    Control* c = findControl(dialog, list);
    if (c == nullptr) return -1;
    if (c->kind == resources::ControlKind::SortedListBox) {
        // Inserts after equal lines, so duplicates keep the order in which they were added. The
        // comparison is by character code, which puts "B" before "a".
        auto at = std::upper_bound(c->lines.begin(), c->lines.end(), line);
        const int index = static_cast<int>(at - c->lines.begin());
        c->lines.insert(at, line);
        // Keeps the same line selected: with A and C listed and C selected at 1, adding B at 1
        // moves the selection to 2. No selection (-1) is below any index and stays.
        if (c->selection >= index) ++c->selection;
        return index;
    }
    c->lines.push_back(line);
    return static_cast<int>(c->lines.size()) - 1;
}

void ScriptedDesktop::listRemove(DialogId dialog, int list, int index) {
    Control* c = findControl(dialog, list);
    if (c == nullptr || index < 0 || index >= static_cast<int>(c->lines.size())) return;
    c->lines.erase(c->lines.begin() + index);
    // Removing the selected line leaves nothing selected; removing one above it moves the
    // selection up with its line.
    if (c->selection == index) {
        c->selection = -1;
    } else if (c->selection > index) {
        --c->selection;
    }
}

void ScriptedDesktop::listClear(DialogId dialog, int list) {
    if (Control* c = findControl(dialog, list)) {
        c->lines.clear();
        c->selection = -1;
    }
}

int ScriptedDesktop::listCount(DialogId dialog, int list) {
    Control* c = findControl(dialog, list);
    return c == nullptr ? 0 : static_cast<int>(c->lines.size());
}

int ScriptedDesktop::listSelection(DialogId dialog, int list) {
    Control* c = findControl(dialog, list);
    return c == nullptr ? -1 : c->selection;
}

void ScriptedDesktop::listSetSelection(DialogId dialog, int list, int index) {
    Control* c = findControl(dialog, list);
    if (c == nullptr) return;
    // An index outside the list clears the selection.
    c->selection = (index >= 0 && index < static_cast<int>(c->lines.size())) ? index : -1;
}

std::string ScriptedDesktop::listLine(DialogId dialog, int list, int index) {
    Control* c = findControl(dialog, list);
    if (c == nullptr || index < 0 || index >= static_cast<int>(c->lines.size())) return {};
    return c->lines[static_cast<size_t>(index)];
}

void ScriptedDesktop::setListHorizontalExtent(DialogId dialog, int list, int pixels) {
    if (Control* c = findControl(dialog, list)) c->horizontalExtent = pixels;
}

MessageAnswer ScriptedDesktop::messageBox(const std::string& text, const std::string& caption,
                                          MessageIcon icon, MessageButtons buttons) {
    MessageBoxCall call{text, caption, icon, buttons, MessageAnswer::Ok, false};
    // Scripted answers are used in the order they were queued, without comparing them with the
    // buttons shown.
    if (!answers_.empty()) {
        call.answer = answers_.front();
        answers_.pop_front();
        call.scripted = true;
    } else {
        // Nobody answered: the box is dismissed as Escape would.
        switch (buttons) {
            case MessageButtons::Ok:
                call.answer = MessageAnswer::Ok;
                break;
            case MessageButtons::YesNo:
                call.answer = MessageAnswer::No;
                break;
            default:
                call.answer = MessageAnswer::Cancel;
                break;
        }
    }
    messageBoxes_.push_back(call);
    return call.answer;
}

// ---- Message pump ----

bool ScriptedDesktop::pumpMessages() {
    while (!events_.empty()) {
        // Copied and removed before its handler is called, since the handler may queue further
        // events or destroy the window, which empties the queue. Events queued by handlers are
        // delivered in this same pump.
        const Event e = events_.front();
        events_.pop_front();
        if (e.kind == Event::Kind::Quit) {
            // Only noted here: events queued behind the Quit, the repaint and the frame still come
            // before the pump answers false.
            quitPending_ = true;
            continue;
        }
        // Without a window, events are thrown away and not kept for a later one.
        if (windowEvents_ == nullptr) continue;
        switch (e.kind) {
            case Event::Kind::KeyDown:
                windowEvents_->onKeyDown(e.a, e.b != 0);
                break;
            case Event::Kind::Character:
                windowEvents_->onCharacter(static_cast<uint8_t>(e.a));
                break;
            case Event::Kind::Command:
                windowEvents_->onCommand(e.a);
                break;
            case Event::Kind::Focus:
                windowEvents_->onFocus(e.a != 0);
                break;
            case Event::Kind::Size:
                // Set before onSize, so that an invalidate made by the handler is clipped to the
                // new size.
                clientWidth_ = e.a;
                clientHeight_ = e.b;
                windowEvents_->onSize(e.a, e.b);
                break;
            case Event::Kind::Scroll:
                windowEvents_->onScroll(e.a, e.b, e.c);
                break;
            case Event::Kind::Mouse:
                windowEvents_->onMouse(static_cast<MouseAction>(e.a), e.b, e.c);
                break;
            case Event::Kind::Wheel:
                windowEvents_->onWheel(e.a);
                break;
            case Event::Kind::HistoryBar:
                windowEvents_->onHistoryBar(e.a);
                break;
            case Event::Kind::Quit:
                break;
        }
    }
    // Comes after the queue is empty, so all the invalidations made by the handlers lead to a
    // single onPaint.
    deliverRepaint();
    // Every pump shows what the program changed, as a frame of the desktop would.
    if (windowEvents_ != nullptr) {
        ++frames_;
        windowEvents_->onFrame();
    }
    if (quitPending_) {
        // Each Quit is reported by one pump only; later pumps answer true again.
        quitPending_ = false;
        return false;
    }
    return true;
}

void ScriptedDesktop::yield() {
    // Delivers no events by itself; the hook is where a test lets time pass or bytes arrive during
    // the program's waits.
    if (yieldHook_) yieldHook_();
}

}  // namespace platform
