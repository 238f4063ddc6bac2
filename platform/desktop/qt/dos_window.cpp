#include "platform/desktop/qt/dos_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <utility>

#include "platform/desktop/qt/code_page_437.h"

namespace qtdesk {
namespace {

// A closed window asks once for its program's end and stays until the program has gone, so
// that what it writes while it ends is still seen and the terminal's wait ends with it.
class DosWindowView : public QPlainTextEdit {
  public:
    explicit DosWindowView(std::function<void()> endProgram) : endProgram_(std::move(endProgram)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (endAsked_) return;
        endAsked_ = true;
        appendPlainText("[Closed: ending the program]");
        if (endProgram_) endProgram_();
    }

  private:
    std::function<void()> endProgram_;
    bool endAsked_ = false;
};

}  // namespace

DosWindows::DosWindows(std::function<void(int id)> endProgram)
    : endProgram_(std::move(endProgram)) {}

DosWindows::~DosWindows() {
    for (auto& [id, window] : windows_) delete window;
}

void DosWindows::programStarted(int id, const std::string& title, platform::ShowWindowAs show) {
    auto* window = new DosWindowView([this, id] {
        if (endProgram_) endProgram_(id);
    });
    window->setWindowTitle(textFromCp437(title));
    window->setReadOnly(true);
    window->setFont(QFont("DejaVu Sans Mono", 10));
    window->setStyleSheet("QPlainTextEdit { background: black; color: #c0c0c0; }");
    window->setMaximumBlockCount(2000);
    window->resize(640, 320);
    // The terminal keeps the keyboard: the window shows the program without taking the focus.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    windows_[id] = window;
    notShown_[id] = show;
    QTimer::singleShot(silentShowDelayMs, window, [this, id] { showWindow(id); });
}

void DosWindows::showWindow(int id) {
    const auto pending = notShown_.find(id);
    const auto found = windows_.find(id);
    if (pending == notShown_.end() || found == windows_.end()) return;
    if (pending->second == platform::ShowWindowAs::Minimised) {
        found->second->showMinimized();
    } else {
        found->second->show();
    }
    notShown_.erase(pending);
}

void DosWindows::programOutput(int id, const std::string& bytes) {
    auto found = windows_.find(id);
    if (found == windows_.end()) return;
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        if (c != '\r') text.push_back(c);
    }
    QPlainTextEdit* window = found->second;
    showWindow(id);
    window->moveCursor(QTextCursor::End);
    window->insertPlainText(textFromCp437(text));
    window->verticalScrollBar()->setValue(window->verticalScrollBar()->maximum());
}

void DosWindows::programEnded(int id, int) {
    auto found = windows_.find(id);
    if (found == windows_.end()) return;
    // Never called from the window's own event handling, so it can go at once.
    delete found->second;
    windows_.erase(found);
    notShown_.erase(id);
}

}  // namespace qtdesk
