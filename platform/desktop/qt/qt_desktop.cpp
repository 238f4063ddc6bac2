#include "platform/desktop/qt/qt_desktop.h"

#include <poll.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/desktop/qt/code_page_437.h"
#include "platform/desktop/qt/history_bar.h"
#include "platform/desktop/qt/icon_image.h"
#include "platform/desktop/qt/idle_wait.h"
#include "platform/desktop/qt/key_mapping.h"
#include "platform/desktop/qt/template_dialog.h"
#include "platform/desktop/qt/terminal_choice_button.h"
#include "platform/desktop/qt/terminal_fit.h"
#include "platform/desktop/qt/terminal_surface.h"
#include "platform/desktop/qt/window_system_descriptor.h"

namespace qtdesk {

// The main window: the system Close works only while the program allows it.
class MainWindow : public QMainWindow {
  public:
    std::function<bool()> closeAllowed;
    std::function<void()> onClosed;

  protected:
    void closeEvent(QCloseEvent* event) override {
        if (closeAllowed && closeAllowed()) {
            event->accept();
            if (onClosed) onClosed();
        } else {
            event->ignore();
        }
    }
};

}  // namespace qtdesk

namespace platform {
namespace {

QRect rectOf(const PixelRect& r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// The menu texts keep their "&" mnemonics, which Qt reads the same way.
void fillMenu(QMenu* menu, const std::vector<resources::MenuItem>& items,
              const std::function<void(int)>& command) {
    for (const auto& item : items) {
        if (item.command == 0 && item.text.empty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(qtdesk::textFromCp437(item.text));
        action->setData(item.command);
        const int number = item.command;
        QObject::connect(action, &QAction::triggered, menu, [command, number] { command(number); });
    }
}

Qt::WindowFlags mainWindowFlags(bool closeEnabled) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint;
    if (closeEnabled) flags |= Qt::WindowCloseButtonHint;
    return flags;
}

}  // namespace

struct QtDesktop::ProgramCall {
    explicit ProgramCall(QtDesktop& desktop) : depth(desktop.programCallDepth_) { ++depth; }
    ~ProgramCall() { --depth; }
    int& depth;
};

void QtDesktop::callProgram(const std::function<void()>& call) {
    // Once the program is on its way out, nothing more is delivered to it.
    if (pendingException_) return;
    ProgramCall depth(*this);
    try {
        call();
    } catch (...) {
        pendingException_ = std::current_exception();
        while (QWidget* modal = QApplication::activeModalWidget()) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (dialog == nullptr) break;
            dialog->done(0);
            dialog->hide();
        }
    }
}

void QtDesktop::rethrowFromProgram() {
    if (!pendingException_) return;
    std::exception_ptr pending = pendingException_;
    pendingException_ = nullptr;
    std::rethrow_exception(pending);
}

QtDesktop::QtDesktop(std::function<std::vector<int>()> lineDescriptors) {
    if (lineDescriptors) wakeSources_.push_back(WakeSource{std::move(lineDescriptors), {}});
    terminalFont_ = QFont("DejaVu Sans Mono");
    terminalFont_.setStyleHint(QFont::TypeWriter);
    terminalFont_.setFixedPitch(true);
    // 12 points: 16 pixels on a desktop of 96 dots per inch, and larger as the desktop scales
    // its fonts, whether through its font resolution (Xft.dpi) or through a device pixel ratio,
    // in which case the cells are measured and drawn in device pixels.
    terminalFont_.setPointSizeF(12.0);
    scale_ = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    terminalFont_.setPixelSize(std::max(1, qRound(QFontInfo(terminalFont_).pixelSize() * scale_)));
    terminalFont_.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics fm(terminalFont_);
    metrics_.charWidth = std::max(1, fm.horizontalAdvance(QChar(u'M')));
    metrics_.charHeight = std::max(1, fm.lineSpacing());

    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setQuitOnLastWindowClosed(false);
    }
    // A debugging aid for desktop tests, built only with them (qt_surface_dump.cpp) and off
    // unless set: in that directory a file
    // "dump-request" makes the program save its terminal surface as surface.png (and the cell
    // size in surface.txt), its menu bar in menus.txt, the terminal's text in screen.txt and
    // the dialogs shown in dialogs.txt; every message box is logged to messages.txt.
#if ZARN_SURFACE_DUMP
    debugDirectory_ = qEnvironmentVariable("ZARNCOMM_DEBUG_DIR");
#endif
    sinceDumpCheck_.start();
}

QtDesktop::~QtDesktop() {
    for (auto& [id, dialog] : dialogs_) delete dialog.data();
    dialogs_.clear();
    delete window_;
    window_ = nullptr;
    deleteDiscarded();
}

