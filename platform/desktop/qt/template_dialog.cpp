#include "platform/desktop/qt/template_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "platform/desktop/qt/code_page_437.h"
#include "platform/desktop/qt/icon_image.h"

namespace qtdesk {
namespace {

using resources::ControlKind;

// Static texts show "&" as the underline of the next letter; a label shows it plainly.
QString labelText(const std::string& text) {
    return withoutAccessKeys(textFromCp437(text));
}

bool hasAccessKey(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] != u'&') return true;
        ++i;
    }
    return false;
}

bool takesFocus(const QWidget* widget) {
    return widget->focusPolicy() != Qt::NoFocus && qobject_cast<const QLabel*>(widget) == nullptr &&
           qobject_cast<const QGroupBox*>(widget) == nullptr;
}

}  // namespace

QString withoutAccessKeys(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out.append(text[i]);
    }
    return out;
}

TemplateDialog::TemplateDialog(const resources::DialogTemplate& dialog, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QString::fromStdString(dialog.name));
    cancelId_ = dialog.cancelId;
    setWindowTitle(textFromCp437(dialog.caption));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (dialog.systemMenu) flags |= Qt::WindowSystemMenuHint;
    setWindowFlags(flags);
    setSizeGripEnabled(false);

    // Dialog units: x a quarter of the average character width, y an eighth of its height.
    const QFontMetrics metrics(font());
    const double unitX = metrics.averageCharWidth() / 4.0;
    const double unitY = metrics.height() / 8.0;
    std::vector<QWidget*> inOrder;
    for (const auto& control : dialog.controls)
        inOrder.push_back(addControl(control, unitX, unitY));
    giveLabelsTheirControls(inOrder);
    // The group frames stay behind the buttons they surround.
    for (QGroupBox* group : findChildren<QGroupBox*>()) group->lower();
    setFixedSize(int(dialog.width * unitX + 0.5), int(dialog.height * unitY + 0.5));
    if (parent != nullptr) {
        // Places count from the main window's client area, below its menu bar, so that a
        // panel never covers the menus; a panel kept beside the text counts from the right.
        const auto* mainWindow = qobject_cast<QMainWindow*>(parent);
        QWidget* client = mainWindow != nullptr && mainWindow->centralWidget() != nullptr
                              ? mainWindow->centralWidget()
                              : parent;
        int x = int(dialog.x * unitX);
        if (dialog.fromRightEdge) x = std::max(0, client->width() - width() - x);
        move(client->mapToGlobal(QPoint(x, int(dialog.y * unitY))));
    } else {
        move(int(dialog.x * unitX), int(dialog.y * unitY));
    }
}

// A text with an access key ("File&name:") hands the focus to the control that follows it in
// the template, as the user expects of a label: Alt and its letter go to the field it names,
// and the letter is underlined. A text without one shows its "&" as it stands.
void TemplateDialog::giveLabelsTheirControls(const std::vector<QWidget*>& inOrder) {
    for (size_t i = 0; i < inOrder.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(inOrder[i]);
        if (label == nullptr || !hasAccessKey(label->text())) continue;
        for (size_t next = i + 1; next < inOrder.size(); ++next) {
            if (!takesFocus(inOrder[next])) continue;
            label->setBuddy(inOrder[next]);
            break;
        }
        if (label->buddy() == nullptr) label->setText(withoutAccessKeys(label->text()));
    }
}

QWidget* TemplateDialog::addControl(const resources::ControlTemplate& control, double unitX,
                                    double unitY) {
    QWidget* widget = nullptr;
    const int id = control.id;
    auto command = [this, id] {
        if (onCommand) onCommand(id);
    };
    auto notify = [this, id](platform::ControlNotification what) {
        if (!quiet && onNotification) onNotification(id, what);
    };
    switch (control.kind) {
        case ControlKind::Text:
        case ControlKind::CenteredText: {
            auto* label = new QLabel(textFromCp437(control.text), this);
            label->setWordWrap(true);
            label->setAlignment(control.kind == ControlKind::CenteredText
                                    ? Qt::AlignHCenter | Qt::AlignTop
                                    : Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(this);
            if (const auto* icon = resources::findIcon(control.text)) {
                label->setPixmap(QPixmap::fromImage(iconImage(*icon)));
            }
            widget = label;
            break;
        }
        case ControlKind::Edit:
        case ControlKind::PasswordEdit: {
            auto* edit = new QLineEdit(textFromCp437(control.text), this);
            if (control.kind == ControlKind::PasswordEdit) edit->setEchoMode(QLineEdit::Password);
            connect(edit, &QLineEdit::textChanged, this,
                    [notify] { notify(platform::ControlNotification::EditChanged); });
            widget = edit;
            break;
        }
        case ControlKind::PushButton:
        case ControlKind::DefaultButton: {
            auto* button = new QPushButton(textFromCp437(control.text), this);
            button->setDefault(control.kind == ControlKind::DefaultButton);
            button->setAutoDefault(true);
            connect(button, &QPushButton::clicked, this, command);
            widget = button;
            break;
        }
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton(textFromCp437(control.text), this);
            connect(radio, &QRadioButton::clicked, this, command);
            widget = radio;
            break;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(textFromCp437(control.text), this);
            connect(box, &QCheckBox::clicked, this, command);
            widget = box;
            break;
        }
        case ControlKind::GroupBox:
            widget = new QGroupBox(labelText(control.text), this);
            break;
        case ControlKind::ListBox:
        case ControlKind::SortedListBox: {
            auto* list = new QListWidget(this);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setSortingEnabled(control.kind == ControlKind::SortedListBox);
            // Every line is one line of text in the list's one font, so every item has the
            // same size: the view then lays a change out without measuring every item again,
            // which made filling a long list (a host's file list, a line per pump) take time
            // that grew with the square of its length.
            list->setUniformItemSizes(true);
            list->setFont(QFont("DejaVu Sans Mono", font().pointSize()));
            connect(list, &QListWidget::itemSelectionChanged, this,
                    [notify] { notify(platform::ControlNotification::SelectionChanged); });
            connect(list, &QListWidget::itemDoubleClicked, this,
                    [notify] { notify(platform::ControlNotification::DoubleClicked); });
            widget = list;
            break;
        }
    }
    widget->setGeometry(int(control.x * unitX), int(control.y * unitY),
                        int(control.width * unitX + 0.5), int(control.height * unitY + 0.5));
    if (id != -1) {
        controls_[id] = widget;
        kinds_[id] = control.kind;
    }
    return widget;
}

QWidget* TemplateDialog::control(int id) const {
    auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

int TemplateDialog::focusedControl() const {
    const QWidget* focused = focusWidget();
    for (const auto& [id, widget] : controls_) {
        if (widget == focused) return id;
    }
    return -1;
}

resources::ControlKind TemplateDialog::kindOf(int id) const {
    auto found = kinds_.find(id);
    return found == kinds_.end() ? ControlKind::Text : found->second;
}

// Escape gives the procedure the command of the dialog's cancelling control (its Cancel, or
// the button that closes it); the dialog itself never closes on its own: its procedure
// decides. A dialog without such a control stays.
void TemplateDialog::reject() {
    if (cancelId_ != 0 && control(cancelId_) != nullptr && onCommand) onCommand(cancelId_);
}

// The system menu's Close is the cancelling command too.
void TemplateDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

}  // namespace qtdesk
