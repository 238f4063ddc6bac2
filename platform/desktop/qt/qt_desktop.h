// The desktop's windowing services on Qt 6 Widgets. The program runs its own loop and never
// enters QApplication::exec(): pumpMessages dispatches what is pending, yield waits briefly for
// line data or a window event, and modal dialogs and message boxes run their own nested loops.
#pragma once

#include <poll.h>

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/desktop_services.h"

class QDir;
class QMainWindow;
class QMenu;
class QMenuBar;
class QToolButton;

namespace qtdesk {
class MainWindow;
class TemplateDialog;
class SurfaceFrame;
class TerminalSurface;
class HistoryBar;
}  // namespace qtdesk

namespace platform {

class QtDesktop : public DesktopServices {
  public:
    // lineDescriptors answers the descriptors of the open comm ports, so that yield wakes as
    // soon as line data arrives. Needs a QApplication.
    explicit QtDesktop(std::function<std::vector<int>()> lineDescriptors = {});
    ~QtDesktop() override;

    // A further source of work outside the window system (the started programs' output):
    // its descriptors also end a yield, and serve runs with every pump.
    void addWakeSource(std::function<std::vector<int>()> descriptors, std::function<void()> serve);
    // How long the ports' own timers (a modem's guard time, a dial under way) let an idle
    // wait last, in milliseconds (below 0: no limit).
    void setWakeLimit(std::function<int()> limit) { wakeLimit_ = std::move(limit); }

    bool mainWindowExists() const override;
    void createMainWindow(const std::string& title, const resources::MenuResource& menu,
                          const resources::IconResource* icon, WindowEvents* events) override;
    void destroyMainWindow() override;
    void setMainWindowTitle(const std::string& title) override;
    void showMainWindowMaximised() override;
    void setCloseEnabled(bool enabled) override;
    CellMetrics cellMetrics() override;

    void drawText(int x, int y, const uint8_t* text, int count, Rgb foreground,
                  Rgb background) override;
    void drawPicture(int x, int y, int width, int height, const uint32_t* pixels) override;
    void scrollPixels(const PixelRect& area, int dx, int dy) override;
    void invalidate(const PixelRect* area, bool erase) override;
    void updateWindow() override;

    void createCaret(int width, int height) override;
    void setCaretPosition(int x, int y) override;
    void setCaretBlinkTime(std::chrono::milliseconds interval) override;
    void showCaret() override;
    void hideCaret() override;
    void setHistoryBar(int rows, int rowsBack) override;
    void showTerminalChoice(const TerminalChoice& choice) override;
    void drawBlinkingText(int x, int y, const uint8_t* text, int count, Rgb foreground,
                          Rgb background) override;

    void beep() override;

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
    void activateDialog(DialogId dialog) override;
    int focusedItem(DialogId dialog) override;
    void setListHorizontalExtent(DialogId dialog, int list, int pixels) override;
    int listAdd(DialogId dialog, int list, const std::string& line) override;
    void listRemove(DialogId dialog, int list, int index) override;
    void listClear(DialogId dialog, int list) override;
    int listCount(DialogId dialog, int list) override;
    int listSelection(DialogId dialog, int list) override;
    void listSetSelection(DialogId dialog, int list, int index) override;
    std::string listLine(DialogId dialog, int list, int index) override;
    void listSetMarked(DialogId dialog, int list, int index, bool marked) override;

    MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons) override;

    bool pumpMessages() override;
    void yield() override;
    void waitForInput(std::optional<std::chrono::milliseconds> limit) override;

    // What the text surface holds (its backing image as large as the widget); null without
    // a main window.
    QImage surfaceImage() const;

    std::optional<std::string> clipboardText() override;
    std::optional<std::string> selectionText() override;
    void setClipboardText(const std::string& text) override;

    // For the debugging aid of desktop tests: the terminal screen's text, written as screen.txt
    // with every surface dump.
    void setDebugScreenText(std::function<std::string()> screenText);

  private:
    void fitCells();
    QSize gridWidgetSize() const;
    // Marks a call into the program from inside event dispatching; widgets are deleted only
    // when no such call is on the stack.
    struct ProgramCall;
    // Runs a call into the program from inside Qt's event dispatching. An exception (the
    // program stopping, for one) must not travel through the frames of Qt and the window
    // system: it is kept, the modal loops end, and it is thrown again once control is back in
    // the program's own code, when processEvents or a modal loop returns.
    void callProgram(const std::function<void()>& call);
    void rethrowFromProgram();

    qtdesk::TemplateDialog* buildDialog(const resources::DialogTemplate& dialog,
                                        DialogEvents* events, DialogId* id);
    qtdesk::TemplateDialog* dialogOf(DialogId dialog) const;
    QWidget* controlOf(DialogId dialog, int control) const;
    void discard(QObject* object);
    void deleteDiscarded();
    void deliverPendingEvents();
    // Every pending window event to the program, the wake sources served, the program's
    // repaints delivered.
    void dispatchEvents();
    // Has the program draw what changed and shows it: at the frame rate, or now.
    bool presentSurface(bool now);
    // The desktop tests' dump requests (qt_surface_dump.cpp); a build without the hook has
    // no debugging directory, so nothing ever asks.
#if ZARN_SURFACE_DUMP
    void serveSurfaceDumpRequest();
    void writeDebugTexts(const QDir& dir);
    QMenuBar* windowMenuBar() const;  // the main window's, or null before it exists
#else
    void serveSurfaceDumpRequest() {}
#endif

    struct WakeSource {
        std::function<std::vector<int>()> descriptors;
        std::function<void()> serve;
    };
    std::vector<WakeSource> wakeSources_;
    std::function<int()> wakeLimit_;
    QFont terminalFont_;  // in device pixels
    qreal scale_ = 1;     // device pixels per widget pixel
    CellMetrics metrics_;
    WindowEvents* events_ = nullptr;
    qtdesk::MainWindow* window_ = nullptr;
    qtdesk::TerminalSurface* surface_ = nullptr;
    qtdesk::SurfaceFrame* surfaceFrame_ = nullptr;
    int zoomSteps_ = 0;  // the user's Ctrl+Plus and Ctrl+Minus, from the size that fits
    qtdesk::HistoryBar* historyBar_ = nullptr;
    QToolButton* terminalChoice_ = nullptr;  // in the menu bar's corner
    TerminalChoice shownTerminalChoice_;
    bool settingHistoryBar_ = false;
    bool closeEnabled_ = false;
    bool quitAsked_ = false;
    bool sizePending_ = false;
    int programCallDepth_ = 0;
    std::exception_ptr pendingException_;

    std::map<PopupId, QMenu*> popups_;
    PopupId nextPopup_ = 1;
    // Guarded: a dialog owned by the main window goes when the window goes.
    std::map<DialogId, QPointer<qtdesk::TemplateDialog>> dialogs_;
    DialogId nextDialog_ = 1;
    std::vector<QPointer<QObject>> discarded_;

    std::vector<pollfd> pollDescriptors_;
    int windowDescriptor_ = -2;  // -2 not yet looked up, -1 none
    QElapsedTimer sinceYield_;
    QElapsedTimer sinceEvents_;      // since events were last dispatched
    bool waitedSinceEvents_ = true;  // a yield came since then
    QElapsedTimer sincePresent_;
    QElapsedTimer idleFor_;

    QString debugDirectory_;
    std::function<std::string()> debugScreenText_;
    QElapsedTimer sinceDumpCheck_;
};

}  // namespace platform