bool QtDesktop::mainWindowExists() const {
    return window_ != nullptr;
}

void QtDesktop::createMainWindow(const std::string& title, const resources::MenuResource& menu,
                                 const resources::IconResource* icon, WindowEvents* events) {
    if (window_ != nullptr) return;
    events_ = events;
    quitAsked_ = false;
    window_ = new qtdesk::MainWindow;
    window_->setWindowFlags(mainWindowFlags(closeEnabled_));
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->closeAllowed = [this] { return closeEnabled_; };
    window_->onClosed = [this] { quitAsked_ = true; };
    window_->setWindowTitle(qtdesk::textFromCp437(title));
    if (icon != nullptr) window_->setWindowIcon(QPixmap::fromImage(qtdesk::iconImage(*icon)));

    auto command = [this](int number) {
        if (events_ == nullptr) return;
        callProgram([this, number] { events_->onCommand(number); });
    };
    for (const auto& popup : menu.popups) {
        if (popup.items.empty()) {
            QAction* action = window_->menuBar()->addAction(qtdesk::textFromCp437(popup.title));
            const int number = popup.command;
            QObject::connect(action, &QAction::triggered, window_,
                             [command, number] { command(number); });
        } else {
            QMenu* m = window_->menuBar()->addMenu(qtdesk::textFromCp437(popup.title));
            fillMenu(m, popup.items, command);
        }
    }

    terminalChoice_ = qtdesk::addTerminalChoiceButton(window_->menuBar(), [this](TerminalChoice c) {
        if (events_ != nullptr) callProgram([this, c] { events_->onTerminalChoice(c); });
    });
    qtdesk::showTerminalChoice(terminalChoice_, shownTerminalChoice_);

    // The text surface with the history bar at its right.
    auto* client = new QWidget(window_);
    auto* layout = new QHBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The surface sits centred in a black frame that takes the window's room; its cells are
    // sized to fill the frame with 80 x 24 (and the user's zoom).
    surfaceFrame_ = new qtdesk::SurfaceFrame(client);
    surface_ = new qtdesk::TerminalSurface(terminalFont_, metrics_, scale_, surfaceFrame_);
    surfaceFrame_->setSurface(surface_);
    surfaceFrame_->setGridSize(gridWidgetSize());
    surfaceFrame_->onResized = [this] { fitCells(); };
    surface_->onZoom = [this](int step) {
        zoomSteps_ = step == 0 ? 0
                               : std::clamp(zoomSteps_ + step, -qtdesk::mostZoomSteps,
                                            qtdesk::mostZoomSteps);
        fitCells();
    };
    historyBar_ = new qtdesk::HistoryBar(client);
    historyBar_->setRange(0, 0);
    historyBar_->setEnabled(false);
    historyBar_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(surfaceFrame_, 1);
    layout->addWidget(historyBar_);
    QObject::connect(historyBar_, &QScrollBar::valueChanged, historyBar_, [this](int value) {
        if (settingHistoryBar_ || events_ == nullptr || historyBar_ == nullptr) return;
        const int rowsBack = historyBar_->maximum() - value;
        callProgram([this, rowsBack] { events_->onHistoryBar(rowsBack); });
    });
    surface_->onMouse = [this](MouseAction action, QPoint at) {
        if (events_ == nullptr) return;
        callProgram([this, action, at] { events_->onMouse(action, at.x(), at.y()); });
    };
    surface_->onWheel = [this](int rows) {
        if (events_ == nullptr) return;
        callProgram([this, rows] { events_->onWheel(rows); });
    };
    surface_->onKeyPress = [this](const QKeyEvent& event) {
        if (events_ == nullptr) return;
        const qtdesk::PcKeyPress press = qtdesk::pcKeyPress(event);
        callProgram([this, &press] {
            if (press.virtualKey != 0) events_->onKeyDown(press.virtualKey, press.controlHeld);
            if (press.character) events_->onCharacter(*press.character);
        });
    };
    surface_->onPaste = [this](bool selection) {
        if (events_ == nullptr) return;
        const PasteSource source = selection ? PasteSource::Selection : PasteSource::Clipboard;
        callProgram([this, source] { events_->onPaste(source); });
    };
    surface_->onFocusChange = [this](bool gained) {
        if (events_ == nullptr) return;
        callProgram([this, gained] { events_->onFocus(gained); });
    };
    // The window's size reaches the program with the next pump, followed by a repaint of the
    // whole client area, as after every change of width or height.
    surface_->onResized = [this] { sizePending_ = true; };
    window_->setCentralWidget(client);
    window_->resize(int(metrics_.charWidth * 80 / scale_), int(metrics_.charHeight * 30 / scale_));
    window_->showMaximized();
    surface_->setFocus();
    sizePending_ = true;
}

