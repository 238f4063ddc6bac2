// The desktop tests' view into the running program (built only with ZARN_SURFACE_DUMP, which
// the test build sets): a file "dump-request" in the debugging directory makes the desktop
// write what it shows, in files the tests read, and remove the request.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "platform/desktop/qt/code_page_437.h"
#include "platform/desktop/qt/qt_desktop.h"
#include "platform/desktop/qt/template_dialog.h"
#include "platform/desktop/qt/terminal_surface.h"

namespace platform {

void QtDesktop::serveSurfaceDumpRequest() {
    if (sinceDumpCheck_.elapsed() < 100) return;
    sinceDumpCheck_.restart();
    const QDir dir(debugDirectory_);
    if (!QFile::exists(dir.filePath("dump-request"))) return;
    if (QMenuBar* bar = windowMenuBar()) {
        // The menu bar as the user sees it: each entry's title and place on the screen, then
        // its items with their commands.
        QFile menus(dir.filePath("menus.txt"));
        if (menus.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (QAction* entry : bar->actions()) {
                const QRect place = bar->actionGeometry(entry);
                const QPoint topLeft = bar->mapToGlobal(place.topLeft());
                menus.write(QStringLiteral("menu\t%1\t%2 %3 %4 %5\n")
                                .arg(entry->text())
                                .arg(topLeft.x())
                                .arg(topLeft.y())
                                .arg(place.width())
                                .arg(place.height())
                                .toUtf8());
                if (QMenu* popup = entry->menu()) {
                    for (QAction* item : popup->actions()) {
                        if (item->isSeparator()) continue;
                        menus.write(QStringLiteral("item\t%1\t%2\n")
                                        .arg(item->text())
                                        .arg(item->data().toInt())
                                        .toUtf8());
                    }
                }
            }
        }
    }
    presentSurface(true);
    if (surface_ != nullptr) {
        surfaceImage().save(dir.filePath("surface.tmp.png"), "PNG");
        QFile::remove(dir.filePath("surface.png"));
        QFile::rename(dir.filePath("surface.tmp.png"), dir.filePath("surface.png"));
        QFile metrics(dir.filePath("surface.txt"));
        if (metrics.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // The cell size, where the surface stands on the screen, and the caret's place
            // and whether it is drawn at this moment, all in device pixels.
            const QPoint at = surface_->mapToGlobal(QPoint(0, 0)) * scale_;
            const QRect caret = surface_->caretRect();
            metrics.write(QStringLiteral("%1 %2\n%3 %4\n%5 %6 %7\n")
                              .arg(metrics_.charWidth)
                              .arg(metrics_.charHeight)
                              .arg(at.x())
                              .arg(at.y())
                              .arg(caret.x())
                              .arg(caret.y())
                              .arg(surface_->caretDrawn() ? 1 : 0)
                              .toUtf8());
        }
        QFile text(dir.filePath("surface-text.txt"));
        if (text.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (const std::string& row : surface_->cellText()) {
                text.write((qtdesk::textFromCp437(row) + u'\n').toUtf8());
            }
        }
    }
    // The menu bar's titles and the open dialogs with their lists, one item a line.
    QFile widgets(dir.filePath("widgets.txt"));
    if (widgets.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QString out;
        if (QMenuBar* bar = windowMenuBar()) {
            for (QAction* action : bar->actions()) {
                const QRect place = bar->actionGeometry(action);
                const QPoint corner = bar->mapToGlobal(place.topLeft());
                out += QStringLiteral("menu\t%1\t%2,%3,%4,%5\n")
                           .arg(action->text())
                           .arg(corner.x())
                           .arg(corner.y())
                           .arg(place.width())
                           .arg(place.height());
            }
        }
        for (const auto& [id, dialog] : dialogs_) {
            if (dialog.isNull() || !dialog->isVisible()) continue;
            out += QStringLiteral("dialog\t") + dialog->windowTitle() + u'\n';
            for (QListWidget* list : dialog->findChildren<QListWidget*>()) {
                for (int i = 0; i < list->count(); ++i) {
                    const QRect place = list->visualItemRect(list->item(i));
                    const QPoint corner = list->viewport()->mapToGlobal(place.topLeft());
                    out += QStringLiteral("line\t%1\t%2,%3,%4,%5\n")
                               .arg(list->item(i)->text())
                               .arg(corner.x())
                               .arg(corner.y())
                               .arg(place.width())
                               .arg(place.height());
                }
            }
        }
        widgets.write(out.toUtf8());
    }
    writeDebugTexts(dir);
    QFile::remove(dir.filePath("dump-request"));
}

// screen.txt: the terminal's rows. dialogs.txt: every dialog shown, a line "dialog" and its
// caption, then one line per addressed control: identifier, what it is, its text (an edit
// with masked entry shows its text as "*" characters, as the user sees it); a list gives each
// line and its selected position.
void QtDesktop::writeDebugTexts(const QDir& dir) {
    auto writeFile = [&dir](const QString& name, const QString& text) {
        QFile file(dir.filePath(name + ".tmp"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        file.write(text.toUtf8());
        file.close();
        QFile::remove(dir.filePath(name));
        QFile::rename(dir.filePath(name + ".tmp"), dir.filePath(name));
    };
    if (debugScreenText_) writeFile("screen.txt", qtdesk::textFromCp437(debugScreenText_()));
    QString out;
    for (const auto& [id, dialog] : dialogs_) {
        if (dialog.isNull() || !dialog->isVisible()) continue;
        out += QStringLiteral("dialog\t") + dialog->windowTitle() + u'\n';
        for (const auto& [control, widget] : dialog->controls()) {
            const QString prefix = QString::number(control) + u'\t';
            if (const auto* label = qobject_cast<QLabel*>(widget)) {
                const QString text = label->buddy() != nullptr
                                         ? qtdesk::withoutAccessKeys(label->text())
                                         : label->text();
                out += prefix + QStringLiteral("text\t") + text + u'\n';
            } else if (const auto* edit = qobject_cast<QLineEdit*>(widget)) {
                const bool masked = edit->echoMode() == QLineEdit::Password;
                out += prefix + (masked ? QStringLiteral("masked\t") : QStringLiteral("edit\t")) +
                       (masked ? QString(edit->text().size(), u'*') : edit->text()) + u'\n';
            } else if (const auto* list = qobject_cast<QListWidget*>(widget)) {
                for (int row = 0; row < list->count(); ++row) {
                    out += prefix + QStringLiteral("line\t") + list->item(row)->text() + u'\n';
                }
                const auto selected = list->selectedItems();
                out += prefix + QStringLiteral("selected\t") +
                       QString::number(selected.isEmpty() ? -1 : list->row(selected.first())) +
                       u'\n';
            } else if (const auto* button = qobject_cast<QAbstractButton*>(widget)) {
                out += prefix + QStringLiteral("button\t") + button->text() + u'\n';
            }
        }
    }
    writeFile("dialogs.txt", out);
}

}  // namespace platform