void QtDesktop::destroyMainWindow() {
    if (window_ == nullptr) return;
    window_->hide();
    window_->closeAllowed = nullptr;
    window_->onClosed = nullptr;
    surface_->onKeyPress = nullptr;
    surface_->onPaste = nullptr;
    surface_->onZoom = nullptr;
    surfaceFrame_->onResized = nullptr;
    surface_->onFocusChange = nullptr;
    surface_->onResized = nullptr;
    surface_->onMouse = nullptr;
    surface_->onWheel = nullptr;
    for (auto& [id, menu] : popups_) discard(menu);
    popups_.clear();
    // The dialogs the window owns go with it.
    for (auto it = dialogs_.begin(); it != dialogs_.end();) {
        if (it->second.isNull() || it->second->parentWidget() == window_) {
            if (it->second) {
                it->second->onCommand = nullptr;
                it->second->onNotification = nullptr;
                it->second->hide();
            }
            it = dialogs_.erase(it);
        } else {
            ++it;
        }
    }
    discard(window_);
    window_ = nullptr;
    surface_ = nullptr;
    surfaceFrame_ = nullptr;
    historyBar_ = nullptr;
    terminalChoice_ = nullptr;
    events_ = nullptr;
    sizePending_ = false;
    deleteDiscarded();
}

void QtDesktop::setMainWindowTitle(const std::string& title) {
    if (window_ != nullptr) window_->setWindowTitle(qtdesk::textFromCp437(title));
}

void QtDesktop::showMainWindowMaximised() {
    if (window_ == nullptr) return;
    window_->showMaximized();
    window_->raise();
    window_->activateWindow();
    surface_->setFocus();
}

void QtDesktop::setCloseEnabled(bool enabled) {
    if (closeEnabled_ == enabled) return;
    closeEnabled_ = enabled;
    if (window_ == nullptr) return;
    // Changing a shown window's decorations hides it; show it again as it was.
    const bool wasShown = window_->isVisible();
    const Qt::WindowStates state = window_->windowState();
    window_->setWindowFlags(mainWindowFlags(enabled));
    if (wasShown) {
        window_->setWindowState(state);
        window_->show();
    }
}

CellMetrics QtDesktop::cellMetrics() {
    return metrics_;
}

QSize QtDesktop::gridWidgetSize() const {
    return QSize(int(std::ceil(metrics_.charWidth * qtdesk::fittedColumns / scale_)),
                 int(std::ceil(metrics_.charHeight * qtdesk::fittedRows / scale_)));
}

// Whole cells, as large as the frame holds 80 x 24 of them (zoomed by the user's steps): a
// new cell size reaches the program as a resize, and it repaints everything.
void QtDesktop::fitCells() {
    if (surface_ == nullptr || surfaceFrame_ == nullptr) return;
    const QSize room(int(surfaceFrame_->width() * scale_), int(surfaceFrame_->height() * scale_));
    if (room.width() < qtdesk::fittedColumns || room.height() < qtdesk::fittedRows) return;
    const QFont font = qtdesk::fittedFont(terminalFont_, room, zoomSteps_);
    const CellMetrics metrics = qtdesk::cellMetricsOf(font);
    if (metrics.charWidth != metrics_.charWidth || metrics.charHeight != metrics_.charHeight) {
        metrics_ = metrics;
        surface_->setCellFont(font, metrics);
        sizePending_ = true;
    }
    surfaceFrame_->setGridSize(gridWidgetSize());
}

void QtDesktop::drawText(int x, int y, const uint8_t* text, int count, Rgb foreground,
                         Rgb background) {
    if (surface_ != nullptr) surface_->drawCells(x, y, text, count, foreground, background);
}

void QtDesktop::drawPicture(int x, int y, int width, int height, const uint32_t* pixels) {
    if (surface_ != nullptr) surface_->drawPicture(x, y, width, height, pixels);
}

void QtDesktop::scrollPixels(const PixelRect& area, int dx, int dy) {
    if (surface_ != nullptr) surface_->scrollPixels(rectOf(area), dx, dy);
}

void QtDesktop::invalidate(const PixelRect* area, bool erase) {
    if (surface_ == nullptr) return;
    surface_->invalidate(area != nullptr ? rectOf(*area) : surface_->deviceRect(), erase);
}

void QtDesktop::updateWindow() {
    if (surface_ == nullptr || events_ == nullptr) return;
    const QRect area = surface_->takeRepaint();
    if (area.isEmpty()) return;
    ProgramCall call(*this);
    events_->onPaint(PixelRect{area.left(), area.top(), area.right() + 1, area.bottom() + 1});
}

void QtDesktop::createCaret(int width, int height) {
    if (surface_ != nullptr) surface_->createCaret(width, height);
}
void QtDesktop::setCaretPosition(int x, int y) {
    if (surface_ != nullptr) surface_->setCaretPosition(x, y);
}
void QtDesktop::setCaretBlinkTime(std::chrono::milliseconds interval) {
    if (surface_ != nullptr) surface_->setCaretBlinkTime(interval);
}
void QtDesktop::showCaret() {
    if (surface_ != nullptr) surface_->showCaret();
}
void QtDesktop::hideCaret() {
    if (surface_ != nullptr) surface_->hideCaret();
}

void QtDesktop::setHistoryBar(int rows, int rowsBack) {
    if (historyBar_ == nullptr) return;
    settingHistoryBar_ = true;
    historyBar_->showHistory(std::max(0, rows), rows - rowsBack, 24);
    historyBar_->setEnabled(rows > 0);
    settingHistoryBar_ = false;
}

void QtDesktop::showTerminalChoice(const TerminalChoice& choice) {
    shownTerminalChoice_ = choice;
    if (window_ != nullptr) qtdesk::showTerminalChoice(terminalChoice_, choice);
}

void QtDesktop::drawBlinkingText(int x, int y, const uint8_t* text, int count, Rgb foreground,
                                 Rgb background) {
    if (surface_ != nullptr) surface_->drawCells(x, y, text, count, foreground, background, true);
}

void QtDesktop::beep() {
    QApplication::beep();
}

PopupId QtDesktop::appendPopup(const std::string& title,
                               const std::vector<resources::MenuItem>& items) {
    if (window_ == nullptr) return 0;
    QMenu* menu = window_->menuBar()->addMenu(qtdesk::textFromCp437(title));
    fillMenu(menu, items, [this](int number) {
        if (events_ == nullptr) return;
        callProgram([this, number] { events_->onCommand(number); });
    });
    const PopupId id = nextPopup_++;
    popups_[id] = menu;
    return id;
}

void QtDesktop::appendPopupItem(PopupId popup, const resources::MenuItem& item) {
    auto found = popups_.find(popup);
    if (found == popups_.end()) return;
    fillMenu(found->second, {item}, [this](int number) {
        if (events_ == nullptr) return;
        ProgramCall call(*this);
        events_->onCommand(number);
    });
}

void QtDesktop::removePopup(PopupId popup) {
    auto found = popups_.find(popup);
    if (found == popups_.end()) return;
    QMenu* menu = found->second;
    popups_.erase(found);
    if (window_ != nullptr) window_->menuBar()->removeAction(menu->menuAction());
    menu->hide();
    discard(menu);
}

void QtDesktop::removeMenuBarItem(int position) {
    if (window_ == nullptr) return;
    const QList<QAction*> actions = window_->menuBar()->actions();
    if (position < 0 || position >= actions.size()) return;
    QAction* action = actions[position];
    window_->menuBar()->removeAction(action);
    // A popup the program appended goes with its place; the menu resource's own items stay
    // with the window.
    for (auto it = popups_.begin(); it != popups_.end(); ++it) {
        if (it->second->menuAction() != action) continue;
        QMenu* menu = it->second;
        popups_.erase(it);
        menu->hide();
        discard(menu);
        break;
    }
}

qtdesk::TemplateDialog* QtDesktop::buildDialog(const resources::DialogTemplate& dialog,
                                               DialogEvents* events, DialogId* id) {
    auto* built = new qtdesk::TemplateDialog(dialog, window_);
    *id = nextDialog_++;
    dialogs_[*id] = built;
    const DialogId number = *id;
    built->onCommand = [this, events, number](int control) {
        if (events == nullptr || !dialogExists(number)) return;
        callProgram([events, number, control] { events->onDialogCommand(number, control); });
    };
    built->onNotification = [this, events, number](int control, ControlNotification what) {
        if (events == nullptr || !dialogExists(number)) return;
        callProgram([events, number, control, what] {
            events->onControlNotification(number, control, what);
        });
    };
    return built;
}

DialogId QtDesktop::createDialog(const resources::DialogTemplate& dialog, DialogEvents* events) {
    DialogId id = 0;
    qtdesk::TemplateDialog* built = buildDialog(dialog, events, &id);
    built->setModal(false);
    if (events != nullptr) {
        ProgramCall call(*this);
        events->onInitDialog(id);
    }
    if (dialogExists(id)) built->show();
    return id;
}

int QtDesktop::runModalDialog(const resources::DialogTemplate& dialog, DialogEvents* events) {
    DialogId id = 0;
    QPointer<qtdesk::TemplateDialog> built = buildDialog(dialog, events, &id);
    built->setModal(true);
    int result = 0;
    bool endedEarly = false;
    const QMetaObject::Connection ended =
        QObject::connect(built, &QDialog::finished, built, [&](int r) {
            result = r;
            endedEarly = true;
        });
    if (events != nullptr) {
        ProgramCall call(*this);
        events->onInitDialog(id);
    }
    presentSurface(true);
    // The program does not pump while a modal dialog runs its own loop: the debugging aid's
    // dump requests are served from a timer meanwhile.
    QTimer dumpTimer;
    if (!debugDirectory_.isEmpty()) {
        QObject::connect(&dumpTimer, &QTimer::timeout, [this] { serveSurfaceDumpRequest(); });
        dumpTimer.start(100);
    }
    if (built && !endedEarly) result = built->exec();
    dumpTimer.stop();
    QObject::disconnect(ended);
    dialogs_.erase(id);
    if (built) discard(built);
    deleteDiscarded();
    rethrowFromProgram();
    return result;
}

void QtDesktop::endModal(DialogId dialog, int result) {
    if (auto* d = dialogOf(dialog)) d->done(result);
}

void QtDesktop::destroyDialog(DialogId dialog) {
    auto found = dialogs_.find(dialog);
    if (found == dialogs_.end()) return;
    qtdesk::TemplateDialog* d = found->second.data();
    dialogs_.erase(found);
    if (d == nullptr) return;
    d->onCommand = nullptr;
    d->onNotification = nullptr;
    // A modal dialog still running ends its loop; one already ended keeps its result.
    if (d->isModal() && d->isVisible()) d->done(0);
    d->hide();
    discard(d);
}

bool QtDesktop::dialogExists(DialogId dialog) const {
    auto found = dialogs_.find(dialog);
    return found != dialogs_.end() && !found->second.isNull();
}

qtdesk::TemplateDialog* QtDesktop::dialogOf(DialogId dialog) const {
    auto found = dialogs_.find(dialog);
    return found == dialogs_.end() ? nullptr : found->second.data();
}

QWidget* QtDesktop::controlOf(DialogId dialog, int control) const {
    auto* d = dialogOf(dialog);
    return d != nullptr ? d->control(control) : nullptr;
}

void QtDesktop::setDialogCaption(DialogId dialog, const std::string& caption) {
    if (auto* d = dialogOf(dialog)) d->setWindowTitle(qtdesk::textFromCp437(caption));
}

void QtDesktop::setItemTextLimit(DialogId dialog, int control, int limit) {
    if (auto* edit = qobject_cast<QLineEdit*>(controlOf(dialog, control))) {
        edit->setMaxLength(limit > 0 ? limit : 32767);
    }
}

void QtDesktop::selectItemText(DialogId dialog, int control) {
    if (auto* edit = qobject_cast<QLineEdit*>(controlOf(dialog, control))) edit->selectAll();
}

void QtDesktop::setItemText(DialogId dialog, int control, const std::string& text) {
    QWidget* w = controlOf(dialog, control);
    const QString value = qtdesk::textFromCp437(text);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(value);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(value);
    }
}

std::string QtDesktop::itemText(DialogId dialog, int control, int maxLength) {
    QWidget* w = controlOf(dialog, control);
    QString value;
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        value = edit->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        value = button->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        value = group->title();
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        value =
            label->buddy() != nullptr ? qtdesk::withoutAccessKeys(label->text()) : label->text();
    }
    std::string text = qtdesk::cp437FromText(value);
    if (maxLength <= 0) return {};
    if (int(text.size()) > maxLength - 1) text.resize(size_t(maxLength - 1));
    return text;
}

void QtDesktop::setItemChecked(DialogId dialog, int control, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(controlOf(dialog, control))) {
        // Unchecking one of an exclusive set of radio buttons needs the set opened up.
        const bool exclusive = button->autoExclusive();
        if (!checked) button->setAutoExclusive(false);
        button->setChecked(checked);
        button->setAutoExclusive(exclusive);
    }
}

bool QtDesktop::itemChecked(DialogId dialog, int control) {
    auto* button = qobject_cast<QAbstractButton*>(controlOf(dialog, control));
    return button != nullptr && button->isChecked();
}

void QtDesktop::setItemEnabled(DialogId dialog, int control, bool enabled) {
    if (QWidget* w = controlOf(dialog, control)) w->setEnabled(enabled);
}

void QtDesktop::setItemFocus(DialogId dialog, int control) {
    if (QWidget* w = controlOf(dialog, control)) w->setFocus();
}

void QtDesktop::activateDialog(DialogId dialog) {
    if (auto* d = dialogOf(dialog)) {
        d->show();
        d->raise();
        d->activateWindow();
    }
}

int QtDesktop::focusedItem(DialogId dialog) {
    auto* d = dialogOf(dialog);
    return d != nullptr ? d->focusedControl() : -1;
}

namespace {

QListWidget* listOf(QWidget* w) {
    return qobject_cast<QListWidget*>(w);
}

// The program fills and selects lines itself; only the user's acts are notifications.
struct QuietDialog {
    explicit QuietDialog(qtdesk::TemplateDialog* d) : dialog(d) {
        if (dialog != nullptr) dialog->quiet = true;
    }
    ~QuietDialog() {
        if (dialog != nullptr) dialog->quiet = false;
    }
    qtdesk::TemplateDialog* dialog;
};

}  // namespace

// Windows lets a list scroll sideways only as far as its extent; a list narrower than its
// extent gets a horizontal scroll bar.
void QtDesktop::setListHorizontalExtent(DialogId dialog, int list, int pixels) {
    QListWidget* l = listOf(controlOf(dialog, list));
    if (l == nullptr) return;
    l->setHorizontalScrollBarPolicy(pixels > l->viewport()->width() ? Qt::ScrollBarAlwaysOn
                                                                    : Qt::ScrollBarAsNeeded);
}

int QtDesktop::listAdd(DialogId dialog, int list, const std::string& line) {
    QListWidget* l = listOf(controlOf(dialog, list));
    if (l == nullptr) return -1;
    QuietDialog quiet(dialogOf(dialog));
    auto* item = new QListWidgetItem(qtdesk::textFromCp437(line));
    l->addItem(item);  // a sorted list places it among the others
    return l->isSortingEnabled() ? l->row(item) : l->count() - 1;
}

void QtDesktop::listRemove(DialogId dialog, int list, int index) {
    QListWidget* l = listOf(controlOf(dialog, list));
    if (l == nullptr || index < 0 || index >= l->count()) return;
    QuietDialog quiet(dialogOf(dialog));
    delete l->takeItem(index);
}

void QtDesktop::listClear(DialogId dialog, int list) {
    QListWidget* l = listOf(controlOf(dialog, list));
    if (l == nullptr) return;
    QuietDialog quiet(dialogOf(dialog));
    l->clear();
}

int QtDesktop::listCount(DialogId dialog, int list) {
    QListWidget* l = listOf(controlOf(dialog, list));
    return l != nullptr ? l->count() : 0;
}

// The line the keyboard highlights counts as selected: moving with Ctrl and the arrows, or
// tabbing into a list, highlights a line without selecting it.
int QtDesktop::listSelection(DialogId dialog, int list) {
    QListWidget* l = listOf(controlOf(dialog, list));
    if (l == nullptr) return -1;
    const auto selected = l->selectedItems();
    if (!selected.isEmpty()) return l->row(selected.front());
    return l->currentItem() != nullptr ? l->currentRow() : -1;
}

void QtDesktop::listSetSelection(DialogId dialog, int list, int index) {
    QListWidget* l = listOf(controlOf(dialog, list));
    if (l == nullptr) return;
    QuietDialog quiet(dialogOf(dialog));
    if (index < 0 || index >= l->count()) {
        l->clearSelection();
        l->setCurrentItem(nullptr);
    } else {
        l->setCurrentRow(index);
    }
}

void QtDesktop::listSetMarked(DialogId dialog, int list, int index, bool marked) {
    QListWidget* l = listOf(controlOf(dialog, list));
    if (l == nullptr || index < 0 || index >= l->count()) return;
    QListWidgetItem* item = l->item(index);
    QFont font = item->font();
    font.setBold(marked);
    item->setFont(font);
    item->setBackground(marked ? QBrush(QColor(255, 236, 160)) : QBrush());
    item->setForeground(marked ? QBrush(Qt::black) : QBrush());
}

std::string QtDesktop::listLine(DialogId dialog, int list, int index) {
    QListWidget* l = listOf(controlOf(dialog, list));
    if (l == nullptr || index < 0 || index >= l->count()) return {};
    return qtdesk::cp437FromText(l->item(index)->text());
}

MessageAnswer QtDesktop::messageBox(const std::string& text, const std::string& caption,
                                    MessageIcon icon, MessageButtons buttons) {
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    switch (icon) {
        case MessageIcon::None:
            shown = QMessageBox::NoIcon;
            break;
        case MessageIcon::Stop:
            shown = QMessageBox::Critical;
            break;
        case MessageIcon::Question:
            shown = QMessageBox::Question;
            break;
        case MessageIcon::Exclamation:
            shown = QMessageBox::Warning;
            break;
        case MessageIcon::Information:
            shown = QMessageBox::Information;
            break;
    }
    QMessageBox::StandardButtons offered = QMessageBox::Ok;
    switch (buttons) {
        case MessageButtons::Ok:
            offered = QMessageBox::Ok;
            break;
        case MessageButtons::OkCancel:
            offered = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MessageButtons::YesNo:
            offered = QMessageBox::Yes | QMessageBox::No;
            break;
        case MessageButtons::YesNoCancel:
            offered = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
    }
    // An empty caption stays empty rather than showing the program's file name.
    const QString title = caption.empty() ? QStringLiteral(" ") : qtdesk::textFromCp437(caption);
    QMessageBox box(shown, title, qtdesk::textFromCp437(text), offered, window_);
    box.setTextFormat(Qt::PlainText);
    if (!debugDirectory_.isEmpty()) {
        QFile log(QDir(debugDirectory_).filePath("messages.txt"));
        if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            log.write((box.windowTitle() + u'\t' + box.text() + u'\n').toUtf8());
        }
    }
    presentSurface(true);
    const int chosen = box.exec();
    deleteDiscarded();
    rethrowFromProgram();
    switch (chosen) {
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Cancel:
            return MessageAnswer::Cancel;
        default:
            return MessageAnswer::Ok;
    }
}

void QtDesktop::discard(QObject* object) {
    if (object != nullptr) discarded_.emplace_back(object);
}

// A widget is deleted only when no call into the program is running from inside one of its
// own event handlers.
void QtDesktop::deleteDiscarded() {
    if (programCallDepth_ != 0 || discarded_.empty()) return;
    std::vector<QPointer<QObject>> doomed;
    doomed.swap(discarded_);
    for (auto& object : doomed) delete object.data();
}

void QtDesktop::deliverPendingEvents() {
    if (surface_ != nullptr && events_ != nullptr && sizePending_) {
        sizePending_ = false;
        {
            ProgramCall call(*this);
            const QRect device = surface_->deviceRect();
            events_->onSize(device.width(), device.height());
        }
        if (surface_ != nullptr) surface_->invalidate(surface_->deviceRect(), true);
    }
    updateWindow();
}

void QtDesktop::addWakeSource(std::function<std::vector<int>()> descriptors,
                              std::function<void()> serve) {
    wakeSources_.push_back(WakeSource{std::move(descriptors), std::move(serve)});
}

bool QtDesktop::presentSurface(bool now) {
    constexpr qint64 frameIntervalMs = 16;
    if (surface_ == nullptr || events_ == nullptr) return false;
    if (!now && sincePresent_.isValid() && sincePresent_.elapsed() < frameIntervalMs) {
        return false;
    }
    sincePresent_.start();
    {
        ProgramCall call(*this);
        events_->onFrame();
    }
    if (surface_ == nullptr || !surface_->hasUnshownChanges()) return false;
    surface_->presentChanges();
    return true;
}

bool QtDesktop::pumpMessages() {
    // While the program streams (no wait since the last dispatch) the window system is looked
    // at every few milliseconds, not on every write: fetching its events costs more than
    // writing a chunk of text.
    constexpr qint64 eventBudgetMs = 8;
    // A burst of writes shorter than a frame (a line from the board, between hiding and
    // showing the caret) is shown once, by the wait that follows it; only a stretch of work
    // longer than that is shown from here, at the frame rate.
    constexpr qint64 frameIntervalMs = 16;
    if (!sinceYield_.isValid() || sinceYield_.elapsed() >= frameIntervalMs) presentSurface(false);
    if (!waitedSinceEvents_ && sinceEvents_.isValid() && sinceEvents_.elapsed() < eventBudgetMs) {
        deliverPendingEvents();
        return !quitAsked_;
    }
    waitedSinceEvents_ = false;
    dispatchEvents();
    return !quitAsked_;
}

void QtDesktop::dispatchEvents() {
    sinceEvents_.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    rethrowFromProgram();
    for (const WakeSource& source : wakeSources_) {
        if (source.serve) source.serve();
    }
    deliverPendingEvents();
    deleteDiscarded();
    if (!debugDirectory_.isEmpty()) serveSurfaceDumpRequest();
}

void QtDesktop::yield() {
    // A wait that goes on without the program pumping (a transfer waiting for a silent line)
    // still serves the window: its menus, "Abort Transfer" among them, and its dialogs answer
    // within a tenth of a second, as they do while the program writes to the screen.
    constexpr qint64 dispatchGapMs = 100;
    if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= dispatchGapMs) {
        dispatchEvents();
    }
    waitedSinceEvents_ = true;
    // The program is waiting: what it drew is shown before it sleeps, at most once a frame
    // (a flood that keeps catching up with the line waits often); a change held back by the
    // frame rate is shown by one of the next waits, which last a few milliseconds at most.
    if (presentSurface(false)) QCoreApplication::processEvents(QEventLoop::AllEvents);
    rethrowFromProgram();
    // Nothing is dispatched while waiting: sleep until line data arrives, the window system
    // has something for the program, or the wait is over; the caller's next pump dispatches
    // what woke it. A wait lasts a millisecond; once the program has had nothing to do for a
    // while it lasts up to ten, which keeps an idle program's wake-ups (each costly on its own)
    // few, while line data and window events still end every wait at once.
    constexpr qint64 busyGapMs = 3;  // a longer gap since the last yield means work was done
    constexpr qint64 settleMs = 50;  // nothing to do for this long counts as idle
    constexpr int activeWaitMs = 1;
    constexpr int idleWaitMs = 10;
    if (!sinceYield_.isValid() || sinceYield_.elapsed() > busyGapMs) idleFor_.start();
    pollDescriptors_.clear();
    for (const WakeSource& source : wakeSources_) {
        if (!source.descriptors) continue;
        for (int fd : source.descriptors()) pollDescriptors_.push_back(pollfd{fd, POLLIN, 0});
    }
    if (windowDescriptor_ == -2) windowDescriptor_ = qtdesk::windowSystemDescriptor();
    if (windowDescriptor_ >= 0) pollDescriptors_.push_back(pollfd{windowDescriptor_, POLLIN, 0});
    const int wait = idleFor_.elapsed() >= settleMs ? idleWaitMs : activeWaitMs;
    if (::poll(pollDescriptors_.data(), nfds_t(pollDescriptors_.size()), wait) > 0) {
        idleFor_.start();
    }
    sinceYield_.start();
}

void QtDesktop::waitForInput(std::optional<std::chrono::milliseconds> limit) {
    // Below 0: no limit, as the poll of the descriptors takes it.
    int limitMs = limit ? static_cast<int>(std::clamp<int64_t>(limit->count(), 0, INT_MAX)) : -1;
    constexpr qint64 dispatchGapMs = 100;
    if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= dispatchGapMs) dispatchEvents();
    waitedSinceEvents_ = true;
    presentSurface(false);
    rethrowFromProgram();
    // A change held back by the frame rate is shown when its frame is due; the ports' timers
    // and the caller's limit bound the wait too.
    constexpr qint64 frameIntervalMs = 16;
    auto bound = [&limitMs](qint64 ms) {
        const int at = static_cast<int>(std::clamp<qint64>(ms, 1, frameIntervalMs * 100));
        limitMs = limitMs < 0 ? at : std::min(limitMs, at);
    };
    if (surface_ != nullptr && surface_->hasUnshownChanges()) {
        bound(frameIntervalMs - (sincePresent_.isValid() ? sincePresent_.elapsed() : 0));
    }
    if (wakeLimit_) {
        if (const int ports = wakeLimit_(); ports >= 0) bound(ports);
    }
    // The debugging aid looks for its dump requests between waits.
    if (!debugDirectory_.isEmpty()) bound(100);
    std::vector<int> descriptors;
    for (const WakeSource& source : wakeSources_) {
        if (!source.descriptors) continue;
        for (int fd : source.descriptors()) descriptors.push_back(fd);
    }
    qtdesk::waitForWork(descriptors, limitMs);
    rethrowFromProgram();
    // What woke the wait reaches the program with the next pump.
    waitedSinceEvents_ = true;
    sinceYield_.start();
}

namespace {

// The text of the clipboard or the selection as it stands: no line end is added or changed,
// and an empty text is still a text (the paste then sends its zero byte alone).
std::optional<std::string> textOf(QClipboard::Mode mode) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return std::nullopt;
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) return std::nullopt;
    const QMimeData* data = clipboard->mimeData(mode);
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return qtdesk::cp437FromText(data->text());
}

}  // namespace

std::optional<std::string> QtDesktop::clipboardText() {
    return textOf(QClipboard::Clipboard);
}

std::optional<std::string> QtDesktop::selectionText() {
    return textOf(QClipboard::Selection);
}

QImage QtDesktop::surfaceImage() const {
    if (surface_ == nullptr) return {};
    return surface_->image().copy(surface_->deviceRect());
}

void QtDesktop::setClipboardText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    QString unicode = qtdesk::textFromCp437(text);
    unicode.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    clipboard->setText(unicode, QClipboard::Clipboard);
    // X desktops paste a selection with the middle button: it is offered there too.
    if (clipboard->supportsSelection()) clipboard->setText(unicode, QClipboard::Selection);
}

#if ZARN_SURFACE_DUMP
QMenuBar* QtDesktop::windowMenuBar() const {
    return window_ != nullptr ? window_->menuBar() : nullptr;
}
#endif

void QtDesktop::setDebugScreenText(std::function<std::string()> screenText) {
    debugScreenText_ = std::move(screenText);
}

}  // namespace platform
